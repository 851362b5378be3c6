// The History window, offscreen: opened from each gauge, its digits and
// Ctrl+H; the stored readings drawn, at the pointer, exported; the energy;
// the live edge moving with the cycles.
#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <fstream>

#include "dashboard/gauge_view.h"
#include "history/history_store.h"
#include "history_view/history_window.h"
#include "protocol/telemetry.h"
#include "settings/settings.h"
#include "support/dashboard_rig.h"
#include "support/temp_dir.h"

using namespace kvrns;
using history_view::Chart;
using history_view::HistoryWindow;

namespace {

constexpr std::int64_t kNow = 1797336000000;  // 2026-12-15T12:00:00Z

// Ten minutes of one cycle a second at `watts` out, 100 W more in.
void seed(const std::filesystem::path& file, std::int64_t endMs, double watts, int seconds = 600)
{
    std::string error;
    auto store = history::HistoryStore::open(file, history::HistoryStore::Mode::Write, &error);
    QVERIFY2(store, error.c_str());
    for (int i = 0; i < seconds; ++i) {
        history::Sample s;
        s.timeMs = endMs - (seconds - i) * 1000LL;
        s.sequence = std::uint64_t(i + 1);
        s.answered = true;
        s.readings[telemetryIndex(&Telemetry::outputPower)] = watts;
        s.readings[telemetryIndex(&Telemetry::inputWatt)] = watts + 100;
        s.readings[telemetryIndex(&Telemetry::temperature)] = 45;
        if (i == 300) s.warnings = {{warnings::WarningKind::OverTemperature, 0}};
        QVERIFY2(store->record(s, &error), error.c_str());
    }
}

// Ten minutes shown, from a file seeded with `seconds` of cycles at `watts`.
struct ShownHistory {
    test::TempDir dir;
    std::filesystem::path file = dir.path() / "history.sqlite";
    settings::SettingsStore store{settings::defaultValues()};
    std::int64_t now = kNow;  // the window's clock, moved by the test
    std::unique_ptr<HistoryWindow> window;

    explicit ShownHistory(double watts, int seconds = 600)
    {
        seed(file, kNow, watts, seconds);
        window =
            std::make_unique<HistoryWindow>(HistoryWindow::Setup{file, store, NumberLocale{}, [this] { return now; }});
        window->resize(1000, 700);
        window->show();
        window->setRange(history_view::Range::TenMinutes);
    }
    // The file is opened off the user-interface thread.
    bool loaded()
    {
        return QTest::qWaitFor([this] { return window->loaded(); });
    }
};

Chart firstChart(HistoryWindow* window)
{
    return window->charts()->charts().front().chart;
}

}  // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
private slots:
    void opensFromEachGaugeWithItsQuantityFirst();
    void drawsWhatIsStoredAndShowsItAtThePointer();
    void exportsTheShownRange();
    void theLiveEdgeMovesWithTheCycles();
    void resetAsksFirstAndEscapeCloses();
    void readoutBesideThePointerNeverOverTheCurves();
    void csvAtAChosenStepWithTheWarnings();
    void monthOfWarningsStaysCountable();
};

void TestHistoryWindow::opensFromEachGaugeWithItsQuantityFirst()
{
    test::TempDir dir;
    const auto file = dir.path() / "history.sqlite";
    test::Rig rig(test::script(""));
    rig.window->setHistoryFile(file);
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QVERIFY(!rig.window->historyWindow());

    const struct {
        const char* widget;
        Chart first;
    } targets[] = {{"QLabel1", Chart::OutputPower},     {"QLabel2", Chart::Efficiency},
                   {"QLabel3", Chart::Temperatures},    {"DLabel2(0)", Chart::Efficiency},
                   {"DLabel3(1)", Chart::Temperatures}, {"DLabel(3)", Chart::OutputPower}};
    for (const auto& target : targets) {
        auto* widget = rig.window->findChild<QWidget*>(QLatin1String(target.widget));
        QVERIFY2(widget, target.widget);
        QVERIFY(widget->toolTip().contains(QLatin1String("history")));
        QTest::mouseDClick(widget, Qt::LeftButton);
        HistoryWindow* history = rig.window->historyWindow();
        QVERIFY2(history && history->isVisible(), target.widget);
        QCOMPARE(firstChart(history), target.first);
        // Nothing recorded yet: said, not an error box.
        QTRY_VERIFY(history->statusText().contains(QLatin1String("no history has been recorded")));
        history->hide();
    }
    // The shortcut is the dashboard's: it has the keyboard again first.
    rig.window->activateWindow();
    QTRY_VERIFY(rig.window->isActiveWindow());
    QTest::keyClick(rig.window.get(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(rig.window->historyWindow()->isVisible());
    QCOMPARE(firstChart(rig.window->historyWindow()), Chart::OutputPower);

    // Without a history file, a double-click opens nothing.
    test::Rig bare(test::script(""));
    QTest::mouseDClick(bare.window->findChild<QWidget*>(QStringLiteral("QLabel1")), Qt::LeftButton);
    QVERIFY(!bare.window->historyWindow());

    // With --history off, the double-click and Ctrl+H say why there is nothing.
    const QString why = QStringLiteral("No history is kept: KVRNS was started with --history off.");
    bare.window->setHistoryFile(std::nullopt, why);
    const auto noticesSaying = [&why] {
        int count = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible() && box->text() == why) ++count;
        return count;
    };
    QTest::mouseDClick(bare.window->findChild<QWidget*>(QStringLiteral("QLabel1")), Qt::LeftButton);
    QTRY_COMPARE(noticesSaying(), 1);
    QVERIFY(!bare.window->historyWindow());
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(top)) top->close();
    bare.window->show();
    bare.window->activateWindow();
    QTRY_VERIFY(bare.window->isActiveWindow());
    QTest::keyClick(bare.window.get(), Qt::Key_H, Qt::ControlModifier);
    QTRY_COMPARE(noticesSaying(), 1);
    QVERIFY(!bare.window->historyWindow());
}

