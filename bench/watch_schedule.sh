#!/usr/bin/env bash
# How well `kvrns-cli watch --interval 1` keeps its schedule: each cycle's
# time against the first cycle's plus k seconds, over CYCLES cycles on a
# simulated supply whose link takes 2 ms an exchange, as a real one does.
#   bench/watch_schedule.sh [KVRNS_CLI_BINARY] [CYCLES]
set -euo pipefail

binary=${1:-build/src/kvrns-cli}
cycles=${2:-100}
source "$(dirname "$0")/xvfb.sh"
prepare_cli_run "$binary"

TZ=UTC XDG_CONFIG_HOME="$scratch" XDG_STATE_HOME="$scratch/state" "$binary" watch --json --interval 1 --cycles "$cycles" \
    --device sim:latency=2 >"$scratch/cycles.json"
# "time":"2026-12-12T13:40:00.762+00:00" -> seconds since midnight. The
# first cycle also delivers the stored settings, so the schedule is judged
# from the second: cycle k should finish k - 2 seconds after it.
sed -n 's/.*"time":"[^T]*T\([0-9]*\):\([0-9]*\):\([0-9.]*\)+.*/\1 \2 \3/p' "$scratch/cycles.json" |
    awk '
        { t = $1 * 3600 + $2 * 60 + $3 }
        NR == 2 { base = t }
        NR > 2 { e = t - base - (NR - 2); a = e < 0 ? -e : e; s += a; if (a > m) m = a; err[n++] = a }
        END {
            # The 95th percentile, by a plain sort: a hundred values.
            for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (err[j] < err[i]) { x = err[i]; err[i] = err[j]; err[j] = x }
            printf "watch --interval 1 schedule over %d cycles: mean error %.1f ms, 95th percentile %.1f ms, largest %.1f ms, drift at the end %.1f ms\n",
                   NR, s / n * 1000, err[int(n * 0.95)] * 1000, m * 1000, e * 1000
        }'
