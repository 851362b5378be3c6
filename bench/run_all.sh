#!/usr/bin/env bash
# Every measurement of `make bench`, then one summary table against the
# budgets.
#   bench/run_all.sh [BUILD_DIR] [DASHBOARD_SECONDS]
set -euo pipefail

build=${1:-build}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
results=$(mktemp)
trap 'rm -f "$results" "$results.csv" "$results.mosquitto"' EXIT

"$build/bench/kvrns_bench" --benchmark_format=csv 2>/dev/null | tee "$results.csv"
QT_QPA_PLATFORM=offscreen "$build/bench/kvrns_bench_publish" --benchmark_format=csv 2>/dev/null | tail -n +2 |
    tee -a "$results.csv"
"$here/dashboard_load.sh" "$build/src/kvrns" "$seconds" | tee -a "$results"
"$here/desktop_wakeups.sh" "$build/src/kvrns" "$seconds" | tee -a "$results"
"$here/qt_floor.sh" "$build" "$seconds" | tee -a "$results"
"$here/startup_time.sh" "$build/src/kvrns" | tee -a "$results"
"$here/cli_time.sh" "$build/src/kvrns-cli" | tee -a "$results"
"$here/leads.py" "$build/src/kvrns-cli" | tee -a "$results"
"$here/watch_schedule.sh" "$build/src/kvrns-cli" "${WATCH_CYCLES:-100}" | tee -a "$results"
"$here/history.sh" "$build" | tee -a "$results"
"$here/serve_viewers.sh" "$build/src/kvrns-cli" "$seconds" | tee -a "$results"
# MQTT against a broker of its own on a free loopback port.
if command -v mosquitto >/dev/null && [ -x "$build/bench/kvrns_bench_mqtt" ]; then
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$results.mosquitto"
    mosquitto -c "$results.mosquitto" >/dev/null 2>&1 &
    broker=$!
    sleep 0.5
    KVRNS_BENCH_MQTT="127.0.0.1:$port" "$build/bench/kvrns_bench_mqtt" --benchmark_format=csv 2>/dev/null |
        tail -n +2 | tee -a "$results.csv"
    kill "$broker"
fi

# name -> "time unit" from the benchmark's CSV (real time).
bench_time() {
    awk -F, -v n="\"$1\"" '$1 == n {
        t = $3; u = $5
        if (u == "us" && t >= 1000) { t /= 1000; u = "ms" }
        if (u == "ns" && t >= 1000) { t /= 1000; u = "us" }
        if (u == "us") u = "µs"
        printf "%.3g %s", t, u
    }' "$results.csv"
}
field() { sed -n "s/.*$1.*/\\1/p" "$results" | head -1; }

echo
echo "| what | figure | budget |"
echo "|---|---|---|"
echo "| decodeLinear, one reading | $(bench_time BM_decodeLinear) | |"
echo "| readout alone (derivation, texts, digits, colours) | $(bench_time BM_readout) | |"
echo "| sixteen-request sequence, simulated supply | $(bench_time BM_sixteenRequestSequence) | under 50 µs |"
echo "| one whole polling cycle | $(bench_time BM_pollingCycle) | under 100 µs |"
echo "| one polling cycle over a 2 ms-per-exchange link (sim:latency=2) | $(bench_time BM_pollingCycleAtLinkLatency/iterations:30/real_time) | under 1 s |"
echo "| one cycle published to 1 / 10 subscribed clients | $(bench_time BM_publishCycleToSubscribers/1) / $(bench_time BM_publishCycleToSubscribers/10) | |"
echo "| settings read plus atomic write | $(bench_time BM_settingsReadAndWrite) | |"
echo "| dashboard, average CPU over ${seconds} s | $(field 'average CPU \([0-9.]*\) %') % of one core | under 1 % |"
echo "| dashboard, peak resident memory | $(field 'peak resident memory \([0-9.]*\) MB') MB | under 80 MB |"
echo "| shown, load drifting, CPU (its X server): dashboard / a bare Qt window with its refreshes / psensor | $(field ' dashboard: CPU \([0-9.]*\) %') ($(field ' dashboard: CPU [0-9.]* % of one core, its X server \([-0-9.]*\) %')) / $(field 'as one widget: CPU \([0-9.]*\) %') ($(field 'as one widget: CPU [0-9.]* % of one core, its X server \([-0-9.]*\) %')) / $(field ' psensor: CPU \([0-9.]*\) %') ($(field ' psensor: CPU [0-9.]* % of one core, its X server \([-0-9.]*\) %')) % | at most psensor's |"
echo "| start-up to a mapped dashboard (median) | $(field 'median \([0-9]*\) ms') ms | under 500 ms |"
echo "| kvrns-cli status --device sim, one reading | $(field 'sim: \([0-9.]*\) ms') ms | under 100 ms |"
echo "| watch --interval 1: schedule error (95th percentile, largest), drift at the end | $(field 'percentile \([0-9.]*\) ms') ms, $(field 'largest \([0-9.]*\) ms') ms, $(field 'at the end \([-0-9.]*\) ms') ms | 95th percentile under 10 ms, no drift |"
echo "| serve, CPU with 0 / 1 / 10 viewers of its live view | $(field 'with 0 viewers: \([0-9.]*\) %') / $(field 'with 1 viewers: \([0-9.]*\) %') / $(field 'with 10 viewers: \([0-9.]*\) %') % of one core | nothing more for nobody, cheap for 10 |"
echo "| MQTT, a cycle's state to JSON / handed to the broker's thread | $(bench_time BM_mqttStatePayload) / $(bench_time BM_mqttPublishCycle) | |"
echo "| machine | $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1) | |"
