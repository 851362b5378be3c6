// The intro notice, the settings dialogs, the mini window and the tray
// menus, offscreen, with their timers driven by the test.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "app/gui/autostart.h"
#include "app/gui/intro_window.h"
#include "app/gui/shell.h"
#include "chrome/picture_label.h"
#include "chrome/text_buttons.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/engine_bridge.h"
#include "dashboard/mini_window.h"
#include "device/script_supply.h"
#include "settings/dialogs/settings_dialogs.h"
#include "settings/settings.h"
#include "support/temp_dir.h"
#include "warnings/warning_windows.h"

using namespace kvrns;

namespace {

using kvrns::test::readFile;

// The default settings line plus CRLF: the exact bytes the tests expect in a file that was freshly
// reset or was never rewritten.
const std::string kDefaultFile = std::string(settings::kDefaultLine) + "\r\n";

// Answers the next message box, so a test never waits on one; counts them.
struct MessageBoxes {
    // How many message boxes the watcher has closed so far.
    int seen = 0;
    QTimer watcher;
    MessageBoxes()
    {
        // A modal box's exec() spins a nested event loop, and this timer fires inside it. Each
        // tick closes the active modal widget if it is a QMessageBox, so the code under test
        // returns from the box instead of blocking the test. Non-modal boxes are not seen here.
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            if (QWidget* box = QApplication::activeModalWidget(); box && box->inherits("QMessageBox")) {
                ++seen;
                box->close();
            }
        });
        // Ticks every 10 ms, and only while some event loop is running.
        watcher.start(10);
    }
};

// Builds a full dashboard around a settings file in a temporary directory. Member order matters:
// dir must exist before settingsPath is built from it, and store must exist before the bridge and
// window that take it by reference.
struct Rig {
    QTemporaryDir dir;
    std::filesystem::path settingsPath;
    settings::SettingsStore store;
    std::unique_ptr<dashboard::EngineBridge> bridge;
    std::unique_ptr<dashboard::DashboardWindow> window;
    int ended = 0;

    // Writes fileContent in binary so CRLF reaches the file unchanged, then reads it back into the
    // store. The window is created with an empty script supply and an ending hook that only
    // counts. Polling is stopped so that tests drive every cycle themselves through applyReport.
    explicit Rig(const std::string& fileContent = kDefaultFile)
        : settingsPath(dir.filePath(QStringLiteral("TALVORN.txt")).toStdString())
    {
        std::ofstream(settingsPath, std::ios::binary) << fileContent;
        // The content must parse, since `values` is dereferenced here without a check.
        store.replace(*settings::readSettingsFile(settingsPath, NumberLocale{}).values);
        bridge = std::make_unique<dashboard::EngineBridge>(device::ScriptSupply::fromText(""), store, NumberLocale{});
        window = std::make_unique<dashboard::DashboardWindow>(
            dashboard::DashboardWindow::Setup{store, *bridge, settingsPath, NumberLocale{}});
        window->setEnding([this] { ++ended; });
        window->load();
        // Without this, timer-driven cycles could change readings between a test's own steps.
        window->stopPolling();
    }
    // Tears down the window, then the bridge it refers to, both before the store and the temporary
    // directory are destroyed.
    ~Rig()
    {
        window.reset();
        bridge.reset();
    }
    // Finds a clickable picture by objectName. A failed lookup is reported with that name and
    // returns from this helper only, so the calling test goes on.
    void click(QWidget* root, const QString& name)
    {
        auto* target = root->findChild<chrome::PictureLabel*>(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(target, Qt::LeftButton);
    }
};

}  // namespace

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows for the slot of
// the same name without it.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void introWaitsFiveSecondsThenLeaves();
    void introDoNotRemindWritesTheFlag();
    void introCloseAndMinimise();
    void resetYesWritesDefaultsAndReadsThemAgain();
    void resetNoAndCloseLeaveTheFile();
    void resetReadOnlyShowsTheMessageOnce();
    void productInformation();
    void recordBytes_data();
    void recordBytes();
    void recordCancelledWritesNothing();
    void usageEstimates();
    void usageFactorsStoredAndShownAgain();
    void miniWindowBadgesAndTexts_data();
    void miniWindowBadgesAndTexts();
    void miniWindowBeforeTheFirstReading();
    void trayMenus();
    void startWithTheDesktop();
    void noNotificationAreaKeepsTheMiniWindow();
    void neverQuitsByItself_data();
    void neverQuitsByItself();
};

