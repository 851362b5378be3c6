#include "app/gui/shell.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <iostream>

#include "chrome/messages.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/mini_window.h"

namespace kvrns::app {

Shell::Shell(dashboard::DashboardWindow& dashboard, std::function<void()> end, QObject* parent)
    : QObject(parent),
      dashboard_(dashboard),
      end_(std::move(end)),
      trayAvailable_([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    // Warning windows, dialogs and the mini window come and go while the
    // program watches from the tray: closing the last of them is no reason
    // to end. The program ends by its Exit items, the dashboard's close, or
    // a stop signal.
    QApplication::setQuitOnLastWindowClosed(false);
    mnmenu_ = new QMenu;
    mnmenu_->setObjectName(QStringLiteral("mnmenu"));
    addItem(*mnmenu_, QStringLiteral("mnmax2"), QStringLiteral("Maximize"), &Shell::showDashboard);
    mnmenu_->addSeparator()->setObjectName(QStringLiteral("mndot3"));
    mnautostart_ = mnmenu_->addAction(QStringLiteral("Start with the desktop"));
    mnautostart_->setObjectName(QStringLiteral("mnautostart"));
    mnautostart_->setCheckable(true);
    connect(mnautostart_, &QAction::triggered, this, &Shell::toggleAutostart);
    mnmenu_->addSeparator()->setObjectName(QStringLiteral("mndot4"));
    addItem(*mnmenu_, QStringLiteral("mnuexit"), QStringLiteral("Exit"), &Shell::exit);

    mnshow_ = new QMenu;
    mnshow_->setObjectName(QStringLiteral("mnshow"));
    addItem(*mnshow_, QStringLiteral("mnmax"), QStringLiteral("Maximize"), &Shell::maximiseFromMini);
    mnshow_->addSeparator()->setObjectName(QStringLiteral("mndot1"));
    addItem(*mnshow_, QStringLiteral("mnmin"), QStringLiteral("Minimize"), &Shell::minimiseToTray);
    mnshow_->addSeparator()->setObjectName(QStringLiteral("mndot2"));
    addItem(*mnshow_, QStringLiteral("mnexit2"), QStringLiteral("Exit"), &Shell::exit);

    dashboard::MiniWindow::Hooks hooks;
    hooks.telemetry = [this] { return dashboard_.telemetry(); };
    hooks.showDashboard = [this] {
        dashboard_.show();
        dashboard_.raise();
        dashboard_.activateWindow();
    };
    hooks.popupMenu = [this](QPoint at) { mnshow_->popup(at); };
    hooks.closed = [this] { putMiniWindowAway(); };
    mini_ = new dashboard::MiniWindow(std::move(hooks));
    connect(&dashboard_, &dashboard::DashboardWindow::cycleApplied, mini_, &dashboard::MiniWindow::cycleEnded);
    dashboard_.setMiniWindowOpener([this] { showMiniWindow(); });
}

Shell::~Shell()
{
    delete tray_;
    delete mini_;
    delete mnshow_;
    delete mnmenu_;
}

QAction* Shell::addItem(QMenu& menu, const QString& name, const QString& text, void (Shell::*action)())
{
    QAction* item = menu.addAction(text);
    item->setObjectName(name);
    connect(item, &QAction::triggered, this, action);
    return item;
}

void Shell::showMiniWindow()
{
    const QScreen* screen = dashboard_.screen();
    mini_->showBeside(screen ? screen->geometry() : QRect(0, 0, 1920, 1080));
    dashboard_.hide();
}

void Shell::minimiseToTray()
{
    if (!trayAvailable_()) {
        // Hiding everything here would leave the program out of reach.
        chrome::showNotice(
            QStringLiteral("This desktop has no notification area, so KVRNS stays in its mini "
                           "window. Choose Maximize to return to the dashboard."));
        return;
    }
    mini_->hide();
    createTrayIcon();
    tray_->show();
}

void Shell::createTrayIcon()
{
    if (tray_) return;
    // One icon for the whole run, however often the program goes there.
    tray_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/assets/icons/kvrns-64.png")));
    tray_->setObjectName(QStringLiteral("PicOn(0)"));
    tray_->setToolTip(QStringLiteral("TALVORN"));
    // No context menu given to the icon: Qt would open it on the press.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) showDashboard();
        if (reason == QSystemTrayIcon::Context) openTrayMenuOnRelease();
    });
}

void Shell::showTrayMessage(const QString& summary, const QString& body, bool critical, int expireMs)
{
    if (!trayAvailable_()) return;
    // A balloon needs an icon to come from, also while the dashboard is shown.
    createTrayIcon();
    tray_->show();
    tray_->showMessage(summary, body, critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                       expireMs > 0 ? expireMs : 10'000);
}

void Shell::setAutostart(Autostart autostart)
{
    autostart_ = std::move(autostart);
    mnautostart_->setChecked(autostart_.enabled && autostart_.enabled());
}

void Shell::toggleAutostart(bool on)
{
    QString problem;
    if (!autostart_.set || !autostart_.set(on, &problem)) {
        chrome::showNotice(QStringLiteral("KVRNS cannot change how it starts with the desktop: %1").arg(problem));
        on = !on;
    }
    mnautostart_->setChecked(on);
}

void Shell::putMiniWindowAway()
{
    if (trayAvailable_()) {
        minimiseToTray();
    } else {
        dashboard_.show();
        dashboard_.raise();
        dashboard_.activateWindow();
    }
}

void Shell::startInTray()
{
    if (trayAvailable_()) {
        minimiseToTray();
        return;
    }
    // Out of sight with no icon to come back by: the mini window stands in.
    std::cerr << "kvrns: this desktop has no notification area; showing the mini window instead\n";
    showMiniWindow();
}

void Shell::openTrayMenuOnRelease()
{
    // A tray host that reports the click once it is over (StatusNotifierItem)
    // gets the menu at once; over the X11 tray the press arrives first.
    if (!(QGuiApplication::mouseButtons() & Qt::RightButton)) {
        mnmenu_->popup(QCursor::pos());
        return;
    }
    if (!trayMenuPending_) qApp->installEventFilter(this);
    trayMenuPending_ = true;
}

bool Shell::eventFilter(QObject* watched, QEvent* event)
{
    if (trayMenuPending_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        trayMenuPending_ = false;
        qApp->removeEventFilter(this);
        mnmenu_->popup(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    }
    return QObject::eventFilter(watched, event);
}

void Shell::maximiseFromMini()
{
    dashboard_.show();
    dashboard_.raise();
    dashboard_.activateWindow();
    mini_->hide();
}

void Shell::showDashboard()
{
    dashboard_.show();
}

void Shell::exit()
{
    if (end_) end_();
}

}  // namespace kvrns::app
