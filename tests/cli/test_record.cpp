/*
 * Exercises the `--record` option and the trace recorder behind it. Command-line runs go through
 * runCli. Some tests drive TraceRecorder, EngineThread and ScriptSupply directly. They check which
 * files `--record` refuses to name, and that a recorded trace replays through `--device script:`
 * to the same readings. They also check that the engine thread's exchange observer records
 * traffic, how writes left without an answer are written, and that the dashboard takes the option
 * too. RecordFixture gives each test a fresh temporary folder holding the default settings line
 * and a trace path inside it.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <regex>

#include "cli/cli_runner.h"
#include "cli/process.h"
#include "device/script_supply.h"
#include "device/sim_supply.h"
#include "device/trace_recorder.h"
#include "protocol/engine_thread.h"
#include "settings/settings.h"

namespace kvrns {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;
using test::runCli;

// Members initialise in declaration order, so `dir` must stay first: settingsFile is created
// inside it, and settingsArg is built from settingsFile.
struct RecordFixture : testing::Test {
    test::TempDir dir;
    fs::path settingsFile = dir.file("TALVORN.txt", std::string(settings::kDefaultLine) + "\r\n");
    std::string settingsArg = "--settings=" + settingsFile.string();
    fs::path trace = dir.path() / "trace.script";
};

// Files that do not exist yet are no different: two options naming one file
// are refused before anything is written, by the same file through "..".
TEST_F(RecordFixture, TwoOptionsNeverNameOneFileEvenBeforeItExists)
{
    const std::string prom = (dir.path() / "m.prom").string();
    const std::string csv = (dir.path() / "new.csv").string();
    const std::string history = (dir.path() / "h.sqlite").string();
    // The same file as `csv`, spelled through `sub/..`; neither path exists yet, so the command
    // must see them as one file without the file being there.
    const std::string viaDots = (dir.path() / "sub" / ".." / "new.csv").string();
    // The folder is created so that the `..` in viaDots passes through a real directory.
    fs::create_directory(dir.path() / "sub");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"--prometheus-textfile", prom, "--record", prom}, "--record and --prometheus-textfile name the same file"},
        {{"--csv", csv, "--record", viaDots}, "--record and --csv name the same file"},
        {{"--record", history, "--history", history}, "--record and --history name the same file"},
        {{"--csv", csv, "--prometheus-textfile", csv}, "--csv and --prometheus-textfile name the same file"},
        {{"--csv", history, "--history", history}, "--csv and --history name the same file"},
    };
    // Each case runs one `watch` cycle with a clashing pair appended. It expects exit status 1 and
    // the named message. It also checks all three candidate files, so a refusal that wrote any of
    // them first would be caught.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"watch", "--device", "sim", "--cycles", "1", settingsArg};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = runCli(args);
        EXPECT_EQ(r.status, 1) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        for (const std::string& path : {prom, csv, history}) EXPECT_FALSE(fs::exists(path)) << c.said << ": " << path;
    }
}

// --record never replaces a file the command reads or writes otherwise, nor
// a file that is no trace; a trace of its own it replaces.
TEST_F(RecordFixture, ATraceNeverOverwritesOtherFiles)
{
    // Files of different kinds: an empty CSV log, a text file that is no trace, and a copy of a
    // script that a `script:` device reads.
    const fs::path log = dir.file("log.csv", "");
    const fs::path notes = dir.file("notes.txt", "my notes\n");
    const fs::path script = dir.file("replay.script", readFile(KVRNS_TEST_DATA "/status.script"));
    const std::string settingsText = readFile(settingsFile);
    struct Case {
        std::vector<std::string> args;
        fs::path kept;
        std::string said;
    };
    const Case cases[] = {
        {{"status", "--device", "sim", settingsArg, "--record", settingsFile.string()},
         settingsFile,
         "--record and --settings name the same file"},
        {{"watch", "--device", "sim", "--cycles", "1", settingsArg, "--csv", log.string(), "--record", log.string()},
         log,
         "--record and --csv name the same file"},
        {{"status", "--device", "script:" + script.string(), settingsArg, "--record", script.string()},
         script,
         "--record and --device script: name the same file"},
        {{"status", "--device", "sim", settingsArg, "--record", notes.string()},
         notes,
         "exists and is not a trace this program wrote"},
    };
    for (const Case& c : cases) {
        // The kept file's bytes are compared before and after, so a refusal that truncated or
        // rewrote the file fails even when the exit status is right.
        const std::string before = readFile(c.kept);
        const auto r = runCli(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(readFile(c.kept), before) << c.kept;
    }
    // The settings file must be untouched after all four cases, not only the one that named it.
    EXPECT_EQ(readFile(settingsFile), settingsText);

    // A trace this program wrote may be replaced: recording twice to the same path succeeds both
    // times.
    ASSERT_EQ(runCli({"status", "--device", "sim", settingsArg, "--record", trace.string()}).status, 0);
    const auto again = runCli({"status", "--device", "sim", settingsArg, "--record", trace.string()});
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(RecordFixture, ATraceReplaysToTheSameReadings)
{
    // The simulated load drifts with its clock: each cycle reads differently.
    const auto recorded = runCli({"status", "--device", "sim:seed=7", "--json", "--cycles", "3", "--interval", "0",
                                  "--record", trace.string(), settingsArg},
                                 1.7);
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const auto cycles = lines(recorded.out);
    ASSERT_EQ(cycles.size(), 3u);
    // Cycles 0 and 2 differ, so an identical replay below shows the trace carried each cycle's own
    // answers rather than one repeated reading.
    EXPECT_NE(cycles[0], cycles[2]);

    // One exchange per line: seven hex bytes sent, then `=>` and either `timeout` or one or more
    // hex bytes received.
    const std::regex exchange(R"((?:[0-9A-F]{2} ){6}[0-9A-F]{2} => (?:timeout|[0-9A-F]{2}(?: [0-9A-F]{2})*))");
    const auto traced = lines(readFile(trace));
    // 1 + 4 + 3 * 16 = 53 lines: the leading comment line, four exchanges for the delivery, then
    // sixteen per cycle for three cycles.
    ASSERT_EQ(traced.size(), 1 + 4 + 3 * 16u);  // a comment, the delivery, three cycles
    // The loop starts at 1 to skip the comment line.
    for (std::size_t i = 1; i < traced.size(); ++i) EXPECT_TRUE(std::regex_match(traced[i], exchange)) << traced[i];
    EXPECT_EQ(traced[1], "00 82 03 40 25 05 00 => 00 82 00 40 25 05 00");

    const auto replayed = runCli(
        {"status", "--device", "script:" + trace.string(), "--json", "--cycles", "3", "--interval", "0", settingsArg});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    // The replay must print the same JSON byte for byte as the recording run.
    EXPECT_EQ(replayed.out, recorded.out);
}

TEST_F(RecordFixture, TheDeviceThreadRecordsTheDashboardsTraffic)
{
    // The recorder's observer is attached to the engine thread's callbacks below, so the trace
    // comes from the same path the dashboard uses rather than from the command line.
    auto recorder = device::TraceRecorder::create(trace, nullptr);
    ASSERT_TRUE(recorder);
    std::vector<Telemetry> seen;
    {
        std::mutex m;
        std::condition_variable cv;
        settings::SettingsStore store;
        double now = 0;
        EngineThread::Callbacks callbacks;
        callbacks.onTick = [&](const TickReport& r) {
            std::lock_guard lock(m);
            seen.push_back(r.telemetry);
            cv.notify_all();
        };
        callbacks.onExchange = recorder->observer();
        EngineThread engine(std::make_unique<device::SimSupply>([&now] { return now += 2.5; }, 3), store,
                            NumberLocale{}, callbacks);
        // tick() only starts a cycle. The loop waits on the condition variable until `seen` holds
        // n reports before ticking again, so the two reports arrive one per tick and in order.
        for (std::size_t n = 1; n <= 2; ++n) {
            engine.tick();
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() == n; }));
        }
    }
    // The engine thread's scope has already ended, so no exchange can arrive after this. The file
    // is read only once the recorder is destroyed.
    recorder.reset();
    ASSERT_NE(seen[0], seen[1]);

    auto script = device::ScriptSupply::fromFile(trace.string());
    device::DeviceLink link(*script);
    settings::SettingsStore store;
    // The replaying Engine runs discover() first to consume the delivery exchanges; the two ticks
    // that follow must then give the recorded telemetry in order.
    Engine engine(link, store, NumberLocale{});
    ASSERT_TRUE(engine.discover());
    EXPECT_EQ(engine.tick().telemetry, seen[0]);
    EXPECT_EQ(engine.tick().telemetry, seen[1]);
}

TEST_F(RecordFixture, ExchangesWithoutAnAnswerStayVisible)
{
    auto recorder = device::TraceRecorder::create(trace, nullptr);
    const std::uint8_t request[7] = {0x00, 0x83, 0x02, 0x40, 0x28, 0x00, 0x00};
    const std::uint8_t rail[7] = {0x00, 0x82, 0x03, 0x40, 0x26, 0x02, 0x00};
    using Kind = device::ExchangeEvent::Kind;
    recorder->record({Kind::Write, request});
    recorder->record({Kind::Read, {}, device::ReadStatus::Timeout});
    recorder->record({Kind::Write, request});
    recorder->record({Kind::Read, {}, device::ReadStatus::Failed});
    recorder->record({Kind::Write, rail});
    recorder->record({Kind::Write, request});
    EXPECT_TRUE(recorder->good());
    recorder.reset();
    const auto traced = lines(readFile(trace));
    // Five lines: the header comment plus one for each of the four writes.
    ASSERT_EQ(traced.size(), 5u);
    EXPECT_EQ(traced[1], "00 83 02 40 28 00 00 => timeout");
    EXPECT_EQ(traced[2], "00 83 02 40 28 00 00 => timeout    # the read failed");
    EXPECT_EQ(traced[3], "# 00 82 03 40 26 02 00 (no answer was read)");
    EXPECT_EQ(traced[4], "# 00 83 02 40 28 00 00 (no answer was read)");
    // The annotated and commented-out lines must still load as a script.
    EXPECT_NO_THROW(device::ScriptSupply::fromFile(trace.string()));
}

TEST_F(RecordFixture, AnUnwritableTraceIsRefusedBeforeAnyExchange)
{
    const std::string nowhere = (dir.path() / "missing" / "trace.script").string();
    const auto r = runCli({"status", "--device", "sim", "--record", nowhere, settingsArg});
    EXPECT_EQ(r.status, 1);
    // The expected text names the path as fs::path builds it, so the separator matches the
    // platform, followed by the system's error text for a missing folder.
    EXPECT_NE(r.err.find((fs::path("missing") / "trace.script").string() +
                         ": cannot write the trace: No such file or directory"),
              std::string::npos)
        << r.err;
    // Empty stdout shows the refusal came before any cycle printed a reading.
    EXPECT_TRUE(r.out.empty());
}

TEST_F(RecordFixture, TheDashboardRecordsToo)
{
    // The dashboard's option reaches the same recorder: a trace taken while
    // it runs replays as a script.
    if (std::string(KVRNS_GUI_PATH).empty()) GTEST_SKIP() << "this build has no dashboard";
    test::TempDir home;
    // The offscreen Qt platform and private runtime, temporary and config folders keep this
    // dashboard from meeting a real one's socket or settings.
    test::Process dashboard(
        {KVRNS_GUI_PATH, "--device", "sim", "--record", trace.string(), settingsArg},
        {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string(),
         "XDG_CONFIG_HOME=" + home.path().string(), "USER=kvrns-record-test"},
        dir.path() / "out", dir.path() / "err");
    // More than 1 + 4 + 16 lines means the header, the delivery and at least one whole cycle were
    // written before the dashboard is stopped.
    ASSERT_TRUE(test::eventually([&] { return lines(readFile(trace)).size() > 1 + 4 + 16; }))
        << readFile(dir.path() / "err");
    dashboard.signal(SIGTERM);
    // The exit status is not checked; only the trace it left matters.
    dashboard.wait();
    const auto replayed = runCli({"status", "--device", "script:" + trace.string(), "--json", settingsArg});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    // The replayed status must carry the simulated supply's rated power, `0650`.
    EXPECT_NE(replayed.out.find("\"ratedPower\":\"0650\""), std::string::npos) << replayed.out;
}

}  // namespace
}  // namespace kvrns
