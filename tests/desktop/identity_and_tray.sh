#!/bin/sh
# The dashboard on X11 with openbox and tint2's notification area: the title
# and icon the desktop shows, and the tray icon whose menu opens when the
# right button is released.
#   identity_and_tray.sh KVRNS SETTINGS
set -u
kvrns=$1 settings=$2
failed=0
. "$(dirname "$0")/session.sh"
start_x
start_tray
cp "$settings" "$work/TALVORN.txt"
sed -i 's/^0;/1;/' "$work/TALVORN.txt"  # no intro notice
"$kvrns" --device sim --settings "$work/TALVORN.txt" >"$work/kvrns.out" 2>&1 &
pids="$pids $!"
wait_until "xdotool search --onlyvisible --name 'simulated supply' >/dev/null" || { cat "$work/kvrns.out"; fail "no dashboard"; exit 1; }
dashboard=$(xdotool search --onlyvisible --name 'simulated supply' | head -n1)

# An icon of some width and height, as numbers.
has_icon() { xprop -id "$1" -f _NET_WM_ICON 32c _NET_WM_ICON | grep -Eq '= [1-9][0-9]*, [1-9][0-9]*, '; }
title=$(xprop -id "$dashboard" _NET_WM_NAME | sed 's/^[^"]*"//; s/"$//')
[ "$title" = "TALVORN (simulated supply)" ] || fail "the desktop shows the title '$title'"
has_icon "$dashboard" || fail "the dashboard has no window icon"

# To the mini window (its caption button), then Minimize from its menu.
eval "$(xdotool getwindowgeometry --shell "$dashboard")"
xdotool mousemove $((X + 914)) $((Y + 42)) click 1
wait_until "[ -n \"\$(xdotool search --onlyvisible --name '^TALVORN\$')\" ]" || fail "no mini window"
mini=$(xdotool search --onlyvisible --name '^TALVORN$' | head -n1)
has_icon "$mini" || fail "the mini window has no window icon"
eval "$(xdotool getwindowgeometry --shell "$mini")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
sleep 0.5
xdotool key Down Down Return  # Maximize, -, Minimize
sleep 1

icon=$(tray_icon)
[ -n "$icon" ] || { fail "no tray icon in tint2's notification area"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$icon")"
# Windows of ours on the screen that were not there before: the menu.
viewable() {
    for w in $(xdotool search --class kvrns 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && echo "$w"
    done | sort
}
before=$(viewable)
menus_shown() { viewable | grep -cvxF "$before"; }
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) mousedown 3
sleep 0.5
[ "$(menus_shown)" -eq 0 ] || fail "the tray menu opened on the press"
xdotool mouseup 3
sleep 0.5
[ "$(menus_shown)" -gt 0 ] || fail "the tray menu did not open on the release"
xdotool key Escape
[ $failed -eq 0 ] && echo "desktop: title, icons and the tray menu on release: as they should be"
exit $failed
