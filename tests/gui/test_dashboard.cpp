// The dashboard on a scripted or gated supply, offscreen, with its timers
// driven by the test.
#include <QLabel>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <set>
#include <sstream>

#include "app/gui/application.h"
#include "app/owner/private_folder.h"
#include "chrome/picture_label.h"
#include "chrome/skin_geometry.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/engine_bridge.h"
#include "dashboard/gauge_art.h"
#include "dashboard/gauge_view.h"
#include "device/script_supply.h"
#include "settings/settings.h"
#include "support/dashboard_rig.h"
#include "support/gated_supply.h"
#include "support/needle_screen.h"
#include "support/temp_dir.h"

using namespace kvrns;
using namespace kvrns::dashboard;

namespace {

using kvrns::test::readFile;
using kvrns::test::Rig;
using kvrns::test::script;

std::string statusScript()
{
    return readFile(KVRNS_TEST_DATA "/status.script");
}

const QColor kDim(128, 128, 128), kRedC(255, 0, 0), kBlueC(0, 133, 219), kOrangeC(255, 134, 56);

}  // namespace

class TestDashboard : public QObject {
    Q_OBJECT
private slots:
    void readoutFieldByField();
    void singleRailRow();
    void hotSupplyDigits();
    void gaugeStepping_data();
    void gaugeStepping();
    void gaugesFollowTheCycle();
    void theNeedleClockIsLateWithoutSkippingFrames();
    void hiddenNeedlesArriveAtOnceWithoutTimers();
    void aNeedleStepRepaintsItsNeedleAndNotTheDigits();
    void everyNeedleStepReachesTheScreen();
    void aCyclesFieldsArePaintedWithTheNeedlesFirstStep();
    void closeButtonWritesSettingsOtherExitsDoNot();
    void dragMovesTheWindowOnRelease();
    void dragArithmetic();
    void displayScaleFollowsDensity();
    void colourKeyMakesHoles();
    void titleOpensTheMakersSiteOrSaysWhyNot();
    void readWaitNeverBlocksTheWindow();
    void secondInstanceEndsSilently();
};

void TestDashboard::readoutFieldByField()
{
    Rig rig(script(statusScript()));
    QVERIFY(rig.cycle());
    const QStringList currents{"5.00", "4.00", "10.00", "8.20"};
    for (int i = 0; i < 4; ++i) QCOMPARE(rig.text(QStringLiteral("FLabel_txt(%1)").arg(i)), currents[i]);
    const QStringList volts{"3.30", "5.00", "12.00"};
    for (int i = 0; i < 3; ++i) QCOMPARE(rig.text(QStringLiteral("ILabel_txt(%1)").arg(i)), volts[i]);
    const QStringList ac{"230.00", "1.25", "271.28", "0.94"};
    for (int i = 0; i < 4; ++i) QCOMPARE(rig.text(QStringLiteral("NLabel_txt(%1)").arg(i)), ac[i]);
    const QStringList power{"0", "2", "5", "5"};
    const QList<QColor> powerColours{kDim, kRedC, kRedC, kRedC};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(rig.text(QStringLiteral("DLabel(%1)").arg(i)), power[i]);
        QCOMPARE(rig.colour(QStringLiteral("DLabel(%1)").arg(i)), powerColours[i]);
    }
    QCOMPARE(rig.text(QStringLiteral("DLabel2(0)")), QStringLiteral("9"));
    QCOMPARE(rig.text(QStringLiteral("DLabel2(1)")), QStringLiteral("4"));
    QCOMPARE(rig.colour(QStringLiteral("DLabel2(1)")), kBlueC);
    QCOMPARE(rig.text(QStringLiteral("DLabel3(1)")), QStringLiteral("4"));
    QCOMPARE(rig.colour(QStringLiteral("DLabel3(2)")), kOrangeC);
    QCOMPARE(rig.text(QStringLiteral("GLabel_txt(3)")), QStringLiteral("35A"));
    QCOMPARE(rig.text(QStringLiteral("LLabel_txt(2)")), QStringLiteral("13.10V"));
}

