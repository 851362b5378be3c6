// kvrns-cli history and energy: what the history file holds, and the
// --history option of watch and serve.
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "app/cli/cli_internal.h"
#include "app/cli/json.h"
#include "history/history_csv.h"
#include "history/history_store.h"
#include "platform/local_time.h"
#include "settings/settings.h"
#include "settings/usage.h"

namespace kvrns::cli {
namespace {

using history::HistoryStore;
using history::Span;

constexpr std::int64_t kSecondMs = 1000;

// Wall-clock time in epoch milliseconds, the scale used for span times, the energy reset mark and
// the --since/--until bounds.
std::int64_t nowMs(Environment& env)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(env.wallClock().time_since_epoch()).count();
}

}  // namespace

// A duration is tried before an absolute time, and a text that fits neither throws UsageError,
// which historyCommand turns into a failure. For example, with now = 10 000 000 ms, '10m' gives 10
// 000 000 − 600 000 = 9 400 000.
std::int64_t whenMs(const std::string& option, const std::string& text, std::int64_t now)
{
    if (const auto ago = durationMs(text)) return now - *ago;
    if (const auto at = absoluteTimeMs(text)) return *at;
    throw UsageError(option +
                     " takes a time ago (90s, 10m, 1h, 2d, 1w) or a local time such as 2026-12-01T00:00, not '" + text +
                     "'");
}

namespace {

// Returns null after printing why: the history option is in error, history is off, or the file
// cannot be opened in Read mode.
std::unique_ptr<HistoryStore> openForReading(Session& s)
{
    const auto choice = history::historyFileFrom(s.options.history, s.env.getenv);
    if (!choice.error.empty()) {
        s.env.err << "kvrns-cli: " << choice.error << '\n';
        return nullptr;
    }
    if (!choice.file) {
        s.env.err << "kvrns-cli: " << (choice.note.empty() ? "--history off: there is no history to read" : choice.note)
                  << '\n';
        return nullptr;
    }
    std::string error;
    auto store = HistoryStore::open(*choice.file, HistoryStore::Mode::Read, &error);
    if (!store) s.env.err << "kvrns-cli: " << error << '\n';
    return store;
}

// An absent value becomes JSON null, so a missing reading stays distinct from zero.
std::string number(std::optional<double> value)
{
    return value ? history::plainNumber(*value) : "null";
}

// Means are rounded half away from zero to two places and formatted for the user's locale. An
// absent mean prints as kAbsentMark, and a span with no answered cycle prints only its start and
// "no answer".
void printText(const Span& span, bool perStep, Environment& env)
{
    const auto value = [&](std::string Telemetry::*member, const char* unit) {
        const auto v = span.mean[telemetryIndex(member)];
        return v ? shortestText(roundHalfAway(*v, 2), env.locale) + unit : std::string(kAbsentMark);
    };
    using T = Telemetry;
    env.out << isoTime(span.startMs);
    if (perStep) env.out << "  " << span.cycles << " cycles";
    if (span.answered == 0) {
        env.out << "  no answer\n";
        return;
    }
    env.out << "  output " << value(&T::outputPower, " W") << "  input " << value(&T::inputWatt, " W")
            << "  efficiency " << value(&T::efficiency, " %") << "  +3.3V " << value(&T::voltage3V3, " V") << ' '
            << value(&T::current3V3, " A") << "  +5V " << value(&T::voltage5V, " V") << ' '
            << value(&T::current5V, " A") << "  +12V " << value(&T::voltage12V, " V") << ' '
            << value(&T::current12V1, " A") << '/' << value(&T::current12V2, " A") << "  "
            << value(&T::temperature, " °C") << '/' << value(&T::temperature2, " °C") << '\n';
}

}  // namespace