// The intro window arms a 5000 ms wait timer and a 100 ms activation timer when shown. Calling
// waitOver() directly stands in for the wait expiring, so the test does not sleep five seconds.
void TestDialogs::introWaitsFiveSecondsThenLeaves()
{
    QTemporaryDir dir;
    app::IntroWindow intro(settings::defaultValues(), dir.filePath(QStringLiteral("T.txt")).toStdString());
    QSignalSpy finished(&intro, &app::IntroWindow::finished);
    intro.show();
    QCOMPARE(intro.waitTimer()->interval(), 5000);
    QVERIFY(intro.waitTimer()->isActive());
    QCOMPARE(intro.activationTimer()->interval(), 100);
    QCOMPARE(intro.button()->shownNumber(0), 9);  // this window's normal picture
    intro.waitOver();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!intro.isVisible());
    // Both this test and the next one point the window at "T.txt", so the file's absence or
    // content shows exactly what each way of leaving writes.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("T.txt"))));  // leaving by the timer writes nothing
}

// The window is handed values with WarnCur3V3 edited to "19". The expected line carries that 19,
// so the window writes the values it was given rather than the defaults.
void TestDialogs::introDoNotRemindWritesTheFlag()
{
    QTemporaryDir dir;
    const std::filesystem::path path = dir.filePath(QStringLiteral("T.txt")).toStdString();
    auto values = settings::defaultValues();
    values[settings::WarnCur3V3] = "19";
    app::IntroWindow intro(values, path);
    QSignalSpy finished(&intro, &app::IntroWindow::finished);
    intro.show();
    QTest::mouseClick(intro.button()->text(0), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    // Leaving by the button also stops the wait, so the timer cannot finish the window a second
    // time.
    QVERIFY(!intro.waitTimer()->isActive());
    QCOMPARE(readFile(path), std::string("1;22;22;35;35;19;22;35;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;"
                                         "12.00;1;0;0;\r\n"));
}

// Image1 minimises and leaves the wait running with nothing finished; Image3 closes and finishes
// once. The Rig is built only to reuse its click helper.
void TestDialogs::introCloseAndMinimise()
{
    QTemporaryDir dir;
    app::IntroWindow intro(settings::defaultValues(), dir.filePath(QStringLiteral("T.txt")).toStdString());
    QSignalSpy finished(&intro, &app::IntroWindow::finished);
    intro.show();
    // Only click() is used from this Rig; its dashboard takes no part in the test.
    Rig helper;
    helper.click(&intro, QStringLiteral("Image1"));
    QVERIFY(intro.waitTimer()->isActive());  // minimised, the wait goes on
    QCOMPARE(finished.count(), 0);
    helper.click(&intro, QStringLiteral("Image3"));
    QCOMPARE(finished.count(), 1);
}

// Starts from a file with three edited values and confirms one of them was read. Confirming the
// reset must then restore the exact default bytes, reload the store, and refresh the dashboard's
// labels.
void TestDialogs::resetYesWritesDefaultsAndReadsThemAgain()
{
    auto edited = settings::defaultValues();
    edited[settings::RailMode] = "0";
    edited[settings::WarnCur3V3] = "19";
    edited[settings::Co2Factor] = "0.5";
    Rig rig(settings::settingsLine(edited) + "\r\n");
    QCOMPARE(rig.store.railMode(), 0);
    QWidget* dialog = rig.window->openDialog(0);
    rig.click(dialog, QStringLiteral("AALabel_txt(0)"));
    QCOMPARE(readFile(rig.settingsPath), kDefaultFile);
    QCOMPARE(rig.store.value(settings::WarnCur3V3), std::string("22"));
    QCOMPARE(rig.store.railMode(), 1);
    // The label is read from the dashboard itself, so the reset reached the open window and not
    // only the file.
    QCOMPARE(rig.window->findChild<QLabel*>(QStringLiteral("HLabel_txt(3)"))->text(), QStringLiteral("35A"));
    // QTRY_VERIFY keeps processing events and re-checking until its timeout, in case the dialog
    // goes away through queued events.
    QTRY_VERIFY(!dialog->isVisible() || dialog->isHidden());

    // The usage dialog then shows the default factors and "0" estimates.
    auto* usage = qobject_cast<settings::UsageWindow*>(rig.window->openDialog(3));
    // Reopening after the reset must pick up the default factor and not the edited 0.5.
    QCOMPARE(usage->factorBox()->text(), QStringLiteral("0"));
    QCOMPARE(usage->shown(2), QStringLiteral("0"));
    QCOMPARE(usage->shown(4), QStringLiteral("0"));
    usage->close();
}

// Each pass builds a fresh Rig from a line without a trailing CRLF. Answering No (AALabel(1)),
// closing (Image3) or minimising (Image1) must leave those exact bytes, so not even a rewrite that
// adds the line ending is allowed.
void TestDialogs::resetNoAndCloseLeaveTheFile()
{
    const std::string edited = "0;21;22;35;35;22;22;35;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;12.00;1;0;0";
    for (const QString& button : {QStringLiteral("AALabel(1)"), QStringLiteral("Image3"), QStringLiteral("Image1")}) {
        Rig rig(edited);
        QWidget* dialog = rig.window->openDialog(0);
        rig.click(dialog, button);
        QCOMPARE(readFile(rig.settingsPath), edited);
        // Image1 only minimises, so the dialog is closed by hand before this pass's Rig is
        // destroyed.
        if (button == QStringLiteral("Image1")) dialog->close();
    }
}

// The file is made read-only for its owner before Yes is pressed. The failed write must raise
// exactly one message box, keep the file's bytes and the store's values, and not end the program.
void TestDialogs::resetReadOnlyShowsTheMessageOnce()
{
    const std::string edited = "0;21;22;35;35;22;22;35;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;12.00;1;0;0";
    Rig rig(edited);
    std::filesystem::permissions(rig.settingsPath, std::filesystem::perms::owner_read);
    // Built before the click so its timer is already running when the error box's modal loop
    // starts.
    MessageBoxes boxes;
    QWidget* dialog = rig.window->openDialog(0);
    rig.click(dialog, QStringLiteral("AALabel(0)"));
    QCOMPARE(boxes.seen, 1);
    QCOMPARE(readFile(rig.settingsPath), edited);
    // 21 is the value written in `edited` at this setting's place, so the store still holds what
    // the file says.
    QCOMPARE(rig.store.value(settings::Ocp3V3), std::string("21"));  // the unchanged file's settings
    QCOMPARE(rig.ended, 0);
}

// The product text is compared byte for byte, CRLFs included. Splitting the label's text on '\n'
// gives four parts, one for each CRLF-separated line of that text.
void TestDialogs::productInformation()
{
    QCOMPARE(settings::ProductWindow::productText(),
             QStringLiteral("TALVORN KVRNS software.\r\nRev 1.1\r\nSupported PSU:\r\n1. TALVORN QUORLANE"));
    settings::ProductWindow window;
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Label1(2)"))->text().split(QLatin1Char('\n')).size(), 4);
}

// In rail mode "0" the two currents are added onto +12V1: 10.25 + 0.50 = 10.75, and 10.00 + 2.00 =
// 12, printed without decimals. In mode "1" each current stays on its own rail, printed as its
// reading's text.
void TestDialogs::recordBytes_data()
{
    QTest::addColumn<QString>("railMode");
    QTest::addColumn<QString>("current1");
    QTest::addColumn<QString>("current2");
    QTest::addColumn<QString>("line7");
    QTest::newRow("single 10.25 + 0.50") << "0"
                                         << "10.25"
                                         << "0.50"
                                         << "Output Actual Current (A): +3.3V:0, +5V:0, +12V1:10.75, +12V2:0, +12V3:0, "
                                            "+12V4:0, +12V5:0, +12V6:0";
    QTest::newRow("single 10.00 + 2.00") << "0"
                                         << "10.00"
                                         << "2.00"
                                         << "Output Actual Current (A): +3.3V:0, +5V:0, +12V1:12, +12V2:0, +12V3:0, "
                                            "+12V4:0, +12V5:0, +12V6:0";
    QTest::newRow("multiple") << "1"
                              << "10.00"
                              << "2.00"
                              << "Output Actual Current (A): +3.3V:0, +5V:0, +12V1:10.00, +12V2:2.00, +12V3:0, "
                                 "+12V4:0, +12V5:0, +12V6:0";
}

// A Cycle report leaves the two currents on the dashboard. The save picture in the record dialog
// then asks the replaced file chooser for a path and writes the record there, and the test checks
// the suggested name and the record's text.
void TestDialogs::recordBytes()
{
    QFETCH(QString, railMode);
    auto values = settings::defaultValues();
    values[settings::RailMode] = railMode.toStdString();
    Rig rig(settings::settingsLine(values) + "\r\n");
    // The readings a cycle would have left.
    TickReport report;
    report.kind = TickKind::Cycle;
    QFETCH(QString, current1);
    QFETCH(QString, current2);
    report.telemetry.current12V1 = current1.toStdString();
    report.telemetry.current12V2 = current2.toStdString();
    rig.window->applyReport(report);

    // No extension: reading back this exact path shows the record lands where the chooser said,
    // with nothing appended.
    const QString target = rig.dir.filePath(QStringLiteral("Save240303"));
    QString suggested;
    // Stands in for the file dialog so no modal window blocks the test; it keeps the suggested
    // path and always answers with target.
    rig.window->setRecordChooser([&](QWidget*, const QString& path, const QString& filter) {
        suggested = path;
        // QCOMPARE returns void on failure, which cannot compile inside a lambda returning
        // QString, so it runs in an immediately invoked void lambda.
        [&] { QCOMPARE(filter, QStringLiteral("(*.txt)")); }();
        return target;
    });
    QWidget* dialog = rig.window->openDialog(2);
    rig.click(dialog, QStringLiteral("AALabel(0)"));
    QVERIFY(QFileInfo(suggested).fileName().startsWith(QStringLiteral("Save")));
    QCOMPARE(QFileInfo(suggested).fileName().size(), 10);  // Save + yymmdd, no extension
    const std::string record = readFile(target.toStdString());
    QFETCH(QString, line7);
    // The whole record is printed as the failure message, so a mismatch shows every line.
    QVERIFY2(record.find(line7.toStdString() + "\r\n") != std::string::npos, record.c_str());
    QVERIFY(record.starts_with("Input Voltage:0V\r\nInput Current:0A\r\n"));
    QVERIFY(record.ends_with("+12V:13.10\r\n\r\n"));
}

// An empty string from the chooser counts as cancel. Two different clickable parts, each reached
// after a fresh openDialog, must leave the directory's file list unchanged.
void TestDialogs::recordCancelledWritesNothing()
{
    Rig rig;
    rig.window->setRecordChooser([](QWidget*, const QString&, const QString&) { return QString(); });
    const auto before = QDir(rig.dir.path()).entryList(QDir::Files);
    QWidget* dialog = rig.window->openDialog(2);
    rig.click(dialog, QStringLiteral("AALabel(0)"));
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), before);
    dialog = rig.window->openDialog(2);
    rig.click(dialog, QStringLiteral("AALabel_txt(1)"));
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), before);
}

