#include "history/history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

std::optional<std::int64_t> single(sqlite3* db, const char* sql)
{
    Statement query(db, sql);
    if (query.ok() && query.step() == SQLITE_ROW && !query.isNull(0)) return query.integer(0);
    return std::nullopt;
}

// Whether the file keeps a row per cycle, as an earlier version wrote it.
bool hasCycleRows(sqlite3* db)
{
    return single(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'cycles'").has_value();
}

// A row of that table ("t, seq, answered, energy" and the readings).
StoredCycle cycleOfRow(const Statement& row)
{
    StoredCycle c;
    c.timeMs = row.integer(0);
    c.sequence = std::uint64_t(row.integer(1));
    c.answered = row.integer(2) != 0;
    if (!row.isNull(3)) c.energyMillijoules = row.integer(3);
    for (std::size_t i = 0; i < kReadingCount; ++i)
        if (!row.isNull(int(4 + i))) c.hundredths[i] = row.integer(int(4 + i));
    return c;
}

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

HistoryStore::HistoryStore(sqlite3* db, Mode mode, std::filesystem::path logFile)
    : db_(db), mode_(mode), logFile_(std::move(logFile))
{
}

void HistoryStore::LogCloser::operator()(std::FILE* f) const
{
    std::fclose(f);
}

struct HistoryStore::Prepared {
    explicit Prepared(sqlite3* db)
        : begin(db, "BEGIN IMMEDIATE"),
          commit(db, "COMMIT"),
          block(db, "INSERT OR REPLACE INTO blocks VALUES(?, ?, ?, ?, ?)"),
          blockData(db, "SELECT data FROM blocks WHERE t = ?"),
          minute(db, minuteInsertSql()),
          tens(db, tensRollUpSql()),
          warning(db, "INSERT INTO warnings VALUES(?, ?, ?)"),
          forgetWarnings(db, "DELETE FROM warnings WHERE t = ?")
    {
    }
    bool ok() const
    {
        return begin.ok() && commit.ok() && block.ok() && blockData.ok() && minute.ok() && tens.ok() && warning.ok() &&
               forgetWarnings.ok();
    }
    static std::string minuteInsertSql()
    {
        std::string sql = "INSERT OR REPLACE INTO minutes VALUES(?, ?, ?, ?";
        for (std::size_t i = 0; i < kReadingCount; ++i) sql += spreadKept(i) ? ", ?, ?, ?" : ", ?";
        return sql + ")";
    }
    // A block's ten-minute roll-up from its minutes: the minutes' means
    // weighed by the cycles that answered in them.
    static std::string tensRollUpSql()
    {
        std::string aggregates;
        for (std::size_t i = 0; i < kReadingCount; ++i) {
            const std::string c = columnName(i);
            const std::string mean = "CAST(ROUND(SUM(" + c + "_mean * answered) * 1.0 / NULLIF(SUM(CASE WHEN " + c +
                                     "_mean IS NOT NULL THEN answered END), 0)) AS INTEGER)";
            aggregates += spreadKept(i) ? ", MIN(" + c + "_min), " + mean + ", MAX(" + c + "_max)" : ", " + mean;
        }
        return "INSERT OR REPLACE INTO tens SELECT t / 10, SUM(cycles), SUM(answered), SUM(energy)" + aggregates +
               " FROM minutes WHERE t >= ?1 * 10 AND t < ?1 * 10 + 10 GROUP BY t / 10";
    }
    Statement begin, commit, block, blockData, minute, tens, warning, forgetWarnings;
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
    if (mode != Mode::Read) {
        if (const std::string why = makePrivateFile(file); !why.empty()) return fail(why);
    }
    sqlite3* db = nullptr;
    const int flags = mode != Mode::Read ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(utf8Name(file).c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string why = db ? lastError(db) : "out of memory";
        sqlite3_close_v2(db);
        return fail(why);
    }
    std::filesystem::path logFile = file;
    logFile += "-recent";
    std::unique_ptr<HistoryStore> store(new HistoryStore(db, mode, std::move(logFile)));
    // A writer waits briefly for a reader's lock, never a polling cycle long.
    sqlite3_busy_timeout(db, mode == Mode::Write ? 250 : 2000);
    std::string why;
    if (mode != Mode::Read) {
        const std::string sync = syncEachCycle ? "FULL" : "NORMAL";
        if (!execute(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=" + sync + ";", &why) ||
            !store->createSchema(&why) || (mode == Mode::Write && !store->loadWriterState(&why)))
            return fail(why);
        store->cycleRows_ = hasCycleRows(db);
    } else if (!execute(db, "SELECT count(*) FROM meta;", &why)) {
        return fail(why);
    } else {
        store->cycleRows_ = hasCycleRows(db);
        // Pages read once, in order: a small cache serves, and a month's
        // query stays small in memory.
        execute(db, "PRAGMA cache_size=-2048;", nullptr);
    }
    return store;
}

bool HistoryStore::createSchema(std::string* error)
{
    return execute(db_,
                   "CREATE TABLE IF NOT EXISTS blocks(t INTEGER PRIMARY KEY, cycles INTEGER NOT NULL, "
                   "first INTEGER NOT NULL, last INTEGER NOT NULL, data BLOB NOT NULL);"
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
                       "INSERT OR IGNORE INTO meta VALUES('schema', 2);"
                       "INSERT OR IGNORE INTO meta VALUES('fileId', random());",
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

namespace {

std::int64_t blockOf(std::int64_t timeMs)
{
    return timeMs >= 0 ? timeMs / kTenMinutesMs : (timeMs - kTenMinutesMs + 1) / kTenMinutesMs;
}

// In time order, a later cycle at the same time replacing an earlier one.
void sortLatestFirst(std::vector<StoredCycle>& cycles)
{
    std::stable_sort(cycles.begin(), cycles.end(),
                     [](const StoredCycle& a, const StoredCycle& b) { return a.timeMs < b.timeMs; });
    std::vector<StoredCycle> unique;
    unique.reserve(cycles.size());
    for (auto& c : cycles) {
        if (!unique.empty() && unique.back().timeMs == c.timeMs)
            unique.back() = std::move(c);
        else
            unique.push_back(std::move(c));
    }
    cycles = std::move(unique);
}

std::string blobOf(const Statement& query, int column)
{
    const void* data = sqlite3_column_blob(query.get(), column);
    return std::string(static_cast<const char*>(data), std::size_t(sqlite3_column_bytes(query.get(), column)));
}

std::optional<double> asReading(const std::optional<std::int64_t>& hundredths)
{
    if (!hundredths) return std::nullopt;
    return double(*hundredths) / kScale;
}

// A minute's roll-up of its cycles, as the minutes table keeps it.
struct MinuteRow {
    std::int64_t minute = 0;
    int cycles = 0, answered = 0;
    std::optional<std::int64_t> energy;
    std::array<std::int64_t, kReadingCount> least{}, greatest{};
    std::array<double, kReadingCount> sum{};
    std::array<int, kReadingCount> count{};

    void add(const StoredCycle& c)
    {
        ++cycles;
        answered += c.answered ? 1 : 0;
        if (c.energyMillijoules) energy = energy.value_or(0) + *c.energyMillijoules;
        for (std::size_t i = 0; i < kReadingCount; ++i) {
            const auto& v = c.hundredths[i];
            if (!v) continue;
            least[i] = count[i] ? std::min(least[i], *v) : *v;
            greatest[i] = count[i] ? std::max(greatest[i], *v) : *v;
            sum[i] += double(*v);
            ++count[i];
        }
    }
};

}  // namespace

namespace {

// The log starts with this and the id of its file, so a log left by a file
// since deleted or replaced is never taken for the new one's.
constexpr std::string_view kLogMagic = "KVRNS-RECENT-1\n";

std::string logHead(std::int64_t fileId)
{
    std::string head(kLogMagic);
    for (int i = 0; i < 8; ++i) head.push_back(char((std::uint64_t(fileId) >> (8 * i)) & 0xFF));
    return head;
}

// The log's cycles when it belongs to the file with `fileId`.
std::vector<StoredCycle> readLog(const std::filesystem::path& logFile, std::int64_t fileId)
{
    const platform::ReadResult read = platform::readRegularFile(logFile, 64u << 20);
    const std::string head = logHead(fileId);
    if (!read.text || read.text->compare(0, head.size(), head) != 0) return {};
    return decodeRecords(std::string_view(*read.text).substr(head.size()));
}

}  // namespace

// Where the unsealed cycles begin: blocks and minutes hold what is before.
std::int64_t HistoryStore::sealedUntilMs() const
{
    if (mode_ == Mode::Write) return sealedUntilMs_;
    if (const auto sealed = metaValue("sealedUntil")) return *sealed;
    return metaValue("rolledUntilMinute").value_or(0) * kMinuteMs;  // an earlier version's file
}

std::vector<StoredCycle> HistoryStore::unsealedCycles() const
{
    std::vector<StoredCycle> cycles = unsealed_;
    if (mode_ != Mode::Write) {
        cycles = readLog(logFile_, metaValue("fileId").value_or(0));
        // Read after the log, so a block sealed meanwhile is seen by one or the other.
        const std::int64_t sealed = sealedUntilMs();
        std::erase_if(cycles, [sealed](const StoredCycle& c) { return c.timeMs < sealed; });
    }
    sortLatestFirst(cycles);
    return cycles;
}

bool HistoryStore::openLog(std::span<const StoredCycle> keep, std::string* error)
{
    log_.reset();  // closed before it is opened anew: Windows shares no writing
    log_.reset(platform::openPrivateForWriting(logFile_));
    if (!log_) {
        if (error) *error = logFile_.string() + ": " + std::strerror(errno);
        return false;
    }
    std::string bytes = logHead(fileId_);
    for (const auto& c : keep) bytes += encodeRecord(c);
    if ((std::fwrite(bytes.data(), 1, bytes.size(), log_.get()) != bytes.size() || std::fflush(log_.get()) != 0)) {
        if (error) *error = logFile_.string() + ": " + std::strerror(errno);
        log_.reset();
        return false;
    }
    return true;
}

bool HistoryStore::loadWriterState(std::string* error)
{
    prepared_ = std::make_unique<Prepared>(db_);
    if (!prepared_->ok()) {
        if (error) *error = lastError(db_);
        return false;
    }
    sealedUntilMs_ = metaValue("sealedUntil").value_or(0);
    fileId_ = metaValue("fileId").value_or(0);
    if (hasCycleRows(db_) && !migrateCycleRows(error)) return false;

    // The cycles logged but not sealed when the last writer stopped; those
    // before the sealed time went into a block just before it stopped.
    std::vector<StoredCycle> logged = readLog(logFile_, fileId_);
    std::erase_if(logged, [this](const StoredCycle& c) { return c.timeMs < sealedUntilMs_; });
    sortLatestFirst(logged);
    if (!logged.empty() && blockOf(logged.front().timeMs) != blockOf(logged.back().timeMs)) {
        // Ten minutes ended while no writer ran: seal what is complete.
        std::vector<StoredCycle> complete;
        const std::int64_t lastBlock = blockOf(logged.back().timeMs);
        for (auto& c : logged)
            if (blockOf(c.timeMs) < lastBlock) complete.push_back(c);
        if (!seal(complete, logged.back().timeMs, error)) return false;
        std::erase_if(logged, [lastBlock](const StoredCycle& c) { return blockOf(c.timeMs) < lastBlock; });
    }
    // Rewritten whole: a record torn by a power cut goes.
    if (!openLog(logged, error)) return false;
    unsealed_ = std::move(logged);

    // Continue the energy across a quick restart: the last answered cycle.
    std::vector<StoredCycle> last = unsealed_;
    if (last.empty()) {
        Statement query(db_, "SELECT data FROM blocks ORDER BY t DESC LIMIT 1");
        if (query.ok() && query.step() == SQLITE_ROW) decodeBlock(blobOf(query, 0), last);
    }
    const std::size_t watts = telemetryIndex(&Telemetry::inputWatt);
    for (auto c = last.rbegin(); c != last.rend(); ++c) {
        if (!c->answered || !c->hundredths[watts]) continue;
        lastAnsweredMs_ = c->timeMs;
        lastInputHundredths_ = c->hundredths[watts];
        break;
    }
    return true;
}

// A file of an earlier version kept a row per cycle: its cycles go into
// blocks, those of the last ten minutes into the log, and the rows go.
bool HistoryStore::migrateCycleRows(std::string* error)
{
    std::vector<StoredCycle> cycles;
    {
        Statement query(db_, "SELECT t, seq, answered, energy" + readingColumns("") + " FROM cycles ORDER BY t");
        while (query.ok() && query.step() == SQLITE_ROW) cycles.push_back(cycleOfRow(query));
    }
    std::vector<StoredCycle> last;
    if (!cycles.empty()) {
        const std::int64_t lastBlock = blockOf(cycles.back().timeMs);
        for (auto& c : cycles)
            if (blockOf(c.timeMs) == lastBlock) last.push_back(c);
        std::erase_if(cycles, [lastBlock](const StoredCycle& c) { return blockOf(c.timeMs) == lastBlock; });
    }
    const std::int64_t newest = last.empty() ? 0 : last.back().timeMs;
    if (!execute(db_, "BEGIN IMMEDIATE", error)) return false;
    std::string why;
    for (std::size_t from = 0; from < cycles.size();) {
        std::size_t to = from;
        while (to < cycles.size() && blockOf(cycles[to].timeMs) == blockOf(cycles[from].timeMs)) ++to;
        if (!sealBlock(blockOf(cycles[from].timeMs), std::span(cycles).subspan(from, to - from), &why)) break;
        from = to;
    }
    if (why.empty()) {
        if (!cycles.empty())
            sealedUntilMs_ = std::max(sealedUntilMs_, (blockOf(cycles.back().timeMs) + 1) * kTenMinutesMs);
        if (!last.empty()) sealedUntilMs_ = std::max(sealedUntilMs_, blockOf(newest) * kTenMinutesMs);
        if (setMeta("sealedUntil", sealedUntilMs_, &why) && dropPastKeeping(newest, sealedUntilMs_, &why) &&
            openLog(last, &why) &&
            execute(db_, "DROP TABLE cycles; UPDATE meta SET value = 2 WHERE key = 'schema'", &why) &&
            execute(db_, "COMMIT", &why))
            return true;
    }
    execute(db_, "ROLLBACK", nullptr);
    if (error) *error = "cannot turn the cycles into blocks: " + why;
    return false;
}

bool HistoryStore::record(const Sample& sample, std::string* error)
{
    if (mode_ != Mode::Write) {
        if (error) *error = "opened for reading";
        return false;
    }
    StoredCycle cycle;
    cycle.timeMs = sample.timeMs;
    cycle.sequence = sample.sequence;
    cycle.answered = sample.answered;
    for (std::size_t i = 0; i < kReadingCount; ++i)
        if (sample.readings[i]) cycle.hundredths[i] = stored(*sample.readings[i]);
    cycle.warnings = sample.warnings;
    const auto& watts = cycle.hundredths[telemetryIndex(&Telemetry::inputWatt)];
    if (sample.answered && lastAnsweredMs_ && watts && lastInputHundredths_) {
        const std::int64_t gap = sample.timeMs - *lastAnsweredMs_;
        // Trapezoids, in millijoules (watts times milliseconds).
        if (gap > 0 && gap <= kLongestEnergyGapMs)
            cycle.energyMillijoules = std::llround(double(*watts + *lastInputHundredths_) / kScale / 2.0 * double(gap));
    }

    if (cycle.timeMs < sealedUntilMs_) {
        // The clock went back into sealed time: into its block at once.
        if (!seal(std::span(&cycle, 1), cycle.timeMs, error)) return false;
    } else {
        // Logged first: a file locked or full when ten minutes end loses nothing.
        if (!log_ && !openLog(unsealed_, error)) return false;
        const std::string bytes = encodeRecord(cycle);
        if (std::fwrite(bytes.data(), 1, bytes.size(), log_.get()) != bytes.size() || std::fflush(log_.get()) != 0) {
            if (error) *error = logFile_.string() + ": " + std::strerror(errno);
            log_.reset();  // rewritten whole at the next cycle, dropping a torn record
            return false;
        }
        unsealed_.push_back(cycle);
    }
    if (sample.answered && watts) {
        lastAnsweredMs_ = sample.timeMs;
        lastInputHundredths_ = watts;
    }
    // Ten minutes over: their cycles become a block, and the log keeps the rest.
    const std::int64_t newestBlock = blockOf(cycle.timeMs);
    const auto isComplete = [newestBlock](const StoredCycle& c) { return blockOf(c.timeMs) < newestBlock; };
    if (std::none_of(unsealed_.begin(), unsealed_.end(), isComplete)) return true;
    std::vector<StoredCycle> complete, rest;
    for (const auto& c : unsealed_) (isComplete(c) ? complete : rest).push_back(c);
    sortLatestFirst(complete);
    if (!seal(complete, cycle.timeMs, error)) return false;
    unsealed_ = std::move(rest);
    return openLog(unsealed_, error);
}

bool HistoryStore::seal(std::span<const StoredCycle> cycles, std::int64_t newestMs, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        execute(db_, "ROLLBACK", nullptr);
        return false;
    };
    const auto run = [](Statement& statement) {
        const int status = statement.step();
        statement.reset();
        return status == SQLITE_DONE;
    };
    if (!run(prepared_->begin)) {
        if (error) *error = lastError(db_);
        return false;
    }
    std::string why;
    std::int64_t sealed = sealedUntilMs_;
    for (std::size_t from = 0; from < cycles.size();) {
        const std::int64_t block = blockOf(cycles[from].timeMs);
        std::size_t to = from;
        while (to < cycles.size() && blockOf(cycles[to].timeMs) == block) ++to;
        if (!sealBlock(block, cycles.subspan(from, to - from), &why)) return fail(why);
        sealed = std::max(sealed, (block + 1) * kTenMinutesMs);
        from = to;
    }
    if (!setMeta("sealedUntil", sealed, &why) || !dropPastKeeping(std::max(newestMs, sealed), sealed, &why))
        return fail(why);
    if (!run(prepared_->commit)) return fail(lastError(db_));
    sealedUntilMs_ = sealed;
    return true;
}

// Stores the cycles of one block, merged with those it holds already (a
// cycle at the same time replaced), with their minutes, their ten minutes
// and their warnings.
bool HistoryStore::sealBlock(std::int64_t block, std::span<const StoredCycle> cycles, std::string* error)
{
    Prepared& p = *prepared_;
    std::vector<StoredCycle> merged;
    p.blockData.bind(1, block);
    const bool existed = p.blockData.step() == SQLITE_ROW;
    if (existed && !decodeBlock(blobOf(p.blockData, 0), merged)) {
        p.blockData.reset();
        if (error) *error = "the block of " + std::to_string(block * kTenMinutesMs) + " is damaged";
        return false;
    }
    p.blockData.reset();
    merged.insert(merged.end(), cycles.begin(), cycles.end());
    sortLatestFirst(merged);
    const auto run = [&](Statement& statement) {
        const int status = statement.step();
        statement.reset();
        if (status != SQLITE_DONE && error) *error = lastError(db_);
        return status == SQLITE_DONE;
    };

    const std::string data = encodeBlock(merged);
    p.block.bind(1, block);
    p.block.bind(2, std::int64_t(merged.size()));
    p.block.bind(3, merged.front().timeMs);
    p.block.bind(4, merged.back().timeMs);
    sqlite3_bind_blob(p.block.get(), 5, data.data(), int(data.size()), SQLITE_TRANSIENT);
    if (!run(p.block)) return false;

    for (std::size_t from = 0; from < merged.size();) {
        MinuteRow row;
        row.minute = merged[from].timeMs / kMinuteMs;
        std::size_t to = from;
        for (; to < merged.size() && merged[to].timeMs / kMinuteMs == row.minute; ++to) row.add(merged[to]);
        int column = 1;
        p.minute.bind(column++, row.minute);
        p.minute.bind(column++, row.cycles);
        p.minute.bind(column++, row.answered);
        row.energy ? p.minute.bind(column++, *row.energy) : p.minute.bindNull(column++);
        for (std::size_t i = 0; i < kReadingCount; ++i) {
            const bool any = row.count[i] > 0;
            const auto bindOrNull = [&](std::int64_t value) {
                any ? p.minute.bind(column++, value) : p.minute.bindNull(column++);
            };
            const std::int64_t mean = any ? std::llround(row.sum[i] / row.count[i]) : 0;
            if (spreadKept(i)) {
                bindOrNull(row.least[i]);
                bindOrNull(mean);
                bindOrNull(row.greatest[i]);
            } else {
                bindOrNull(mean);
            }
        }
        if (!run(p.minute)) return false;
        from = to;
    }
    p.tens.bind(1, block);
    if (!run(p.tens)) return false;

    for (const auto& c : cycles) {
        if (existed) {
            p.forgetWarnings.bind(1, c.timeMs);
            if (!run(p.forgetWarnings)) return false;
        }
        for (const auto& w : c.warnings) {
            p.warning.bind(1, c.timeMs);
            p.warning.bind(2, int(w.kind));
            p.warning.bind(3, w.rail);
            if (!run(p.warning)) return false;
        }
    }
    return true;
}

// Blocks older than 30 days, minutes and warnings older than a year, and
// ten-minute roll-ups older than the longest chart go, whole blocks at a time.
bool HistoryStore::dropPastKeeping(std::int64_t newestMs, std::int64_t sealedMs, std::string* error)
{
    const std::int64_t blocksFrom = blockOf(newestMs - kFullResolutionMs);
    const std::int64_t minutesFrom = (newestMs - kMinutesKeptMs) / kMinuteMs;
    const std::int64_t tensFrom = blockOf(newestMs - kTensKeptMs);
    return execute(db_,
                   "DELETE FROM blocks WHERE t < " + std::to_string(blocksFrom) + "; DELETE FROM minutes WHERE t < " +
                       std::to_string(minutesFrom) + "; DELETE FROM warnings WHERE t < " +
                       std::to_string(minutesFrom * kMinuteMs) + "; DELETE FROM tens WHERE t < " +
                       std::to_string(tensFrom) + ";",
                   error) &&
           setMeta("cyclesFrom", blocksFrom * kTenMinutesMs, error) &&
           setMeta("tensFrom", tensFrom * kTenMinutesMs, error) &&
           setMeta("rolledUntilTen", sealedMs / kTenMinutesMs, error);
}

void HistoryStore::forEachCycle(std::int64_t fromMs, std::int64_t toMs,
                                const std::function<void(const StoredCycle&)>& take) const
{
    if (toMs <= fromMs) return;
    std::vector<StoredCycle> recent = unsealedCycles();
    std::erase_if(recent, [&](const StoredCycle& c) { return c.timeMs < fromMs || c.timeMs >= toMs; });
    std::size_t next = 0;  // the first recent cycle not given yet
    const auto give = [&](const StoredCycle& c) {
        if (c.timeMs < fromMs || c.timeMs >= toMs) return;
        while (next < recent.size() && recent[next].timeMs < c.timeMs) take(recent[next++]);
        if (next < recent.size() && recent[next].timeMs == c.timeMs) return;  // the log's is the later
        take(c);
    };
    if (cycleRows_) {
        Statement query(db_, "SELECT t, seq, answered, energy" + readingColumns("") +
                                 " FROM cycles WHERE t >= ? AND t < ? ORDER BY t");
        query.bind(1, fromMs);
        query.bind(2, toMs);
        while (query.ok() && query.step() == SQLITE_ROW) give(cycleOfRow(query));
    }
    Statement blocks(db_, "SELECT data FROM blocks WHERE t >= ? AND t <= ? ORDER BY t");
    blocks.bind(1, blockOf(fromMs));
    blocks.bind(2, blockOf(toMs - 1));
    std::vector<StoredCycle> decoded;
    while (blocks.ok() && blocks.step() == SQLITE_ROW) {
        decoded.clear();
        if (!decodeBlock(blobOf(blocks, 0), decoded)) continue;  // a damaged block is a gap
        for (const auto& c : decoded) give(c);
    }
    while (next < recent.size()) take(recent[next++]);
}

std::vector<Span> HistoryStore::spans(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                                      ReadingSet wanted) const
{
    std::vector<Span> out;
    forEachSpan(fromMs, toMs, stepMs, wanted, [&](const Span& span) { out.push_back(span); });
    return out;
}

void HistoryStore::forEachSpan(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs, ReadingSet wanted,
                               const std::function<void(const Span&)>& take) const
{
    if (toMs <= fromMs) return;
    const std::int64_t sealedMs = sealedUntilMs();
    const std::int64_t cyclesFrom = metaValue("cyclesFrom").value_or(0);
    // Minute roll-ups where the cycles are gone, or where a step of a minute
    // or more makes reading every cycle a waste; ten-minute ones, where they
    // are kept, for steps of ten minutes or more.
    const std::int64_t split =
        stepMs == 0 ? fromMs
                    : std::clamp(stepMs >= kMinuteMs ? std::max(sealedMs, cyclesFrom) : cyclesFrom, fromMs, toMs);
    std::int64_t tensFrom = fromMs, tensTo = fromMs;  // the part read from the ten-minute roll-ups
    if (stepMs >= kTenMinutesMs) {
        const std::int64_t kept = metaValue("tensFrom").value_or(0);
        const std::int64_t rolled = metaValue("rolledUntilTen").value_or(0) * kTenMinutesMs;
        // Whole ten-minute blocks only, so no minute is read twice.
        tensFrom =
            std::clamp((std::max(fromMs, kept) + kTenMinutesMs - 1) / kTenMinutesMs * kTenMinutesMs, fromMs, split);
        tensTo = std::clamp(rolled, tensFrom, split);
    }

    // Rows come in time order, minutes before cycles: a bucket is complete
    // when a row of a later one comes.
    std::optional<std::int64_t> bucketStart;
    Accumulator bucket;
    const auto finishBucket = [&] {
        if (!bucketStart) return;
        bucket.span.startMs = *bucketStart;
        if (stepMs > 0) bucket.span.endMs = std::min(toMs, *bucketStart + stepMs);
        take(bucket.finish());
    };
    auto bucketAt = [&](std::int64_t t) -> Accumulator& {
        // Steps fall on whole multiples of themselves (whole minutes, hours).
        const std::int64_t start = stepMs > 0 ? t / stepMs * stepMs : t;
        if (bucketStart != start) {
            finishBucket();
            bucketStart = start;
            bucket = Accumulator{};
        }
        return bucket;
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
            auto& b = bucketAt(t);
            const int answered = int(query.integer(2));
            b.count(int(query.integer(1)), answered, double(query.integer(3)) / 1000.0);
            for (const auto& [i, column, spread] : layout) {
                const auto mean = query.reading(spread ? column + 1 : column);
                if (!mean) continue;
                if (spread)
                    b.add(i, *query.reading(column), *mean, *query.reading(column + 2), answered);
                else
                    b.add(i, *mean, *mean, *mean, answered);
            }
            b.span.endMs = std::max(b.span.endMs, t + unitMs);
        }
    };
    readRollUps("minutes", kMinuteMs, fromMs, tensFrom);
    readRollUps("tens", kTenMinutesMs, tensFrom, tensTo);
    readRollUps("minutes", kMinuteMs, tensTo, split);
    forEachCycle(split, toMs, [&](const StoredCycle& c) {
        auto& b = bucketAt(c.timeMs);
        const int answered = c.answered ? 1 : 0;
        b.count(1, answered, double(c.energyMillijoules.value_or(0)) / 1000.0);
        for (std::size_t i = 0; i < kReadingCount; ++i)
            if (wanted.test(i))
                if (const auto value = asReading(c.hundredths[i])) b.add(i, *value, *value, *value, answered);
        b.span.endMs = std::max(b.span.endMs, c.timeMs + 1);
    });
    finishBucket();
}

double HistoryStore::energyJoules(std::int64_t fromMs, std::int64_t toMs) const
{
    if (toMs <= fromMs) return 0;
    const std::int64_t cyclesFrom = metaValue("cyclesFrom").value_or(0);
    const std::int64_t sealedMs = sealedUntilMs();
    const auto cycleSum = [this](std::int64_t from, std::int64_t to) {
        double millijoules = 0;
        forEachCycle(from, to, [&](const StoredCycle& c) { millijoules += double(c.energyMillijoules.value_or(0)); });
        return millijoules;
    };
    // Whole minutes from the roll-ups (each holds its cycles' sum), the
    // minute the range starts in and the minutes not sealed yet from the
    // cycles. Beyond 30 days the cycles are gone: from the first whole
    // minute on.
    const std::int64_t firstWhole = (fromMs + kMinuteMs - 1) / kMinuteMs * kMinuteMs;
    const std::int64_t wholeFrom = std::min(firstWhole, toMs);
    const std::int64_t wholeTo = std::clamp(sealedMs, wholeFrom, toMs) / kMinuteMs * kMinuteMs;
    double millijoules = 0;
    if (fromMs >= cyclesFrom) millijoules += cycleSum(fromMs, wholeFrom);
    if (wholeTo > wholeFrom) {
        Statement query(db_, "SELECT TOTAL(energy) FROM minutes WHERE t >= ? AND t < ?");
        query.bind(1, wholeFrom / kMinuteMs);
        query.bind(2, wholeTo / kMinuteMs);
        if (query.ok() && query.step() == SQLITE_ROW) millijoules += sqlite3_column_double(query.get(), 0);
    }
    millijoules += cycleSum(std::max(wholeTo, wholeFrom), toMs);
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
    for (const auto& c : unsealedCycles())
        if (c.timeMs >= fromMs && c.timeMs < toMs)
            for (const auto& w : c.warnings) out.push_back({c.timeMs, w});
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
    std::vector<std::int64_t> firsts;
    if (const auto minute = single(db_, "SELECT MIN(t) FROM minutes")) firsts.push_back(*minute * kMinuteMs);
    if (const auto block = single(db_, "SELECT MIN(first) FROM blocks")) firsts.push_back(*block);
    if (cycleRows_)
        if (const auto row = single(db_, "SELECT MIN(t) FROM cycles")) firsts.push_back(*row);
    if (const auto recent = unsealedCycles(); !recent.empty()) firsts.push_back(recent.front().timeMs);
    if (firsts.empty()) return std::nullopt;
    return *std::min_element(firsts.begin(), firsts.end());
}

std::optional<std::int64_t> HistoryStore::lastMs() const
{
    std::vector<std::int64_t> lasts;
    if (const auto block = single(db_, "SELECT MAX(last) FROM blocks")) lasts.push_back(*block);
    if (cycleRows_)
        if (const auto row = single(db_, "SELECT MAX(t) FROM cycles")) lasts.push_back(*row);
    if (const auto recent = unsealedCycles(); !recent.empty()) lasts.push_back(recent.back().timeMs);
    if (lasts.empty()) return std::nullopt;
    return *std::max_element(lasts.begin(), lasts.end());
}

}  // namespace kvrns::history
