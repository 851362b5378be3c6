#include "history/history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "common/file_read.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "protocol/telemetry.h"

namespace kvrns::history {
namespace {

constexpr std::int64_t kMinuteMs = 60000;
constexpr std::int64_t kTenMinutesMs = 10 * kMinuteMs;
// Ten-minute roll-ups of the minutes, for charts of a week or a month (a
// 30-day chart of 1,000 columns reads 4,320 of them instead of 43,200
// minutes); kept as long as the longest chart.
constexpr std::int64_t kTensKeptMs = 31LL * 24 * 3600 * 1000;
constexpr double kScale = 100.0;  // readings are stored as whole hundredths

std::int64_t stored(double value)
{
    return std::llround(value * kScale);
}

std::string columnName(std::size_t reading)
{
    return std::string(kTelemetryFields[reading].name);
}

std::string lastError(sqlite3* db)
{
    return sqlite3_errmsg(db);
}

// One prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void bindNull(int index) { sqlite3_bind_null(stmt_, index); }
    int step() { return sqlite3_step(stmt_); }
    void reset()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::optional<double> reading(int column) const
    {
        // A NULL reads as 0: only then is the type worth asking.
        const std::int64_t value = integer(column);
        if (value == 0 && isNull(column)) return std::nullopt;
        return double(value) / kScale;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

bool execute(sqlite3* db, const std::string& sql, std::string* error)
{
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    if (error) *error = lastError(db);
    return false;
}

std::string readingColumns(const std::string& suffix, ReadingSet wanted = ReadingSet().set())
{
    std::string columns;
    for (std::size_t i = 0; i < kReadingCount; ++i)
        if (wanted.test(i)) columns += ", " + columnName(i) + suffix;
    return columns;
}

// The rated power is fixed, and the efficiency's gauge value and the load
// follow from the efficiency and the output power: their minutes keep only
// the mean, which keeps a year of minutes within bounds.
bool spreadKept(std::size_t reading)
{
    static const std::size_t meanOnly[] = {telemetryIndex(&Telemetry::ratedPower),
                                           telemetryIndex(&Telemetry::efficiencyGauge),
                                           telemetryIndex(&Telemetry::loadPercent)};
    return std::find(std::begin(meanOnly), std::end(meanOnly), reading) == std::end(meanOnly);
}

// The minute columns of each reading, in order: least, mean, greatest, or
// only the mean.
std::string minuteColumns(ReadingSet wanted = ReadingSet().set())
{
    std::string columns;
    for (std::size_t i = 0; i < kReadingCount; ++i) {
        if (!wanted.test(i)) continue;
        const std::string c = columnName(i);
        columns += spreadKept(i) ? ", " + c + "_min, " + c + "_mean, " + c + "_max" : ", " + c + "_mean";
    }
    return columns;
}

// Folds spans of one bucket together: least of the least, greatest of the
// greatest, means weighted by the answered cycles behind them.
struct Accumulator {
    Span span;
    std::array<double, kReadingCount> weightedSum{};
    std::array<double, kReadingCount> weight{};

    void count(int cycles, int answered, double joules)
    {
        span.cycles += cycles;
        span.answered += answered;
        span.energyJoules += joules;
    }
    // One reading of a row: its least, mean and greatest value, the mean
    // weighing as many cycles as answered.
    void add(std::size_t i, double min, double mean, double max, int answered)
    {
        const double w = std::max(1, answered);
        span.min[i] = span.min[i] ? std::min(*span.min[i], min) : min;
        span.max[i] = span.max[i] ? std::max(*span.max[i], max) : max;
        weightedSum[i] += mean * w;
        weight[i] += w;
    }
    Span finish()
    {
        for (std::size_t i = 0; i < kReadingCount; ++i)
            if (weight[i] > 0) span.mean[i] = weightedSum[i] / weight[i];
        return span;
    }
};

}  // namespace

std::optional<std::filesystem::path> defaultHistoryFile(const GetEnv& getenv)
{
    const platform::UserFolder state = platform::stateFolder(getenv);
    if (state.path.empty()) return std::nullopt;
    return state.path / "kvrns" / "history.sqlite";
}

HistoryChoice historyFileFrom(const std::optional<std::string>& option, const GetEnv& getenv)
{
    if (!option) {
        if (auto file = defaultHistoryFile(getenv)) return {std::move(file), {}, {}};
        return {std::nullopt,
                {},
                "no history is kept: " + platform::stateFolder(getenv).problem +
                    " (give --history FILE, or off to say so)"};
    }
    if (*option == "off") return {};
    if (option->empty()) return {std::nullopt, "--history needs a file or off", {}};
    return {std::filesystem::path(*option), {}, {}};
}

HistoryStore::HistoryStore(sqlite3* db, Mode mode) : db_(db), mode_(mode) {}

struct HistoryStore::Prepared {
    Prepared(sqlite3* db, const std::string& insertSql)
        : begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT"), insert(db, insertSql),
          warning(db, "INSERT INTO warnings VALUES(?, ?, ?)")
    {
    }
    bool ok() const { return begin.ok() && commit.ok() && insert.ok() && warning.ok(); }
    Statement begin, commit, insert, warning;
};

HistoryStore::~HistoryStore()
{
    prepared_.reset();  // statements before the connection
    sqlite3_close_v2(db_);
}

std::string makePrivateFolderFor(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!file.has_parent_path() || std::filesystem::is_directory(file.parent_path(), ec)) return {};
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return "cannot create its folder (" + ec.message() + ")";
    std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all, ec);
    return {};
}

