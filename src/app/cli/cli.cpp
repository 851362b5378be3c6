/*
 * Parses the command line into Options and checks each option against the command. run then makes
 * the device backend and a Session and hands it to the command's handler. status and frames take
 * cycles from a Feed and print each one as a table or a JSON line. tune and rail go through a
 * running dashboard when one is found. Otherwise they open the settings, connect an engine to the
 * supply, send the change and store the settings. Each handler's exit passes through finish, which
 * turns success into an error when the trace file could not be written whole.
 */
#include "app/cli/cli.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iomanip>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "app/cli/cli_internal.h"
#include "app/cli/feed.h"
#include "app/cli/guard.h"
#include "app/cli/json.h"
#include "common/file_read.h"
#include "device/device_source.h"
#include "platform/folders.h"
#include "protocol/commands.h"
#include "settings/settings.h"
#include "warnings/warning_points.h"

namespace kvrns::cli {
namespace {

// Shown, through platform::inSystemTerms, on standard output for --help and on standard error
// after any usage error.
constexpr const char* kUsage =
    "usage: kvrns-cli COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  list                      the matching supplies found, one per line\n"
    "  status [--cycles N] [--interval DURATION] [--json]\n"
    "                            N polling cycles (default 1), DURATION between them (default 1s);\n"
    "                            through the dashboard, its latest cycle and its age first\n"
    "  frames [same as status]   status, with every frame sent and every answer received\n"
    "  watch [--interval DURATION] [--cycles N] [--json] [--csv FILE] [--prometheus-textfile FILE]\n"
    "                            a line per cycle, DURATION apart (default 1s), until stopped\n"
    "  serve [--listen HOST:PORT] [--interval DURATION] [--web-token-file F]\n"
    "                            the readings as Prometheus metrics on http://HOST:PORT/metrics,\n"
    "                            and a live view of them on http://HOST:PORT/\n"
    "  mqtt --broker HOST[:PORT] [--tls] [--user U --password-file F] [--topic-prefix P]\n"
    "       [--discovery-prefix D] [--interval DURATION]\n"
    "                            the readings to an MQTT broker, with Home Assistant discovery\n"
    "  tune 3.3V|5V|12V STEP     asks the supply for fine-tune step 1..9 and stores it\n"
    "  rail single|multi         switches the +12V rail mode and stores it\n"
    "  history [--since WHEN] [--until WHEN] [--step DURATION] [--json|--csv]\n"
    "                            the stored cycles (default: the last hour), or with --step\n"
    "                            their least, mean and greatest value per step\n"
    "  energy [--json] [--reset] the energy used today, this week, this month and since the\n"
    "                            reset (--reset: from now), with its cost and CO2\n"
    "  alerts [check FILE|cancel]\n"
    "                            the alert rules and their states; check FILE validates a\n"
    "                            rules file; cancel calls off a pending power-off\n"
    "\n"
    "While the dashboard runs it owns the supply: status, watch and serve read its\n"
    "readings, and tune and rail go through it.\n"
    "\n"
    "options:\n"
    "  --device SOURCE           auto (default) | hid | sim[:OPTION,...] | script:FILE\n"
    "  --settings FILE           the settings file (default: TALVORN.txt beside the program,\n"
    "                            else $XDG_CONFIG_HOME/kvrns/TALVORN.txt)\n"
    "  --record FILE             writes every exchange with the supply to FILE, in the form\n"
    "                            --device script:FILE replays\n"
    "  --cycles N                stops after N cycles (status: default 1; watch: until stopped)\n"
    "  --interval DURATION       the wait between cycles, with its unit: 500ms, 1s, 2.5s, 1m;\n"
    "                            a bare number is milliseconds for status and frames and\n"
    "                            seconds for watch and serve, as it always was\n"
    "  --json                    JSON, one object per cycle and line\n"
    "  --csv FILE                watch: appends a row per cycle to FILE, a header row first\n"
    "  --prometheus-textfile FILE\n"
    "                            watch: the metrics for node_exporter's textfile collector,\n"
    "                            replaced whole each cycle\n"
    "  --listen HOST:PORT        serve: where to listen (default 127.0.0.1:9877)\n"
    "  --web-token-file F        serve: the live view's token, the first line of F; with it the\n"
    "                            view is served on any address, without it on loopback only\n"
    "  --history FILE|off        where watch and serve keep every cycle, and where history\n"
    "                            and energy read them (default\n"
    "                            $XDG_STATE_HOME/kvrns/history.sqlite); off keeps none\n"
    "  --since WHEN, --until WHEN\n"
    "                            history: a time ago (90s, 10m, 1h, 2d, 1w) or a local time\n"
    "                            (2026-12-01T00:00, seconds and a Z or +01:00 allowed)\n"
    "  --step DURATION           history: one line per DURATION (500ms, 10s, 1m, 1h, 1d)\n"
    "  --csv                     history: CSV on standard output\n"
    "  --reset                   energy: counts \"since the reset\" from now on\n"
    "  --broker HOST[:PORT]      mqtt: the broker (port 1883, or 8883 with --tls)\n"
    "  --tls                     mqtt: TLS, checked against the system's certificate authorities\n"
    "  --user U, --password-file F\n"
    "                            mqtt: the broker's user, and a file whose first line is the\n"
    "                            password (never on the command line, where others can read it)\n"
    "  --topic-prefix P          mqtt: the readings under P/ (default kvrns)\n"
    "  --discovery-prefix D      mqtt: Home Assistant's discovery prefix (default homeassistant)\n"
    "  --alerts FILE|off         watch, serve and alerts: the alert rules (default\n"
    "                            $XDG_CONFIG_HOME/kvrns/alerts.toml, else the built-in ones);\n"
    "                            off runs none\n"
    "  -h, --help                this help\n";

// The whole text must be the number: "3x", " 3" and "+3" are refused, and so is a value too large
// for int. With minimum 1, "--cycles 0" is refused too.
int wholeNumber(const std::string& text, const std::string& option, int minimum)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < minimum)
        throw UsageError(option + " takes a whole number of " + std::to_string(minimum) + " or more, not '" + text +
                         "'");
    return value;
}

