// Fills a history file with DAYS of 1 Hz cycles ending now, as a supply
// under a daily load would leave them (a busy evening, a quiet night, a hot
// afternoon with a warning), for the history benchmarks and screenshots.
//   kvrns_history_fill DAYS FILE
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "history/history_store.h"
#include "protocol/telemetry.h"

int main(int argc, char** argv)
{
    using namespace kvrns;
    if (argc != 3 || std::atof(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: kvrns_history_fill DAYS FILE\n");
        return 1;
    }
    const double days = std::atof(argv[1]);
    std::string error;
    auto store = history::HistoryStore::open(argv[2], history::HistoryStore::Mode::Write, &error, false);
    if (!store) {
        std::fprintf(stderr, "kvrns_history_fill: %s\n", error.c_str());
        return 1;
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const long cycles = std::lround(days * 86400);
    const auto at = [](std::string Telemetry::*member) { return telemetryIndex(member); };
    for (long i = 0; i < cycles; ++i) {
        history::Sample s;
        s.timeMs = now - (cycles - i) * 1000LL;
        s.sequence = std::uint64_t(i + 1);
        s.answered = i % 3600 != 1800;  // one silent cycle an hour
        const double hour = std::fmod(double(s.timeMs) / 3.6e6, 24.0);
        const double load = 150 + 200 * std::pow(std::sin((hour - 6) / 24 * 3.14159), 2) + 30 * std::sin(i / 47.0);
        if (s.answered) {
            const double input = load / 0.92;
            s.readings[at(&Telemetry::inputVoltage)] = 230.0;
            s.readings[at(&Telemetry::inputCurrent)] = std::round(input / 230 * 100) / 100;
            s.readings[at(&Telemetry::inputWatt)] = std::round(input * 100) / 100;
            s.readings[at(&Telemetry::powerFactor)] = 0.96;
            s.readings[at(&Telemetry::outputPower)] = std::round(load);
            s.readings[at(&Telemetry::efficiency)] = 92;
            s.readings[at(&Telemetry::efficiencyGauge)] = 92;
            s.readings[at(&Telemetry::ratedPower)] = 650;
            s.readings[at(&Telemetry::loadPercent)] = std::round(load / 6.5);
            s.readings[at(&Telemetry::current3V3)] = std::round(load / 60 * 100) / 100;
            s.readings[at(&Telemetry::current5V)] = std::round(load / 55 * 100) / 100;
            s.readings[at(&Telemetry::current12V1)] = std::round(load / 24 * 100) / 100;
            s.readings[at(&Telemetry::current12V2)] = std::round(load / 30 * 100) / 100;
            s.readings[at(&Telemetry::voltage3V3)] = std::round((3.33 - load / 40000) * 100) / 100;
            s.readings[at(&Telemetry::voltage5V)] = std::round((5.05 - load / 30000) * 100) / 100;
            s.readings[at(&Telemetry::voltage12V)] = std::round((12.1 - load / 8000) * 100) / 100;
            s.readings[at(&Telemetry::voltage12V2)] = std::round((12.08 - load / 8000) * 100) / 100;
            s.readings[at(&Telemetry::temperature)] = std::round(35 + load / 12);
            s.readings[at(&Telemetry::temperature2)] = std::round((33 + load / 14) * 4) / 4;
        }
        if (i % 20000 == 10000) s.warnings = {{warnings::WarningKind::OverCurrent, 3}};
        if (!store->record(s, &error)) {
            std::fprintf(stderr, "kvrns_history_fill: %s\n", error.c_str());
            return 1;
        }
    }
    store.reset();  // its last checkpoint counted too
    std::printf("kvrns_history_fill: %ld cycles over %.2f days in %s\n", cycles, days, argv[2]);
    // What recording costs the disk: every byte handed to write(), the
    // log's records, the WAL's pages and the checkpoints' copies of them.
    if (std::FILE* io = std::fopen("/proc/self/io", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, io))
            if (long long written = 0; std::sscanf(line, "wchar: %lld", &written) == 1)
                std::printf("kvrns_history_fill: %.0f bytes written a cycle\n", double(written) / double(cycles));
        std::fclose(io);
    }
    return 0;
}