// Per-step spans carry their end, their cycle counts, energy in Wh (joules / 3600, e.g. 7200 J
// gives 2 Wh) and min/mean/max for each reading. Other spans carry a boolean answered and one mean
// per reading.
std::string spanJson(const Span& span, bool perStep)
{
    std::string line = "{\"time\":" + jsonString(isoTime(span.startMs));
    if (perStep) {
        line += ",\"until\":" + jsonString(isoTime(span.endMs)) + ",\"cycles\":" + std::to_string(span.cycles) +
                ",\"answered\":" + std::to_string(span.answered) +
                ",\"energyWh\":" + number(span.energyJoules / 3600.0);
    } else {
        line += std::string(",\"answered\":") + (span.answered ? "true" : "false");
    }
    // Only a capacity hint; the returned text is the same whatever value is reserved.
    line.reserve(perStep ? 1500 : 600);
    // Reading i takes its name from kTelemetryFields[i] and its values from index i of the span,
    // so both must list readings in the same order.
    for (std::size_t i = 0; i < history::kReadingCount; ++i) {
        line.append(",\"").append(kTelemetryFields[i].name).append("\":");
        if (perStep)
            line.append("{\"min\":")
                .append(number(span.min[i]))
                .append(",\"mean\":")
                .append(number(span.mean[i]))
                .append(",\"max\":")
                .append(number(span.max[i]))
                .append("}");
        else
            line.append(number(span.mean[i]));
    }
    return line + "}";
}

namespace {

void printJson(const Span& span, bool perStep, Environment& env)
{
    env.out << spanJson(span, perStep) << '\n';
}

// Local midnight of the day, of the week's Monday, of the month's first.
struct Periods {
    std::int64_t day, week, month;
};

// Seconds are truncated from the milliseconds and split into local calendar fields; the three
// starts are then rebuilt from those fields.
Periods periodsOf(std::int64_t now)
{
    const std::time_t seconds = static_cast<std::time_t>(now / kSecondMs);
    const std::tm local = platform::localTime(seconds);
    auto midnight = [](std::tm tm, int dayShift) {
        tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
        // mktime normalises a day of month below 1, so stepping back from early in the month lands
        // in the previous month.
        tm.tm_mday += dayShift;
        // -1 lets mktime choose daylight saving for the shifted date, so the result is local
        // midnight even across a clock change.
        tm.tm_isdst = -1;
        return static_cast<std::int64_t>(std::mktime(&tm)) * kSecondMs;
    };
    std::tm first = local;
    first.tm_mday = 1;
    // Days back to Monday: (tm_wday + 6) % 7, e.g. Wednesday (3) gives 3 and Sunday (0) gives 6.
    return {midnight(local, 0), midnight(local, -((local.tm_wday + 6) % 7)), midnight(first, 0)};
}

}  // namespace

namespace {

bool leapYear(int year)
{
    // Divisible by 4 but not by 100, or divisible by 400.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// What std::get_time lets through: the 30th of February, the 31st of April.
bool realDate(const std::tm& tm)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = tm.tm_year + 1900;
    // Only month, day, hour and minute are checked here; absoluteTimeMs checks seconds itself once
    // it reads them.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1) return false;
    // February (index 1) gets a 29th day in leap years only.
    const int days = kDays[tm.tm_mon] + (tm.tm_mon == 1 && leapYear(year) ? 1 : 0);
    return tm.tm_mday <= days && tm.tm_hour >= 0 && tm.tm_hour < 24 && tm.tm_min >= 0 && tm.tm_min < 60;
}

}  // namespace

