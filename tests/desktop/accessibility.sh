#!/bin/sh
# The dashboard as a screen reader meets it: through AT-SPI (at-spi2-core on a
# private session bus), with openbox on Xvfb, keys typed by xdotool. The
# controls named and pressed by keyboard, then a warning raised as an alert.
#   accessibility.sh KVRNS SETTINGS PROBE
set -u
kvrns=$1 settings=$2 probe=$3
failed=0
. "$(dirname "$0")/session.sh"
need dbus-run-session
# pyatspi is installed for Debian's own Python, which need not be the first
# python3 on the PATH.
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is missing"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is missing"
start_x
cp "$settings" "$work/TALVORN.txt"
sed -i 's/^0;/1;/' "$work/TALVORN.txt"  # no intro notice

# run_with PHASE DEVICE: kvrns and the probe on one private session bus.
run_with() {
    XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        dbus-run-session -- sh -c '
            "$1" --device "$2" --settings "$3" --history off >"$4/kvrns.$5.out" 2>&1 &
            kvrns=$!
            i=0
            while ! xdotool search --onlyvisible --name "simulated supply" >/dev/null 2>&1; do
                i=$((i + 1)); [ $i -lt 200 ] || break; sleep 0.1
            done
            window=$(xdotool search --onlyvisible --name "simulated supply" | head -n1)
            [ -n "$window" ] && xdotool windowactivate --sync "$window" 2>/dev/null
            /usr/bin/python3 "$6" "$5"
            status=$?
            kill $kvrns; wait $kvrns 2>/dev/null
            exit $status' probe "$kvrns" "$2" "$work/TALVORN.txt" "$work" "$1" "$probe" ||
        { fail "$1"; cat "$work/kvrns.$1.out" >&2; }
}
run_with controls sim
run_with alert sim:temperature=110,temperature2=110
[ $failed -eq 0 ] && echo "desktop: named controls, keyboard focus and presses, and the alert, as AT-SPI shows them"
exit $failed
