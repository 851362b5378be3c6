#!/usr/bin/env bash
# kvrns-cli on Linux and kvrns-cli.exe under wine, on the same scripted
# supply and settings, must say the same: `status --json` field by field
# (the time in the same form, with the zone's numeric offset) and `frames`
# byte for byte, line endings aside.
#   compare_with_linux.sh LINUX_CLI WINDOWS_BUILD_DIR SCRIPT
set -uo pipefail
linux_cli=$1 build=$2 script=$3
windows_cli=$build/src/kvrns-cli.exe
if [ ! -f "$windows_cli" ] || ! command -v wine >/dev/null; then
    echo "skipped: no Windows build or no wine here (make windows)"
    exit 77
fi
build=$(realpath "$build")  # wine takes only an absolute prefix
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
export WINEPREFIX=$build/wineprefix-compare WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix made whole before the first run: left to the first `wine`, it
# was sometimes made only in part ("could not load kernel32.dll"), and a
# prefix left so is made again.
[ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] || rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
wineserver -w
printf '0;22;22;35;35;22;22;35;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;12.00;1;0;0\r\n' > "$work/TALVORN.txt"
run_both() { # NAME ARGS...
    local name=$1; shift
    "$linux_cli" "$@" > "$work/$name.linux" 2> "$work/$name.linux.err" || echo "linux exit $?" >> "$work/$name.linux.err"
    wine "$windows_cli" "$@" > "$work/$name.windows" 2> "$work/$name.windows.err" || echo "windows exit $?" >> "$work/$name.windows.err"
}
failed=0
# A zone west of UTC with a half hour, so an offset printed as a zone's name
# or as +00:00 shows.
for zone in UTC0 NST3:30; do
    export TZ=$zone
    run_both "status-$zone" status --json --cycles 2 --interval 0 --device "script:$script" --settings "$work/TALVORN.txt"
    python3 - "$work/status-$zone.linux" "$work/status-$zone.windows" "$zone" <<'PY' || failed=1
import json, re, sys
linux, windows, zone = sys.argv[1], sys.argv[2], sys.argv[3]
offset = {"UTC0": "+00:00", "NST3:30": "-03:30"}[zone]
def cycles(path):
    with open(path, newline="") as f:
        return [json.loads(line) for line in f.read().replace("\r\n", "\n").splitlines() if line]
a, b = cycles(linux), cycles(windows)
ok = len(a) == len(b) == 2
if not ok:
    print(f"{zone}: {len(a)} Linux cycles, {len(b)} Windows cycles")
for i, (x, y) in enumerate(zip(a, b)):
    if set(x) != set(y):
        print(f"{zone} cycle {i + 1}: fields differ: {sorted(set(x) ^ set(y))}"); ok = False
    for key in sorted(set(x) & set(y)):
        if key in ("time", "ageSeconds"):
            for side, value in (("Linux", x[key]), ("Windows", y[key])):
                if key == "time" and not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}" + re.escape(offset), value):
                    print(f"{zone} cycle {i + 1}: {side} time {value!r} lacks the offset {offset}"); ok = False
            continue
        if x[key] != y[key]:
            print(f"{zone} cycle {i + 1}: {key}: Linux {x[key]!r}, Windows {y[key]!r}"); ok = False
print(f"{zone}: status --json, {len(a)} cycles, {len(a[0]) if a else 0} fields each: " + ("the same" if ok else "DIFFERENT"))
sys.exit(0 if ok else 1)
PY
done
run_both frames frames --device "script:$script" --settings "$work/TALVORN.txt"
# The moment of each cycle differs from run to run; its form may not.
stamp='s/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}([+-][0-9]{2}:[0-9]{2})/TIME\1/g'
sed -E "$stamp" "$work/frames.linux" > "$work/frames.linux.lf"
tr -d '\r' < "$work/frames.windows" | sed -E "$stamp" > "$work/frames.windows.lf"
if cmp -s "$work/frames.linux.lf" "$work/frames.windows.lf" && [ -s "$work/frames.linux" ]; then
    echo "frames: $(wc -l < "$work/frames.linux") lines, the same"
else
    echo "frames differ:"; diff "$work/frames.linux.lf" "$work/frames.windows.lf" | head -20; failed=1
fi
# The real HID path as far as wine goes: hidapi's Windows backend starts
# (with our patch) and looks; wine shows no supply, which is said as such.
wine "$windows_cli" list > "$work/list.windows" 2> "$work/list.windows.err"
status=$?
if [ $status = 2 ] && tr -d '\r' < "$work/list.windows.err" | grep -qx 'no power supply found'; then
    echo "list: hidapi started under wine and found no supply, as expected"
else
    echo "list under wine: exit $status: $(cat "$work/list.windows.err")"; failed=1
fi

if [ $failed != 0 ]; then
    for f in "$work"/*.err; do echo "--- $(basename "$f")"; cat "$f"; done
fi
exit $failed