// The environment's wall clock as the engine stamps its cycles.
std::int64_t wallMillis(Environment& env)
{
    // Used both for the engine's cycle stamps and for the age of a cycle, so the two are always
    // measured on the same clock.
    return std::chrono::duration_cast<std::chrono::milliseconds>(env.wallClock().time_since_epoch()).count();
}

// "-1" is a number given to a command (tune 12V -1), not an option.
bool startsNegativeNumber(const std::string& arg)
{
    // "-1" is true and "-x" is false. A lone "-" is false, since it is taken as an operand
    // elsewhere.
    return arg.size() > 1 && arg[0] == '-' && std::isdigit(static_cast<unsigned char>(arg[1]));
}

// The options only some commands take.
void checkOptionsFit(const Options& options)
{
    // refuse throws, so only the first misfit in the order below is reported.
    const auto refuse = [&](const char* option, const char* commands) {
        throw UsageError(std::string(option) + " is for " + commands + ", not " + options.command);
    };
    const std::string& c = options.command;
    if ((options.csv || options.textfile) && c != "watch")
        refuse(options.csv ? "--csv" : "--prometheus-textfile", "watch");
    if (options.listen && c != "serve") refuse("--listen", "serve");
    if (options.webTokenFile && c != "serve") refuse("--web-token-file", "serve");
    if (options.record && c == "list") refuse("--record", "the commands that talk to the supply");
    if (options.interval && c != "status" && c != "frames" && c != "watch" && c != "serve" && c != "mqtt")
        refuse("--interval", "status, frames, watch, serve and mqtt");
    if ((options.broker || options.tls || options.user || options.passwordFile || options.topicPrefix ||
         options.discoveryPrefix) &&
        c != "mqtt")
        refuse(options.broker         ? "--broker"
               : options.tls          ? "--tls"
               : options.user         ? "--user"
               : options.passwordFile ? "--password-file"
               : options.topicPrefix  ? "--topic-prefix"
                                      : "--discovery-prefix",
               "mqtt");
    // csvOut is set only for history, so here it never comes alone. The other three options name
    // themselves first.
    if ((options.since || options.until || options.step || options.csvOut) && c != "history")
        refuse(options.since ? "--since" : options.until ? "--until" : options.step ? "--step" : "--csv", "history");
    if (options.reset && c != "energy") refuse("--reset", "energy");
    if (options.history && c != "watch" && c != "serve" && c != "mqtt" && c != "history" && c != "energy")
        refuse("--history", "watch, serve, mqtt, history and energy");
    if (options.alerts && c != "watch" && c != "serve" && c != "mqtt" && c != "alerts")
        refuse("--alerts", "watch, serve, mqtt and alerts");
    // This applies only to history's --csv switch, because the --csv file option is already
    // refused for every command but watch.
    if (options.json && options.csvOut) throw UsageError("--json and --csv do not go together");
}

}  // namespace

