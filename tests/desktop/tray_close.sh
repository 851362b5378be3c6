#!/bin/sh
# Left in tint2's notification area (kvrns --tray) with a supply running hot:
# the over-temperature window comes up; closing it by its own close button,
# and the next one through the window manager, never ends the program, which
# keeps its tray icon and goes on warning. Then with the dashboard shown:
# the History window and the mini window closed through the window manager.
#   tray_close.sh KVRNS SETTINGS
set -u
kvrns=$1 settings=$2
failed=0
. "$(dirname "$0")/session.sh"
need wmctrl
start_x
start_tray
cp "$settings" "$work/TALVORN.txt"
"$kvrns" --tray --device sim:temperature2=105 --settings "$work/TALVORN.txt" --history off --alerts off \
    >"$work/kvrns.out" 2>&1 &
kvrns_pid=$!
pids="$pids $kvrns_pid"

warning_window() { xdotool search --onlyvisible --name '^TALVORN$' 2>/dev/null | head -n1; }
running() { kill -0 "$kvrns_pid" 2>/dev/null; }
has_tray_icon() { [ -n "$(tray_icon)" ]; }
has_warning_window() { [ -n "$(warning_window)" ]; }
gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# close_by_wm WINDOW: the window manager's close (_NET_CLOSE_WINDOW) for
# that window alone, as its title bar's button or Alt+F4 on it would; keys
# sent while another window still has the focus would close that one.
close_by_wm() { wmctrl -i -c "$1"; }
# wait_for COMMAND...: wait_until for this script's own functions (20 s).
wait_for() {
    i=0
    while ! "$@"; do
        i=$((i + 1))
        [ $i -lt 200 ] || return 1
        sleep 0.1
    done
}

wait_for has_tray_icon || { cat "$work/kvrns.out"; fail "no tray icon after kvrns --tray"; exit 1; }
[ -z "$(xdotool search --onlyvisible --name 'simulated supply' 2>/dev/null)" ] || fail "--tray showed the dashboard"

# By the window's own close button (the skin's, at 608,22 in a 665-pixel window).
wait_for has_warning_window || { fail "no over-temperature window"; exit 1; }
w=$(warning_window)
eval "$(xdotool getwindowgeometry --shell "$w")"
xdotool mousemove $((X + 618)) $((Y + 32)) click 1
wait_for gone "$w" || fail "the close button left the window open"
sleep 2
running || { fail "closing the warning window by its close button ended the program"; exit 1; }

# The next one, through the window manager.
wait_for has_warning_window || fail "no warning window came back while the supply is hot"
w=$(warning_window)
close_by_wm "$w"
wait_for gone "$w" || fail "the window manager's close left the window open"
sleep 2
running || { fail "closing the warning window through the window manager ended the program"; exit 1; }
[ -n "$(tray_icon)" ] || fail "the tray icon is gone"
kill "$kvrns_pid"
wait "$kvrns_pid" 2>/dev/null

# The dashboard shown (a cool supply, no intro notice): the History window
# closed through the window manager, then the mini window, which goes to
# the tray; the program goes on each time.
sed -i 's/^0;/1;/' "$work/TALVORN.txt"
XDG_STATE_HOME=$work/state "$kvrns" --device sim --settings "$work/TALVORN.txt" --alerts off >"$work/kvrns2.out" 2>&1 &
kvrns_pid=$!
pids="$pids $kvrns_pid"
dashboard_shown() { xdotool search --onlyvisible --name 'simulated supply' >/dev/null 2>&1; }
wait_for dashboard_shown || { cat "$work/kvrns2.out"; fail "no dashboard"; exit 1; }
dashboard=$(xdotool search --onlyvisible --name 'simulated supply' | head -n1)
history_shown() { xdotool search --onlyvisible --name '^TALVORN History$' >/dev/null 2>&1; }
xdotool windowactivate --sync "$dashboard" key ctrl+h
wait_for history_shown || fail "Ctrl+H showed no History window"
history=$(xdotool search --onlyvisible --name '^TALVORN History$' | head -n1)
close_by_wm "$history"
wait_for gone "$history" || fail "the window manager's close left the History window open"
sleep 1
running || { cat "$work/kvrns2.out"; fail "closing the History window ended the program"; exit 1; }

eval "$(xdotool getwindowgeometry --shell "$dashboard")"
xdotool mousemove $((X + 914)) $((Y + 42)) click 1  # the mini-window caption button
mini_shown() { xdotool search --onlyvisible --name '^TALVORN$' >/dev/null 2>&1; }
wait_for mini_shown || { fail "no mini window"; exit 1; }
mini=$(xdotool search --onlyvisible --name '^TALVORN$' | head -n1)
close_by_wm "$mini"
wait_for gone "$mini" || fail "the window manager's close left the mini window open"
sleep 1
running || { cat "$work/kvrns2.out"; fail "closing the mini window ended the program"; exit 1; }
wait_for has_tray_icon || fail "the closed mini window did not go to the tray"
[ $failed -eq 0 ] && echo "desktop: warning, History and mini windows closed, the program and its icon go on"
exit $failed
