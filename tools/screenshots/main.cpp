// Renders every window of the program to PNG files, with the real windows on
// the simulated supply, for the documentation:
//   kvrns-screenshots OUTPUT_DIR [NAME...]
// Given names (dashboard, mini-window, ...), only those windows are written.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

#include "app/gui/intro_window.h"
#include "app/gui/shell.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/engine_bridge.h"
#include "dashboard/mini_window.h"
#include "device/device_link.h"
#include "device/sim_supply.h"
#include "history/history_recorder.h"
#include "history_view/history_window.h"
#include "settings/settings.h"
#include "warnings/warning_windows.h"

namespace {

// The window as a person sees it: its colour-key holes transparent.
QImage capture(QWidget& window)
{
    QImage image = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRegion shape = window.mask();
    if (shape.isEmpty()) return image;
    // The shape is in the window's coordinates, the picture in device pixels.
    const double ratio = image.devicePixelRatio();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!shape.contains(QPoint(int(x / ratio), int(y / ratio)))) image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return image;
}

// Runs of cycles of the simulated supply on a clock of its own, each run so
// many cycles so many seconds apart, kept as the dashboard keeps its cycles;
// the time of the last cycle.
struct CycleRun {
    int cycles;
    double secondsApart;
};
std::int64_t recordCycles(const std::filesystem::path& file, kvrns::settings::SettingsStore& store,
                          std::int64_t startMs, std::initializer_list<CycleRun> runs)
{
    using namespace kvrns;
    double now = 0;
    device::SimSupply sim([&now] { return now; }, 3, [&now](double s) { now += s; });
    device::DeviceLink link(sim);
    Engine engine(link, store, NumberLocale{}, [&now, startMs] { return startMs + std::int64_t(now * 1000); });
    engine.discover();
    std::string error;
    auto history = history::HistoryStore::open(file, history::HistoryStore::Mode::Write, &error, false);
    for (const CycleRun& run : runs)
        for (int i = 0; i < run.cycles && history; ++i, now += run.secondsApart)
            history->record(history::sampleOf(engine.tick(), NumberLocale{}), &error);
    return startMs + std::int64_t(now * 1000);
}

bool save(QWidget& window, const QDir& folder, const QString& name, const QStringList& only)
{
    if (!only.isEmpty() && !only.contains(name)) return true;
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (!capture(window).save(path)) {
        std::cerr << "kvrns-screenshots: cannot write " << path.toStdString() << '\n';
        return false;
    }
    std::cout << path.toStdString() << '\n';
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: kvrns-screenshots OUTPUT_DIR [NAME...]\n";
        return 1;
    }
    const QStringList only = QCoreApplication::arguments().mid(2);
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::cerr << "kvrns-screenshots: cannot create " << argv[1] << '\n';
        return 1;
    }

    using namespace kvrns;
    QTemporaryDir scratch;
    const std::filesystem::path settingsPath = scratch.filePath(QStringLiteral("TALVORN.txt")).toStdString();
    settings::SettingsStore store;
    settings::writeSettingsFile(settingsPath, store.values());

    // A supply under a steady, middling load, the same in every picture.
    auto sim = std::make_unique<device::SimSupply>([] { return 40.0; });
    dashboard::EngineBridge bridge(std::move(sim), store, NumberLocale{});
    dashboard::DashboardWindow window({store, bridge, settingsPath, NumberLocale{}, true});
    window.setEnding([] {});
    window.load();
    window.stopPolling();
    window.show();

    QSignalSpy reports(&bridge, &dashboard::EngineBridge::tickReported);
    window.pollTick();
    if (!reports.wait(10000)) {
        std::cerr << "kvrns-screenshots: the simulated supply did not answer\n";
        return 1;
    }
    // Let the needles arrive before the picture is taken.
    window.settleGauges();

    bool ok = save(window, folder, QStringLiteral("dashboard"), only);

    // Every other window, on the same readings.
    app::Shell shell(window, [] {});
    shell.showMiniWindow();
    ok = save(shell.miniWindow(), folder, QStringLiteral("mini-window"), only) && ok;
    shell.maximiseFromMini();

    app::IntroWindow intro(store.values(), settingsPath);
    ok = save(intro, folder, QStringLiteral("intro-notice"), only) && ok;

    const char* dialogs[] = {"reset", "product-information", "record", "usage"};
    for (int i = 0; i < 4; ++i) {
        QWidget* dialog = window.openDialog(i);
        ok = save(*dialog, folder, QLatin1String(dialogs[i]), only) && ok;
        dialog->close();
    }

    const std::pair<warnings::WarningKind, const char*> warningWindows[] = {
        {warnings::WarningKind::OverCurrent, "warning-over-current"},
        {warnings::WarningKind::OverVoltage, "warning-over-voltage"},
        {warnings::WarningKind::OverTemperature, "warning-over-temperature"}};
    for (const auto& [kind, name] : warningWindows) {
        warnings::WarningWindow warning(kind, 3);
        ok = save(warning, folder, QLatin1String(name), only) && ok;
    }
    const auto showHistory = [&](const char* name, history_view::Range range, auto record,
                                 settings::SettingsStore& settings) {
        if (!only.isEmpty() && !only.contains(QLatin1String(name))) return true;
        const std::filesystem::path historyFile =
            scratch.filePath(QLatin1String(name) + QStringLiteral(".sqlite")).toStdString();
        const std::int64_t end = record(historyFile, settings);
        history_view::HistoryWindow history({historyFile, settings, NumberLocale{}, [end] { return end; }});
        history.resize(1000, 720);
        history.show();
        history.setRange(range);
        // The file is opened off the user-interface thread.
        for (QDeadlineTimer deadline(10000); !history.loaded() && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The pointer two thirds of the way along, its read-out beside it.
        auto* charts = history.charts();
        const QPoint at(charts->plotArea(0).left() + charts->plotWidth() * 2 / 3, charts->height() / 3);
        QMouseEvent move(QEvent::MouseMove, at, charts->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(charts, &move);
        return save(history, folder, QLatin1String(name), only);
    };
    // An hour, a cycle a second.
    const auto anHour = [](const std::filesystem::path& file, settings::SettingsStore& settings) {
        return recordCycles(file, settings, 1796126400000, {{3600, 1}});  // from 2026-12-01T12:00:00Z
    };
    ok = showHistory("history", history_view::Range::Hour, anHour, store) && ok;
    settings::SettingsStore busy(store.values());
    busy.setValue(settings::WarnCur12V1, "14");
    // Thirty days a cycle a second, as the dashboard keeps them (so the
    // energy below the charts is the month's), with the +12V1 current
    // warning point low enough that its busiest hours warn.
    const auto aMonth = [](const std::filesystem::path& file, settings::SettingsStore& settings) {
        return recordCycles(file, settings, 1794312000000, {{30 * 24 * 3600, 1}});  // from 2026-11-10
    };
    ok = showHistory("history-30-days", history_view::Range::Month, aMonth, busy) && ok;
    return ok ? 0 : 1;
}
