// The dashboard's arrows, rail lever, hover help and warning windows,
// offscreen, with the timers driven by the test.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "chrome/picture_label.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/engine_bridge.h"
#include "settings/settings.h"
#include "support/gated_supply.h"
#include "warnings/warning_windows.h"

using namespace kvrns;
using namespace kvrns::dashboard;
using kvrns::warnings::Warning;
using kvrns::warnings::WarningKind;
using kvrns::warnings::WarningWindow;

namespace {

// Builds a dashboard over a GatedSupply whose ownership moves into the EngineBridge; `gate` is a
// raw pointer kept for the test and is valid only while `bridge` lives. The settings file is
// placed in a temporary directory that is removed with the Rig.
struct Rig {
    QTemporaryDir dir;
    settings::SettingsStore store;
    test::GatedSupply* gate = nullptr;
    std::unique_ptr<EngineBridge> bridge;
    std::unique_ptr<DashboardWindow> window;

    // Values are taken here, before the window loads them, so a test must put its settings into
    // `values` rather than change the store afterwards when it wants them at start-up.
    explicit Rig(settings::SettingValues values = settings::defaultValues()) : store(values)
    {
        auto supply = std::make_unique<test::GatedSupply>();
        gate = supply.get();
        bridge = std::make_unique<EngineBridge>(std::move(supply), store, NumberLocale{});
        const std::filesystem::path path = dir.filePath(QStringLiteral("TALVORN.txt")).toStdString();
        window = std::make_unique<DashboardWindow>(DashboardWindow::Setup{store, *bridge, path, NumberLocale{}});
        // An ending that does nothing keeps a close in a test from quitting the application.
        window->setEnding([] {});
        // Warnings are parented to the window; the lambda captures `this`, so it reaches the
        // window through the Rig for as long as the Rig lives.
        window->setWarningPresenter([this](const warnings::Warning& warning, std::function<void()> closed) {
            warnings::presentWarning(warning, std::move(closed), window.get());
        });
        window->load();
        window->stopPolling();  // the test is the clock
        window->helpTick();           // the start-up activation, out of the way
    }
    // The window is released before the bridge because it was built over a reference to the
    // bridge.
    ~Rig()
    {
        window.reset();
        bridge.reset();
    }
    chrome::PictureLabel* picture(const QString& name) const { return window->findChild<chrome::PictureLabel*>(name); }
    // Expects `name` to name a QLabel child; findChild returns null otherwise.
    QString text(const QString& name) const { return window->findChild<QLabel*>(name)->text(); }
    void click(const QString& name, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(picture(name), button);
    }
    // Keeps only log entries that begin with 'W', in log order, so back() is the latest frame
    // written.
    std::vector<std::string> writes() const
    {
        std::vector<std::string> out;
        for (const auto& e : gate->log())
            if (e[0] == 'W') out.push_back(e);
        return out;
    }
};

// Hidden WarningWindows are left out, so a closed window that still exists does not count.
QList<WarningWindow*> openWarnings()
{
    QList<WarningWindow*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* warning = qobject_cast<WarningWindow*>(w); warning && warning->isVisible()) open.append(warning);
    return open;
}

}  // namespace

class TestControls : public QObject {
    Q_OBJECT
private slots:
    void arrows_data();
    void arrows();
    void nonLeftButtonChangesNothing();
    void fineTuneStoresOnlyTheConfirmedStep();
    void railLeverThereAndBack();
    void hoverHelpAppearsAndHides();
    void warningTexts_data();
    void warningTexts();
    void threeWarningsOneAfterAnother();
    void readErrorBoxesNeverStack();
    void aStepThatIsNoStepIsToldOnce();
};