Options parseCommandLine(const std::vector<std::string>& args)
{
    Options options;
    // These take their value after "=" or as the next argument.
    const std::set<std::string> valued = {"--device",        "--settings",
                                          "--cycles",        "--interval",
                                          "--record",        "--csv",
                                          "--listen",        "--prometheus-textfile",
                                          "--history",       "--since",
                                          "--until",         "--step",
                                          "--alerts",        "--broker",
                                          "--user",          "--password-file",
                                          "--topic-prefix",  "--discovery-prefix",
                                          "--web-token-file"};
    // The options stored as optional strings, reached through pointers to members. Each of them
    // refuses an empty value.
    const std::map<std::string, std::optional<std::string> Options::*> files = {
        {"--settings", &Options::settings},
        {"--record", &Options::record},
        {"--csv", &Options::csv},
        {"--listen", &Options::listen},
        {"--interval", &Options::interval},
        {"--prometheus-textfile", &Options::textfile},
        {"--history", &Options::history},
        {"--since", &Options::since},
        {"--until", &Options::until},
        {"--step", &Options::step},
        {"--alerts", &Options::alerts},
        {"--broker", &Options::broker},
        {"--user", &Options::user},
        {"--password-file", &Options::passwordFile},
        {"--topic-prefix", &Options::topicPrefix},
        {"--discovery-prefix", &Options::discoveryPrefix},
        {"--web-token-file", &Options::webTokenFile}};
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        // Only options starting with "--" are split, at the first "=": "--alerts=a=b.toml" gives
        // the value "a=b.toml".
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // history writes CSV to standard output: there --csv is a switch.
        if (arg == "--csv" && !value && options.command == "history") {
            options.csvOut = true;
            continue;
        }
        if (arg == "--reset" && !value) {
            options.reset = true;
            continue;
        }
        if (arg == "--tls" && !value) {
            options.tls = true;
            continue;
        }
        if (valued.count(arg) && !value) {
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            // The next argument is taken as it stands, even when it begins with a dash.
            value = args[++i];
        }
        if (arg == "--device") {
            options.device = *value;
        } else if (const auto file = files.find(arg); file != files.end()) {
            if (value->empty()) throw UsageError(arg + " needs a value");
            options.*(file->second) = *value;
        } else if (arg == "--cycles") {
            // cyclesGiven tells an explicit count from the default of 1.
            options.cycles = wholeNumber(*value, arg, 1);
            options.cyclesGiven = true;
        } else if (arg == "--json" && !value) {
            options.json = true;
        } else if ((arg == "--help" || arg == "-h") && !value) {
            options.help = true;
        } else if (!arg.starts_with("-") || arg == "-" || startsNegativeNumber(arg)) {
            if (options.command.empty())
                options.command = arg;
            else
                options.operands.push_back(arg);
        } else {
            throw UsageError("unknown argument '" + args[i] + "'");
        }
    }
    // The result is discarded. The call is made so that a bad --interval throws its usage error
    // during parsing.
    if (options.interval) intervalSeconds(options);  // says now what is wrong with it
    checkOptionsFit(options);
    return options;
}

