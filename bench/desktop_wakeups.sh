#!/usr/bin/env bash
# What the dashboard costs the machine while it shows, while it is hidden
# behind the mini window, and while it waits in the notification area, with
# psensor beside it: each program in an X session of its own (Xvfb, openbox,
# tint2), running at the same time, so each X server's CPU is the one its
# program caused, less what that server spends idle (measured before either
# program starts). Per state: the main thread's wake-ups per second, CPU of
# one core (the scheduler's count for every thread), the X server's CPU;
# then the dashboard shown again on a supply whose readings hold still.
# Each figure is the median of ROUNDS rounds of SECONDS (CPU over one period,
# wake-ups over the next), and the context switches of all its threads over
# the CPU period.
#   bench/desktop_wakeups.sh [KVRNS_BINARY] [SECONDS] [ROUNDS]
set -euo pipefail

binary=${1:-build/src/kvrns}
seconds=${2:-60}
rounds=${3:-3}
[ -x "$binary" ] || { echo "desktop_wakeups: no program at $binary (run make first)" >&2; exit 1; }
for tool in openbox tint2 xdotool strace; do
    command -v $tool >/dev/null || { echo "desktop_wakeups: $tool is not installed" >&2; exit 1; }
done
source "$(dirname "$0")/xvfb.sh"

make_scratch
seed_settings "$scratch"
# One session for each program.
start_xvfb
display_peer=$display xvfb_peer=$xvfb
start_xvfb
helpers=""
for d in "$display" "$display_peer"; do
    DISPLAY=$d openbox >/dev/null 2>&1 &
    helpers="$helpers $!"
    DISPLAY=$d tint2 >/dev/null 2>&1 &
    helpers="$helpers $!"
done
export DISPLAY=$display
trap 'kill $helpers ${peer:-} $xvfb_peer 2>/dev/null; cleanup_run' EXIT
sleep 2

hz=1000000000
# Context switches of every thread of a process: each is a thread going to
# sleep or coming back, which costs more here than most paints' drawing.
switches() { cat /proc/"$1"/task/*/status | awk '/^(non)?voluntary_ctxt_switches/ {n += $2} END {printf "%d\n", n}'; }
idle_seconds=$((seconds < 20 ? seconds : 20))
x0=$(cpu_ns "$xvfb") y0=$(cpu_ns "$xvfb_peer")
sleep "$idle_seconds"
# Each server's own CPU per second with its desktop and no program.
idle=$((($(cpu_ns "$xvfb") - x0) / idle_seconds)) idle_peer=$((($(cpu_ns "$xvfb_peer") - y0) / idle_seconds))

start_dashboard() {
    env QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$scratch" XDG_STATE_HOME="$scratch/state" TMPDIR="$scratch" XDG_RUNTIME_DIR="$scratch/run" \
        "$binary" --device "$1" >/dev/null 2>&1 &
    app=$!
}
start_dashboard sim
peer=""
if command -v psensor >/dev/null; then
    DISPLAY=$display_peer HOME=$scratch psensor >/dev/null 2>&1 &
    peer=$!
fi
sleep 5

# How often the main thread woke: its event loop's returns from poll(),
# counted by strace on that thread alone over the period, in the background.
count_wakes() { timeout "$seconds" strace -q -p "$1" -e trace=poll,ppoll -o "$scratch/wakes.$1" 2>/dev/null & }
# A wake-up is a poll() that slept: not one with a zero timeout (the loop
# looking once more before it sleeps) and not Xlib's or xcb's wait for its
# own socket to take a request (one descriptor, POLLOUT); the same rule for
# both programs.
wakes() {
    wait
    grep 'poll(' "$scratch/wakes.$1" | grep -v -E ', 0\) += ' | grep -v -c -E 'POLLOUT\}\], 1, ' || true
}

# CPU is read over one period with nothing attached, wake-ups over the next
# (strace stops a traced thread at every system call, which costs it CPU).
# One round: the raw counts, "CPU wake-ups X-server" for the dashboard and
# the same for psensor, then the context switches of each.
round() {
    local a0 x0 p0 y0 a x p=0 y=0 w pw=0 as0 ps0 as ps=0
    a0=$(cpu_ns "$app") x0=$(cpu_ns "$xvfb") as0=$(switches "$app")
    [ -n "$peer" ] && p0=$(cpu_ns "$peer") && y0=$(cpu_ns "$xvfb_peer") && ps0=$(switches "$peer")
    sleep "$seconds"
    a=$(($(cpu_ns "$app") - a0)) x=$(($(cpu_ns "$xvfb") - x0 - idle * seconds))
    as=$(($(switches "$app") - as0))
    [ -n "$peer" ] && p=$(($(cpu_ns "$peer") - p0)) && y=$(($(cpu_ns "$xvfb_peer") - y0 - idle_peer * seconds))
    [ -n "$peer" ] && ps=$(($(switches "$peer") - ps0))
    count_wakes "$app"
    [ -n "$peer" ] && count_wakes "$peer"
    sleep "$seconds"
    w=$(wakes "$app")
    [ -n "$peer" ] && pw=$(wakes "$peer")
    echo "$a $w $x $p $pw $y $as $ps"
}

# The median of each figure over the rounds.
measure() {
    local state=$1 r rows=""
    for r in $(seq "$rounds"); do rows="$rows$(round)"$'\n'; done
    printf '%s' "$rows" | column_medians | awk -v s="$seconds" -v hz="$hz" -v st="$state" -v n="$rounds" -v peer="$peer" '
        { for (c = 1; c <= NF; ++c) m[c] = $c }
        function median(c) { return m[c] }
        END {
            printf "dashboard %s, median of %d x %d s: main thread %.1f wake-ups/s, CPU %.2f %% of one core, its X server %.2f %%; context switches of its threads %.1f/s\n",
                   st, n, s, median(2) / s, 100 * median(1) / hz / s, 100 * median(3) / hz / s, median(7) / s
            if (peer != "")
                printf "  beside it psensor (shown), same rounds: main thread %.1f wake-ups/s, CPU %.2f %% of one core, its X server %.2f %%; context switches of its threads %.1f/s\n",
                       median(5) / s, 100 * median(4) / hz / s, 100 * median(6) / hz / s, median(8) / s
        }'
}

dashboard=$(xdotool search --onlyvisible --name 'simulated supply' | head -n1)
measure shown
xdotool windowactivate --sync "$dashboard" 2>/dev/null || xdotool windowraise "$dashboard"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$dashboard")"
xdotool mousemove $((X + 914)) $((Y + 42)) click 1  # the mini-window caption button
sleep 2
xdotool search --onlyvisible --name 'simulated supply' >/dev/null &&
    { echo "desktop_wakeups: the dashboard did not give way to the mini window" >&2; exit 1; }
measure "hidden (mini window)"
mini=$(xdotool search --onlyvisible --name '^TALVORN$' | head -n1)
xdotool windowactivate --sync "$mini" 2>/dev/null || xdotool windowraise "$mini"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$mini")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
sleep 0.5
xdotool key Down Down Return  # Minimize
sleep 2
measure "in the notification area"

# A supply whose readings hold still (a script that answers the same every
# cycle): the needles do not move, so the dashboard shows and waits.
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null || true
start_dashboard "script:$(dirname "$0")/../tests/data/status.script"
sleep 5
measure "shown, steady readings"