std::optional<std::int64_t> absoluteTimeMs(const std::string& text)
{
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M");
    if (in.fail() || !realDate(tm)) return std::nullopt;
    // Seconds are optional: after a colon, setw(2) takes at most two digits, which must give 0–59.
    if (in.peek() == ':') {
        in.get();
        if (!(in >> std::setw(2) >> tm.tm_sec) || tm.tm_sec < 0 || tm.tm_sec > 59) return std::nullopt;
    }
    std::string zone;
    // The rest of the line is the zone. Empty means local time, "Z" means UTC and ±HH:MM means an
    // offset; anything else rejects the text.
    std::getline(in, zone);
    std::int64_t offsetMinutes = 0;
    bool utc = false;
    const auto digit = [&zone](std::size_t i) { return std::isdigit(static_cast<unsigned char>(zone[i])) != 0; };
    if (zone == "Z") {
        utc = true;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' && digit(1) && digit(2) &&
               digit(4) && digit(5)) {
        const int hours = std::stoi(zone.substr(1, 2)), minutes = std::stoi(zone.substr(4, 2));
        // No place on Earth is more than 14 hours from UTC.
        if (hours > 14 || minutes > 59 || (hours == 14 && minutes > 0)) return std::nullopt;
        utc = true;
        // The fields are read as UTC and the offset is subtracted, e.g. 12:00 at +02:00 gives the
        // UTC reading of 12:00 minus 7200 s, which is 10:00 UTC.
        offsetMinutes = (hours * 60 + minutes) * (zone[0] == '-' ? -1 : 1);
    } else if (!zone.empty()) {
        return std::nullopt;
    }
    tm.tm_isdst = -1;
    // Local times go through mktime, which with tm_isdst at -1 decides daylight saving itself.
    const std::time_t seconds = utc ? platform::fromUtcFields(tm) - offsetMinutes * 60 : std::mktime(&tm);
    // -1 is mktime's failure value and is turned into a rejection.
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(seconds) * kSecondMs;
}

// Returns false only when the history option is in error. With history off, s.history stays null
// and the call still succeeds, and any note is printed either way.
bool openHistoryRecorder(Session& s)
{
    const auto choice = history::historyFileFrom(s.options.history, s.env.getenv);
    if (!choice.error.empty()) {
        s.env.err << "kvrns-cli: " << choice.error << '\n';
        return false;
    }
    if (!choice.note.empty()) s.env.err << "kvrns-cli: " << choice.note << '\n';
    if (choice.file)
        s.history = std::make_unique<history::HistoryRecorder>(
            *choice.file, s.env.locale,
            [&env = s.env](const std::string& message) { env.err << "kvrns-cli: " << message << '\n'; }, s.env.clock);
    return true;
}

int historyCommand(Session& s)
{
    const std::int64_t now = nowMs(s.env);
    std::int64_t from = 0, until = 0, step = 0;
    try {
        // --since defaults to one hour ago; --until defaults to one millisecond past now, so a
        // record stamped now still falls inside the range.
        from = whenMs("--since", s.options.since.value_or("1h"), now);
        until = s.options.until ? whenMs("--until", *s.options.until, now) : now + 1;
        if (s.options.step) {
            const auto parsed = durationMs(*s.options.step);
            // A step that does not parse or is below 1 ms is a usage error. Without --step, step
            // stays 0, which selects the per-record output (perStep false).
            if (!parsed || *parsed < 1)
                throw UsageError("--step takes a duration such as 500ms, 10s, 1m or 1h, not '" + *s.options.step + "'");
            step = *parsed;
        }
    } catch (const UsageError& e) {
        return s.fail(std::string("kvrns-cli: ") + e.what());
    }
    // Equal bounds are refused as well, since the range would hold nothing.
    if (until <= from) return s.fail("kvrns-cli: --until must come after --since");
    const auto store = openForReading(s);
    if (!store) return kExitError;

    const bool perStep = step > 0;
    if (s.options.csvOut) history::writeCsvHeader(s.env.out, perStep);
    // Printed as read: a month at one line a minute never sits in memory.
    store->forEachSpan(from, until, step, history::ReadingSet().set(), [&](const Span& span) {
        // --json wins when both --json and --csv are given; only the CSV header was written
        // beforehand.
        if (s.options.json)
            printJson(span, perStep, s.env);
        else if (s.options.csvOut)
            history::writeCsvRow(s.env.out, span, perStep, [](std::int64_t ms) { return isoTime(ms); });
        else
            printText(span, perStep, s.env);
    });
    return kExitOk;
}