void TestDashboard::singleRailRow()
{
    auto values = settings::defaultValues();
    values[settings::RailMode] = "0";
    values[settings::Ocp12V1] = "50";
    values[settings::WarnCur12V1] = "50";
    Rig rig(script(statusScript()), values);
    QVERIFY(rig.cycle());
    QCOMPARE(rig.text(QStringLiteral("FLabel_txt(2)")), QStringLiteral("18.20"));
    QVERIFY(!rig.visible(QStringLiteral("FLabel_txt(3)")));
    QCOMPARE(rig.text(QStringLiteral("FLabel_txt(3)")), QString());
    QCOMPARE(rig.text(QStringLiteral("HLabel_txt(3)")), QString());
    QCOMPARE(rig.window->findChild<CellShape*>(QStringLiteral("HLabel(3)"))->fill(), QColor(230, 230, 230));
    QCOMPARE(rig.window->findChild<chrome::PictureLabel*>(QStringLiteral("Image14"))->shownIndex(), 23);
    QVERIFY(rig.window->findChild<QWidget*>(QStringLiteral("ELabel(3)"))->isEnabled());
    QVERIFY(!rig.window->findChild<QWidget*>(QStringLiteral("ELabel(4)"))->isEnabled());

    // Rows +12V3..+12V6: names greyed; arrows in their greyed pictures, drawn
    // once (a second greying by the style would all but hide them).
    auto* name = rig.window->findChild<QLabel*>(QStringLiteral("ELabel_BB(4)"));
    QCOMPARE(name->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(128, 128, 128));
    auto* plus = rig.window->findChild<chrome::PictureLabel*>(QStringLiteral("LabelA(4)"));
    QVERIFY(!plus->isEnabled());
    const QImage drawn = plus->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage picture = plus->shownPicture().scaled(drawn.size()).toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) == 255) {
                ++opaque;
                QCOMPARE(drawn.pixel(x, y) & 0xFFFFFF, picture.pixel(x, y) & 0xFFFFFF);
            }
    QVERIFY(opaque > 0);
}

void TestDashboard::hotSupplyDigits()
{
    std::string text = statusScript();
    const std::string cool = "00 83 00 40 30 B4 F0";
    text.replace(text.find(cool), cool.size(), "00 83 00 40 30 08 F2");  // 130 °C
    Rig rig(script(text));
    QVERIFY(rig.cycle());
    QCOMPARE(rig.window->telemetry().temperature, std::string("120"));
    const QStringList digits{"1", "2", "0"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rig.text(QStringLiteral("DLabel3(%1)").arg(i)), digits[i]);
        QCOMPARE(rig.colour(QStringLiteral("DLabel3(%1)").arg(i)), kRedC);
    }
}

void TestDashboard::gaugeStepping_data()
{
    QTest::addColumn<QString>("load");
    QTest::addColumn<QString>("efficiency");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<int>("timer1Ticks");  // ticks until Timer1 stops itself
    QTest::addColumn<int>("timer3Ticks");
    QTest::addColumn<int>("powerFrame");
    QTest::addColumn<int>("efficiencyFrame");
    QTest::addColumn<int>("temperatureFrame");

    QTest::newRow("idle") << "0"
                          << "75"
                          << "0" << 1 << 1 << 1 << 1 << 1;
    QTest::newRow("efficiency 75 to 99") << "0"
                                         << "99"
                                         << "0" << 1 << 25 << 1 << 25 << 1;
    QTest::newRow("overload") << "150"
                              << "75"
                              << "0" << 121 << 1 << 121 << 1 << 1;
    QTest::newRow("efficiency held in its dial") << "0"
                                                 << "60"
                                                 << "0" << 1 << 1 << 1 << 1 << 1;
    QTest::newRow("fraction") << "0"
                              << "75"
                              << "45.9" << 46 << 1 << 1 << 1 << 46;
    QTest::newRow("negative") << "-5"
                              << "75"
                              << "-3" << 1 << 1 << 1 << 1 << 1;
    QTest::newRow("empty load") << ""
                                << "120"
                                << "20" << 21 << 25 << 1 << 25 << 21;
}

