// The program's shell around the dashboard: the mini window, the tray icon
// and the two menus, and the ways the program ends.
#pragma once

#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace kvrns::dashboard {
class DashboardWindow;
class MiniWindow;
}  // namespace kvrns::dashboard

namespace kvrns::app {

class Shell : public QObject {
    Q_OBJECT
public:
    // `end` ends the program at once, without writing the settings.
    Shell(dashboard::DashboardWindow& dashboard, std::function<void()> end, QObject* parent = nullptr);
    ~Shell() override;

    dashboard::MiniWindow& miniWindow() const { return *mini_; }
    QMenu& trayMenu() const { return *mnmenu_; }         // Maximize, Exit
    QMenu& miniMenu() const { return *mnshow_; }         // Maximize, Minimize, Exit
    QSystemTrayIcon* trayIcon() const { return tray_; }  // null until the first Minimize

    void showMiniWindow();    // the dashboard's mini-window button
    void minimiseToTray();    // mnmin
    void maximiseFromMini();  // mnmax
    void showDashboard();     // mnmax2 and the icon's double-click
    // The mini window closed by the user: to the tray when the desktop has
    // one, else back to the dashboard; never the end of the program.
    void putMiniWindowAway();
    // A notification as the tray icon's own message, where the desktop has
    // no notification service for the guardian to use (Windows).
    void showTrayMessage(const QString& summary, const QString& body, bool critical, int expireMs);
    // kvrns --tray: nothing shown but the tray icon (the mini window where
    // the desktop has no notification area).
    void startInTray();

    // Whether the desktop shows tray icons; tests may say it does not.
    void setTrayAvailable(std::function<bool()> available) { trayAvailable_ = std::move(available); }

    // "Start with the desktop" in the tray menu: whether the autostart entry
    // is on, and turning it on or off (false with the reason when it cannot).
    struct Autostart {
        std::function<bool()> enabled;
        std::function<bool(bool on, QString* problem)> set;
    };
    void setAutostart(Autostart autostart);

protected:
    // Waits for the right button's release after a press on the tray icon.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createTrayIcon();
    void openTrayMenuOnRelease();
    QAction* addItem(QMenu& menu, const QString& name, const QString& text, void (Shell::*action)());
    void exit();
    void toggleAutostart(bool on);

    dashboard::DashboardWindow& dashboard_;
    std::function<void()> end_;
    std::function<bool()> trayAvailable_;
    Autostart autostart_;
    QAction* mnautostart_ = nullptr;
    dashboard::MiniWindow* mini_ = nullptr;
    QMenu* mnmenu_ = nullptr;
    QMenu* mnshow_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool trayMenuPending_ = false;
};

}  // namespace kvrns::app