// Each row starts one setting at `start`, sets the rail mode, presses an arrow `presses` times and
// reads one label. From the rows: plus at 22 and minus at 18 leave the value where it is, while 30
// goes to 22 on plus but only to 29 on minus.
void TestControls::arrows_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("railMode");
    QTest::addColumn<QString>("arrow");  // LabelA(i) or LabelB(i)
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");

    QTest::newRow("22 stays 22A") << int(settings::WarnCur3V3) << "22" << 1 << "LabelA(0)" << 1 << "HLabel_txt(0)"
                                  << "22A";
    QTest::newRow("18 stays 18A") << int(settings::WarnCur3V3) << "18" << 1 << "LabelB(0)" << 1 << "HLabel_txt(0)"
                                  << "18A";
    QTest::newRow("single rail 50 down to 46")
        << int(settings::WarnCur12V1) << "50" << 0 << "LabelB(2)" << 5 << "HLabel_txt(2)"
        << "46A";
    QTest::newRow("3.70 to 3.75 and stays")
        << int(settings::WarnVolt3V3) << "3.70" << 1 << "LabelA(11)" << 2 << "LLabel_txt(0)"
        << "3.75V";
    QTest::newRow("minus shows 3.70V") << int(settings::WarnVolt3V3) << "3.75" << 1 << "LabelB(11)" << 1
                                       << "LLabel_txt(0)"
                                       << "3.70V";
    QTest::newRow("30 becomes 22 on plus")
        << int(settings::WarnCur3V3) << "30" << 1 << "LabelA(0)" << 1 << "HLabel_txt(0)"
        << "22A";
    QTest::newRow("30 becomes 29 on minus")
        << int(settings::WarnCur3V3) << "30" << 1 << "LabelB(0)" << 1 << "HLabel_txt(0)"
        << "29A";
}

// The setting and rail mode are written into the values before the Rig is built, because the
// window reads them when it loads.
void TestControls::arrows()
{
    QFETCH(int, field);
    QFETCH(QString, start);
    QFETCH(int, railMode);
    auto values = settings::defaultValues();
    values[static_cast<std::size_t>(field)] = start.toStdString();
    values[settings::RailMode] = std::to_string(railMode);
    Rig rig(values);
    QFETCH(QString, arrow);
    QFETCH(int, presses);
    for (int i = 0; i < presses; ++i) rig.click(arrow);
    QFETCH(QString, label);
    QTEST(rig.text(label), "shown");
}

// A right click on a minus arrow must leave the stored value at its default of "22".
void TestControls::nonLeftButtonChangesNothing()
{
    auto values = settings::defaultValues();
    values[settings::RailMode] = "0";
    Rig rig(values);
    // Only the left button counts as a click.
    rig.click(QStringLiteral("LabelB(0)"), Qt::RightButton);
    QCOMPARE(rig.store.value(settings::WarnCur3V3), std::string("22"));
    // In single-rail mode the +12V2 arrows do nothing.
    rig.click(QStringLiteral("LabelB(3)"));
    QCOMPARE(rig.store.value(settings::WarnCur12V2), std::string("35"));
    QCOMPARE(rig.text(QStringLiteral("HLabel_txt(3)")), QString());
}

// A fine-tune click must not change the stored step until the supply has confirmed the frame. At
// the default values, fine-tune arrow 8 is hidden and arrow 10 is shown.
void TestControls::fineTuneStoresOnlyTheConfirmedStep()
{
    Rig rig;
    QVERIFY(!rig.picture(QStringLiteral("LabelA(8)"))->isVisibleTo(rig.window.get()));
    QVERIFY(rig.picture(QStringLiteral("LabelA(10)"))->isVisibleTo(rig.window.get()));
    QSignalSpy done(rig.bridge.get(), &EngineBridge::requestDone);

    // Reads are held so the test can look between the write and its answer.
    rig.gate->holdReads(true);
    rig.click(QStringLiteral("LabelA(10)"));
    rig.gate->waitUntilAReadIsHeld();  // the frame is out; the answer waits
    QCOMPARE(rig.writes().back(), std::string("W8223"));
    // The frame has gone out but its answer is still held, so the store keeps the old step.
    QCOMPARE(rig.store.value(settings::TuneStep12V), std::string("5"));
    rig.gate->holdReads(false);
    QVERIFY(done.wait(10000));
    // Once the answer arrives, the store and the simulated supply both hold the new step.
    QCOMPARE(rig.store.value(settings::TuneStep12V), std::string("6"));
    QCOMPARE(rig.gate->sim.tuneStep(3), 6);

    // With the step already at 9, another click on the same arrow writes nothing, and requestDone
    // does not come within 200 ms.
    rig.store.setValue(settings::TuneStep12V, "9");
    const auto before = rig.writes().size();
    rig.click(QStringLiteral("LabelA(10)"));
    QVERIFY(!done.wait(200));
    QCOMPARE(rig.writes().size(), before);  // at 9 nothing goes out
}