void TestHistoryWindow::drawsWhatIsStoredAndShowsItAtThePointer()
{
    test::TempDir dir;
    const auto file = dir.path() / "history.sqlite";
    seed(file, kNow, 300);
    settings::SettingsStore store(settings::defaultValues());
    store.setValue(settings::ElectricityFare, "0.5");
    HistoryWindow window({file, store, NumberLocale{}, [] { return kNow; }});
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setRange(history_view::Range::TenMinutes);
    // Opened off the user-interface thread: nothing is read before the
    // event loop runs again, and the window is drawn once it has the file.
    QVERIFY(!window.loaded());
    QTRY_VERIFY(window.loaded());

    // 100 W out... 400 W in for ten minutes: 400 x 599 s = 0.0666 kWh.
    QVERIFY2(window.energyText().contains(QLatin1String("Today: 0.067 kWh, cost 0.03")),
             qPrintable(window.energyText()));

    auto* charts = window.charts();
    const QPoint middle(charts->width() / 2, charts->height() / 2);
    QMouseEvent move(QEvent::MouseMove, middle, charts->mapToGlobal(middle), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(charts, &move);
    QVERIFY2(charts->pointerText().contains(QLatin1String("Output: 300 W")), qPrintable(charts->pointerText()));
    QVERIFY(charts->pointerText().contains(QLatin1String("Input: 400 W")));
    QVERIFY(charts->pointerText().contains(QStringLiteral("Efficiency: –")));  // never stored

    // The green output line crosses the middle of the first strip's plot,
    // and a red warning marker tops the temperature strip.
    const QImage shot = charts->grab().toImage().scaled(charts->size());
    int green = 0, red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.green() > 180 && c.red() < 90 && c.blue() < 150 && y < shot.height() / 6) ++green;
            if (c.red() > 220 && c.green() < 70 && c.blue() < 70) ++red;
        }
    QVERIFY2(green > charts->plotWidth() / 2, qPrintable(QString::number(green)));
    QVERIFY2(red > 10, qPrintable(QString::number(red)));
}