void TestDialogs::usageEstimates()
{
    QTemporaryDir dir;
    settings::SettingsStore store;
    settings::UsageWindow::Factors copies{QStringLiteral("0.5"), QStringLiteral("2")};
    Telemetry readings;
    // The comma operator just chains three assignments on one line.
    readings.inputVoltage = "230", readings.inputCurrent = "1.0730434782608696", readings.inputWatt = "500";
    settings::UsageWindow usage(
        readings, [&] { return readings; }, 5 * 3'600'000, copies, store,
        dir.filePath(QStringLiteral("T.txt")).toStdString(), NumberLocale{});
    QCOMPARE(usage.shown(0), QStringLiteral("05"));
    QCOMPARE(usage.shown(1), QStringLiteral("00"));
    QCOMPARE(usage.shown(3), QStringLiteral("1.23"));
    QCOMPARE(usage.shown(4), QStringLiteral("2.46"));
    QCOMPARE(usage.shown(2), QStringLiteral("1.25"));

    // Each keystroke recomputes; a negative factor is a number too.
    usage.factorBox()->clear();
    // An empty factor box counts as zero.
    QCOMPARE(usage.shown(2), QStringLiteral("0"));
    QTest::keyClicks(usage.factorBox(), QStringLiteral("-1"));
    // -1 × 2.5 kWh gives -2.5; the cost field depends only on the other factor, so it stays 2.46.
    QCOMPARE(usage.shown(2), QStringLiteral("-2.5"));
    QCOMPARE(usage.shown(4), QStringLiteral("2.46"));  // the cost is not touched
    // The settings separator never gets in; six characters at most.
    QTest::keyClicks(usage.factorBox(), QStringLiteral(";x"));
    // ';' is refused while 'x' is kept, so no box text can add a field to the ';'-separated
    // settings line.
    QCOMPARE(usage.factorBox()->text(), QStringLiteral("-1x"));
    QTest::keyClicks(usage.factorBox(), QStringLiteral("abcdef"));
    // The box held three characters, so only three of these six are accepted.
    QCOMPARE(usage.factorBox()->text().size(), 6);
}