// The +12V1 and +12V2 warning points start at 32 and 31 so the lever visibly replaces them.
void TestControls::railLeverThereAndBack()
{
    auto values = settings::defaultValues();
    values[settings::WarnCur12V1] = "32";
    values[settings::WarnCur12V2] = "31";
    Rig rig(values);
    QSignalSpy done(rig.bridge.get(), &EngineBridge::requestDone);
    // The first flip shows picture 23 and 50A for +12V1 in both the H and G cells, and blanks
    // +12V2. The test waits for the request to finish before checking the supply's rail mode.
    rig.click(QStringLiteral("Image14"));
    QCOMPARE(rig.picture(QStringLiteral("Image14"))->shownIndex(), 23);
    QCOMPARE(rig.text(QStringLiteral("HLabel_txt(2)")), QStringLiteral("50A"));
    QCOMPARE(rig.text(QStringLiteral("GLabel_txt(2)")), QStringLiteral("50A"));
    QCOMPARE(rig.text(QStringLiteral("HLabel_txt(3)")), QString());
    QVERIFY(done.wait(10000));
    QCOMPARE(rig.gate->sim.railMode(), 1);  // single rail on the supply

    // Flipping back shows picture 24 and puts both rows at 35A rather than the starting 32 and 31.
    // This half does not wait for the supply.
    rig.click(QStringLiteral("Image14"));
    QCOMPARE(rig.picture(QStringLiteral("Image14"))->shownIndex(), 24);
    QCOMPARE(rig.text(QStringLiteral("HLabel_txt(2)")), QStringLiteral("35A"));
    QCOMPARE(rig.text(QStringLiteral("HLabel_txt(3)")), QStringLiteral("35A"));
    QCOMPARE(rig.store.value(settings::RailMode), std::string("1"));
}

// The help timers are only checked for their intervals, 200 and 3000 ms; the test calls helpTick
// and hideHelp itself instead of waiting for them.
void TestControls::hoverHelpAppearsAndHides()
{
    Rig rig;
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    auto* bubble = rig.picture(QStringLiteral("lbltooltip"));
    QCOMPARE(rig.window->helpTimer()->interval(), 200);
    QCOMPARE(rig.window->helpHideTimer()->interval(), 3000);

    QTest::mouseMove(rig.picture(QStringLiteral("LabelA(1)")));
    // Hovering the plus arrow sets hover area 1, switches the arrow to picture 18 and starts the
    // help timer without showing the bubble yet.
    QCOMPARE(rig.window->hoverArea(), 1);
    QCOMPARE(rig.picture(QStringLiteral("LabelA(1)"))->shownIndex(), 18);
    QVERIFY(rig.window->helpTimer()->isActive());
    QVERIFY(bubble->isHidden());

    rig.window->helpTick();  // 200 ms later
    QVERIFY(!bubble->isHidden());
    QCOMPARE(rig.text(QStringLiteral("lbltooltip_txt")), QStringLiteral("Click + or - to set\nthe warning point"));
    // Bubble left = arrow left + 250 twips, top = arrow top - 160 - arrow
    // height; plus arrow 1 sits at 7560, 6730 twips, 195 high.
    QCOMPARE(bubble->x(), qRound((7560 + 250) / 15.0));
    // Dividing twips by 15 gives pixels. Worked: x = qRound(7810 / 15.0) = 521 and y = 6375 / 15 =
    // 425.
    QCOMPARE(bubble->y(), qRound((6730 - 160 - 195) / 15.0));
    QCOMPARE(rig.window->OPA_num(), 1);
    QCOMPARE(rig.window->bottonB_num(), 1);
    QVERIFY(rig.window->helpHideTimer()->isActive());

    // The same arrow again: the help is up already, nothing restarts.
    rig.window->helpTick();
    // Stands in for the 3000 ms hide timer firing.
    rig.window->hideHelp();  // 3000 ms later
    QVERIFY(bubble->isHidden());
    // Hiding leaves the bubble's text in place; only the bubble goes.
    QVERIFY(rig.text(QStringLiteral("lbltooltip_txt")).size() > 0);

    // The fine-tune arrow shows its own bubble below it.
    QTest::mouseMove(rig.picture(QStringLiteral("LabelB(10)")));
    // Hover area 2 belongs to the fine-tune arrows, which use the second bubble.
    QCOMPARE(rig.window->hoverArea(), 2);
    rig.window->helpTick();
    QVERIFY(!rig.picture(QStringLiteral("lbltooltip2"))->isHidden());
    QCOMPARE(rig.window->OPB_num(), 10);

    // Moving onto the window's background clears every help.
    QTest::mouseMove(rig.window.get(), QPoint(600, 20));
    // The background point is away from every arrow.
    QCOMPARE(rig.window->hoverArea(), 0);
    QVERIFY(rig.picture(QStringLiteral("lbltooltip2"))->isHidden());
}

