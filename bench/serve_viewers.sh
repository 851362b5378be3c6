#!/usr/bin/env bash
# The CPU kvrns-cli serve costs over SECONDS on the simulated supply with 0,
# 1 and 10 viewers of its live view's event stream (curl -N on /events),
# from the scheduler's own count of every thread's time on a CPU; the
# viewers' curl not counted.
#   bench/serve_viewers.sh [KVRNS_CLI_BINARY] [SECONDS]
set -euo pipefail

binary=${1:-build/src/kvrns-cli}
seconds=${2:-60}
source "$(dirname "$0")/xvfb.sh"
prepare_cli_run "$binary"

# A free loopback port. serve's CPU is read with cpu_ns, which counts the
# threads alive (serve's threads live as long as it does).
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

for viewers in 0 1 10; do
    port=$(free_port)
    XDG_CONFIG_HOME="$scratch" XDG_STATE_HOME="$scratch/state-$viewers" XDG_RUNTIME_DIR="$scratch" \
        "$binary" serve --device sim --listen "127.0.0.1:$port" --alerts off 2>/dev/null &
    serve=$!
    until curl -s -o /dev/null "http://127.0.0.1:$port/metrics"; do sleep 0.1; done
    watchers=()
    for _ in $(seq "$viewers"); do
        curl -s -N "http://127.0.0.1:$port/events" >/dev/null &
        watchers+=($!)
    done
    sleep 2  # connected, and past the start
    before=$(cpu_ns "$serve")
    sleep "$seconds"
    after=$(cpu_ns "$serve")
    for pid in "${watchers[@]}"; do kill "$pid" 2>/dev/null || true; done
    kill "$serve"; wait "$serve" 2>/dev/null || true
    awk -v ns=$((after - before)) -v s="$seconds" -v n="$viewers" \
        'BEGIN { printf "serve with %d viewers: %.4f %% CPU over %d s\n", n, ns / 1e9 / s * 100, s }'
done
