// The dashboard: three gauges with their digit readouts, the DC output
// table, the rail lever, the AC input readings and the image buttons, on
// the live engine.
#pragma once

#include <QPointer>
#include <QUrl>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "chrome/skinned_window.h"
#include "dashboard/gauge_motion.h"
#include "dashboard/picture_list.h"
#include "history_view/strip_charts.h"
#include "protocol/engine.h"
#include "protocol/engine_thread.h"
#include "settings/dialogs/settings_dialogs.h"
#include "settings/settings_store.h"
#include "warnings/warning_schedule.h"

class QLabel;
class QMessageBox;
class QTimer;

namespace kvrns::history_view {
class HistoryWindow;
}

namespace kvrns::dashboard {

class CellShape;
class EngineBridge;
class GaugeView;

class DashboardWindow : public chrome::SkinnedWindow {
    Q_OBJECT
public:
    struct Setup {
        settings::SettingsStore& settings;
        EngineBridge& engine;
        std::filesystem::path settingsPath;
        NumberLocale locale;
        bool simulated = false;
    };
    explicit DashboardWindow(Setup setup, QWidget* parent = nullptr);
    ~DashboardWindow() override;

    // The start sequence: fields, settings, the polling and help timers.
    // Discovery already runs on the device thread.
    void load();

    // ReadSetting's display part: protection levels, warning points,
    // initial voltages, the rail row and lever, from the settings list.
    void showSettings();
    // ReadSetting after start-up (the reset): the file read again into the
    // settings list, shown, the usage factors copied, and, once the start-up
    // activation has happened, the stored steps and rail mode due for
    // delivery again. A file that cannot be read ends the program.
    void readSetting();

    // The dialogs of the image buttons: 0 reset, 1 product information,
    // 2 record, 3 usage. Shown modally; the polling goes on underneath.
    QWidget* openDialog(int index);
    // The mini-window caption button.
    void setMiniWindowOpener(std::function<void()> open) { openMiniWindow_ = std::move(open); }
    // Where the record dialog offers to save, and how it asks.
    void setRecordChooser(std::function<QString(QWidget*, const QString&, const QString&)> chooser)
    {
        chooseRecordFile_ = std::move(chooser);
    }
    void setUptime(std::function<std::uint64_t()> uptime) { uptime_ = std::move(uptime); }

    // Shows one warning window without waiting for it and calls `closed`
    // once it has gone. The dashboard shows them one at a time, in the order
    // the cycles raised them, never two of a kind (WarningSchedule).
    using WarningPresenter = std::function<void(const warnings::Warning&, std::function<void()> closed)>;
    void setWarningPresenter(WarningPresenter presenter) { presentWarning_ = std::move(presenter); }

    // How the program ends; the close button writes the settings first.
    using Ending = std::function<void()>;
    void setEnding(Ending ending) { end_ = std::move(ending); }
    // Opens the maker's site; false when the desktop has no way to (no
    // xdg-open). The desktop's own browser by default.
    using UrlOpener = std::function<bool(const QUrl&)>;
    void setUrlOpener(UrlOpener open) { openUrl_ = std::move(open); }

    // Where the cycles are kept: a double-click on a gauge or its digits, or
    // Ctrl+H, shows them in the History window. Without a file, neither does.
    // Where the History window reads from; with none, asking for it says
    // `whyNone` instead of doing nothing.
    void setHistoryFile(std::optional<std::filesystem::path> file, const QString& whyNone = {});
    void openHistory(history_view::Chart first);
    history_view::HistoryWindow* historyWindow() const;

    const GaugeMotion& gauges() const { return gauges_; }
    // The polling ticks by itself once loaded; a test that is the clock
    // stops it and calls pollTick.
    void stopPolling();
    // The needles' one clock (see NeedleSchedule); its time in ms, steady,
    // from `setNeedleTime` in tests.
    QTimer* needleClock() const { return needleClock_; }
    void setNeedleTime(std::function<std::int64_t()> nowMs) { needleTime_ = std::move(nowMs); }
    // Every needle at its reading at once, the clock stopped.
    void settleGauges();
    QTimer* helpTimer() const { return timer2_; }
    bool focusClickDone() const { return focusClickDone_; }
    const Telemetry& telemetry() const { return telemetry_; }
    const warnings::WarningSchedule& warningSchedule() const { return warningSchedule_; }
    bool errorBoxOpen() const { return errorBox_ != nullptr; }
    QTimer* helpHideTimer() const { return timer5_; }
    int hoverArea() const { return hoverArea_; }
    int bottonB_num() const { return bottonB_num_; }
    int OPA_num() const { return OPA_num_; }
    int OPB_num() const { return OPB_num_; }

signals:
    // A cycle's readings arrived (shown, or kept for when the window shows).
    void cycleApplied();

public slots:
    void pollTick();  // one tick of tmrDelay
    void applyReport(const kvrns::TickReport& report);
    void needleTick();               // the needles' clock: the steps due now
    void stepPowerAndTemperature();  // one step of Timer1's needles
    void stepEfficiency();           // one step of Timer3's
    void helpTick();                 // Timer2: start-up activation, then the hover help
    void hideHelp();                 // Timer5

protected:
    void closeButtonClicked() override;
    void minimiseButtonClicked() override;
    void hoverReset() override;
    void backgroundPressed(Qt::MouseButton button) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showGaugePositions();
    void openMakerSite();
    void createFrame();
    void createGauges();
    void createImageButtons();
    void createTableCaptions();
    void createCurrentGroup();
    void createVoltageGroup();
    void createRailLever();
    void createKeyboardAccess();
    void showGaugeValues(const std::array<int, 3>& values);
    void createAcInput();
    void createHelpOverlays();
    void createTimers();