namespace {

void showExchange(std::ostream& out, const device::ExchangeEvent& e)
{
    // Both directions print kRequestLength bytes of the report. A failed read prints only its
    // outcome.
    if (e.kind == device::ExchangeEvent::Kind::Write) {
        out << "> " << device::reportText(e.bytes, wire::kRequestLength) << '\n';
    } else if (e.status == device::ReadStatus::Ok) {
        out << "< " << device::reportText(e.bytes, wire::kRequestLength) << '\n';
    } else {
        out << "< " << (e.status == device::ReadStatus::Timeout ? "timeout" : "failed") << '\n';
    }
}

// A reading as the table shows it: its text and unit, or the absent mark.
std::string shownValue(const TickReport& report, std::string Telemetry::*member)
{
    const std::size_t i = telemetryIndex(member);
    if (!report.present.test(i)) return kAbsentMark;
    std::string value = report.telemetry.*member;
    // The rated power comes as four digits ("0650").
    if (member == &Telemetry::ratedPower) value.erase(0, std::min(value.find_first_not_of('0'), value.size() - 1));
    const std::string_view unit = kTelemetryFields[i].unit;
    return unit.empty() ? value : value + ' ' + std::string(unit);
}

// A rail's power from its voltage and current, when both are readings.
std::string railPower(const TickReport& report, std::string Telemetry::*volts, std::string Telemetry::*amps,
                      NumberLocale locale)
{
    if (!report.present.test(telemetryIndex(volts)) || !report.present.test(telemetryIndex(amps))) return kAbsentMark;
    const auto v = parseNumber(report.telemetry.*volts, locale);
    const auto a = parseNumber(report.telemetry.*amps, locale);
    // The product is shown with two decimals in the user's locale: "12.1" V times "10.5" A gives
    // "127.05 W". If either value is absent or unparsable, the absent mark is shown.
    return v && a ? formatFixed(*v * *a, 2, locale) + " W" : kAbsentMark;
}

// Grouped as the supply is, with labels and units, as hardware tools print
// their readings; --json keeps the field names.
void printCycleTable(const TickReport& report, const std::string& header, Environment& env)
{
    env.out << header << '\n';
    // A cycle with no reading prints only the header and the reason, never a table of absent
    // marks.
    if (!answeredAnything(report)) {
        env.out << "  " << noAnswerText(report) << '\n';
        return;
    }
    using T = Telemetry;
    const auto row = [&env](const std::string& label, const std::string& value) {
        // Labels are padded to 30 columns, so the values line up.
        env.out << "  " << std::left << std::setw(30) << label << value << '\n';
    };
    const auto shown = [&report](std::string T::*member) { return shownValue(report, member); };
    row("AC input voltage", shown(&T::inputVoltage));
    row("AC input current", shown(&T::inputCurrent));
    row("AC input power", shown(&T::inputWatt));
    row("AC input power factor", shown(&T::powerFactor));
    row("+3.3V output voltage", shown(&T::voltage3V3));
    row("+3.3V output current", shown(&T::current3V3));
    row("+3.3V output power", railPower(report, &T::voltage3V3, &T::current3V3, env.locale));
    row("+5V output voltage", shown(&T::voltage5V));
    row("+5V output current", shown(&T::current5V));
    row("+5V output power", railPower(report, &T::voltage5V, &T::current5V, env.locale));
    row("+12V1 output voltage", shown(&T::voltage12V));
    row("+12V1 output current", shown(&T::current12V1));
    row("+12V1 output power", railPower(report, &T::voltage12V, &T::current12V1, env.locale));
    row("+12V2 output voltage", shown(&T::voltage12V2));
    row("+12V2 output current", shown(&T::current12V2));
    row("+12V2 output power", railPower(report, &T::voltage12V2, &T::current12V2, env.locale));
    row("Temperature 1", shown(&T::temperature));
    row("Temperature 2", shown(&T::temperature2));
    row("Rated power", shown(&T::ratedPower));
    row("Output power", shown(&T::outputPower));
    row("Efficiency", shown(&T::efficiency));
    row("Load", shown(&T::loadPercent));
    // Warnings are joined with ", ". "none" is shown when the list is empty.
    std::string raised = report.warnings.empty() ? "none" : "";
    for (std::size_t i = 0; i < report.warnings.size(); ++i)
        raised += (i ? ", " : "") + warnings::describe(report.warnings[i]);
    row("Warnings", raised);
}

double ageSeconds(const TickReport& report, Environment& env)
{
    // Clamped at zero, so a cycle stamped after the current wall-clock time shows an age of 0.
    return std::max<double>(0, static_cast<double>(wallMillis(env) - report.finishedAtMs) / 1000.0);
}

// The readings of the supply's registers that never answered in the run.
std::string neverAnswered(const TelemetryPresence& seen)
{
    std::string names;
    for (const PollRequest& request : kPollTable) {
        // Entries with no reading to fill are skipped. The rest are named with their register in
        // two-digit hex.
        if (!request.target) continue;
        const std::size_t i = telemetryIndex(request.target);
        if (seen.test(i)) continue;
        char reg[8];
        std::snprintf(reg, sizeof reg, "0x%02X", request.reg);
        names += (names.empty() ? "" : ", ") + std::string(kTelemetryFields[i].name) + " (register " + reg + ")";
    }
    return names;
}

int runCycles(Session& s, bool withFrames)
{
    // Frames are refused while a dashboard is running, since the exchanges happen in that program.
    if (withFrames && findDashboard(s))
        return s.fail(
            "kvrns-cli: the running dashboard owns the supply; close it to see the frames, or start it with "
            "--record FILE");
    s.showFrames = withFrames;
    const double interval = intervalSeconds(s.options);
    Feed feed(s, interval);
    // start returns an exit status when the feed cannot begin, and nothing when the cycles can
    // follow.
    if (const auto status = feed.start(false)) return *status;
    // Stop requests wait for the end of a cycle from here on; never around
    // the opening of the settings and the supply above.
    s.env.catchStopRequests();

    bool anyFailed = false;
    int silentCycles = 0;
    TelemetryPresence seen;
    SettingProblemNotes notes;
    for (int cycle = 1; cycle <= s.options.cycles; ++cycle) {
        const auto next = feed.next();
        // An empty result ends the run before the requested count.
        if (!next) break;
        const TickReport& report = *next;
        notes.tell(report, s.env);
        // Failed ticks are skipped but remembered. Rediscovery ticks are still printed, with their
        // no-answer text.
        if (!reportTick(report, s.env, anyFailed)) continue;
        if (!answeredAnything(report)) ++silentCycles;
        // Collects every reading answered in any cycle, for the check after the loop.
        seen |= report.answered;
        const double age = ageSeconds(report, s.env);
        if (s.options.json) {
            printCycleJson(report, s.env, age);
        } else {
            std::ostringstream header;
            header << "cycle " << report.sequence << " at " << isoTime(report.finishedAtMs) << " ("
                   << formatFixed(age, 1, NumberLocale{}) << " s ago)";
            printCycleTable(report, header.str(), s.env);
        }
        s.env.out.flush();  // a pipe reader sees each cycle as it comes
    }
    // A failed tick outranks silent cycles. Readings that never answered only produce a note and
    // still exit Ok.
    if (anyFailed) return finish(s, kExitError);
    if (silentCycles > 0) {
        s.env.err << "kvrns-cli: the supply answered no reading in " << silentCycles << " of its cycles\n";
        return finish(s, kExitNoSupply);
    }
    if (const std::string missing = neverAnswered(seen); !missing.empty())
        s.env.err << "kvrns-cli: no answer from the supply for " << missing << '\n';
    return finish(s, kExitOk);
}

// usbAdj selects the rail in both the supply's fine-tune call and the dashboard request; name is
// used in every message.
struct TuneRail {
    int usbAdj;
    const char* name;
};

int tune(Session& s)
{
    static const std::map<std::string, TuneRail> rails = {
        {"3.3V", {1, "+3.3V"}}, {"5V", {2, "+5V"}}, {"12V", {3, "+12V"}}};
    if (s.options.operands.size() != 2) return s.fail("kvrns-cli: tune takes a rail and a step: tune 12V 6");
    const auto rail = rails.find(s.options.operands[0]);
    if (rail == rails.end())
        return s.fail("kvrns-cli: unknown rail '" + s.options.operands[0] + "' (use 3.3V, 5V or 12V)");
    const std::string& stepText = s.options.operands[1];
    // Exactly one digit from 1 to 9, so "0", "10" and "06" are all refused.
    if (stepText.size() != 1 || stepText[0] < '1' || stepText[0] > '9')
        return s.fail("kvrns-cli: fine-tune step '" + stepText + "' is outside 1 to 9");
    const auto [usbAdj, name] = rail->second;
    const int step = stepText[0] - '0';

    // Through the dashboard, neither the settings nor the supply is opened here.
    if (auto dashboard = findDashboard(s))
        return changeThroughDashboard(s, *dashboard, {owner::RequestKind::Tune, usbAdj, step, 1}, name);
    if (!openSettings(s)) return kExitError;
    if (!connect(s)) return noSupply(s);
    const AckOutcome ack = s.engine->fineTune(usbAdj, step);
    // The supply's own out-of-range step is reported, and the settings are left unwritten.
    if (ack.stepOutOfRange)
        return finish(
            s, s.fail("the supply answered " + std::string(name) + " step " + std::to_string(*ack.stepOutOfRange) +
                          ", which is outside 1 to 9; nothing is stored",
                      kExitNotAcknowledged));
    if (!ack.acknowledged)
        return finish(s, s.fail(std::string("the supply did not acknowledge the ") + name + " fine-tune step",
                                kExitNotAcknowledged));
    // The stored and reported step is the one the supply says is in force, not the one requested.
    const std::string runs = std::string(name) + " step " + std::to_string(ack.valueInForce);
    if (!saveSettings(s, runs)) return finish(s, kExitError);
    s.env.out << name << " fine-tune step " << ack.valueInForce << " in force\n";
    return finish(s, kExitOk);
}

int rail(Session& s)
{
    if (s.options.operands.size() != 1 || (s.options.operands[0] != "single" && s.options.operands[0] != "multi"))
        return s.fail("kvrns-cli: rail takes single or multi");
    // single maps to mode 0 and multi to mode 1, both for the dashboard request and for
    // applyRailMode.
    const bool single = s.options.operands[0] == "single";
    if (auto dashboard = findDashboard(s))
        return changeThroughDashboard(s, *dashboard, {owner::RequestKind::Rail, 0, 0, single ? 0 : 1}, "rail mode");
    if (!openSettings(s)) return kExitError;
    if (!connect(s)) return noSupply(s);

    // As the dashboard's lever does: a switch resets the +12V protection
    // level and warning points to the top of the new mode's range.
    warnings::applyRailMode(*s.store, single ? 0 : 1);

    const AckOutcome ack = s.engine->switchRailMode();
    // The store was changed before this call; without an acknowledgement, that change is never
    // written to the file.
    if (!ack.acknowledged)
        return finish(s, s.fail("the supply did not acknowledge the rail mode", kExitNotAcknowledged));
    if (!saveSettings(s, single ? "a single +12V rail" : "multiple +12V rails")) return finish(s, kExitError);
    s.env.out << (single ? "single +12V rail" : "multiple +12V rails") << " in force\n";
    return finish(s, kExitOk);
}

int listSupplies(Session& s)
{
    int found = 0;
    for (const auto& iface : s.backend->enumerate()) {
        // Only interfaces with the supply's vendor and product ids are listed. Each line gives the
        // path, a tab and the ids as four-digit hex.
        if (iface.vendorId != wire::kVendorId || iface.productId != wire::kProductId) continue;
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04x:%04x", iface.vendorId, iface.productId);
        s.env.out << iface.path << '\t' << ids << '\n';
        ++found;
    }
    if (found) return kExitOk;
    // When nothing was found and the backend could not start, that reason replaces "no power
    // supply found" and the exit is fail's default status.
    if (const std::string problem = s.backend->startProblem(); !problem.empty())
        return s.fail("kvrns-cli: cannot look for a power supply: " + problem);
    return s.fail("no power supply found", kExitNoSupply);
}

// Opens --record before anything is exchanged; false after saying why not.
// The trace never replaces a file the command reads or writes otherwise.
// The files a command reads and writes, by the option that names them.
std::vector<std::pair<std::string, std::filesystem::path>> namedFiles(const Session& s)
{
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    const Options& o = s.options;
    if (o.record) files.emplace_back("--record", *o.record);
    if (o.csv) files.emplace_back("--csv", *o.csv);
    if (o.textfile) files.emplace_back("--prometheus-textfile", *o.textfile);
    // The history file matters only to the commands that write cycles. It is labeled as the option
    // when one was given, and as "the history" otherwise.
    if (o.command == "watch" || o.command == "serve" || o.command == "mqtt") {
        const auto history = history::historyFileFrom(o.history, s.env.getenv);
        if (history.file) files.emplace_back(o.history ? "--history" : "the history", *history.file);
    }
    // The settings file is always included, located as openSettings locates it.
    files.emplace_back(
        o.settings ? "--settings" : "the settings",
        settings::locateSettings(o.settings ? std::optional<std::filesystem::path>(*o.settings) : std::nullopt,
                                 s.env.executableFolder, s.env.getenv)
            .path);
    // The script's path is what follows the 7-character "script:" prefix.
    if (o.device.starts_with("script:")) files.emplace_back("--device script:", o.device.substr(7));
    return files;
}

// Two options naming one file, existing or not, said before anything is
// written to either.
bool filesAreDistinct(Session& s)
{
    const auto files = namedFiles(s);
    // Every pair is compared once. Only the first clash found is reported.
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j)
            if (namesSameFile(files[i].second, files[j].second)) {
                s.env.err << "kvrns-cli: " << files[i].first << " and " << files[j].first << " name the same file ("
                          << files[i].second.string() << "); give each its own\n";
                return false;
            }
    return true;
}

