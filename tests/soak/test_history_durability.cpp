// A history writer killed at any moment (kill -9) leaves a file that opens,
// passes SQLite's integrity check and holds every cycle it reported written,
// at most the one being written besides, with nothing missing in between.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "child_process.h"
#include "history/history_store.h"
#include "support/temp_dir.h"

namespace kvrns::history {
namespace {

std::string integrity(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

TEST(HistoryDurability, KilledWritersLoseAtMostTheCycleUnderWay)
{
    test::TempDir dir;
    const auto file = dir.path() / "history.sqlite";
    constexpr std::int64_t kStart = 1796083200000;  // where the writer starts
    std::mt19937 random(11);
    long stored = 0;
    int committedUnreported = 0;  // kills between a commit and its report
    for (int round = 0; round < 300; ++round) {
        test::ChildProcess writer({KVRNS_HISTORY_WRITER, file.string()});
        ASSERT_TRUE(writer.started()) << "cannot start " << KVRNS_HISTORY_WRITER;
        const int awaited = 1 + static_cast<int>(random() % 5);
        const bool wrote = writer.awaitMarks(awaited, 'w');
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        const bool killed = writer.killNow();
        ASSERT_TRUE(wrote && killed) << "the writer ended by itself in round " << round;
        const long reported = awaited + writer.remainingMarks('w');

        ASSERT_EQ(integrity(file), "ok") << "round " << round;
        std::string error;
        auto reader = HistoryStore::open(file, HistoryStore::Mode::Read, &error);
        ASSERT_TRUE(reader) << "round " << round << ": " << error;
        // Read from the last cycle of the round before, so a gap at the
        // seam shows too.
        const long from = std::max(0L, stored - 1);
        const auto cycles = reader->spans(kStart + from * 1000, kStart + 1000LL * 10000000, 0);
        const long now = from + static_cast<long>(cycles.size());
        // Every reported cycle is there; at most the one under way besides.
        ASSERT_GE(now - stored, reported) << "round " << round << ": a reported cycle was lost";
        ASSERT_LE(now - stored, reported + 1) << "round " << round;
        committedUnreported += static_cast<int>(now - stored - reported);
        // Nothing missing in between: cycle k sits at k seconds.
        for (std::size_t k = 0; k < cycles.size(); ++k)
            ASSERT_EQ(cycles[k].startMs, kStart + (from + std::int64_t(k)) * 1000) << "round " << round;
        stored = now;
    }
    std::printf("%ld cycles stored over 300 kills; %d killed after their commit, before their report\n", stored,
                committedUnreported);
}

}  // namespace
}  // namespace kvrns::history