    QLabel* addText(const QString& name, const QString& text, QRect twipsRect, double points, bool bold,
                    QColor colour = Qt::black, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop,
                    const QString& family = QStringLiteral("Arial"));
    chrome::PictureLabel* addPicture(const QString& name, const QPixmap& picture, int index, QRect twipsRect);
    CellShape* addCell(const QString& name, QRect twipsRect, QColor fill);

    void showReadout(const Readout& readout);
    void showSecondRail(bool shown);
    bool aNeedleWillMove() const;
    void showFieldsHeldForTheNeedles();
    void startGauges();
    void showNextWarning();
    void showReadError(const std::string& error);
    void tellSettingProblems(const std::vector<SettingProblem>& problems);

    void connectArrows();
    void pointAtArrow(int index, bool plus);
    void pressArrow(int index, bool plus);
    void releaseArrow(int index, bool plus, Qt::MouseButton button);
    void pointAtLever();
    void switchRail();
    void showRailMode();
    void enterHelpArea(int area, std::initializer_list<int> bubblesToHide, bool hideText);
    void placeHelp(int bubble, QRect bubbleTwips, QPoint textOffsetTwips, int textWidthTwips, const QString& text);
    void clearHelp(bool arrowsNormal, bool resetShownArea, std::initializer_list<int> bubbles, bool hideText);
    void installHelpClearing();
    void applyRequest(const kvrns::RequestOutcome& outcome);
    bool eventFilter(QObject* watched, QEvent* event) override;

    Setup setup_;
    PictureList imageList1_;
    PictureList imageList2_;
    Telemetry telemetry_;

    chrome::PictureLabel* picTitleBar_ = nullptr;
    std::optional<std::filesystem::path> historyFile_;
    QString noHistoryReason_;
    QPointer<history_view::HistoryWindow> history_;
    std::map<QObject*, history_view::Chart> historyTargets_;  // gauges and digits that open it
    std::array<GaugeView*, 3> gaugeViews_{};
    std::array<QLabel*, 4> DLabel_{};
    std::array<QLabel*, 2> DLabel2_{};
    std::array<QLabel*, 3> DLabel3_{};
    std::array<chrome::PictureLabel*, 4> BLabel_{};
    std::array<QLabel*, 4> BLabel_txt_{};
    std::array<CellShape*, 8> FLabel_{}, GLabel_{}, HLabel_{};
    std::array<QLabel*, 8> FLabel_txt_{}, GLabel_txt_{}, HLabel_txt_{};
    std::array<chrome::PictureLabel*, 14> LabelA_{}, LabelB_{};
    std::array<chrome::PictureLabel*, 11> ELabel_{};
    std::array<QLabel*, 11> ELabel_BB_{};
    std::array<chrome::PictureLabel*, 3> ILabel_{}, KLabel_{}, LLabel_{};
    std::array<QLabel*, 3> ILabel_txt_{}, KLabel_txt_{}, LLabel_txt_{};
    std::array<chrome::PictureLabel*, 4> NLabel_{};
    std::array<QLabel*, 4> NLabel_txt_{};
    std::array<QLabel*, 12> CLabel_{};
    chrome::PictureLabel* Image14_ = nullptr;
    std::array<chrome::PictureLabel*, 4> tooltips_{};  // lbltooltip, 1, 2, 3
    QLabel* lbltooltip_txt_ = nullptr;

    GaugeMotion gauges_;
    QTimer* needleClock_ = nullptr;  // Timer1 and Timer3 as one
    NeedleSchedule needleSchedule_;
    std::function<std::int64_t()> needleTime_;
    void runNeedleClock();
    void moveNeedle(Gauge g);  // shows the gauge's position on its dial
    QTimer* timer2_ = nullptr;
    QTimer* timer5_ = nullptr;

    int hoverArea_ = 0;
    int lastButtonIndex_ = 0;
    int lastPlusIndex_ = 0;
    int lastMinusIndex_ = 0;
    int bottonB_num_ = 0;
    int OPA_num_ = 0;
    int OPB_num_ = 0;
    std::array<QRect, 14> plusTwips_{}, minusTwips_{};
    bool focusClickDone_ = false;
    warnings::WarningSchedule warningSchedule_;
    QPointer<QWidget> errorBox_;  // "Read USB", never two at once
    SettingProblemsTold settingProblemsTold_;
    bool firstReadingShown_ = false;
    bool putAway_ = false;                      // hidden by the program (mini window, tray): no fields filled
    std::optional<Readout> heldForTheNeedles_;  // shown with the needles' first step
    std::optional<Readout> pendingReadout_;     // the latest, shown when it comes back

    WarningPresenter presentWarning_;
    Ending end_;
    std::function<void()> openMiniWindow_;
    UrlOpener openUrl_;
    std::function<QString(QWidget*, const QString&, const QString&)> chooseRecordFile_;
    std::function<std::uint64_t()> uptime_;
    QString co2FactorCopy_;
    QString fareCopy_;
    settings::UsageWindow::Factors usageFactors_;
};

}  // namespace kvrns::dashboard