int energyCommand(Session& s)
{
    const std::int64_t now = nowMs(s.env);
    // The reset mark is written through a Mark-mode store before the file is reopened for reading,
    // so the report that follows already counts from the new mark.
    if (s.options.reset) {
        const auto choice = history::historyFileFrom(s.options.history, s.env.getenv);
        if (!choice.file)
            return s.fail("kvrns-cli: " + (choice.error.empty() ? "--history off: nothing to reset" : choice.error));
        std::string error;
        auto store = HistoryStore::open(*choice.file, HistoryStore::Mode::Mark, &error);
        if (!store || !store->setEnergyReset(now, &error)) return s.fail("kvrns-cli: " + error);
    }
    const auto store = openForReading(s);
    if (!store) return kExitError;

    // Cost and CO2 from the usage dialog's factors, when they are numbers.
    std::optional<double> fare, co2;
    const auto location = settings::locateSettings(
        s.options.settings ? std::optional<std::filesystem::path>(*s.options.settings) : std::nullopt,
        s.env.executableFolder, s.env.getenv);
    // An unreadable settings file leaves fare and co2 unset, so cost and CO2 are left out of the
    // text and are null in JSON.
    if (const auto read = settings::readSettingsFile(location.path, s.env.locale); read.values) {
        fare = settings::factorValue((*read.values)[settings::ElectricityFare], s.env.locale);
        co2 = settings::factorValue((*read.values)[settings::Co2Factor], s.env.locale);
    }

    const Periods periods = periodsOf(now);
    // With no reset mark, the since-reset row starts now, covers one millisecond and so shows
    // about 0 kWh.
    const std::int64_t resetAt = store->energyResetMs().value_or(now);
    const struct {
        const char* key;
        const char* label;
        std::int64_t from;
    } rows[] = {{"today", "today", periods.day},
                {"thisWeek", "this week", periods.week},
                {"thisMonth", "this month", periods.month},
                {"sinceReset", "since reset", resetAt}};
    std::string json = "{";
    for (const auto& row : rows) {
        // 3.6e6 J make one kWh, e.g. 7.2e6 J gives 2 kWh; the end of now + 1 matches
        // historyCommand's default bound.
        const double kWh = store->energyJoules(row.from, now + 1) / 3.6e6;
        const std::optional<double> cost = fare ? std::optional<double>(kWh * *fare) : std::nullopt;
        const std::optional<double> kg = co2 ? std::optional<double>(kWh * *co2) : std::nullopt;
        if (s.options.json) {
            // json starts as "{", so a size above 1 means an entry is already there and needs a
            // comma.
            if (json.size() > 1) json += ',';
            json += "\"" + std::string(row.key) + "\":{\"from\":" + jsonString(isoTime(row.from)) +
                    ",\"kWh\":" + number(kWh) + ",\"cost\":" + number(cost) + ",\"co2Kg\":" + number(kg) + "}";
            continue;
        }
        std::ostringstream line;
        // The label is left-aligned in 12 columns and the kWh value right-aligned in 10, so the
        // rows line up.
        line << std::left << std::setw(12) << row.label << std::right << std::setw(10)
             << formatFixed(kWh, 3, s.env.locale) << " kWh";
        if (cost) line << "  cost " << formatFixed(*cost, 2, s.env.locale);
        if (kg) line << "  CO2 " << formatFixed(*kg, 2, s.env.locale) << " kg";
        // The note goes on every row whose start equals the reset mark, which includes a period
        // that happens to start at the same moment.
        if (row.from == resetAt) line << "  (from " << isoTime(resetAt) << ")";
        s.env.out << line.str() << '\n';
    }
    if (s.options.json) s.env.out << json << "}\n";
    return kExitOk;
}

}  // namespace kvrns::cli