// A non-numeric factor is stored exactly as typed, alongside the fare, when Image3 closes the
// window. On reopening it is shown again as typed, while the estimate treats it as zero.
void TestDialogs::usageFactorsStoredAndShownAgain()
{
    Rig rig;
    auto* usage = qobject_cast<settings::UsageWindow*>(rig.window->openDialog(3));
    usage->factorBox()->setText(QStringLiteral("abc"));
    usage->fareBox()->setText(QStringLiteral("0.3"));
    rig.click(usage, QStringLiteral("Image3"));
    QCOMPARE(
        readFile(rig.settingsPath),
        std::string("0;22;22;35;35;22;22;35;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;12.00;1;abc;0.3;\r\n"));
    usage = qobject_cast<settings::UsageWindow*>(rig.window->openDialog(3));
    QCOMPARE(usage->factorBox()->text(), QStringLiteral("abc"));
    QCOMPARE(usage->shown(2), QStringLiteral("0"));
    usage->close();
}

// Badge 3 below 61, badge 4 from 61 through 85.99, badge 5 from 86 up; a zero reading also gives
// 3.
void TestDialogs::miniWindowBadgesAndTexts_data()
{
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<int>("badge");
    QTest::newRow("60.9") << "60.9" << 3;
    QTest::newRow("61") << "61" << 4;
    QTest::newRow("85.99") << "85.99" << 4;
    QTest::newRow("86") << "86" << 5;
    QTest::newRow("0") << "0" << 3;
}