namespace {

// The readings are the user's alone whatever the umask: a new file is
// 0600, which SQLite's -wal and -shm files copy; one left readable by an
// earlier version is made private too.
std::string makePrivateFile(const std::filesystem::path& file)
{
    if (std::string why = makePrivateFolderFor(file); !why.empty()) return why;
    platform::makePrivate(file);
    return {};
}

// SQLite takes UTF-8 names on every system; a Windows path is wide.
std::string utf8Name(const std::filesystem::path& file)
{
    const std::u8string name = file.u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

std::unique_ptr<HistoryStore> HistoryStore::open(const std::filesystem::path& file, Mode mode, std::string* error,
                                                 bool syncEachCycle)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<HistoryStore> {
        if (error) *error = file.string() + ": " + why;
        return nullptr;
    };
    std::error_code ec;
    if (mode == Mode::Read && !std::filesystem::exists(file, ec)) {
        if (error) *error = "no history has been recorded at " + file.string();
        return nullptr;
    }
    if (std::filesystem::is_directory(file, ec)) return fail("is a directory");
    // A FIFO would hang the open, and SQLite would make its journal beside a device.
    if (const std::string why = notARegularFile(file); !why.empty()) return fail(why);
    if (mode == Mode::Write) {
        if (const std::string why = makePrivateFile(file); !why.empty()) return fail(why);
    }
    sqlite3* db = nullptr;
    const int flags = mode == Mode::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(utf8Name(file).c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string why = db ? lastError(db) : "out of memory";
        sqlite3_close_v2(db);
        return fail(why);
    }
    std::unique_ptr<HistoryStore> store(new HistoryStore(db, mode));
    // A writer waits briefly for a reader's lock, never a polling cycle long.
    sqlite3_busy_timeout(db, mode == Mode::Write ? 250 : 2000);
    std::string why;
    if (mode == Mode::Write) {
        const std::string sync = syncEachCycle ? "FULL" : "NORMAL";
        if (!execute(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=" + sync + ";", &why) ||
            !store->createSchema(&why))
            return fail(why);
        store->loadWriterState();
    } else if (!execute(db, "SELECT count(*) FROM meta;", &why)) {
        return fail(why);
    } else {
        // A reader goes over a month of minutes at a time: map the file
        // rather than copy its pages in.
        execute(db, "PRAGMA mmap_size=268435456; PRAGMA cache_size=-16384;", nullptr);
    }
    return store;
}

bool HistoryStore::createSchema(std::string* error)
{
    return execute(db_,
                   "CREATE TABLE IF NOT EXISTS cycles(t INTEGER PRIMARY KEY, seq INTEGER NOT NULL, "
                   "answered INTEGER NOT NULL, energy INTEGER" +
                       readingColumns(" INTEGER") +
                       ");"
                       "CREATE TABLE IF NOT EXISTS minutes(t INTEGER PRIMARY KEY, cycles INTEGER NOT NULL, "
                       "answered INTEGER NOT NULL, energy INTEGER" +
                       minuteColumns() +
                       ");"
                       "CREATE TABLE IF NOT EXISTS tens(t INTEGER PRIMARY KEY, cycles INTEGER NOT NULL, "
                       "answered INTEGER NOT NULL, energy INTEGER" +
                       minuteColumns() +
                       ");"
                       "CREATE TABLE IF NOT EXISTS warnings(t INTEGER NOT NULL, kind INTEGER NOT NULL, "
                       "rail INTEGER NOT NULL);"
                       "CREATE INDEX IF NOT EXISTS warnings_t ON warnings(t);"
                       "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER);"
                       "INSERT OR IGNORE INTO meta VALUES('schema', 1);",
                   error);
}

std::optional<std::int64_t> HistoryStore::metaValue(const char* key) const
{
    Statement query(db_, std::string("SELECT value FROM meta WHERE key = '") + key + "'");
    if (!query.ok() || query.step() != SQLITE_ROW || query.isNull(0)) return std::nullopt;
    return query.integer(0);
}

bool HistoryStore::setMeta(const char* key, std::int64_t value, std::string* error)
{
    return execute(db_, std::string("INSERT OR REPLACE INTO meta VALUES('") + key + "', " + std::to_string(value) + ")",
                   error);
}

void HistoryStore::loadWriterState()
{
    // Continue the energy across a quick restart: the last answered cycle.
    Statement last(db_, "SELECT t, inputWatt FROM cycles WHERE answered = 1 ORDER BY t DESC LIMIT 1");
    if (last.ok() && last.step() == SQLITE_ROW) {
        lastAnsweredMs_ = last.integer(0);
        lastInputWatts_ = last.reading(1);
    }
    if (const auto rolled = metaValue("rolledUntilMinute")) {
        rolledUntilMinute_ = *rolled;
    } else if (const auto first = firstMs()) {
        rolledUntilMinute_ = *first / kMinuteMs;
    }
}

bool HistoryStore::record(const Sample& sample, std::string* error)
{
    if (mode_ != Mode::Write) {
        if (error) *error = "opened for reading";
        return false;
    }
    static const std::string insertSql = [] {
        std::string sql =
            "INSERT OR REPLACE INTO cycles(t, seq, answered, energy" + readingColumns("") + ") VALUES(?, ?, ?, ?";
        for (std::size_t i = 0; i < kReadingCount; ++i) sql += ", ?";
        return sql + ")";
    }();

    std::optional<std::int64_t> energy;
    const auto& watts = sample.readings[telemetryIndex(&Telemetry::inputWatt)];
    if (sample.answered) {
        if (lastAnsweredMs_ && watts && lastInputWatts_) {
            const std::int64_t gap = sample.timeMs - *lastAnsweredMs_;
            // Trapezoids, in millijoules (watts times milliseconds).
            if (gap > 0 && gap <= kLongestEnergyGapMs)
                energy = std::llround((*watts + *lastInputWatts_) / 2.0 * double(gap));
        }
    }

    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        execute(db_, "ROLLBACK", nullptr);
        return false;
    };
    if (!prepared_) {
        prepared_ = std::make_unique<Prepared>(db_, insertSql);
        if (!prepared_->ok()) {
            if (error) *error = lastError(db_);
            prepared_.reset();
            return false;
        }
    }
    Statement& insert = prepared_->insert;
    Statement& warning = prepared_->warning;
    const auto run = [this](Statement& statement) {
        const int status = statement.step();
        statement.reset();
        return status == SQLITE_DONE;
    };
    if (!run(prepared_->begin)) {
        if (error) *error = lastError(db_);
        return false;
    }
    insert.bind(1, sample.timeMs);
    insert.bind(2, std::int64_t(sample.sequence));
    insert.bind(3, sample.answered ? 1 : 0);
    energy ? insert.bind(4, *energy) : insert.bindNull(4);
    for (std::size_t i = 0; i < kReadingCount; ++i)
        sample.readings[i] ? insert.bind(int(5 + i), stored(*sample.readings[i])) : insert.bindNull(int(5 + i));
    if (!run(insert)) return fail(lastError(db_));

    for (const auto& w : sample.warnings) {
        warning.bind(1, sample.timeMs);
        warning.bind(2, int(w.kind));
        warning.bind(3, w.rail);
        if (!run(warning)) return fail(lastError(db_));
    }

    const std::int64_t minute = sample.timeMs / kMinuteMs;
    if (rolledUntilMinute_ == 0) rolledUntilMinute_ = minute;
    std::string why;
    if (minute > rolledUntilMinute_ && !rollUp(minute, &why)) return fail(why);
    if (!run(prepared_->commit)) return fail(lastError(db_));
    rolledUntilMinute_ = std::max(rolledUntilMinute_, minute);

    if (sample.answered && watts) {
        lastAnsweredMs_ = sample.timeMs;
        lastInputWatts_ = watts;
    }
    return true;
}

bool HistoryStore::rollUp(std::int64_t beforeMinute, std::string* error)
{
    std::string aggregates;
    for (std::size_t i = 0; i < kReadingCount; ++i) {
        const std::string c = columnName(i);
        const std::string mean = "CAST(ROUND(AVG(" + c + ")) AS INTEGER)";
        aggregates += spreadKept(i) ? ", MIN(" + c + "), " + mean + ", MAX(" + c + ")" : ", " + mean;
    }
    const std::string from = std::to_string(rolledUntilMinute_ * kMinuteMs);
    const std::string to = std::to_string(beforeMinute * kMinuteMs);
    // Cycles older than a week and minutes older than a year go; the cut is
    // on a minute, so the cycles left are whole minutes.
    const std::int64_t cyclesFrom = (beforeMinute * kMinuteMs - kFullResolutionMs);
    const std::int64_t minutesFrom = (beforeMinute * kMinuteMs - kMinutesKeptMs) / kMinuteMs;
    const bool ok = execute(db_,
                            "INSERT OR REPLACE INTO minutes SELECT t / 60000, COUNT(*), SUM(answered), SUM(energy)" +
                                aggregates + " FROM cycles WHERE t >= " + from + " AND t < " + to +
                                " GROUP BY t / 60000;"
                                "DELETE FROM cycles WHERE t < " +
                                std::to_string(cyclesFrom) +
                                ";"
                                "DELETE FROM minutes WHERE t < " +
                                std::to_string(minutesFrom) +
                                ";"
                                "DELETE FROM warnings WHERE t < " +
                                std::to_string(minutesFrom * kMinuteMs) + ";",
                            error) &&
                    setMeta("rolledUntilMinute", beforeMinute, error) && setMeta("cyclesFrom", cyclesFrom, error);
    return ok && rollUpTens(beforeMinute, error);
}

bool HistoryStore::rollUpTens(std::int64_t beforeMinute, std::string* error)
{
    const std::int64_t beforeTen = beforeMinute / 10;
    const std::int64_t fromTen = metaValue("rolledUntilTen").value_or(rolledUntilMinute_ / 10);
    if (beforeTen <= fromTen) return true;
    std::string aggregates;
    for (std::size_t i = 0; i < kReadingCount; ++i) {
        const std::string c = columnName(i);
        // The minutes' means weighed by the cycles that answered in them.
        const std::string mean = "CAST(ROUND(SUM(" + c + "_mean * answered) * 1.0 / NULLIF(SUM(CASE WHEN " + c +
                                 "_mean IS NOT NULL THEN answered END), 0)) AS INTEGER)";
        aggregates += spreadKept(i) ? ", MIN(" + c + "_min), " + mean + ", MAX(" + c + "_max)" : ", " + mean;
    }
    const std::int64_t tensFrom = (beforeTen * kTenMinutesMs - kTensKeptMs) / kTenMinutesMs;
    return execute(db_,
                   "INSERT OR REPLACE INTO tens SELECT t / 10, SUM(cycles), SUM(answered), SUM(energy)" + aggregates +
                       " FROM minutes WHERE t >= " + std::to_string(fromTen * 10) + " AND t < " +
                       std::to_string(beforeTen * 10) + " GROUP BY t / 10; DELETE FROM tens WHERE t < " +
                       std::to_string(tensFrom) + ";",
                   error) &&
           setMeta("rolledUntilTen", beforeTen, error) && setMeta("tensFrom", tensFrom * kTenMinutesMs, error);
}

std::vector<Span> HistoryStore::spans(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                                      ReadingSet wanted) const
{
    std::vector<Span> out;
    if (toMs <= fromMs) return out;
    const std::int64_t rolledMs = metaValue("rolledUntilMinute").value_or(0) * kMinuteMs;
    const std::int64_t cyclesFrom = metaValue("cyclesFrom").value_or(0);
    // Minute roll-ups where the cycles are gone, or where a step of a minute
    // or more makes reading every cycle a waste; ten-minute ones, where they
    // are kept, for steps of ten minutes or more.
    const std::int64_t split =
        stepMs == 0 ? fromMs
                    : std::clamp(stepMs >= kMinuteMs ? std::max(rolledMs, cyclesFrom) : cyclesFrom, fromMs, toMs);
    std::int64_t tensFrom = fromMs, tensTo = fromMs;  // the part read from the ten-minute roll-ups
    if (stepMs >= kTenMinutesMs) {
        const std::int64_t kept = metaValue("tensFrom").value_or(0);
        const std::int64_t rolled = metaValue("rolledUntilTen").value_or(0) * kTenMinutesMs;
        // Whole ten-minute blocks only, so no minute is read twice.
        tensFrom =
            std::clamp((std::max(fromMs, kept) + kTenMinutesMs - 1) / kTenMinutesMs * kTenMinutesMs, fromMs, split);
        tensTo = std::clamp(rolled, tensFrom, split);
    }

    // Rows come in time order, minutes before cycles, so each bucket is
    // either the last one or a new one after it.
    std::vector<std::pair<std::int64_t, Accumulator>> buckets;
    auto bucketAt = [&](std::int64_t t) -> Accumulator& {
        // Steps fall on whole multiples of themselves (whole minutes, hours).
        const std::int64_t start = stepMs > 0 ? t / stepMs * stepMs : t;
        if (buckets.empty() || buckets.back().first != start) buckets.emplace_back(start, Accumulator{});
        return buckets.back().second;
    };

    // Where each wanted reading's columns sit in a roll-up row.
    struct Place {
        std::size_t reading;
        int column;
        bool spread;
    };
    std::vector<Place> layout;
    for (std::size_t i = 0, column = 4; i < kReadingCount; ++i) {
        if (!wanted.test(i)) continue;
        layout.push_back({i, int(column), spreadKept(i)});
        column += spreadKept(i) ? 3 : 1;
    }
    // Roll-ups of `table`, `unitMs` each, whose start lies in [from, to).
    auto readRollUps = [&](const char* table, std::int64_t unitMs, std::int64_t from, std::int64_t to) {
        if (to <= from) return;
        Statement query(db_, "SELECT t, cycles, answered, energy" + minuteColumns(wanted) + " FROM " + table +
                                 " WHERE t >= ? AND t < ? ORDER BY t");
        query.bind(1, (from + unitMs - 1) / unitMs);
        query.bind(2, (to + unitMs - 1) / unitMs);
        while (query.ok() && query.step() == SQLITE_ROW) {
            const std::int64_t t = query.integer(0) * unitMs;
            auto& bucket = bucketAt(t);
            const int answered = int(query.integer(2));
            bucket.count(int(query.integer(1)), answered, double(query.integer(3)) / 1000.0);
            for (const auto& [i, column, spread] : layout) {
                const auto mean = query.reading(spread ? column + 1 : column);
                if (!mean) continue;
                if (spread)
                    bucket.add(i, *query.reading(column), *mean, *query.reading(column + 2), answered);
                else
                    bucket.add(i, *mean, *mean, *mean, answered);
            }
            bucket.span.endMs = std::max(bucket.span.endMs, t + unitMs);
        }
    };
    readRollUps("minutes", kMinuteMs, fromMs, tensFrom);
    readRollUps("tens", kTenMinutesMs, tensFrom, tensTo);
    readRollUps("minutes", kMinuteMs, tensTo, split);
    Statement query(db_, "SELECT t, answered, energy" + readingColumns("", wanted) +
                             " FROM cycles WHERE t >= ? AND t < ? ORDER BY t");
    query.bind(1, split);
    query.bind(2, toMs);
    while (query.ok() && query.step() == SQLITE_ROW) {
        const std::int64_t t = query.integer(0);
        auto& bucket = bucketAt(t);
        const int answered = int(query.integer(1));
        bucket.count(1, answered, double(query.integer(2)) / 1000.0);
        int column = 3;
        for (std::size_t i = 0; i < kReadingCount; ++i)
            if (wanted.test(i))
                if (const auto value = query.reading(column++)) bucket.add(i, *value, *value, *value, answered);
        bucket.span.endMs = std::max(bucket.span.endMs, t + 1);
    }
    out.reserve(buckets.size());
    for (auto& [start, bucket] : buckets) {
        bucket.span.startMs = start;
        if (stepMs > 0) bucket.span.endMs = std::min(toMs, start + stepMs);
        out.push_back(bucket.finish());
    }
    return out;
}

double HistoryStore::energyJoules(std::int64_t fromMs, std::int64_t toMs) const
{
    if (toMs <= fromMs) return 0;
    const std::int64_t cyclesFrom = metaValue("cyclesFrom").value_or(0);
    const std::int64_t rolledMs = metaValue("rolledUntilMinute").value_or(0) * kMinuteMs;
    const auto sum = [this](const char* sql, std::int64_t from, std::int64_t to) {
        if (to <= from) return 0.0;
        Statement query(db_, sql);
        query.bind(1, from);
        query.bind(2, to);
        return query.ok() && query.step() == SQLITE_ROW ? sqlite3_column_double(query.get(), 0) : 0.0;
    };
    // Whole minutes from the roll-ups (each holds its cycles' sum), the
    // minute the range starts in and the minutes not rolled up yet from the
    // cycles. Beyond the week the cycles are gone: from the first whole
    // minute on.
    const std::int64_t firstWhole = (fromMs + kMinuteMs - 1) / kMinuteMs * kMinuteMs;
    const std::int64_t wholeFrom = std::min(firstWhole, toMs);
    const std::int64_t wholeTo = std::clamp(rolledMs, wholeFrom, toMs) / kMinuteMs * kMinuteMs;
    double millijoules = 0;
    if (fromMs >= cyclesFrom)
        millijoules += sum("SELECT TOTAL(energy) FROM cycles WHERE t >= ? AND t < ?", fromMs, wholeFrom);
    millijoules +=
        sum("SELECT TOTAL(energy) FROM minutes WHERE t >= ? AND t < ?", wholeFrom / kMinuteMs, wholeTo / kMinuteMs);
    millijoules += sum("SELECT TOTAL(energy) FROM cycles WHERE t >= ? AND t < ?", std::max(wholeTo, wholeFrom), toMs);
    return millijoules / 1000.0;
}

std::vector<StoredWarning> HistoryStore::warningsBetween(std::int64_t fromMs, std::int64_t toMs) const
{
    std::vector<StoredWarning> out;
    Statement query(db_, "SELECT t, kind, rail FROM warnings WHERE t >= ? AND t < ? ORDER BY t");
    query.bind(1, fromMs);
    query.bind(2, toMs);
    while (query.ok() && query.step() == SQLITE_ROW) {
        const auto kind = query.integer(1);
        if (kind < 0 || kind > int(warnings::WarningKind::OverTemperature)) continue;
        out.push_back({query.integer(0), {warnings::WarningKind(kind), int(query.integer(2))}});
    }
    return out;
}

std::optional<std::int64_t> HistoryStore::energyResetMs() const
{
    if (const auto chosen = metaValue("energyResetMs")) return chosen;
    return firstMs();
}

bool HistoryStore::setEnergyReset(std::int64_t timeMs, std::string* error)
{
    return setMeta("energyResetMs", timeMs, error);
}

std::optional<std::int64_t> HistoryStore::firstMs() const
{
    std::optional<std::int64_t> first;
    Statement minutes(db_, "SELECT MIN(t) FROM minutes");
    if (minutes.ok() && minutes.step() == SQLITE_ROW && !minutes.isNull(0)) first = minutes.integer(0) * kMinuteMs;
    Statement cycles(db_, "SELECT MIN(t) FROM cycles");
    if (cycles.ok() && cycles.step() == SQLITE_ROW && !cycles.isNull(0))
        first = first ? std::min(*first, cycles.integer(0)) : cycles.integer(0);
    return first;
}

std::optional<std::int64_t> HistoryStore::lastMs() const
{
    Statement cycles(db_, "SELECT MAX(t) FROM cycles");
    if (cycles.ok() && cycles.step() == SQLITE_ROW && !cycles.isNull(0)) return cycles.integer(0);
    return std::nullopt;
}

}  // namespace kvrns::history