void TestDashboard::gaugeStepping()
{
    QFETCH(QString, load);
    QFETCH(QString, efficiency);
    QFETCH(QString, temperature);
    GaugeMotion gauges;
    gauges.setTargets(load.toStdString(), efficiency.toStdString(), temperature.toStdString());
    gauges.start();
    int ticks1 = 1, ticks3 = 1;
    while (gauges.stepPowerAndTemperature()) ++ticks1;
    while (gauges.stepEfficiency()) ++ticks3;
    QTEST(ticks1, "timer1Ticks");
    QTEST(ticks3, "timer3Ticks");
    QTEST(gauges.frame(Gauge::Power), "powerFrame");
    QTEST(gauges.frame(Gauge::Efficiency), "efficiencyFrame");
    QTEST(gauges.frame(Gauge::Temperature), "temperatureFrame");
}

// A step repaints every pixel its needle changed, and nothing in the well
// where the digits sit over the dial: they are not drawn again for each step.
void TestDashboard::aNeedleStepRepaintsItsNeedleAndNotTheDigits()
{
    struct Step {
        GaugeKind kind;
        int from, to;
    };
    const Step steps[] = {{GaugeKind::Power, 0, 1},         {GaugeKind::Power, 59, 60},
                          {GaugeKind::Power, 119, 120},     {GaugeKind::Power, 10, 90},
                          {GaugeKind::Efficiency, 75, 76},  {GaugeKind::Efficiency, 93, 94},
                          {GaugeKind::Temperature, 44, 45}, {GaugeKind::Temperature, 90, 91}};
    for (const Step& s : steps) {
        GaugeView view(s.kind, nullptr);
        view.resize(kGaugeSize);
        view.moveTo(s.from);
        const QRegion repainted = view.moveTo(s.to);
        const QString step = QStringLiteral("step %1 -> %2").arg(s.from).arg(s.to);
        QVERIFY2(!repainted.intersects(kGaugeReadoutArea), qPrintable(step + QStringLiteral(" repaints the digits")));
        const QImage a = gaugeFrame(s.kind, s.from), b = gaugeFrame(s.kind, s.to);
        int changed = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    ++changed;
                    if (!repainted.contains(QPoint(x, y)))
                        QFAIL(qPrintable(step +
                                         QStringLiteral(" changes (%1, %2) but does not repaint it").arg(x).arg(y)));
                }
        QVERIFY(changed > 0);
    }
}

// The running dashboard's paints reach the screen: a needle moved but not
// painted, or painted only in part, leaves a stale dial there.
void TestDashboard::everyNeedleStepReachesTheScreen()
{
    Rig rig(script(statusScript()));
    const QString fault = test::everyNeedleStepReachesTheScreen(rig);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(rig.window->gauges().position(Gauge::Power), 39);
}

namespace {

// Counts the window's paints: each is one trip of its changes to the window
// system.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) { window->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::UpdateRequest;
        return false;
    }
};

}  // namespace

// A cycle whose needles move shows its new fields in the paint of the
// needles' first step, not in a paint of their own; one that moves no needle
// paints its fields at once; fields still waiting when the window is put
// away are shown, not lost.
void TestDashboard::aCyclesFieldsArePaintedWithTheNeedlesFirstStep()
{
    std::string text = statusScript();
    // From the second cycle the supply is hot (130 °C, shown as 120); from
    // the third its +12V1 gives 12.1 V, moving no needle (the load stays at
    // 39 %, the efficiency at 94 %) but the AC current to 1.26 A.
    text += "00 83 02 40 30 00 00 => 00 83 00 40 30 08 F2\n";
    text += "00 83 02 40 28 00 00 => 00 83 00 40 28 00 CE\n";
    text += "00 83 02 40 28 00 00 => 00 83 00 40 28 0D CE\n";
    const auto temperatureDigits = [](Rig& rig) {
        return rig.text(QStringLiteral("DLabel3(0)")) + rig.text(QStringLiteral("DLabel3(1)")) +
               rig.text(QStringLiteral("DLabel3(2)"));
    };
    for (const bool putAway : {false, true}) {
        Rig rig(script(text));
        std::int64_t now = 0;
        rig.window->setNeedleTime([&now] { return now; });
        rig.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        auto* clock = rig.window->needleClock();
        auto arrive = [&] {
            while (clock->isActive()) {
                now += clock->interval();
                rig.window->needleTick();
            }
            QCoreApplication::sendPostedEvents();
        };
        QVERIFY(rig.cycle());
        arrive();

        PaintCounter counter(rig.window.get());
        QVERIFY(rig.cycle());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counter.paints, 0);
        QCOMPARE(temperatureDigits(rig), QStringLiteral("045"));
        QVERIFY(clock->isActive());
        if (putAway) {
            rig.window->hide();  // to the mini window or the tray, before the first step
            QCOMPARE(temperatureDigits(rig), QStringLiteral("120"));
            continue;
        }
        now += clock->interval();
        rig.window->needleTick();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counter.paints, 1);
        QCOMPARE(temperatureDigits(rig), QStringLiteral("120"));
        arrive();
        QCOMPARE(rig.window->gauges().position(Gauge::Temperature), 120);

        counter.paints = 0;
        QVERIFY(rig.cycle());
        QCoreApplication::sendPostedEvents();
        QVERIFY(!clock->isActive());
        QCOMPARE(counter.paints, 1);
        QCOMPARE(rig.text(QStringLiteral("NLabel_txt(1)")), QStringLiteral("1.26"));
    }
}