bool openRecording(Session& s)
{
    if (!s.options.record) return true;
    // The trace recorder receives the settings, --csv, --prometheus-textfile and script files as
    // files in use.
    std::vector<std::filesystem::path> inUse;
    const auto settingsFile = settings::locateSettings(
        s.options.settings ? std::optional<std::filesystem::path>(*s.options.settings) : std::nullopt,
        s.env.executableFolder, s.env.getenv);
    inUse.push_back(settingsFile.path);
    for (const auto& other : {s.options.csv, s.options.textfile})
        if (other) inUse.emplace_back(*other);
    if (s.options.device.starts_with("script:")) inUse.emplace_back(s.options.device.substr(7));
    std::string error;
    s.recorder = device::TraceRecorder::create(*s.options.record, &error, inUse);
    if (!s.recorder) s.env.err << "kvrns-cli: " << error << '\n';
    return s.recorder != nullptr;
}

}  // namespace

bool openSettings(Session& s)
{
    const auto location = settings::locateSettings(
        s.options.settings ? std::optional<std::filesystem::path>(*s.options.settings) : std::nullopt,
        s.env.executableFolder, s.env.getenv);
    // The path is kept so that saveSettings writes back to the same file.
    s.settingsPath = location.path;
    auto outcome = settings::loadSettings(location, s.env.locale);
    if (!outcome.values) {
        // The report carries the path, the general failure message and the loader's detail.
        s.env.err << "kvrns-cli: " << location.path.string() << ": " << settings::kFailureMessage << " ("
                  << outcome.detail << ")\n";
        return false;
    }
    s.store = std::make_unique<settings::SettingsStore>(std::move(*outcome.values));
    return true;
}

