// The history's costs: storing one cycle (with its synced commit), the
// decimated query a 30-day chart asks for, the month's energy, and the
// History window from opening to painted with 30 days stored.
//   kvrns_bench_history FILE   (FILE: 30 days of cycles, see history.sh)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "history/history_store.h"
#include "history_view/history_window.h"
#include "protocol/telemetry.h"
#include "settings/settings.h"

namespace {

using namespace kvrns;

std::string g_file;  // the 30-day file, from the command line

constexpr std::int64_t kDayMs = 86400000;

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<history::HistoryStore> reader(benchmark::State& state)
{
    std::string error;
    auto store = history::HistoryStore::open(g_file, history::HistoryStore::Mode::Read, &error);
    if (!store) state.SkipWithError(error.c_str());
    return store;
}

// CPU time is what counts here: the synced commit's wait for the disk is
// the disk's, not the program's.
void BM_recordOneCycle(benchmark::State& state)
{
    QTemporaryDir dir;
    std::string error;
    auto store = history::HistoryStore::open(dir.filePath(QStringLiteral("h.sqlite")).toStdString(),
                                             history::HistoryStore::Mode::Write, &error);
    history::Sample s;
    s.answered = true;
    for (std::size_t i = 0; i < history::kReadingCount; ++i) s.readings[i] = 100.25 + double(i);
    s.timeMs = nowMs();
    for (auto _ : state) {
        s.timeMs += 1000;
        ++s.sequence;
        if (!store->record(s, &error)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_recordOneCycle)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// As the History window asks: 1000 columns of its 13 series (Arg 13), or of
// all 19 readings (Arg 19, as kvrns-cli history --step asks).
void BM_query30DaysTo1000Points(benchmark::State& state)
{
    auto store = reader(state);
    if (!store) return;
    settings::SettingsStore settings(settings::defaultValues());
    history_view::HistoryWindow window({g_file, settings, NumberLocale{}});
    const history::ReadingSet wanted =
        state.range(0) == 13 ? history_view::chartedReadings(window.charts()->charts()) : history::ReadingSet().set();
    const std::int64_t to = nowMs(), from = to - 30 * kDayMs;
    std::size_t points = 0;
    for (auto _ : state) points = store->spans(from, to, (to - from) / 1000, wanted).size();
    state.counters["points"] = double(points);
    state.counters["series"] = double(wanted.count());
}
BENCHMARK(BM_query30DaysTo1000Points)->Arg(13)->Arg(19)->Unit(benchmark::kMillisecond);

// A month at one span a minute, as `kvrns-cli history --since 30d --step 1m`
// asks, taken one span at a time.
void BM_query30DaysEveryMinute(benchmark::State& state)
{
    auto store = reader(state);
    if (!store) return;
    const std::int64_t to = nowMs(), from = to - 30 * kDayMs;
    std::size_t spans = 0;
    for (auto _ : state) {
        spans = 0;
        store->forEachSpan(from, to, 60000, history::ReadingSet().set(), [&](const history::Span&) { ++spans; });
    }
    // Counted as the decimated queries count theirs.
    state.counters["points"] = double(spans);
    state.counters["series"] = double(history::kReadingCount);
}
BENCHMARK(BM_query30DaysEveryMinute)->Unit(benchmark::kMillisecond);

// An hour of every cycle, as the History window's hour asks.
void BM_queryTheLastHourEveryCycle(benchmark::State& state)
{
    auto store = reader(state);
    if (!store) return;
    const std::int64_t to = nowMs(), from = to - 3600000;
    std::size_t spans = 0;
    for (auto _ : state) spans = store->spans(from, to, 0).size();
    state.counters["points"] = double(spans);
    state.counters["series"] = double(history::kReadingCount);
}
BENCHMARK(BM_queryTheLastHourEveryCycle)->Unit(benchmark::kMillisecond);

void BM_energyThisMonth(benchmark::State& state)
{
    auto store = reader(state);
    if (!store) return;
    const std::int64_t to = nowMs();
    for (auto _ : state) benchmark::DoNotOptimize(store->energyJoules(to - 30 * kDayMs, to));
}
BENCHMARK(BM_energyThisMonth)->Unit(benchmark::kMillisecond);

void BM_historyWindowOpenTo30DaysPainted(benchmark::State& state)
{
    settings::SettingsStore settings(settings::defaultValues());
    for (auto _ : state) {
        history_view::HistoryWindow window({g_file, settings, NumberLocale{}});
        window.resize(1000, 720);
        window.show();
        window.setRange(history_view::Range::Month);
        // Opened off the user-interface thread: the time until it is drawn.
        for (QDeadlineTimer deadline(30000); !window.loaded() && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        benchmark::DoNotOptimize(window.grab());  // every strip painted
    }
}
BENCHMARK(BM_historyWindowOpenTo30DaysPainted)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvrns_bench_history [benchmark options] FILE\n");
        return 1;
    }
    g_file = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