// The mini window reads telemetry through the lambda, which captures t by reference; its other
// hooks are left empty. refresh() fills the labels, adding "W" and "%" and showing the temperature
// text as given.
void TestDialogs::miniWindowBadgesAndTexts()
{
    QFETCH(QString, temperature);
    Telemetry t;
    t.temperature = temperature.toStdString();
    t.outputPower = "255";
    t.efficiency = "94";
    dashboard::MiniWindow mini({[&] { return t; }, {}, {}, {}, NumberLocale{}});
    mini.refresh();
    QTEST(mini.badge(), "badge");
    QCOMPARE(mini.findChild<QLabel*>(QStringLiteral("Label1_txt(0)"))->text(), QStringLiteral("255W"));
    QCOMPARE(mini.findChild<QLabel*>(QStringLiteral("Label1_txt(1)"))->text(), QStringLiteral("94%"));
    QCOMPARE(mini.findChild<QLabel*>(QStringLiteral("Label1_txt(2)"))->text(), temperature);
}

// Before any cycle has reported, the mini window shows zeros and badge 3, and opening it hides the
// dashboard.
void TestDialogs::miniWindowBeforeTheFirstReading()
{
    Rig rig;
    int ended = 0;
    app::Shell shell(*rig.window, [&] { ++ended; });
    rig.window->show();
    shell.showMiniWindow();
    auto& mini = shell.miniWindow();
    QVERIFY(mini.isVisible());
    QVERIFY(!rig.window->isVisible());
    QCOMPARE(mini.findChild<QLabel*>(QStringLiteral("Label1_txt(0)"))->text(), QStringLiteral("0W"));
    QCOMPARE(mini.findChild<QLabel*>(QStringLiteral("Label1_txt(1)"))->text(), QStringLiteral("0%"));
    QCOMPARE(mini.findChild<QLabel*>(QStringLiteral("Label1_txt(2)"))->text(), QStringLiteral("0"));
    QCOMPARE(mini.badge(), 3);
    // Refreshed every 3 s: on every third cycle, with no timer of its own.
    const auto outputPower = [&] { return mini.findChild<QLabel*>(QStringLiteral("Label1_txt(0)"))->text(); };
    TickReport report;
    report.kind = TickKind::Cycle;
    report.devicePresent = true;
    report.telemetry.outputPower = "243";
    // Cycles 1 and 2 leave "0W"; only the third refreshes the mini window to "243W".
    for (int cycle = 1; cycle <= 3; ++cycle) {
        rig.window->applyReport(report);
        QCOMPARE(outputPower(), cycle < 3 ? QStringLiteral("0W") : QStringLiteral("243W"));
    }

    // Later showings keep where the user left it.
    mini.move(mini.pos() - QPoint(40, 30));
    const QPoint dragged = mini.pos();
    shell.maximiseFromMini();
    shell.showMiniWindow();
    QCOMPARE(mini.pos(), dragged);

    // Closing it puts it away: to the tray, else back to the dashboard;
    // nothing ends and nothing is written.
    rig.store.setValue(settings::WarnCur3V3, "19");
    // With no tray, closing the mini window brings back the dashboard; with a tray, it shows the
    // icon and keeps the dashboard hidden. Neither path calls the ending hook.
    shell.setTrayAvailable([] { return false; });
    mini.close();
    QCOMPARE(ended, 0);
    QVERIFY(rig.window->isVisible());
    shell.setTrayAvailable([] { return true; });
    shell.showMiniWindow();
    mini.close();
    QVERIFY(shell.trayIcon() && shell.trayIcon()->isVisible());
    QVERIFY(!rig.window->isVisible());
    QCOMPARE(ended, 0);
    QCOMPARE(readFile(rig.settingsPath), kDefaultFile);
}

