// kvrns-cli watch: a line per cycle until stopped, and the same readings
// appended to a CSV file or written for node_exporter.
#include <charconv>
#include <cmath>
#include <ctime>

#include "app/cli/cli_internal.h"
#include "app/cli/csv_log.h"
#include "app/cli/feed.h"
#include "app/cli/metrics.h"
#include "common/atomic_file.h"
#include "common/file_read.h"
#include "platform/local_time.h"
#include "warnings/evaluation.h"

namespace kvrns::cli {
namespace {

constexpr double kLongestInterval = 24 * 3600;

// The reading with its unit, or the mark of a missing one.
std::string shown(const TickReport& report, std::string Telemetry::*member, const char* unit)
{
    const std::string& value = report.telemetry.*member;
    return report.present.test(telemetryIndex(member)) && !value.empty() ? value + unit : kAbsentMark;
}

// The readings a person watches, on one line.
void printCycleLine(const TickReport& report, const std::string& time, Environment& env)
{
    if (!answeredAnything(report)) {
        env.out << time << "  " << noAnswerText(report) << '\n';
        return;
    }
    using T = Telemetry;
    env.out << time << "  " << shown(report, &T::outputPower, " W") << "  load " << shown(report, &T::loadPercent, " %")
            << "  efficiency " << shown(report, &T::efficiency, " %") << "  input "
            << shown(report, &T::inputVoltage, " V") << ' ' << shown(report, &T::inputWatt, " W") << "  +3.3V "
            << shown(report, &T::voltage3V3, " V") << ' ' << shown(report, &T::current3V3, " A") << "  +5V "
            << shown(report, &T::voltage5V, " V") << ' ' << shown(report, &T::current5V, " A") << "  +12V "
            << shown(report, &T::voltage12V, " V") << ' ' << shown(report, &T::current12V1, " A") << '/'
            << shown(report, &T::current12V2, " A") << "  " << shown(report, &T::temperature, " °C") << '/'
            << shown(report, &T::temperature2, " °C");
    for (std::size_t i = 0; i < report.warnings.size(); ++i)
        env.out << (i ? ", " : "  warnings: ") << warnings::describe(report.warnings[i]);
    env.out << '\n';
}

struct Outputs {
    std::unique_ptr<CsvLog> csv;
    std::unique_ptr<SupplyMetrics> metrics;  // for --prometheus-textfile
};

// False after saying why a file could not be written: watching on without
// the log the user asked for would lose what it was meant to keep.
bool writeOutputs(Session& s, Outputs& outputs, const TickReport& report, const std::string& time)
{
    std::string error;
    if (outputs.csv && report.kind != TickKind::Failed && !outputs.csv->append(time, report, s.env.locale, &error)) {
        s.env.err << "kvrns-cli: " << error << '\n';
        return false;
    }
    if (outputs.metrics) {
        outputs.metrics->update(report);
        if (writeFileAtomically(*s.options.textfile, outputs.metrics->text(), &error) != WriteStatus::Ok) {
            s.env.err << "kvrns-cli: " << *s.options.textfile << ": " << error << '\n';
            return false;
        }
    }
    return true;
}

}  // namespace

double intervalSeconds(const Options& options)
{
    if (!options.interval) return 1;
    const std::string& text = *options.interval;
    // Bare numbers keep their old meaning, which scripts rely on.
    const bool bareIsMillis = options.command == "status" || options.command == "frames";
    double seconds = -1;
    if (const auto ms = durationMs(text)) {
        seconds = double(*ms) / 1000;
    } else {
        double bare = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bare);
        if (ec == std::errc() && end == text.data() + text.size() && bare >= 0 &&
            (!bareIsMillis || bare == std::floor(bare)))
            seconds = bareIsMillis ? bare / 1000 : bare;
    }
    const bool fits = bareIsMillis ? seconds >= 0 : seconds > 0;
    if (!fits || seconds > kLongestInterval)
        throw UsageError("--interval takes a duration up to a day, such as 500ms, 1s, 2.5s or 1m (a bare number is " +
                         std::string(bareIsMillis ? "whole milliseconds for " : "seconds for ") + options.command +
                         "), not '" + text + "'");
    return seconds;
}

std::string isoTime(std::int64_t millisSinceEpoch)
{
    return isoTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(millisSinceEpoch)));
}

std::string isoTime(std::chrono::system_clock::time_point when)
{
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(std::floor(millis / 1000.0));
    const std::tm local = platform::localTime(seconds);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(((millis % 1000) + 1000) % 1000));
    const std::string offset = platform::utcOffsetText(seconds);  // +0200
    return std::string(stamp) + fraction + offset.substr(0, 3) + ":" + offset.substr(3);
}

int watch(Session& s)
{
    const double interval = intervalSeconds(s.options);
    Outputs outputs;
    std::string error;
    if (s.options.csv && !(outputs.csv = CsvLog::open(*s.options.csv, &error))) return s.fail("kvrns-cli: " + error);
    if (s.options.textfile) {
        // Said before the first cycle, not after it: the file is replaced whole each cycle.
        if (const std::string problem = notARegularFile(*s.options.textfile); !problem.empty())
            return s.fail("kvrns-cli: " + *s.options.textfile + " " + problem +
                          "; --prometheus-textfile takes a regular file, which it replaces each cycle");
        outputs.metrics = std::make_unique<SupplyMetrics>(s.env.locale);
    }

    if (!openHistoryRecorder(s)) return kExitError;
    Feed feed(s, interval);
    feed.guardOwnCycles();
    if (const auto status = feed.start(false)) return *status;
    // Stop requests wait for the end of a cycle from here on; never around
    // the opening of the settings and the supply above.
    s.env.catchStopRequests();

    bool anyFailed = false;
    bool anyAnswered = false;
    SettingProblemNotes notes;
    for (int cycle = 1; !s.options.cyclesGiven || cycle <= s.options.cycles; ++cycle) {
        const auto next = feed.next();
        if (!next) break;
        const TickReport& report = *next;
        notes.tell(report, s.env);
        if (!reportTick(report, s.env, anyFailed)) continue;
        anyAnswered = anyAnswered || answeredAnything(report);
        const std::string time = isoTime(report.finishedAtMs);
        if (s.options.json)
            printCycleJson(report, s.env);
        else
            printCycleLine(report, time, s.env);
        s.env.out.flush();  // a pipe reader sees each cycle as it comes
        if (!writeOutputs(s, outputs, report, time)) return finish(s, kExitError);
    }
    if (anyFailed) return finish(s, kExitError);
    if (!anyAnswered)
        return finish(s, s.fail("kvrns-cli: the supply answered no reading while watched", kExitNoSupply));
    return finish(s, kExitOk);
}

}  // namespace kvrns::cli