bool saveSettings(Session& s, const std::string& nowRunning)
{
    std::string error;
    const auto status = settings::writeSettingsFile(s.settingsPath, s.store->values(), &error);
    if (status == WriteStatus::Ok) return true;
    // The message says what the supply already runs, since the supply and the file now differ. An
    // access refusal gets the general failure message instead of the error text.
    s.env.err << "kvrns-cli: the supply now runs " << nowRunning
              << ", but it could not be stored: " << s.settingsPath.string() << ": "
              << (status == WriteStatus::AccessDenied ? std::string(settings::kFailureMessage) : error) << '\n';
    return false;
}

bool connect(Session& s)
{
    s.link = std::make_unique<device::DeviceLink>(*s.backend);
    // The observer is installed only when exchanges are recorded or shown. It captures the session
    // by reference, so the session must outlive the link.
    if (s.recorder || s.showFrames)
        s.link->setObserver([&s](const device::ExchangeEvent& e) {
            if (s.recorder) s.recorder->record(e);
            if (s.showFrames) showExchange(s.env.out, e);
        });
    // The engine's clock is the environment's wall clock, so a test's fake clock stamps the
    // cycles.
    s.engine = std::make_unique<Engine>(*s.link, *s.store, s.env.locale, [&env = s.env] { return wallMillis(env); });
    return s.engine->discover();
}

