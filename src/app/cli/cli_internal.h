// What kvrns-cli's commands share once the command line is read: the
// options, the session (settings, supply, engine), and the helpers every
// command uses. Private to src/app/cli.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/cli.h"
#include "app/owner/owner_client.h"
#include "app/owner/owner_protocol.h"
#include "common/duration.h"
#include "device/device_link.h"
#include "device/trace_recorder.h"
#include "history/history_recorder.h"
#include "protocol/engine.h"
#include "settings/settings_store.h"

namespace kvrns::cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string command;
    std::vector<std::string> operands;
    std::string device = "auto";
    std::optional<std::string> settings;
    int cycles = 1;
    bool cyclesGiven = false;
    std::optional<std::string> interval;  // milliseconds for status and frames, seconds for watch and serve
    bool json = false;
    bool help = false;
    std::optional<std::string> record;
    std::optional<std::string> csv;
    std::optional<std::string> textfile;  // --prometheus-textfile
    std::optional<std::string> listen;
    std::optional<std::string> history;  // --history FILE or off
    std::optional<std::string> since, until, step;
    bool csvOut = false;                // history --csv: CSV on standard output
    bool reset = false;                 // energy --reset
    std::optional<std::string> alerts;  // --alerts FILE or off
    // mqtt
    std::optional<std::string> broker, user, passwordFile, topicPrefix, discoveryPrefix;
    bool tls = false;
    std::optional<std::string> webTokenFile;  // serve
};

// The command line read into options; throws UsageError saying what is wrong.
Options parseCommandLine(const std::vector<std::string>& args);

class Guard;

// Everything a command needs once its arguments are good.
struct Session {
    Environment& env;
    const Options& options;
    std::unique_ptr<device::HidBackend> backend;
    std::filesystem::path settingsPath;
    std::unique_ptr<settings::SettingsStore> store;
    std::unique_ptr<device::DeviceLink> link;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<device::TraceRecorder> recorder;
    bool showFrames = false;
    // watch and serve: every cycle run here goes into the history.
    std::unique_ptr<history::HistoryRecorder> history;
    // watch and serve, owning the supply: the alert rules and their actions.
    std::shared_ptr<Guard> guard;

    int fail(const std::string& message, int status = kExitError)
    {
        env.err << message << '\n';
        return status;
    }
};

// Opens the settings; false after telling the user why not.
bool openSettings(Session& s);
// Stores an acknowledged change; `nowRunning` says what the supply already
// runs when it cannot be stored ("+12V step 7").
bool saveSettings(Session& s, const std::string& nowRunning);
// The link, the engine and discovery; the link's traffic goes to --record
// and, for frames, to the terminal.
bool connect(Session& s);
// "no power supply found", and for a supply this user may not open, why
// and how to fix it.
int noSupply(Session& s);
// The exit status once a command's work is done: a trace that could not be
// written completely turns success into an error.
int finish(Session& s, int status);

// A running dashboard owns the real supply; the in-process sim and script
// supplies belong to this program alone.
std::unique_ptr<owner::DashboardClient> findDashboard(Session& s);
int changeThroughDashboard(Session& s, owner::DashboardClient& dashboard, const owner::Request& request,
                           const std::string& what);

// Waits between cycles; false when the user asked the program to stop.
// A wait of 0 only looks for a stop request.
bool pauseBetweenCycles(Environment& env, double seconds);

// Says on standard error what a tick did instead of a reading. False when
// it has nothing to print (its cycle failed); `anyFailed` is set then.
bool reportTick(const TickReport& report, Environment& env, bool& anyFailed);
// watch and serve: the history recorder for --history; false after saying
// why the option names nothing usable.
bool openHistoryRecorder(Session& s);
// The history and energy commands.
int historyCommand(Session& s);
int energyCommand(Session& s);

// --interval in seconds: a duration with its unit, or a bare number, which
// is milliseconds for status and frames and seconds for watch and serve.
double intervalSeconds(const Options& options);

// A local time "2026-12-01T00:00[:SS]", or with "Z" or "+01:00" after it,
// for history's --since and --until; nothing for a date that does not exist
// (2026-02-30), an hour past 23 or an offset beyond 14 hours.
std::optional<std::int64_t> absoluteTimeMs(const std::string& text);

// "2024-05-01T12:00:00.250+02:00", local time.
std::string isoTime(std::chrono::system_clock::time_point when);
std::string isoTime(std::int64_t millisSinceEpoch);

// What every program reading the CLI's output sees of a missing reading.
inline constexpr const char* kAbsentMark = "–";

// Whether the supply answered any reading in the tick.
bool answeredAnything(const TickReport& report);
// What a tick without a reading was, for a person.
std::string noAnswerText(const TickReport& report);
// Text from elsewhere, safe for a terminal: bytes outside printable ASCII become "?".
std::string printable(std::string_view text);

// A line from the dashboard's socket read as the reply to a `kind` request,
// every text in it (errors, identity, paths, readings) through printable():
// whatever sits at the other end, nothing it says reaches the terminal raw.
std::optional<owner::Reply> readReply(std::string_view line, owner::RequestKind kind, std::string* problem);

// The cycle as one JSON object: its time, sequence number, whether the
// supply answered, the 19 readings (null when absent) and the warnings;
// `age` for status, the seconds since the cycle finished.
void printCycleJson(const TickReport& report, Environment& env, std::optional<double> age = std::nullopt);
// The same object as one line without its line end: status --json's,
// serve's /api/status and /events'.
std::string cycleJson(const TickReport& report, std::optional<double> age = std::nullopt);
// A stored span as history --json prints it, without the line end.
std::string spanJson(const history::Span& span, bool perStep);
// A time ago (90s, 10m, 1h, 2d, 1w) or a local time; UsageError naming
// `option` otherwise.
std::int64_t whenMs(const std::string& option, const std::string& text, std::int64_t now);

// Says each stored fine-tune step that is no step 1..9 once per run.
class SettingProblemNotes {
public:
    void tell(const TickReport& report, Environment& env);

private:
    SettingProblemsTold told_;
};

int watch(Session& s);
int serve(Session& s);
int mqttCommand(Session& s);

}  // namespace kvrns::cli