// Rails 0 and 5 both read "+5V", rail 3 reads "+12V1" and rail 4 reads "+12V2"; over temperature
// has no rail text.
void TestControls::warningTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rail");
    QTest::addColumn<QString>("railText");
    QTest::addColumn<QString>("title");
    QTest::newRow("rail 4") << int(WarningKind::OverCurrent) << 4 << "+12V2"
                            << "Over Current Warning Point";
    QTest::newRow("rail 3") << int(WarningKind::OverVoltage) << 3 << "+12V1"
                            << "Over Voltage Warning Point";
    QTest::newRow("rail 0") << int(WarningKind::OverCurrent) << 0 << "+5V"
                            << "Over Current Warning Point";
    QTest::newRow("rail 5") << int(WarningKind::OverCurrent) << 5 << "+5V"
                            << "Over Current Warning Point";
    QTest::newRow("hot") << int(WarningKind::OverTemperature) << 0 << ""
                         << "Over Temperature Warning";
}

// Messages and button captions are compared character for character, including their "\r\n"
// breaks.
void TestControls::warningTexts()
{
    QFETCH(int, kind);
    QFETCH(int, rail);
    WarningWindow window(static_cast<WarningKind>(kind), rail);
    QTEST(window.railText(), "railText");
    QTEST(window.titleText(), "title");
    if (kind == int(WarningKind::OverCurrent))
        QCOMPARE(window.messageText(), QStringLiteral("The ______ rail output current reaches the warning point.\r\n"
                                                      "Please reduce / close unnecessary programs to decrease\r\n"
                                                      "the system load."));
    if (kind == int(WarningKind::OverTemperature)) {
        QVERIFY(window.messageText().endsWith(QStringLiteral("\r\n    90~120oC/195~248oF.")));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("AALabel_txt(0)"))->text(),
                 QStringLiteral("Remide me later"));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("AALabel_txt(1)"))->text(),
                 QStringLiteral("Don't reminder me"));
    }
}

