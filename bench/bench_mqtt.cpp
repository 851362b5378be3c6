// What MQTT costs a cycle on the thread that runs it: the state's JSON and
// the throttle's comparison, and Publisher::cycle handing a changed state
// to libmosquitto (the sending itself is on the publisher's own thread).
// With KVRNS_BENCH_MQTT=HOST:PORT the publisher is connected to that broker.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "mqtt/home_assistant.h"
#include "mqtt/mqtt_config.h"
#include "mqtt/publisher.h"
#include "protocol/telemetry.h"

namespace {

using namespace kvrns;

TickReport cycleWith(double watts)
{
    TickReport report;
    report.kind = TickKind::Cycle;
    report.devicePresent = true;
    report.readingsAnswered = 16;
    for (std::size_t i = 0; i < kTelemetryFields.size(); ++i) {
        report.telemetry.*(kTelemetryFields[i].member) = "12.34";
        report.present.set(i);
    }
    report.telemetry.outputPower = std::to_string(watts);
    return report;
}

void BM_mqttStatePayload(benchmark::State& state)
{
    const TickReport report = cycleWith(243);
    for (auto _ : state) benchmark::DoNotOptimize(mqtt::statePayload(report, 1.5, NumberLocale{}));
}
BENCHMARK(BM_mqttStatePayload);

void BM_mqttPublishCycle(benchmark::State& state)
{
    const char* where = std::getenv("KVRNS_BENCH_MQTT");
    if (!where) {
        state.SkipWithError("set KVRNS_BENCH_MQTT=HOST:PORT to a broker");
        return;
    }
    std::string problem;
    const auto broker = mqtt::parseBroker(where, false, &problem);
    if (!broker) {
        state.SkipWithError(problem.c_str());
        return;
    }
    auto publisher =
        mqtt::Publisher::start(*broker, mqtt::supplyOn("bench", "TALVORN QUORLANE", "0"), {}, {}, &problem);
    for (int i = 0; i < 100 && publisher && !publisher->connected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!publisher || !publisher->connected()) {
        state.SkipWithError("no connection to the broker");
        return;
    }
    double watts = 100;
    std::int64_t at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TickReport report = cycleWith(watts += 1);  // changed every time: sent every time
        report.finishedAtMs = at += 1000;
        state.ResumeTiming();
        publisher->cycle(report, 1.5, NumberLocale{});
    }
}
BENCHMARK(BM_mqttPublishCycle);

}  // namespace

BENCHMARK_MAIN();