void TestHistoryWindow::exportsTheShownRange()
{
    ShownHistory shown(250, 120);
    QVERIFY(shown.loaded());
    HistoryWindow& window = *shown.window;
    const test::TempDir& dir = shown.dir;
    QString asked;
    window.setFileChooser([&](QWidget*, const QString&, const QString& suggested, const QString&) {
        asked = suggested;
        return QString::fromStdString((dir.path() / suggested.toStdString()).string());
    });

    QVERIFY(window.exportCsv());
    QCOMPARE(asked, QStringLiteral("kvrns-history.csv"));
    std::ifstream csv(dir.path() / "kvrns-history.csv");
    std::string header, row;
    std::getline(csv, header);
    QVERIFY(header.starts_with("time,answered,inputVoltage,"));  // ten minutes: every cycle
    int rows = 0;
    while (std::getline(csv, row)) {
        ++rows;
        QVERIFY2(row.find(",250,") != std::string::npos, row.c_str());
    }
    QCOMPARE(rows, 120);

    QVERIFY(window.exportPicture());
    const QImage picture(QString::fromStdString((dir.path() / "kvrns-history.png").string()));
    // The charts under a title band that names the range.
    const qreal ratio = window.charts()->devicePixelRatioF();
    QCOMPARE(picture.size(), (window.charts()->size() + QSize(0, 28)) * ratio);
    const auto local = [](std::int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    const QString title = window.rangeTitle();
    QVERIFY2(title.contains(local(kNow - 10 * 60000) + QStringLiteral(" to ") + local(kNow)), qPrintable(title));
    int lit = 0;
    for (int y = 0; y < int(28 * ratio); ++y)
        for (int x = 0; x < picture.width() / 2; ++x) lit += picture.pixelColor(x, y).lightness() > 150;
    QVERIFY2(lit > 100, "the title is drawn");

    // Nothing chosen: nothing written, nothing said.
    window.setFileChooser([](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
    QVERIFY(!window.exportCsv());
}

void TestHistoryWindow::theLiveEdgeMovesWithTheCycles()
{
    ShownHistory shown(200, 60);
    QVERIFY(shown.loaded());
    HistoryWindow& window = *shown.window;
    const auto& file = shown.file;
    auto spansShown = [&] {
        // Where the pointer sits at the right edge: the newest column.
        auto* charts = window.charts();
        const QPoint edge(charts->width() - 14, charts->height() / 2);
        QMouseEvent move(QEvent::MouseMove, edge, charts->mapToGlobal(edge), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(charts, &move);
        return charts->pointerText();
    };
    QVERIFY(spansShown().contains(QLatin1String("Output: 200 W")));

    // Ten seconds of a new load, written as the dashboard would.
    {
        std::string error;
        auto writer = history::HistoryStore::open(file, history::HistoryStore::Mode::Write, &error);
        for (int i = 0; i < 10; ++i) {
            history::Sample s;
            s.timeMs = kNow + i * 1000;
            s.answered = true;
            s.readings[telemetryIndex(&Telemetry::outputPower)] = 480;
            QVERIFY(writer->record(s, &error));
        }
    }
    shown.now = kNow + 10000;
    window.cycleEnded();
    QVERIFY2(spansShown().contains(QLatin1String("Output: 480 W")), qPrintable(spansShown()));
}

// "Reset energy" cannot be undone: it asks, and a No leaves the count as
// it was. Escape closes the window; the dialogs it opens keep the desktop's
// palette, not its dark one (grey on grey).
void TestHistoryWindow::resetAsksFirstAndEscapeCloses()
{
    ShownHistory shown(250, 60);
    QVERIFY(shown.loaded());
    HistoryWindow& window = *shown.window;
    const auto& file = shown.file;
    const auto resetTime = [&] {
        std::string error;
        auto reader = history::HistoryStore::open(file, history::HistoryStore::Mode::Read, &error);
        return reader ? reader->energyResetMs() : std::nullopt;
    };
    const auto before = resetTime();

    QStringList asked;
    bool answer = false;
    window.setConfirmer([&](QWidget*, const QString& question) {
        asked << question;
        return answer;
    });
    window.resetEnergy();
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked.front().startsWith(QStringLiteral("Reset the energy count?")));
    QTest::qWait(200);  // a reset would be written by a worker meanwhile
    QCOMPARE(resetTime(), before);
    answer = true;
    shown.now = kNow + 5000;
    window.resetEnergy();
    QTRY_COMPARE(resetTime(), std::optional<std::int64_t>(kNow + 5000));

    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("question"), QMessageBox::Yes, &window);
    box.ensurePolished();
    QLabel* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(text);
    text->ensurePolished();
    QCOMPARE(text->palette().color(QPalette::WindowText), QApplication::palette(text).color(QPalette::WindowText));

    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!window.isVisible());
}

void TestHistoryWindow::readoutBesideThePointerNeverOverTheCurves()
{
    ShownHistory shown(300);
    QVERIFY(shown.loaded());
    auto* charts = shown.window->charts();
    const int count = int(charts->charts().size());
    const QRect first = charts->plotArea(0);
    for (const int x : {first.left() + 2, first.center().x(), first.right() - 2}) {
        const QPoint at(x, charts->height() / 2);
        QMouseEvent move(QEvent::MouseMove, at, charts->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(charts, &move);
        int shown = 0;
        for (int i = 0; i < count; ++i) {
            const auto box = charts->readoutRect(i);
            if (!box) continue;
            ++shown;
            for (int j = 0; j < count; ++j)
                QVERIFY2(!box->intersects(charts->plotArea(j)),
                         qPrintable(QStringLiteral("strip %1 at x %2").arg(i).arg(x)));
            // Beside the pointer: next to its line on one side, not across it.
            const int gap = box->left() > x ? box->left() - x : x - box->right();
            QVERIFY2(gap > 0 && gap <= 8, qPrintable(QStringLiteral("gap %1 at x %2").arg(gap).arg(x)));
        }
        QCOMPARE(shown, count);  // each strip's read-out, "–" where nothing was stored
    }
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(charts, &leave);
    QVERIFY(!charts->readoutRect(0));
}

void TestHistoryWindow::csvAtAChosenStepWithTheWarnings()
{
    ShownHistory shown(250);  // a warning at the 300th second
    QVERIFY(shown.loaded());
    HistoryWindow& window = *shown.window;
    const test::TempDir& dir = shown.dir;
    window.setFileChooser([&](QWidget*, const QString&, const QString& suggested, const QString&) {
        return QString::fromStdString((dir.path() / suggested.toStdString()).string());
    });
    QCOMPARE(window.csvStep(), 0);  // ten minutes: every cycle to start with
    const auto exported = [&] {
        std::vector<std::string> lines;
        if (!window.exportCsv()) return lines;
        std::ifstream csv(dir.path() / "kvrns-history.csv");
        for (std::string line; std::getline(csv, line);) lines.push_back(line);
        return lines;
    };
    // Whatever the window's width, a minute's step gives ten rows.
    for (const int width : {700, 1400}) {
        window.resize(width, 700);
        window.setCsvStep(60000);
        const auto lines = exported();
        QVERIFY(!lines.empty());
        QVERIFY(lines[0].starts_with("time,until,cycles,"));
        QVERIFY(lines[0].ends_with(",warnings"));
        QCOMPARE(int(lines.size()), 1 + 10);
        int warned = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            if (lines[i].ends_with(",over-temperature"))
                ++warned;
            else
                QVERIFY2(lines[i].ends_with(","), lines[i].c_str());
        }
        QCOMPARE(warned, 1);
    }
    // Every cycle: the warning on the cycle that raised it.
    window.setCsvStep(0);
    const auto cycles = exported();
    // The first of the 600 cycles lies just before the ten minutes shown.
    QCOMPARE(int(cycles.size()), 1 + 599);
    QVERIFY2(cycles[1 + 299].ends_with(",over-temperature"), cycles[1 + 299].c_str());
    QVERIFY(cycles[1 + 298].ends_with(","));
    // Each range starts with its own step; a month's is five minutes.
    window.setRange(history_view::Range::Month);
    QCOMPARE(window.csvStep(), 5 * 60000);
}

void TestHistoryWindow::monthOfWarningsStaysCountable()
{
    // Six days of a warning every minute: at thirty days they would be one
    // red bar; grouped, every one of them is still counted.
    test::TempDir dir;
    const auto file = dir.path() / "history.sqlite";
    {
        std::string error;
        auto writer = history::HistoryStore::open(file, history::HistoryStore::Mode::Write, &error);
        QVERIFY2(writer, error.c_str());
        for (int i = 0; i < 6 * 24 * 60; ++i) {
            history::Sample s;
            s.timeMs = kNow - (6 * 24 * 60 - i) * 60000LL;
            s.sequence = std::uint64_t(i + 1);
            s.answered = true;
            s.readings[telemetryIndex(&Telemetry::temperature)] = 70;
            s.warnings = {{warnings::WarningKind::OverTemperature, 0}};
            QVERIFY2(writer->record(s, &error), error.c_str());
        }
    }
    settings::SettingsStore store(settings::defaultValues());
    HistoryWindow window({file, store, NumberLocale{}, [] { return kNow; }});
    window.resize(1000, 700);
    window.show();
    window.setRange(history_view::Range::Month);
    QTRY_VERIFY(window.loaded());
    window.showFirst(Chart::Temperatures);
    const auto groups = window.charts()->markGroups(0);
    QVERIFY(groups.size() > 1);
    // Counts of a thousand and more: each still ends before the next mark
    // (a mark is 10 px wide, its count drawn from its right edge), the last
    // before the plot's end.
    QFont small = window.charts()->font();
    small.setPixelSize(11);
    const QFontMetrics metrics(small);
    int total = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        total += groups[i].count;
        const int countWidth = metrics.horizontalAdvance(QString::number(groups[i].count));
        const double countEnd = groups[i].x + 5 + countWidth;
        if (i + 1 < groups.size())
            QVERIFY2(groups[i + 1].x - 5 >= countEnd,
                     qPrintable(QStringLiteral("count %1 runs into the next mark").arg(groups[i].count)));
        else  // the live edge's count is not cut off
            QVERIFY2(countEnd <= window.charts()->plotArea(0).right() + 1,
                     qPrintable(QStringLiteral("count %1 runs off the plot").arg(groups[i].count)));
    }
    QCOMPARE(total, 6 * 24 * 60);
}

QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
