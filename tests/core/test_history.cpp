// The history file: continuity across restarts, the minute roll-ups and what
// is kept how long, the energy integral, and files that cannot be written.
#include <gtest/gtest.h>
#include <sqlite3.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>

#include "history/history_recorder.h"
#include "history/history_store.h"
#include "protocol/telemetry.h"
#include "support/temp_dir.h"

namespace kvrns::history {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr std::int64_t kStart = 1796083200000;  // 2026-12-01T00:00:00Z, on a minute
constexpr std::int64_t kDay = 24LL * 3600 * 1000;

const std::size_t kWatts = telemetryIndex(&Telemetry::inputWatt);
const std::size_t kVolts = telemetryIndex(&Telemetry::voltage12V);

Sample cycle(std::int64_t timeMs, std::uint64_t sequence, std::optional<double> watts, double volts = 12.0)
{
    Sample s;
    s.timeMs = timeMs;
    s.sequence = sequence;
    s.answered = watts.has_value();
    if (watts) {
        s.readings[kWatts] = *watts;
        s.readings[kVolts] = volts;
    }
    return s;
}

std::unique_ptr<HistoryStore> writer(const fs::path& file)
{
    std::string error;
    auto store = HistoryStore::open(file, HistoryStore::Mode::Write, &error);
    EXPECT_TRUE(store) << error;
    return store;
}

void put(HistoryStore& store, const Sample& sample)
{
    std::string error;
    ASSERT_TRUE(store.record(sample, &error)) << error;
}

TEST(History, EnergyIsTheIntegralOfInputPowerLeavingLongGapsOut)
{
    TempDir dir;
    auto store = writer(dir.path() / "h.sqlite");
    std::uint64_t seq = 0;
    std::int64_t t = kStart;
    // 100 W for 11 cycles, then 300 W for 10, one second apart.
    for (int i = 0; i < 11; ++i, t += 1000) put(*store, cycle(t, ++seq, 100));
    for (int i = 0; i < 10; ++i, t += 1000) put(*store, cycle(t, ++seq, 300));
    // 10 x 100 + one step (100 + 300) / 2 + 9 x 300 = 3900 J.
    EXPECT_NEAR(store->energyJoules(kStart, t), 3900, 1e-6);

    // Three silent seconds are bridged; a silence of six is left out.
    const std::int64_t lastAnswered = t - 1000;
    put(*store, cycle(lastAnswered + 1000, ++seq, std::nullopt));
    put(*store, cycle(lastAnswered + 2000, ++seq, std::nullopt));
    put(*store, cycle(lastAnswered + 3000, ++seq, 300));   // + 3 s x 300 W
    put(*store, cycle(lastAnswered + 9000, ++seq, 300));   // 6 s gap: nothing
    put(*store, cycle(lastAnswered + 10000, ++seq, 500));  // + (300 + 500) / 2
    EXPECT_NEAR(store->energyJoules(kStart, lastAnswered + 20000), 3900 + 900 + 400, 1e-6);
    // A range counts the energy of the cycles that end in it.
    EXPECT_NEAR(store->energyJoules(kStart + 11000, kStart + 21000), 200 + 9 * 300, 1e-6);
}

TEST(History, ARestartGoesOnWhereTheLastRunStopped)
{
    TempDir dir;
    const fs::path file = dir.path() / "h.sqlite";
    {
        auto store = writer(file);
        for (int i = 0; i < 5; ++i) put(*store, cycle(kStart + i * 1000, i + 1, 200));
    }
    {
        // Back within five seconds: the time between counts.
        auto store = writer(file);
        for (int i = 0; i < 5; ++i) put(*store, cycle(kStart + 7000 + i * 1000, i + 1, 200));
    }
    std::string error;
    auto reader = HistoryStore::open(file, HistoryStore::Mode::Read, &error);
    ASSERT_TRUE(reader) << error;
    const auto cycles = reader->spans(kStart, kStart + 60000, 0);
    ASSERT_EQ(cycles.size(), 10u);
    EXPECT_EQ(cycles.front().startMs, kStart);
    EXPECT_EQ(cycles.back().startMs, kStart + 11000);
    EXPECT_NEAR(reader->energyJoules(kStart, kStart + 60000), (4 + 3 + 4) * 200.0, 1e-6);
    EXPECT_EQ(reader->firstMs(), kStart);
    EXPECT_EQ(reader->energyResetMs(), kStart);
}

TEST(History, MinutesKeepTheLeastMeanAndGreatestAndOutliveTheCycles)
{
    TempDir dir;
    const fs::path file = dir.path() / "h.sqlite";
    auto store = writer(file);
    // First minute: 11.90 .. 12.10 V; the first and last cycle of a minute
    // both belong to it.
    const double volts[] = {11.90, 12.00, 12.10, 12.00};
    for (int i = 0; i < 4; ++i) put(*store, cycle(kStart + i * 15000, i + 1, 100, volts[i]));
    Sample hot = cycle(kStart + 59999, 5, 100, 12.00);
    hot.warnings = {{warnings::WarningKind::OverTemperature, 0}};
    put(*store, hot);
    put(*store, cycle(kStart + 60000, 6, 100, 12.20));  // rolls the first minute up

    auto minutes = store->spans(kStart, kStart + 120000, 60000);
    ASSERT_EQ(minutes.size(), 2u);
    EXPECT_EQ(minutes[0].cycles, 5);
    EXPECT_DOUBLE_EQ(*minutes[0].min[kVolts], 11.90);
    EXPECT_DOUBLE_EQ(*minutes[0].max[kVolts], 12.10);
    EXPECT_DOUBLE_EQ(*minutes[0].mean[kVolts], 12.00);
    EXPECT_FALSE(minutes[0].mean[telemetryIndex(&Telemetry::temperature)]) << "absent readings stay absent";
    EXPECT_DOUBLE_EQ(*minutes[1].mean[kVolts], 12.20);

    const double energyBefore = store->energyJoules(kStart, kStart + 120000);
    EXPECT_NEAR(energyBefore, 0.1, 1e-9);  // 100 W over the one millisecond between the last two

    // 31 days on, the cycles of the first day are gone, its minutes stay;
    // a year and two days on, those minutes are gone too.
    put(*store, cycle(kStart + 31 * kDay, 7, 100));
    EXPECT_TRUE(store->spans(kStart, kStart + 120000, 0).empty()) << "cycles older than 30 days are dropped";
    minutes = store->spans(kStart, kStart + 120000, 60000);
    ASSERT_EQ(minutes.size(), 2u);
    EXPECT_DOUBLE_EQ(*minutes[0].max[kVolts], 12.10);
    EXPECT_EQ(store->warningsBetween(kStart, kStart + 60000).size(), 1u);
    EXPECT_NEAR(store->energyJoules(kStart, kStart + 120000), energyBefore, 1e-9) << "the minutes keep the energy";

    put(*store, cycle(kStart + 368 * kDay, 8, 100));
    EXPECT_TRUE(store->spans(kStart, kStart + 120000, 60000).empty());
    EXPECT_TRUE(store->warningsBetween(kStart, kStart + 60000).empty());
}

TEST(History, WideStepsFoldCyclesAndMinutesTogether)
{
    TempDir dir;
    auto store = writer(dir.path() / "h.sqlite");
    // Ten minutes at 1 Hz, the load climbing by one watt a cycle.
    for (int i = 0; i < 600; ++i) put(*store, cycle(kStart + i * 1000, i + 1, 100 + i));
    const auto fiveMinutes = store->spans(kStart, kStart + 600000, 300000);
    ASSERT_EQ(fiveMinutes.size(), 2u);
    EXPECT_EQ(fiveMinutes[0].cycles, 300);
    EXPECT_DOUBLE_EQ(*fiveMinutes[0].min[kWatts], 100);
    EXPECT_DOUBLE_EQ(*fiveMinutes[1].max[kWatts], 699);  // from the cycles of the unfinished minute
    EXPECT_NEAR(*fiveMinutes[0].mean[kWatts], 249.5, 1e-9);

    // Forty minutes: steps of ten come from the ten-minute roll-ups, and
    // agree with the cycles they fold.
    for (int i = 600; i < 2400; ++i) put(*store, cycle(kStart + i * 1000, i + 1, 100 + i % 600));
    const auto tens = store->spans(kStart, kStart + 2400000, 600000);
    ASSERT_EQ(tens.size(), 4u);
    for (const auto& ten : tens) {
        EXPECT_EQ(ten.cycles, 600);
        EXPECT_DOUBLE_EQ(*ten.min[kWatts], 100);
        EXPECT_DOUBLE_EQ(*ten.max[kWatts], 699);
        EXPECT_NEAR(*ten.mean[kWatts], 399.5, 1e-9);
        EXPECT_DOUBLE_EQ(*ten.mean[kVolts], 12.0);
    }
    EXPECT_NEAR(tens[1].energyJoules, store->energyJoules(kStart + 600000, kStart + 1200000), 1e-9);
}

// A file of the earlier layout, a row per cycle, reads as it is and is
// turned into blocks by the first writer, every value kept.
TEST(History, RowsOfAnEarlierVersionBecomeBlocksWithEveryValue)
{
    TempDir dir;
    const fs::path file = dir.path() / "h.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
        std::string columns;
        for (const auto& field : kTelemetryFields) columns += std::string(", ") + std::string(field.name) + " INTEGER";
        const std::string schema =
            "CREATE TABLE cycles(t INTEGER PRIMARY KEY, seq INTEGER NOT NULL, answered INTEGER NOT NULL, "
            "energy INTEGER" +
            columns +
            "); CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER);"
            "INSERT INTO meta VALUES('schema', 1); BEGIN;";
        ASSERT_EQ(sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        // 25 minutes: two whole blocks and half of one; a silent cycle.
        for (int i = 0; i < 1500; ++i) {
            const std::string row =
                "INSERT INTO cycles(t, seq, answered, energy, inputWatt, voltage12V) VALUES(" +
                std::to_string(kStart + i * 1000) + ", " + std::to_string(i + 1) +
                (i == 700 ? ", 0, NULL, NULL, NULL)" : ", 1, 200000, " + std::to_string(20000 + i) + ", 1210)");
            ASSERT_EQ(sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const auto check = [](const HistoryStore& store, const char* who) {
        const auto cycles = store.spans(kStart, kStart + 1500 * 1000, 0);
        ASSERT_EQ(cycles.size(), 1500u) << who;
        EXPECT_DOUBLE_EQ(*cycles[1499].mean[kWatts], 214.99) << who;
        EXPECT_DOUBLE_EQ(*cycles[3].mean[kVolts], 12.10) << who;
        EXPECT_FALSE(cycles[700].mean[kWatts]) << who;
        EXPECT_EQ(cycles[700].answered, 0) << who;
        EXPECT_NEAR(store.energyJoules(kStart, kStart + 1500 * 1000), 1499 * 200.0, 1e-6) << who;
    };
    std::string error;
    {
        auto before = HistoryStore::open(file, HistoryStore::Mode::Read, &error);
        ASSERT_TRUE(before) << error;
        check(*before, "read as it is");
    }
    {
        auto store = writer(file);
        check(*store, "the writer");
        put(*store, cycle(kStart + 1500 * 1000, 1501, 100));
    }
    auto after = HistoryStore::open(file, HistoryStore::Mode::Read, &error);
    ASSERT_TRUE(after) << error;
    check(*after, "read as blocks");
    EXPECT_EQ(after->lastMs(), kStart + 1500 * 1000);
    const auto minutes = after->spans(kStart, kStart + 1200 * 1000, 60000);
    ASSERT_EQ(minutes.size(), 20u) << "the sealed blocks have their minutes";
    EXPECT_DOUBLE_EQ(*minutes[0].min[kWatts], 200.00);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "SELECT 1 FROM cycles", nullptr, nullptr, nullptr), SQLITE_OK) << "the rows are gone";
    sqlite3_close(db);
}

// The cycles of the ten minutes under way live in the log beside the file:
// readers see them, a restart takes them up, and a power cut that tore the
// last record costs that record only.
TEST(History, TheLogOfTheTenMinutesUnderWaySurvivesRestartsAndATornEnd)
{
    TempDir dir;
    const fs::path file = dir.path() / "h.sqlite";
    const fs::path log = file.string() + "-recent";
    {
        auto store = writer(file);
        for (int i = 0; i < 20; ++i) put(*store, cycle(kStart + i * 1000, i + 1, 100 + i));
    }
    fs::resize_file(log, fs::file_size(log) - 2);  // the last record torn
    std::string error;
    auto reader = HistoryStore::open(file, HistoryStore::Mode::Read, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->spans(kStart, kStart + 60000, 0).size(), 19u);
    {
        auto store = writer(file);
        for (int i = 20; i < 700; ++i) put(*store, cycle(kStart + i * 1000, i + 1, 100 + i));
    }
    const auto cycles = reader->spans(kStart, kStart + 700000, 0);
    ASSERT_EQ(cycles.size(), 699u) << "all but the torn one, sealed or logged";
    EXPECT_DOUBLE_EQ(*cycles.back().mean[kWatts], 799);
    EXPECT_LT(fs::file_size(log), 100u * 40) << "the sealed ten minutes left the log";

    // A log that belongs to another file (this one deleted and made again)
    // is not taken for this one's.
    reader.reset();  // Windows deletes no file that is open
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    auto fresh = writer(file);
    EXPECT_TRUE(fresh->spans(kStart, kStart + 700000, 0).empty());
}

// Files that cannot be written are told once; the recorder never throws or
// blocks, and takes the file up again when it can.
struct RecorderRig {
    TempDir dir;
    double now = 0;
    std::vector<std::string> told;
    HistoryRecorder make(const fs::path& file)
    {
        return HistoryRecorder(
            file, NumberLocale{}, [this](const std::string& m) { told.push_back(m); }, [this] { return now; });
    }
};

TickReport reportAt(std::int64_t timeMs, std::uint64_t sequence)
{
    TickReport report;
    report.kind = TickKind::Cycle;
    report.sequence = sequence;
    report.finishedAtMs = timeMs;
    report.devicePresent = true;
    report.readingsAnswered = 16;
    report.telemetry.inputWatt = "250.50";
    report.present.set(kWatts);
    return report;
}

TEST(HistoryRecorder, ASecondOwnerDoesNotWriteTwice)
{
    RecorderRig rig;
    const fs::path file = rig.dir.path() / "h.sqlite";
    auto first = rig.make(file);
    auto second = rig.make(file);
    for (int i = 0; i < 3; ++i) {
        first.record(reportAt(kStart + i * 1000, i + 1));
        second.record(reportAt(kStart + i * 1000 + 10, i + 1));
        rig.now += 61;
    }
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_NE(rig.told[0].find("another KVRNS program records to"), std::string::npos) << rig.told[0];
    std::string error;
    auto reader = HistoryStore::open(file, HistoryStore::Mode::Read, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->spans(kStart, kStart + 10000, 0).size(), 3u);
}

TEST(HistoryRecorder, ALockedFileIsToldOnceAndTakenUpAgain)
{
    RecorderRig rig;
    const fs::path file = rig.dir.path() / "h.sqlite";
    auto recorder = rig.make(file);
    recorder.record(reportAt(kStart, 1));
    ASSERT_TRUE(recorder.recording());

    // The file is written when ten minutes are over: locked just then.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 1; i < 4; ++i) {
        recorder.record(reportAt(kStart + 598000 + i * 1000, i + 1));
        rig.now += 1;
    }
    ASSERT_EQ(rig.told.size(), 1u) << "told once, not every cycle";
    EXPECT_NE(rig.told[0].find("database is locked"), std::string::npos) << rig.told[0];
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    recorder.record(reportAt(kStart + 605000, 6));
    EXPECT_FALSE(recorder.recording()) << "tried again only after a minute";
    rig.now += 60;
    recorder.record(reportAt(kStart + 606000, 7));
    EXPECT_TRUE(recorder.recording());
    ASSERT_EQ(rig.told.size(), 2u);
    EXPECT_NE(rig.told[1].find("again"), std::string::npos);
    std::string error;
    auto reader = HistoryStore::open(file, HistoryStore::Mode::Read, &error);
    ASSERT_TRUE(reader) << error;
    const auto kept = reader->spans(kStart, kStart + 700000, 0);
    ASSERT_EQ(kept.size(), 4u) << "the ten minutes before the lock, sealed when it went, and the cycle after";
    EXPECT_EQ(kept[1].startMs, kStart + 599000);
    EXPECT_EQ(kept[2].startMs, kStart + 600000) << "the cycle whose write found the lock is kept";
}

#if !defined(_WIN32)  // Windows refuses to delete a file SQLite holds open
// Deleted under the writer: said once, and the next cycles go to a new file
// that readers see, not to the deleted one.
TEST(HistoryRecorder, AFileDeletedUnderTheWriterIsStartedAnew)
{
    RecorderRig rig;
    const fs::path file = rig.dir.path() / "h.sqlite";
    auto recorder = rig.make(file);
    recorder.record(reportAt(kStart, 1));
    recorder.record(reportAt(kStart + 1000, 2));
    for (const char* suffix : {"", "-wal", "-shm", ".lock"}) fs::remove(file.string() + suffix);

    for (int i = 2; i < 5; ++i) recorder.record(reportAt(kStart + i * 1000, i + 1));
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_NE(rig.told[0].find("was removed or replaced while recording"), std::string::npos) << rig.told[0];
    std::string error;
    auto reader = HistoryStore::open(file, HistoryStore::Mode::Read, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->spans(kStart, kStart + 10000, 0).size(), 3u);  // the cycles after the removal
    // The new file has its lock again: a second writer is kept out.
    auto second = rig.make(file);
    second.record(reportAt(kStart + 9000, 10));
    EXPECT_FALSE(second.recording());
}
#endif

#if !defined(_WIN32)  // file modes and fork/setrlimit are POSIX's
// A read-only spell (the file made 0444, read, made writable again) leaves
// no file behind that keeps the writer out for good.
TEST(HistoryRecorder, AReadOnlySpellHealsOnTheNextTry)
{
    RecorderRig rig;
    const fs::path file = rig.dir.path() / "h.sqlite";
    {
        auto recorder = rig.make(file);
        recorder.record(reportAt(kStart, 1));
    }
    ::chmod(file.c_str(), 0444);
    {
        std::string error;
        auto reader = HistoryStore::open(file, HistoryStore::Mode::Read, &error);
        ASSERT_TRUE(reader) << error;
        reader->spans(kStart, kStart + 10000, 0);
    }
    // What a reader of a read-only file leaves (as another user would see it).
    for (const char* suffix : {"-wal", "-shm"})
        if (fs::exists(file.string() + suffix)) ::chmod((file.string() + suffix).c_str(), 0444);
    std::ofstream(file.string() + "-shm", std::ios::app).close();
    ::chmod((file.string() + "-shm").c_str(), 0444);
    ::chmod(file.c_str(), 0644);

    auto recorder = rig.make(file);
    recorder.record(reportAt(kStart + 1000, 2));
    EXPECT_TRUE(recorder.recording()) << (rig.told.empty() ? "" : rig.told.front());
    for (const char* suffix : {"", "-wal", "-shm"})
        if (fs::exists(file.string() + suffix)) {
            EXPECT_EQ(fs::status(file.string() + suffix).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write)
                << suffix;
        }
}
#endif

TEST(HistoryRecorder, UnusableFilesAreSaidByName)
{
    RecorderRig rig;
    const fs::path damaged = rig.dir.file("damaged.sqlite", std::string(4096, 'x'));
    const struct {
        fs::path file;
        const char* said;
    } cases[] = {
        {damaged, "file is not a database"},
        {rig.dir.path(), "is a directory"},
#if !defined(_WIN32)
        {"/proc/kvrns-history/h.sqlite", "cannot"},  // a folder nobody may create
#endif
    };
    for (const auto& c : cases) {
        rig.told.clear();
        auto recorder = rig.make(c.file);
        for (int i = 0; i < 3; ++i) recorder.record(reportAt(kStart + i * 1000, i + 1));
        EXPECT_FALSE(recorder.recording()) << c.file;
        ASSERT_EQ(rig.told.size(), 1u) << c.file;
        EXPECT_NE(rig.told[0].find(c.said), std::string::npos) << rig.told[0];
        EXPECT_NE(rig.told[0].find(c.file.string()), std::string::npos) << rig.told[0];
    }
}

#if !defined(_WIN32)
// A full disk, as a file size limit: the child records until the limit
// stops it, says so once, and keeps polling (its cycles keep coming).
TEST(HistoryRecorder, AFullDiskIsToldOnceAndThePollingGoesOn)
{
    TempDir dir;
    const fs::path file = dir.path() / "h.sqlite";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // Not on a page boundary, so the write that crosses it is cut short.
        const rlimit limit{256 * 1024 + 1000, 256 * 1024 + 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int told = 0;
        HistoryRecorder recorder(
            file, NumberLocale{},
            [&](const std::string& m) {
                // The limit stands in for a full disk (where SQLite says
                // "database or disk is full"); past it, writes fail.
                const bool said = m.find("full") != std::string::npos || m.find("disk I/O error") != std::string::npos;
                told += said ? 1 : 100;
            },
            [] { return 0.0; });
        int cycles = 0;
        for (; cycles < 20000; ++cycles) recorder.record(reportAt(kStart + cycles * 1000LL, cycles + 1));
        const int result[2] = {told, cycles};
        (void)!::write(fds[1], result, sizeof result);
        ::_exit(0);
    }
    ::close(fds[1]);
    int result[2] = {-1, -1};
    ASSERT_EQ(::read(fds[0], result, sizeof result), ssize_t(sizeof result));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(result[0], 1) << "told once that the disk is full";
    EXPECT_EQ(result[1], 20000);
    // What was stored before the disk filled still reads.
    std::string error;
    auto reader = HistoryStore::open(file, HistoryStore::Mode::Read, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_GT(reader->spans(kStart, kStart + 20000 * 1000LL, 0).size(), 20u);
}
#endif

TEST(HistoryRecorder, OnlyCompletedCyclesAndTheirRealReadingsAreStored)
{
    TickReport report = reportAt(kStart, 4);
    report.telemetry.voltage12V = "12,05";
    report.present.set(kVolts);
    report.telemetry.temperature = "41";  // shown, but not a real reading
    const Sample sample = sampleOf(report, NumberLocale{','});
    EXPECT_TRUE(sample.answered);
    EXPECT_DOUBLE_EQ(*sample.readings[kVolts], 12.05);
    EXPECT_FALSE(sample.readings[telemetryIndex(&Telemetry::temperature)]);
    EXPECT_FALSE(sampleOf(reportAt(kStart, 1), NumberLocale{','}).readings[kWatts]) << "250.50 is no number here";

    RecorderRig rig;
    auto recorder = rig.make(rig.dir.path() / "h.sqlite");
    TickReport rediscovery = reportAt(kStart, 1);
    rediscovery.kind = TickKind::Rediscovery;
    recorder.record(rediscovery);
    EXPECT_FALSE(fs::exists(rig.dir.path() / "h.sqlite")) << "a tick that ran no cycle is not recorded";
}

}  // namespace
}  // namespace kvrns::history

namespace kvrns::history {
namespace {

#if !defined(_WIN32)  // the XDG folders; Windows has its Known Folders test
// Without a usable state folder no history is kept, and what is wrong with
// each variable is said as it is: unset, or set but relative.
TEST(HistoryFile, WhyThereIsNoDefaultFileIsSaidAsItIs)
{
    struct Case {
        const char* state;
        const char* home;
        const char* note;
    };
    const Case cases[] = {
        {nullptr, nullptr, "XDG_STATE_HOME is not set and HOME is not set"},
        {"state", "home", "XDG_STATE_HOME is relative ('state') and HOME is relative ('home')"},
        {"", "home", "XDG_STATE_HOME is not set and HOME is relative ('home')"},
    };
    for (const Case& c : cases) {
        const auto env = [&c](const char* name) -> const char* {
            return std::string(name) == "XDG_STATE_HOME" ? c.state : std::string(name) == "HOME" ? c.home : nullptr;
        };
        const HistoryChoice choice = historyFileFrom(std::nullopt, env);
        EXPECT_FALSE(choice.file);
        EXPECT_NE(choice.note.find(c.note), std::string::npos) << choice.note;
    }
}
#endif

}  // namespace
}  // namespace kvrns::history