// Each menu's actions are listed by text, with "-" standing for a separator.
void TestDialogs::trayMenus()
{
    Rig rig;
    int ended = 0;
    app::Shell shell(*rig.window, [&] { ++ended; });
    shell.setTrayAvailable([] { return true; });
    QStringList tray, mini;
    for (QAction* a : shell.trayMenu().actions()) tray << (a->isSeparator() ? QStringLiteral("-") : a->text());
    for (QAction* a : shell.miniMenu().actions()) mini << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(tray, (QStringList{"Maximize", "-", "Start with the desktop", "-", "Exit"}));
    QCOMPARE(mini, (QStringList{"Maximize", "-", "Minimize", "-", "Exit"}));

    shell.showMiniWindow();
    // The mini menu's minimise action hides the mini window into the tray.
    shell.miniMenu().findChild<QAction*>(QStringLiteral("mnmin"))->trigger();
    QVERIFY(!shell.miniWindow().isVisible());
    // Nothing to refresh in the tray.
    TickReport report;
    report.kind = TickKind::Cycle;
    report.telemetry.outputPower = "243";
    // Three cycles would refresh a shown mini window; while it sits in the tray its label stays
    // "0W".
    for (int cycle = 0; cycle < 3; ++cycle) rig.window->applyReport(report);
    QCOMPARE(shell.miniWindow().findChild<QLabel*>(QStringLiteral("Label1_txt(0)"))->text(), QStringLiteral("0W"));
    QSystemTrayIcon* icon = shell.trayIcon();
    QVERIFY(icon);
    QCOMPARE(icon->toolTip(), QStringLiteral("TALVORN"));

    shell.trayMenu().findChild<QAction*>(QStringLiteral("mnmax2"))->trigger();
    QVERIFY(rig.window->isVisible());
    shell.showMiniWindow();
    shell.minimiseToTray();
    // Showing the mini window and minimising again reuses the same icon object rather than making
    // a new one.
    QCOMPARE(shell.trayIcon(), icon);  // still the one icon

    // The menu opens when the right button that pressed the icon is released.
    QVERIFY(!icon->contextMenu());
    QTest::mousePress(rig.window.get(), Qt::RightButton, {}, QPoint(5, 5));
    emit icon->activated(QSystemTrayIcon::Context);
    QVERIFY(!shell.trayMenu().isVisible());
    QTest::mouseRelease(rig.window.get(), Qt::RightButton, {}, QPoint(5, 5));
    QVERIFY(shell.trayMenu().isVisible());
    shell.trayMenu().hide();

    // Both exit actions call the ending hook, once each, and neither writes the changed store
    // value to the file.
    rig.store.setValue(settings::WarnCur3V3, "19");
    shell.trayMenu().findChild<QAction*>(QStringLiteral("mnuexit"))->trigger();
    shell.miniMenu().findChild<QAction*>(QStringLiteral("mnexit2"))->trigger();
    QCOMPARE(ended, 2);
    QCOMPARE(readFile(rig.settingsPath), kDefaultFile);
}

