#!/usr/bin/env bash
# The dashboard shown on the drifting simulated supply, psensor, and the
# least a Qt Widgets window pays for the dashboard's refreshes
# (kvrns_qt_floor: 20 fields a second and 1.7 needle frames a second, as
# the dashboard takes on a drifting load; with the fields as one widget,
# as QLabels, and without needle frames), each in an X session of its own
# (Xvfb, openbox) at the same time; psensor as it comes (a refresh every
# 2 s) and set to refresh every second. Per program: CPU of one core (every
# thread, the scheduler's count) and its X server's CPU less what that
# server spent idle before the programs started; medians of ROUNDS rounds
# of SECONDS.
#   bench/qt_floor.sh [BUILD_DIR] [SECONDS] [ROUNDS]
set -euo pipefail

build=${1:-build}
seconds=${2:-60}
rounds=${3:-3}
for program in "$build/src/kvrns" "$build/bench/kvrns_qt_floor"; do
    [ -x "$program" ] || { echo "qt_floor: no program at $program (run make first)" >&2; exit 1; }
done
command -v openbox >/dev/null || { echo "qt_floor: openbox is not installed" >&2; exit 1; }
source "$(dirname "$0")/xvfb.sh"

make_scratch
seed_settings "$scratch"

names=("dashboard" "Qt floor, fields as one widget" "Qt floor, fields as QLabels" "Qt floor, fields only")
commands=(
    "$build/src/kvrns --device sim"
    "$build/bench/kvrns_qt_floor"
    "$build/bench/kvrns_qt_floor --labels"
    "$build/bench/kvrns_qt_floor --frames 0"
)
if command -v psensor >/dev/null; then
    # psensor as it comes (every 2 s), and set to refresh every second as
    # the dashboard does (its settings through GLib's key-file backend).
    keyfile=$scratch/psensor-every-second/glib-2.0/settings/keyfile
    mkdir -p "$(dirname "$keyfile")"
    printf '[apps/psensor]\nsensor-update-interval=1\ngraph-update-interval=1\n' >"$keyfile"
    names+=("psensor" "psensor, every second")
    commands+=("psensor" "env GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME=$scratch/psensor-every-second psensor")
fi

servers=() helpers="" programs=()
trap 'kill ${programs[*]:-} $helpers 2>/dev/null; cleanup_run' EXIT
for _ in "${names[@]}"; do
    start_xvfb
    servers+=("$xvfb:$display")
    DISPLAY=$display openbox >/dev/null 2>&1 &
    helpers="$helpers $! $xvfb"
done
sleep 2
idle_seconds=$((seconds < 20 ? seconds : 20))
idle=()
for s in "${servers[@]}"; do idle+=("$(cpu_ns "${s%%:*}")"); done
sleep "$idle_seconds"
for i in "${!servers[@]}"; do idle[i]=$((($(cpu_ns "${servers[i]%%:*}") - idle[i]) / idle_seconds)); done

for i in "${!names[@]}"; do
    DISPLAY=${servers[i]#*:} HOME=$scratch QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$scratch" \
        XDG_STATE_HOME="$scratch/state" TMPDIR="$scratch" XDG_RUNTIME_DIR="$scratch/run" \
        ${commands[i]} >/dev/null 2>&1 &
    programs+=($!)
done
sleep 6

# One row per round: "cpu x-server" per program, in nanoseconds.
round() {
    local i before=() after=()
    for i in "${!programs[@]}"; do before+=("$(cpu_ns "${programs[i]}") $(cpu_ns "${servers[i]%%:*}")"); done
    sleep "$seconds"
    for i in "${!programs[@]}"; do
        read -r a x <<<"${before[i]}"
        printf '%d %d ' $(($(cpu_ns "${programs[i]}") - a)) $(($(cpu_ns "${servers[i]%%:*}") - x - idle[i] * seconds))
    done
    echo
}
rows=""
for _ in $(seq "$rounds"); do rows="$rows$(round)"$'\n'; done

printf '%s' "$rows" | column_medians | awk -v s="$seconds" -v n="$rounds" -v names="$(IFS='|'; echo "${names[*]}")" '
    { for (c = 1; c <= NF; ++c) m[c] = $c; cols = NF }
    function median(c) { return m[c] }
    END {
        split(names, name, "|")
        printf "Qt floor beside the dashboard and psensor, median of %d x %d s, each in its own X session:\n", n, s
        for (p = 1; p <= cols / 2; ++p)
            printf "  %s: CPU %.3f %% of one core, its X server %.3f %%\n", name[p],
                   100 * median(2 * p - 1) / 1e9 / s, 100 * median(2 * p) / 1e9 / s
    }'
