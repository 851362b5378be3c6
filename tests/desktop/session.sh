# Sourced by the desktop tests: a scratch folder and the processes to end with
# it, a private X server with a window manager (start_x), and helpers to wait
# and to read the screen's pixels. Skips (exit 77) with the reason when a
# program it needs is missing.
skip() { echo "desktop: skipped: $*" >&2; exit 77; }
fail() { echo "desktop: FAILED: $*" >&2; failed=1; }
need() { for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"; done; }

ROOT_COLOUR='#3366AA'
work=$(mktemp -d)
pids=""
cleanup() { for pid in $pids; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# start_x: Xvfb on a free display, the root painted ROOT_COLOUR, openbox.
start_x() {
    need Xvfb openbox xdotool xsetroot xprop xwininfo import convert
    # Xvfb picks a free display itself, so tests may run side by side.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp "$@" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids="$pids $!"
    wait_until "[ -s '$work/display' ]" || skip "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$(cat "$work/display")
    wait_until "xprop -root >/dev/null 2>&1" || skip "Xvfb did not answer: $(cat "$work/xvfb.log")"
    openbox >"$work/openbox.log" 2>&1 &
    pids="$pids $!"
    wait_until "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window" || fail "openbox did not start"
    # It announces itself before it has finished starting; a window mapped
    # in between may be left unmanaged.
    wait_until "xprop -root _OB_VERSION | grep -q '\"'" || sleep 1
    # After openbox, which clears the root when it starts.
    xsetroot -solid "$ROOT_COLOUR"
}

# start_compositor [--shadow]: picom with no configuration, so no shadows or
# fades to tell from the windows unless asked for.
start_compositor() {
    need picom
    picom --config /dev/null --backend xrender "$@" >"$work/picom.log" 2>&1 &
    pids="$pids $!"
    # Running, it paints the desktop itself (grey, with no wallpaper set).
    i=0
    while [ "$(pixel 1010 10)" = "$ROOT_COLOUR" ] && [ $i -lt 30 ]; do sleep 0.1; i=$((i + 1)); done
}

# wait_until COMMAND [TENTHS]: up to TENTHS tenths of a second (20 s).
wait_until() {
    i=0
    while ! sh -c "$1"; do
        i=$((i + 1))
        [ $i -lt "${2:-200}" ] || return 1
        sleep 0.1
    done
}

# pixel X Y: the screen's colour there, as "#RRGGBB".
pixel() {
    import -silent -window root -crop "1x1+$1+$2" +repage "$work/pixel.png"
    convert "$work/pixel.png" -format '#%[hex:u.p{0,0}]' info: | cut -c1-7
}

# start_tray: tint2's panel with its notification area, and a runtime folder
# of the program's own.
start_tray() {
    need tint2 xwininfo
    tint2 >"$work/tint2.log" 2>&1 &
    pids="$pids $!"
    wait_until "xprop -root | grep -q _NET_SYSTEM_TRAY_S0 || xwininfo -root -tree | grep -q tint2" ||
        skip "tint2 did not start"
    sleep 1
    export XDG_RUNTIME_DIR=$work/run
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# tray_icon: the window of ours tint2 embedded in its panel (small, at the
# bottom of the screen); nothing when there is none.
tray_icon() {
    for w in $(xdotool search --class kvrns 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
        [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && [ "$Y" -gt 600 ] && echo "$w" && return
    done
}
