// The cost of the program's own work per reading, against the ~2 ms a
// full-speed USB HID exchange takes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>

#include "alerts/guardian.h"
#include "device/device_link.h"
#include "device/sim_supply.h"
#include "protocol/commands.h"
#include "protocol/engine.h"
#include "protocol/linear.h"
#include "protocol/readout.h"
#include "settings/settings.h"

namespace kvrns {
namespace {

#define ASSERT_NO_PROBLEM(expr)                                        \
    do {                                                               \
        if (auto problem = (expr)) throw std::runtime_error(*problem); \
    } while (false)

void BM_decodeLinear(benchmark::State& state)
{
    std::uint8_t low = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeLinear(0xCE, low++, NumberLocale{}));
    }
}
BENCHMARK(BM_decodeLinear);

// Sixteen requests against the simulated supply, which answers at once.
void BM_sixteenRequestSequence(benchmark::State& state)
{
    double now = 0;
    device::SimSupply sim([&now] { return now; });
    device::DeviceLink link(sim);
    link.devicePresent = link.FindTheHid();
    Telemetry telemetry;
    for (auto _ : state) {
        for (int step = 0; step < kPollSteps; ++step) {
            link.writeFrame(kPollTable[static_cast<std::size_t>(step)].frameText);
            link.readInputReport();
            applyPollAnswer(step, link.inputReport, telemetry, NumberLocale{});
        }
        now += 1.0;
    }
    benchmark::DoNotOptimize(telemetry);
}
BENCHMARK(BM_sixteenRequestSequence)->Unit(benchmark::kMicrosecond);

// One whole polling cycle: sixteen exchanges, the readout and the warning
// evaluation, against the ~32 ms the link itself needs.
// The engine on the simulated supply, its stored steps delivered.
struct SimEngine {
    double now = 0;
    device::SimSupply sim{[this] { return now; }};
    device::DeviceLink link{sim};
    settings::SettingsStore store;
    Engine engine{link, store, NumberLocale{}};

    SimEngine()
    {
        engine.discover();
        engine.tick();
    }
    TickReport tick()
    {
        now += 1.0;
        return engine.tick();
    }
};

void BM_pollingCycle(benchmark::State& state)
{
    SimEngine sim;
    for (auto _ : state) benchmark::DoNotOptimize(sim.tick());
}
BENCHMARK(BM_pollingCycle)->Unit(benchmark::kMicrosecond);

// The alert rules' share of a cycle: the guardian's evaluation of one
// cycle's report with the built-in rules alone, and with twenty rules on
// readings besides (nothing fires: the steady cost).
void BM_alertRules(benchmark::State& state)
{
    SimEngine sim;
    alerts::RuleSet rules = alerts::builtInRules();
    std::string extra;
    for (int i = 0; i < state.range(0) - 4; ++i)
        extra += "[[rule]]\nname = \"r" + std::to_string(i) + "\"\nwhen = \"" +
                 std::string(kTelemetryFields[static_cast<std::size_t>(i) % kTelemetryFields.size()].name) +
                 " > 100000\"\nfor = \"10s\"\nactions = [\"notify\"]\n";
    for (alerts::Rule& rule : alerts::parseRules(extra, "bench").rules) rules.rules.push_back(std::move(rule));
    alerts::Guardian guardian(std::move(rules), NumberLocale{}, {});
    std::vector<TickReport> reports;
    for (int i = 0; i < 64; ++i) reports.push_back(sim.tick());
    std::size_t i = 0;
    for (auto _ : state) {
        TickReport& report = reports[i++ % reports.size()];
        report.finishedAtMs += 1000;
        guardian.tick(report);
    }
}
BENCHMARK(BM_alertRules)->Arg(4)->Arg(24)->Unit(benchmark::kMicrosecond);

// The same cycle over a link that takes as long as a real full-speed one
// (sim:latency=2, 2 ms an exchange): what a cycle really costs in time.
void BM_pollingCycleAtLinkLatency(benchmark::State& state)
{
    device::SimSupply sim;
    ASSERT_NO_PROBLEM(sim.applyOption("latency=2"));
    device::DeviceLink link(sim);
    settings::SettingsStore store;
    Engine engine(link, store, NumberLocale{});
    engine.discover();
    engine.tick();
    for (auto _ : state) benchmark::DoNotOptimize(engine.tick());
}
BENCHMARK(BM_pollingCycleAtLinkLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// The readout alone: output power, efficiency, power factor and every field
// text, digit and colour from the telemetry texts of one cycle.
void BM_readout(benchmark::State& state)
{
    device::SimSupply sim([] { return 40.0; });
    device::DeviceLink link(sim);
    link.devicePresent = link.FindTheHid();
    Telemetry telemetry;
    for (int step = 0; step < kPollSteps; ++step) {
        link.writeFrame(kPollTable[static_cast<std::size_t>(step)].frameText);
        link.readInputReport();
        applyPollAnswer(step, link.inputReport, telemetry, NumberLocale{});
    }
    Readout readout;
    for (auto _ : state) {
        updateReadout(telemetry, readout, 1, NumberLocale{});
        benchmark::DoNotOptimize(readout);
    }
}
BENCHMARK(BM_readout)->Unit(benchmark::kMicrosecond);

void BM_settingsReadAndWrite(benchmark::State& state)
{
    const auto path = std::filesystem::temp_directory_path() / "kvrns-bench-TALVORN.txt";
    settings::writeSettingsLine(path, settings::kDefaultLine);
    for (auto _ : state) {
        auto values = settings::readSettingsFile(path, NumberLocale{}).values;
        settings::writeSettingsFile(path, *values);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_settingsReadAndWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvrns

BENCHMARK_MAIN();