void TestDashboard::hiddenNeedlesArriveAtOnceWithoutTimers()
{
    Rig rig(script(statusScript()));
    rig.window->show();
    QVERIFY(rig.cycle());
    QVERIFY(rig.window->needleClock()->isActive());
    rig.window->hide();  // to the mini window or the tray, mid-travel
    QVERIFY(!rig.window->needleClock()->isActive());
    for (Gauge g : {Gauge::Power, Gauge::Efficiency, Gauge::Temperature})
        QCOMPARE(rig.window->gauges().position(g), rig.window->gauges().target(g));

    QVERIFY(rig.cycle());
    QVERIFY(!rig.window->needleClock()->isActive());
    QCOMPARE(rig.window->gauges().position(Gauge::Power), 39);
}

void TestDashboard::gaugesFollowTheCycle()
{
    Rig rig(script(statusScript()));
    std::int64_t now = 0;  // the needles' time, in ms: the test is the clock
    rig.window->setNeedleTime([&now] { return now; });
    rig.window->show();
    QVERIFY(rig.cycle());
    auto* clock = rig.window->needleClock();
    QVERIFY(clock->isActive());
    QCOMPARE(clock->interval(), 20);  // the first step due: power and temperature's

    // Load 39 %, temperature 45, efficiency 94 (from 75): every frame on the
    // way is shown at its tick, power and temperature every 20 ms,
    // efficiency every 50 ms, one wake-up where they fall together, and the
    // clock stops when the last needle arrives, not a tick after.
    const auto* power = rig.window->findChild<GaugeView*>(QStringLiteral("QLabel1"));
    std::vector<std::int64_t> wakes;
    int powerFrames = 0, efficiencyFrames = 0, lastPower = power->shownPosition();
    int lastEfficiency = rig.window->gauges().position(Gauge::Efficiency);
    std::int64_t powerArrived = -1, temperatureArrived = -1;
    while (clock->isActive() && now < 5000) {
        now += clock->interval();
        wakes.push_back(now);
        rig.window->needleTick();
        const int p = power->shownPosition(), e = rig.window->gauges().position(Gauge::Efficiency);
        QVERIFY2(p == lastPower || p == lastPower + 1, "one frame a step");
        powerFrames += p != lastPower;
        efficiencyFrames += e != lastEfficiency;
        lastPower = p;
        lastEfficiency = e;
        if (p == 39 && powerArrived < 0) powerArrived = now;
        if (rig.window->gauges().position(Gauge::Temperature) == 45 && temperatureArrived < 0) temperatureArrived = now;
    }
    QCOMPARE(powerFrames, 39);
    QCOMPARE(efficiencyFrames, 94 - 75);
    QCOMPARE(powerArrived, 39 * 20);
    QCOMPARE(temperatureArrived, 45 * 20);
    QCOMPARE(wakes.back(), std::int64_t(19 * 50));  // efficiency's last frame, then nothing
    QVERIFY(!clock->isActive());
    // Ticks at every 20 ms to 900 and every 50 ms to 950, shared at the 100s.
    std::set<std::int64_t> expected;
    for (std::int64_t t = 20; t <= 900; t += 20) expected.insert(t);
    for (std::int64_t t = 50; t <= 950; t += 50) expected.insert(t);
    QCOMPARE(std::set<std::int64_t>(wakes.begin(), wakes.end()), expected);
    QCOMPARE(wakes.size(), expected.size());
    for (Gauge g : {Gauge::Power, Gauge::Efficiency, Gauge::Temperature})
        QCOMPARE(rig.window->gauges().position(g), rig.window->gauges().target(g));

    QVERIFY(rig.cycle());  // the same readings: nothing moves, no clock
    QVERIFY(!clock->isActive());

    // Steady readings wake nothing: a cycle that moves no needle starts no
    // clock, and the needles stay where they are.
    QCOMPARE(rig.window->gauges().position(Gauge::Power), 39);
    QCOMPARE(rig.window->gauges().position(Gauge::Efficiency), 94);
}

