#!/bin/sh
# On Wayland (weston, headless, with its desktop shell) the skins' yellow key
# colour must not show: the dashboard's corners are transparent pixels.
#   wayland_key_colour.sh KVRNS SETTINGS
set -u
kvrns=$(readlink -f "$1") settings=$(readlink -f "$2")
failed=0
. "$(dirname "$0")/session.sh"
need weston weston-screenshooter convert
[ -n "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland-generic.so' 2>/dev/null | head -n1)" ] ||
    skip "Qt's Wayland platform plugin is missing (qt6-wayland)"

chmod 700 "$work"
export XDG_RUNTIME_DIR=$work
unset DISPLAY
cd "$work"
weston --backend=headless-backend.so --use-pixman --width=1280 --height=1024 --socket=kvrns-test \
    --debug --idle-time=0 >"$work/weston.log" 2>&1 &
pids="$pids $!"
wait_until "[ -S '$work/kvrns-test' ]" 100 || skip "weston did not start: $(tail -n3 "$work/weston.log")"
cp "$settings" "$work/TALVORN.txt"
sed -i 's/^0;/1;/' "$work/TALVORN.txt"  # no intro notice
XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=kvrns-test QT_QPA_PLATFORM=wayland \
    "$kvrns" --device sim --settings "$work/TALVORN.txt" >"$work/kvrns.log" 2>&1 &
pids="$pids $!"
sleep 5  # started, and a few cycles shown
WAYLAND_DISPLAY=kvrns-test weston-screenshooter >/dev/null 2>&1 || { fail "no screenshot"; exit 1; }
shot=$(ls "$work"/wayland-screenshot-*.png | head -n1)
count() { convert "$shot" -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:round(mean*w*h)]' info:; }
yellow=$(count '#FFFF00')
cells=$(count '#E6E6E6')  # the dashboard's unused rows: it is on the screen
[ "$cells" -gt 1000 ] || fail "the dashboard is not on the screen: $(cat "$work/kvrns.log")"
[ "$yellow" -eq 0 ] || fail "$yellow pixels of the yellow key colour show on Wayland"
[ $failed -eq 0 ] && echo "desktop: on Wayland no key colour shows ($cells pixels of the dashboard's grey rows seen)"
exit $failed
