// The history of the readings: every completed polling cycle, kept at full
// resolution for 30 days and as per-minute minimum, mean and maximum for a
// year, with the warnings raised and the energy used between cycles, in one
// SQLite file and a log beside it.
//
// Full resolution is kept compactly: the cycles of each ten minutes make one
// block (see cycle_codec.h), about a third of a byte per reading. The cycles
// of the ten minutes under way are appended to FILE-recent as they come, a
// few dozen bytes each, and go into the file as a block, with their minutes,
// in one transaction when the ten minutes are over.
//
// One program writes a file at a time (HistoryWriter holds a lock beside it);
// any number read it, the log included. A kill -9 loses at most the cycle
// being written; the file is written ahead in WAL mode, so a power cut never
// damages it, and a log torn by one is read up to its last whole record.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "history/cycle_codec.h"
#include "warnings/evaluation.h"

struct sqlite3;

namespace kvrns::history {

inline constexpr std::int64_t kFullResolutionMs = 30LL * 24 * 3600 * 1000;
inline constexpr std::int64_t kMinutesKeptMs = 366LL * 24 * 3600 * 1000;
// Two answered cycles further apart than this leave the time between them out
// of the energy: the supply was silent or nobody was reading it.
inline constexpr std::int64_t kLongestEnergyGapMs = 5000;

using Readings = std::array<std::optional<double>, kReadingCount>;
using ReadingSet = std::bitset<kReadingCount>;  // which readings a query needs

// One completed cycle as stored. Readings are kept to 0.01 of their unit.
struct Sample {
    std::int64_t timeMs = 0;  // UTC, milliseconds since the epoch
    std::uint64_t sequence = 0;
    bool answered = false;
    Readings readings{};  // nothing for a value that was not a real reading
    std::vector<warnings::Warning> warnings;
};

// A stored cycle or a span of them: per reading the least, mean and greatest
// value of the span's real readings (one cycle: all three the same).
struct Span {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;  // exclusive
    int cycles = 0;
    int answered = 0;
    std::array<std::optional<double>, kReadingCount> min{}, mean{}, max{};
    double energyJoules = 0;
};

struct StoredWarning {
    std::int64_t timeMs;
    warnings::Warning warning;
};

// How a file could not be used, for saying it once in words.
struct StoreError {
    std::string message;
};

// Makes the folder `file` goes in, 0700 whatever the umask, when it is
// missing; empty, or why it cannot be made.
std::string makePrivateFolderFor(const std::filesystem::path& file);

class HistoryStore {
public:
    // Write: the one writer. Read: any number of readers. Mark: creates the
    // file if need be, only to set a mark such as the energy's reset,
    // beside a writer that may be running.
    enum class Mode { Write, Read, Mark };

    // Opens (Write: creates, with its folder) the file. Read mode on a file
    // that does not exist fails with "no history has been recorded at FILE".
    // The file is written ahead in WAL mode and synced at each checkpoint
    // (synchronous=NORMAL): a kill -9 loses at most the cycle under way, a
    // power cut at most the cycles since the last checkpoint, and neither
    // ever damages the file. `syncEachCycle` also syncs every commit.
    // A file of an earlier version, one row per cycle, is turned into blocks
    // when first opened for writing; read as it is before that.
    static std::unique_ptr<HistoryStore> open(const std::filesystem::path& file, Mode mode, std::string* error,
                                              bool syncEachCycle = false);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Stores one cycle, its energy since the previous answered cycle, rolls
    // finished minutes up and drops what is past keeping. False, with the
    // reason, when the file refused (locked, read-only, full, damaged).
    bool record(const Sample& sample, std::string* error);

    // Spans of `stepMs` (on whole multiples of it since the epoch) over
    // [fromMs, toMs), empty spans left out; stepMs 0 gives every stored cycle of the range. Spans
    // of a minute or more come from the minute roll-ups where the cycles are
    // gone; shorter ones need the cycles (the last 30 days).
    // Only the `wanted` readings are read (the others stay empty).
    std::vector<Span> spans(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                            ReadingSet wanted = ReadingSet().set()) const;
    // The same spans one at a time, in time order, as they are read: a month
    // of minutes never sits in memory at once.
    void forEachSpan(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs, ReadingSet wanted,
                     const std::function<void(const Span&)>& take) const;

    // Energy used in [fromMs, toMs), in joules.
    double energyJoules(std::int64_t fromMs, std::int64_t toMs) const;

    std::vector<StoredWarning> warningsBetween(std::int64_t fromMs, std::int64_t toMs) const;

    // The chosen start of "since reset"; the first cycle ever stored until
    // the user picks one.
    std::optional<std::int64_t> energyResetMs() const;
    bool setEnergyReset(std::int64_t timeMs, std::string* error);

    std::optional<std::int64_t> firstMs() const;
    std::optional<std::int64_t> lastMs() const;

private:
    explicit HistoryStore(sqlite3* db, Mode mode, std::filesystem::path logFile);
    bool createSchema(std::string* error);
    bool loadWriterState(std::string* error);
    bool migrateCycleRows(std::string* error);
    bool openLog(std::span<const StoredCycle> keep, std::string* error);
    bool seal(std::span<const StoredCycle> cycles, std::int64_t newestMs, std::string* error);
    bool sealBlock(std::int64_t block, std::span<const StoredCycle> cycles, std::string* error);
    bool dropPastKeeping(std::int64_t newestMs, std::int64_t sealedMs, std::string* error);
    // Every stored cycle in [fromMs, toMs), in time order: blocks, the rows
    // of an earlier version, and the cycles not sealed yet.
    void forEachCycle(std::int64_t fromMs, std::int64_t toMs,
                      const std::function<void(const StoredCycle&)>& take) const;
    std::vector<StoredCycle> unsealedCycles() const;
    std::int64_t sealedUntilMs() const;
    std::optional<std::int64_t> metaValue(const char* key) const;
    bool setMeta(const char* key, std::int64_t value, std::string* error);

    sqlite3* db_;
    Mode mode_;
    std::filesystem::path logFile_;
    bool cycleRows_ = false;  // a file of an earlier version, read as it is
    // The writer's statements, prepared once: a cycle's write parses no SQL.
    struct Prepared;
    std::unique_ptr<Prepared> prepared_;
    struct LogCloser {
        void operator()(std::FILE* f) const;
    };
    std::unique_ptr<std::FILE, LogCloser> log_;
    std::vector<StoredCycle> unsealed_;  // the writer's cycles of the ten minutes under way, as logged
    std::int64_t sealedUntilMs_ = 0;
    std::int64_t fileId_ = 0;  // which file the log belongs to
    // The writer's memory of the last answered cycle, for the energy.
    std::optional<std::int64_t> lastAnsweredMs_;
    std::optional<std::int64_t> lastInputHundredths_;
};

// The default file: $XDG_STATE_HOME/kvrns/history.sqlite, else
// ~/.local/state/kvrns/history.sqlite; nothing without either.
using GetEnv = std::function<const char*(const char*)>;
std::optional<std::filesystem::path> defaultHistoryFile(const GetEnv& getenv);

// The file a --history option names: FILE, "off" (none, no error), or the
// default when the option is not given.
struct HistoryChoice {
    std::optional<std::filesystem::path> file;
    std::string error;  // the option was given but names nothing usable
    std::string note;   // no file although none was refused: why, to say once
};
HistoryChoice historyFileFrom(const std::optional<std::string>& option, const GetEnv& getenv);

}  // namespace kvrns::history
