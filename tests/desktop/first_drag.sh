#!/bin/sh
# The first drag of a newly opened modal window moves it and leaves nothing on
# the screen, with and without a compositor; with one that draws shadows, the
# outline casts none over the rectangle it frames.
#   first_drag.sh PROBE WINDOW [compositor|shadows]
set -u
probe=$1 which=$2 compositor=${3:-}
failed=0
. "$(dirname "$0")/session.sh"
start_x
case $compositor in
    compositor) start_compositor ;;
    shadows) start_compositor --shadow ;;
esac

"$probe" "$which" >"$work/probe.out" 2>"$work/probe.err" &
pids="$pids $!"
wait_until "grep -q '^shown' '$work/probe.out'" 2>/dev/null || { cat "$work/probe.err"; fail "the $which window did not show"; exit 1; }
set -- $(grep '^shown' "$work/probe.out")
wait_until "xwininfo -id $2 | grep -q IsViewable" ||
    fail "the $which window is not on the screen: $(xwininfo -id "$2" | grep 'Map State')"
# Brought to the front once after it opens: a user's drag comes after that.
wait_until "grep -q '^active' '$work/probe.out'" 30 2>/dev/null || true
x=$3 y=$4 w=$5 h=$6
# On the background near the top edge, away from the caption buttons.
px=$((x + w / 3)) py=$((y + 6))
# Inside the rectangle the outline will frame, right of the window (and of
# its own shadow): the desktop as it shows before the drag.
framed_x=$((x + 120 + w - 12)) framed_y=$((y + 80 + h / 2))
framed_before=$(pixel $framed_x $framed_y)
xdotool mousemove $px $py mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((px + 12 * step)) $((py + 8 * step))
    sleep 0.05
done
sleep 0.3
# Mid-drag: the window's face shows through the outline, which is no box.
inside=$(pixel $((x + w / 2)) $((y + h / 2)))
[ "$inside" = "#000000" ] && fail "the outline covers the window with black mid-drag"
framed_during=$(pixel $framed_x $framed_y)
[ "$framed_during" = "$framed_before" ] ||
    fail "inside the outline the desktop turned from $framed_before to $framed_during mid-drag (a shadow?)"
xdotool mouseup 1
wait_until "grep -q '^moved $((x + 120)) $((y + 80))\$' '$work/probe.out'" ||
    fail "the first drag did not move the window to $((x + 120)),$((y + 80)): $(tail -n1 "$work/probe.out")"
sleep 0.3
# Where the window was, the desktop shows again: no outline left behind.
vacated=$(pixel $((x + 10)) $((y + h - 10)))
desktop=$(pixel 1010 10)  # as it shows with nothing on it (a compositor paints its own)
[ "$vacated" = "$desktop" ] || fail "at the window's old place $vacated shows, not the desktop's $desktop"

[ $failed -eq 0 ] && echo "desktop: first drag of the $which window${compositor:+ with a compositor}: moved, nothing left behind"
exit $failed
