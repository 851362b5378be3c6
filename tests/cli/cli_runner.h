// kvrns-cli in the test's own process, with its clocks fixed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "support/fake_clock.h"

namespace kvrns::test {

struct CliResult {
    int status;
    std::string out, err;
};

// `clockStep`: how far the supply's clock moves each time it is read, so a
// simulated supply drifts from cycle to cycle yet the same way every run.
inline CliResult runCli(const std::vector<std::string>& args, double clockStep = 0,
                        std::chrono::system_clock::time_point wallTime = {})
{
    std::ostringstream out, err;
    double now = 0;
    cli::Environment env{.out = out, .err = err, .locale = NumberLocale{}, .clock = [&now, clockStep] {
                             now += clockStep;
                             return now;
                         }};
    env.wallClock = [wallTime] { return wallTime; };
    const int status = cli::run(args, env);
    return {status, out.str(), err.str()};
}

struct CliRun : CliResult {
    std::vector<double> pauses;  // each wait between cycles, in seconds
};

// kvrns-cli on a fake clock: the supply's silences and latency (through
// `sleep`) and the waits between cycles (through `pause`) move it.
inline CliRun runOnFakeClock(const std::vector<std::string>& args, FakeClock clock = {})
{
    std::ostringstream out, err;
    CliRun run{};
    cli::Environment env{.out = out, .err = err, .locale = NumberLocale{}, .clock = clock.seconds()};
    env.sleep = [&clock](int ms) { clock.now += ms / 1000.0; };
    env.pause = [&clock, &run](double s) {
        run.pauses.push_back(s);
        clock.now += s;
        return true;
    };
    env.wallClock = [&clock] {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(clock.wall()()));
    };
    run.status = cli::run(args, env);
    run.out = out.str();
    run.err = err.str();
    return run;
}

}  // namespace kvrns::test