// One report raises three kinds at once; they must appear one at a time, in report order, as
// application-modal windows.
void TestControls::threeWarningsOneAfterAnother()
{
    Rig rig;
    TickReport report;
    report.kind = TickKind::Cycle;
    report.devicePresent = true;
    report.warnings = {{WarningKind::OverCurrent, 2}, {WarningKind::OverVoltage, 3}, {WarningKind::OverTemperature, 0}};
    report.telemetry.loadPercent = "60";
    rig.window->show();
    rig.window->applyReport(report);
    QVERIFY(rig.window->needleClock()->isActive());  // the gauges move under the window

    // A later cycle that raises kinds already open or waiting adds nothing:
    // +5V stays the rail of the over-current window already on the screen.
    TickReport again = report;
    // Over current comes again on another rail; the window already open keeps "+5V".
    again.warnings = {{WarningKind::OverCurrent, 1}, {WarningKind::OverTemperature, 0}};
    rig.window->applyReport(again);

    const QList<WarningKind> order{WarningKind::OverCurrent, WarningKind::OverVoltage, WarningKind::OverTemperature};
    for (WarningKind expected : order) {
        // QTRY_COMPARE lets events run until the next window is up and the one before it has gone.
        QTRY_COMPARE(openWarnings().size(), 1);
        WarningWindow* open = openWarnings().front();
        QCOMPARE(open->kind(), expected);
        if (expected == WarningKind::OverCurrent) QCOMPARE(open->railText(), QStringLiteral("+5V"));
        QCOMPARE(open->windowModality(), Qt::ApplicationModal);
        // The polling goes on while any of them is open.
        QSignalSpy ticks(rig.bridge.get(), &EngineBridge::tickReported);
        // A poll must still produce a tick while a modal warning is open.
        rig.window->pollTick();
        QVERIFY(ticks.wait(5000));
        // The over-temperature window is closed with its AALabel_txt(1) button; the other two are
        // closed with Image3.
        if (expected == WarningKind::OverTemperature)
            QTest::mouseClick(open->findChild<chrome::PictureLabel*>(QStringLiteral("AALabel_txt(1)")), Qt::LeftButton);
        else
            QTest::mouseClick(open->findChild<chrome::PictureLabel*>(QStringLiteral("Image3")), Qt::LeftButton);
    }
    QTRY_VERIFY(openWarnings().isEmpty());
    // Once all three are closed, the schedule must show nothing.
    QTRY_VERIFY(!rig.window->warningSchedule().shown());

    // Closed, it comes back with the next cycle that raises it.
    TickReport hot = report;
    hot.warnings = {{WarningKind::OverTemperature, 0}};
    rig.window->applyReport(hot);
    QTRY_COMPARE(openWarnings().size(), 1);
    QCOMPARE(openWarnings().front()->kind(), WarningKind::OverTemperature);
    openWarnings().front()->close();
    QTRY_VERIFY(openWarnings().isEmpty());
}

// Three failed cycles in a row must leave only one box named "readUsbError".
void TestControls::readErrorBoxesNeverStack()
{
    Rig rig;
    TickReport failed;
    failed.kind = TickKind::Failed;
    failed.error = kReadUsbMessage;
    for (int i = 0; i < 3; ++i) rig.window->applyReport(failed);
    const auto boxes = rig.window->findChildren<QMessageBox*>(QStringLiteral("readUsbError"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.front()->text(), QStringLiteral("The error occurred while Read USB !"));
    QCOMPARE(boxes.front()->windowTitle(), QStringLiteral("Message"));
    boxes.front()->close();
    // QTRY_VERIFY lets events run until the window sees that the box has closed.
    QTRY_VERIFY(!rig.window->errorBoxOpen());
    // Once the box is closed, the next failure opens a box again.
    rig.window->applyReport(failed);
    QVERIFY(rig.window->errorBoxOpen());
}

// A stored step that is not a number is reported once; a second report with the same problem adds
// no second box.
void TestControls::aStepThatIsNoStepIsToldOnce()
{
    Rig rig;
    TickReport report;
    report.kind = TickKind::Cycle;
    report.devicePresent = true;
    report.settingProblems = {{settings::TuneStep12V, "5abc"}};
    rig.window->applyReport(report);
    rig.window->applyReport(report);
    const auto boxes = rig.window->findChildren<QMessageBox*>(QStringLiteral("settingProblem"));
    QCOMPARE(boxes.size(), 1);
    // The message names the setting, its value in quotes and the "+12V" rail.
    QVERIFY(boxes.front()->text().contains(QStringLiteral("TuneStep12V")));
    QVERIFY(boxes.front()->text().contains(QStringLiteral("\"5abc\"")));
    QVERIFY(boxes.front()->text().contains(QStringLiteral("+12V")));
}

// The moc output is included because this .cpp file declares a Q_OBJECT class.
QTEST_MAIN(TestControls)
#include "test_controls.moc"