int noSupply(Session& s)
{
    // Without a link, both the start problem and the refused interfaces are empty, so only "no
    // power supply found" is said.
    if (const std::string problem = s.link ? s.link->hidStartProblem() : std::string(); !problem.empty()) {
        // Nothing was looked for: saying "no supply" would send the user to the cable.
        s.env.err << "kvrns-cli: cannot look for a power supply: " << problem << '\n';
        return finish(s, kExitError);
    }
    s.env.err << "no power supply found\n";
    // Each interface found but not openable gets its own line, followed by the platform's hint
    // about device access.
    for (const auto& refused : s.link ? s.link->refusedInterfaces() : std::vector<device::RefusedInterface>{}) {
        s.env.err << "kvrns-cli: a supply was found at " << refused.path << ", but this user may not open it ("
                  << refused.reason << ").\n"
                  << platform::deviceAccessHint();
    }
    return finish(s, kExitNoSupply);
}

int finish(Session& s, int status)
{
    if (s.recorder && !s.recorder->good()) {
        s.env.err << "kvrns-cli: " << s.recorder->path().string() << ": the trace could not be written completely\n";
        // Any other status is kept, so kExitNoSupply stays kExitNoSupply with the trace warning
        // added.
        if (status == kExitOk) return kExitError;
    }
    return status;
}

std::string cycleJson(const TickReport& report, std::optional<double> age)
{
    std::string line =
        "{\"time\":" + jsonString(isoTime(report.finishedAtMs)) + ",\"cycle\":" + std::to_string(report.sequence);
    // The age appears only when one is given, with three decimals in the default number form.
    if (age) line += ",\"ageSeconds\":" + formatFixed(*age, 3, NumberLocale{});
    const bool answered = answeredAnything(report);
    line += std::string(",\"answered\":") + (answered ? "true" : "false");
    for (std::size_t i = 0; i < kTelemetryFields.size(); ++i) {
        line += ',' + jsonString(kTelemetryFields[i].name) + ':';
        // Every field is present in kTelemetryFields order. It is null when the cycle answered
        // nothing or the reading is absent.
        line += answered && report.present.test(i) ? jsonString(report.telemetry.*(kTelemetryFields[i].member))
                                                   : std::string("null");
    }
    line += ",\"warnings\":[";
    for (std::size_t i = 0; i < report.warnings.size(); ++i)
        line += (i ? "," : "") + jsonString(warnings::describe(report.warnings[i]));
    return line + "]}";
}

void printCycleJson(const TickReport& report, Environment& env, std::optional<double> age)
{
    env.out << cycleJson(report, age) << '\n';
}

bool answeredAnything(const TickReport& report)
{
    return report.readingsAnswered > 0;
}

std::string noAnswerText(const TickReport& report)
{
    if (report.kind == TickKind::Rediscovery)
        return report.devicePresent ? "no reading: the supply was found again; it is read from the next cycle"
                                    : "no reading: no supply is connected (searching for it)";
    return "no reading: the supply answered none of its requests";
}

