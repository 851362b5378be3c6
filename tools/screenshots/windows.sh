#!/usr/bin/env bash
# The Windows dashboard as a Windows user sees it: kvrns.exe, installed by
# its own installer, under wine on a virtual X server with a window
# manager, on the simulated supply; its window captured to OUT.
#   windows.sh WINDOWS_DASHBOARD_BUILD QT_PREFIX OUT.png
set -euo pipefail
build=$(realpath "$1") qt=$(realpath "$2") out=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../bench/xvfb.sh"
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
export DISPLAY=$display
openbox >/dev/null 2>&1 &
wm=$!
"$here/../../packaging/windows/make_installer.sh" "$build" "$work/kvrns-setup.exe" "$qt" >/dev/null
wineboot --init >/dev/null 2>&1
wine "$work/kvrns-setup.exe" /S '/D=C:\KVRNS'
wineserver -w
# The intro notice already seen, so the dashboard is the first window.
appdata=$(winepath -u "$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')")
seed_settings "$work/unused"
mkdir -p "$appdata/kvrns" && cp "$work/unused/kvrns/TALVORN.txt" "$appdata/kvrns/"
wine 'C:\KVRNS\bin\kvrns.exe' --device sim >"$work/kvrns.log" 2>&1 &
disown
window=""
for _ in $(seq 120); do
    window=$(xdotool search --name '^TALVORN' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.5
done
[ -n "$window" ] || {
    echo "windows.sh: the dashboard's window did not appear; windows:" >&2
    xdotool search --name . 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done >&2
    cat "$work/kvrns.log" >&2
    exit 1
}
sleep 4  # a few cycles, so the gauges have moved to the readings
mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "$out"