void TestDashboard::theNeedleClockIsLateWithoutSkippingFrames()
{
    NeedleSchedule schedule;
    schedule.start(1000, true, true);
    QCOMPARE(*schedule.nextDueMs(), std::int64_t(1020));
    // 130 ms late: one step of each kind, the next ones a period on from now.
    auto due = schedule.take(1150);
    QVERIFY(due.powerTemperature && due.efficiency);
    QCOMPARE(*schedule.nextDueMs(), std::int64_t(1170));
    due = schedule.take(1170);
    QVERIFY(due.powerTemperature && !due.efficiency);
    schedule.stop(NeedleSchedule::Group::PowerTemperature);
    QCOMPARE(*schedule.nextDueMs(), std::int64_t(1200));
    schedule.stop(NeedleSchedule::Group::Efficiency);
    QVERIFY(!schedule.nextDueMs());
    due = schedule.take(5000);
    QVERIFY(!due.powerTemperature && !due.efficiency);
}

void TestDashboard::closeButtonWritesSettingsOtherExitsDoNot()
{
    const std::string before = std::string(settings::kDefaultLine) + ";\r\n";
    {
        Rig rig(script(""));
        rig.store.setValue(settings::WarnCur3V3, "19");
        rig.window->close();
        QCOMPARE(rig.ended, 1);
        QCOMPARE(readFile(rig.settingsPath), before);
    }
    Rig rig(script(""));
    rig.store.setValue(settings::WarnCur3V3, "19");
    auto* closeButton = rig.window->findChild<chrome::PictureLabel*>(QStringLiteral("Image3"));
    // Only the left button clicks: a right or middle click on close is no exit.
    QTest::mouseClick(closeButton, Qt::RightButton);
    QTest::mouseClick(closeButton, Qt::MiddleButton);
    QCOMPARE(rig.ended, 0);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    QCOMPARE(rig.ended, 1);
    QVERIFY(readFile(rig.settingsPath).starts_with("0;22;22;35;35;19;"));
}

void TestDashboard::dragMovesTheWindowOnRelease()
{
    Rig rig(script(""));
    rig.window->move(100, 100);
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    const QPoint start = rig.window->pos();
    const QPoint background(500, 80);  // between the title and the caption buttons
    QTest::mousePress(rig.window.get(), Qt::LeftButton, {}, background);
    QTest::mouseMove(rig.window.get(), background + QPoint(10, 0));
    QVERIFY(rig.window->dragging());
    QCOMPARE(rig.window->pos(), start);  // only the outline moves until release
    QTest::mouseRelease(rig.window.get(), Qt::LeftButton, {}, background + QPoint(10, 0));
    QCOMPARE(rig.window->pos(), start + QPoint(10, 0));

    // Pressed and released in place: the window stays where it is.
    const QPoint here = rig.window->pos();
    QTest::mouseClick(rig.window.get(), Qt::RightButton, {}, background);
    QCOMPARE(rig.window->pos(), here);
}