std::string printable(std::string_view text)
{
    std::string out;
    for (const char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

std::optional<owner::Reply> readReply(std::string_view line, owner::RequestKind kind, std::string* problem)
{
    auto reply = owner::decodeReply(line, kind, problem);
    *problem = printable(*problem);
    if (!reply) return reply;
    const auto clean = [](std::string& text) { text = printable(text); };
    clean(reply->error);
    if (reply->snapshot) {
        TickReport& report = reply->snapshot->report;
        // Every text of the reply is cleaned: the error, the report's error texts, its identities,
        // each reading, each setting problem, and the change's path and store error.
        for (std::string* text :
             {&report.error, &report.errorDetail, &report.telemetry.identity1, &report.telemetry.identity2})
            clean(*text);
        for (const auto& field : kTelemetryFields) clean(report.telemetry.*field.member);
        for (SettingProblem& problem : report.settingProblems) clean(problem.text);
    }
    if (reply->change) {
        clean(reply->change->settingsPath);
        clean(reply->change->storeError);
    }
    return reply;
}

void SettingProblemNotes::tell(const TickReport& report, Environment& env)
{
    // Each problem that told_.fresh passes on is said with its rail, its field number and name,
    // and its text made printable.
    for (const SettingProblem& p : told_.fresh(report.settingProblems)) {
        env.err << "kvrns-cli: the " << p.railName() << " fine-tune step in the settings (field " << p.field << ", "
                << settings::fieldName(p.field) << ") is \"" << printable(p.text)
                << "\", not a whole number from 1 to 9; it was not sent to the supply\n";
    }
}

bool reportTick(const TickReport& report, Environment& env, bool& anyFailed)
{
    // A failed tick sets anyFailed and returns false so the caller skips the cycle. A rediscovery
    // is reported on standard error but still returns true.
    if (report.kind == TickKind::Failed) {
        anyFailed = true;
        env.err << report.error << " (" << report.errorDetail << ")\n";
        return false;
    }
    if (report.kind == TickKind::Rediscovery)
        env.err << (report.devicePresent ? "supply found again\n" : "supply lost; searching\n");
    return true;
}

bool pauseBetweenCycles(Environment& env, double seconds)
{
    // A pause hook decides by its result whether the cycles go on. Otherwise the wait is rounded
    // to whole milliseconds, e.g. 1.0004 s gives 1000.4 + 0.5, that is 1000 ms, and the cycles
    // always go on.
    if (env.pause) return env.pause(seconds);
    env.sleep(static_cast<int>(seconds * 1000 + 0.5));
    return true;
}

int run(const std::vector<std::string>& args, Environment env)
{
    Options options;
    try {
        options = parseCommandLine(args);
    } catch (const UsageError& e) {
        env.err << "kvrns-cli: " << e.what() << "\n" << platform::inSystemTerms(kUsage);
        return kExitError;
    }
    if (options.help || options.command.empty()) {
        (options.help ? env.out : env.err) << platform::inSystemTerms(kUsage);
        return options.help ? kExitOk : kExitError;
    }
    static const std::set<std::string> commands = {"list", "status", "frames",  "watch",  "serve", "mqtt",
                                                   "tune", "rail",   "history", "energy", "alerts"};
    if (!commands.count(options.command)) {
        env.err << "kvrns-cli: unknown command '" << options.command << "'\n" << platform::inSystemTerms(kUsage);
        return kExitError;
    }
    // Only tune, rail and alerts take operands.
    if (options.command != "tune" && options.command != "rail" && options.command != "alerts" &&
        !options.operands.empty()) {
        env.err << "kvrns-cli: unexpected argument '" << options.operands[0] << "'\n";
        return kExitError;
    }
    // The simulated and scripted supplies wait out a silence on the
    // environment's sleep, so a test's fake clock costs no real time.
    auto opened = device::makeBackend(options.device, env.clock,
                                      [&env](double seconds) { env.sleep(static_cast<int>(seconds * 1000 + 0.5)); });
    if (!opened.backend) {
        env.err << "kvrns-cli: " << opened.error << '\n';
        return kExitError;
    }
    Session session{env, options, std::move(opened.backend), {}, {}, {}, {}, {}, false, {}, {}};
    // The backend is made before dispatch for every command, including list, history, energy and
    // alerts.
    if (options.command == "list") return listSupplies(session);
    if (options.command == "history") return historyCommand(session);
    if (options.command == "energy") return energyCommand(session);
    if (options.command == "alerts") return alertsCommand(session);
    // The remaining commands check for files named twice, then open the trace, before anything is
    // exchanged with the supply.
    if (!filesAreDistinct(session) || !openRecording(session)) return kExitError;
    if (options.command == "tune") return tune(session);
    if (options.command == "rail") return rail(session);
    if (options.command == "watch") return watch(session);
    if (options.command == "serve") return serve(session);
    if (options.command == "mqtt") return mqttCommand(session);
    // Any command reaching this line is status or frames.
    return runCycles(session, options.command == "frames");
}

}  // namespace kvrns::cli