// Uses the real autostart helpers against an entry in the temporary directory. The item's check
// mark follows what the getter reports after each toggle, and two toggles create and then remove
// the entry.
void TestDialogs::startWithTheDesktop()
{
    Rig rig;
    app::Shell shell(*rig.window, [] {});
    const std::filesystem::path entry = rig.dir.filePath(QStringLiteral("autostart/kvrns-tray.desktop")).toStdString();
    shell.setAutostart({[&] { return app::autostartEnabled(entry); },
                        [&](bool on, QString* problem) {
                            std::string why;
                            // The program path contains a space, so the written Exec line must
                            // quote it.
                            const bool done = app::setAutostart(on, entry, "/opt/KVRNS tools/kvrns", &why);
                            *problem = QString::fromStdString(why);
                            return done;
                        }});
    QAction* item = shell.trayMenu().findChild<QAction*>(QStringLiteral("mnautostart"));
    QVERIFY(item && item->isCheckable() && !item->isChecked());
    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(app::autostartEnabled(entry));
#if !defined(_WIN32)  // on Windows the entry is a shortcut, not text
    QCOMPARE(QString::fromStdString(readFile(entry)).split('\n').filter(QStringLiteral("Exec=")),
             QStringList{QStringLiteral("Exec=\"/opt/KVRNS tools/kvrns\" --tray")});
#endif
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!std::filesystem::exists(entry));

    // A folder that cannot be written: said, and the item shows what holds.
    shell.setAutostart({[] { return false; },
                        [](bool, QString* problem) {
                            *problem = QStringLiteral("read-only");
                            return false;
                        }});
    // The setter fails and the getter reports off, so the item stays unchecked; the problem text
    // must appear in a visible message box, which is then closed.
    item->trigger();
    QVERIFY(!item->isChecked());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            QVERIFY(box->text().contains(QStringLiteral("read-only")));
            box->close();
        }
}