void TestDashboard::dragArithmetic()
{
    chrome::DragState drag;
    drag.begin({3000, 1500}, QRect(200, 100, 995, 712), 15, 15);
    QCOMPARE(drag.move({3150, 1500}), QRect(210, 100, 995, 712));
    QCOMPARE(drag.end({3150, 1500}), QPoint(200 * 15 + 150, 100 * 15));
    QCOMPARE(drag.end({3000, 1500}), QPoint(3000, 1500));
    QCOMPARE(drag.move({3007, 1492}), QRect(200, 99, 995, 712));  // 0.47 px, -0.53 px
}

void TestDashboard::displayScaleFollowsDensity()
{
    QCOMPARE(chrome::displayScale(96), 1.0f);
    QCOMPARE(chrome::displayScale(120), 0.8f);
    QCOMPARE(chrome::TwipScale(1.0f).px(14925), 995);
    QCOMPARE(chrome::TwipScale(0.8f).px(14925), 796);  // shown at 1.25 device pixels each: 995
}

void TestDashboard::colourKeyMakesHoles()
{
    Rig rig(script(""));
    const QRegion shape = rig.window->colourKeyRegion();
    if (rig.window->skin().isNull()) QSKIP("no skin picture compiled in");
    QVERIFY(!shape.isEmpty());
    QVERIFY(!shape.contains(QPoint(0, 0)));  // the yellow outside the rounded corner
    QVERIFY(shape.contains(QPoint(rig.window->width() / 2, rig.window->height() / 2)));

    // Where the platform composites and ignores shapes (Wayland), the face's
    // own alpha makes the holes: no key colour is left to show.
    const QImage face = rig.window->skin().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(face.pixel(0, 0)), 0);
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            if (face.pixel(x, y) == chrome::SkinColourKey.rgb()) QFAIL("a key-coloured pixel is left in the face");
}

void TestDashboard::titleOpensTheMakersSiteOrSaysWhyNot()
{
    Rig rig(script(""));
    auto* title = rig.window->findChild<chrome::PictureLabel*>(QStringLiteral("picTitleBar"));
    auto shownNotices = [] {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) texts << box->text();
        return texts;
    };
    for (const bool browser : {true, false}) {
        QList<QUrl> asked;
        rig.window->setUrlOpener([&](const QUrl& url) {
            asked << url;
            return browser;
        });
        QTest::mouseDClick(title, Qt::LeftButton);
        QCOMPARE(asked, (QList<QUrl>{QUrl(QStringLiteral("https://www.talvorn.com/"))}));
        const QStringList notices = shownNotices();
        QCOMPARE(notices.size(), browser ? 0 : 1);
        if (!browser) QVERIFY(notices.front().contains(QStringLiteral("xdg-utils")));
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w)) w->close();
}

void TestDashboard::readWaitNeverBlocksTheWindow()
{
    auto gated = std::make_unique<test::GatedSupply>();
    auto* gate = gated.get();
    Rig rig(std::move(gated));
    gate->holdReads(true);
    QSignalSpy reports(rig.bridge.get(), &EngineBridge::tickReported);
    rig.window->pollTick();
    gate->waitUntilAReadIsHeld();

    // The device thread now waits for an answer; the window's own timers
    // must keep running meanwhile.
    int beats = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
    heartbeat.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(beats >= 10, 5000);
    QCOMPARE(reports.count(), 0);

    gate->holdReads(false);
    QVERIFY(reports.wait(10000));
}

void TestDashboard::secondInstanceEndsSilently()
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    const QStringList args{QStringLiteral("--device"), QStringLiteral("sim")};

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(KVRNS_GUI_PATH), args);
    QVERIFY(first.waitForStarted());
    // The first instance is up once its single-instance line answers.
    const std::string runtime = dir.path().toStdString();
    const QString line = QString::fromStdString(owner::dashboardSocketPath(
        [&](const char* name) { return std::string(name) == "XDG_RUNTIME_DIR" ? runtime.c_str() : nullptr; },
        owner::currentUid()));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QLocalSocket probe;
            probe.connectToServer(line);
            return probe.waitForConnected(100);
        }(),
        10000);

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KVRNS_GUI_PATH), args);
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

QTEST_MAIN(TestDashboard)
#include "test_dashboard.moc"