// With no notification area, minimising to the tray keeps the mini window. It shows a non-modal,
// parentless Information box instead, and no tray icon is created.
void TestDialogs::noNotificationAreaKeepsTheMiniWindow()
{
    Rig rig;
    app::Shell shell(*rig.window, [] {});
    shell.setTrayAvailable([] { return false; });
    shell.showMiniWindow();
    shell.minimiseToTray();
    // A notice beside the mini window, not an error over it.
    QMessageBox* notice = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) notice = box;
    QVERIFY(notice);
    QCOMPARE(notice->icon(), QMessageBox::Information);
    QVERIFY(!notice->isModal());
    QVERIFY(!notice->parentWidget());
    QVERIFY(shell.miniWindow().isVisible());
    QVERIFY(!shell.trayIcon());
    notice->close();
}

// Three starting states times four windows give twelve rows, each named "state, window".
void TestDialogs::neverQuitsByItself_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("closed");
    for (const char* state : {"dashboard", "mini window", "tray"})
        for (const char* window : {"warning window", "dialog", "mini window", "history window"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(state, window))) << state << window;
}

// Whatever is on the screen, closing a window never ends the program: the
// event loop runs on until the program itself says to end.
void TestDialogs::neverQuitsByItself()
{
    // Sets up the starting state, opens the chosen window, then closes it from inside the event
    // loop.
    QFETCH(QString, state);
    QFETCH(QString, closed);
    Rig rig;
    int ended = 0;
    app::Shell shell(*rig.window, [&] { ++ended; });
    shell.setTrayAvailable([] { return true; });
    rig.window->show();
    if (state != QLatin1String("dashboard")) shell.showMiniWindow();
    if (state == QLatin1String("tray")) shell.minimiseToTray();

    QWidget* window = nullptr;
    if (closed == QLatin1String("warning window")) {
        // The warning's window is taken from the active modal widget right after it is presented.
        warnings::presentWarning({warnings::WarningKind::OverTemperature, 0}, [] {});
        window = QApplication::activeModalWidget();
    } else if (closed == QLatin1String("dialog")) {
        window = rig.window->openDialog(1);
    } else if (closed == QLatin1String("history window")) {
        // The history store lives in the temporary directory, removed along with the Rig.
        rig.window->setHistoryFile(
            std::filesystem::path(rig.dir.filePath(QStringLiteral("history.sqlite")).toStdString()));
        rig.window->openHistory(history_view::Chart::OutputPower);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("HistoryWindow") && w->isVisible()) window = w;
    } else {
        shell.showMiniWindow();
        window = &shell.miniWindow();
    }
    QVERIFY2(window && window->isVisible(), qPrintable(closed));

    // Queued with delay 0 so the close runs inside exec()'s loop. The exit(42) 300 ms later is the
    // only expected way out: if closing had ended the loop, exec() would have returned before it
    // with a code other than 42.
    QTimer::singleShot(0, window, [window] { window->close(); });
    QTimer::singleShot(300, [] { QCoreApplication::exit(42); });  // the program's own end
    QCOMPARE(QApplication::exec(), 42);
    QCOMPARE(ended, 0);
}

// Creates the QApplication and runs every test slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
