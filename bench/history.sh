#!/usr/bin/env bash
# The history's benchmarks on a file of 30 days of 1 Hz cycles (filled here,
# which takes a few seconds, with the bytes its recording wrote), the file's
# size (bytes per reading at full resolution, per minute roll-up, a year as
# kept), a month of minutes printed by `kvrns-cli history` (time and peak
# memory), and the same day of readings in Prometheus's TSDB (promtool).
#   bench/history.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/history.sqlite
cli=$build/src/kvrns-cli

"$build/bench/kvrns_history_fill" 30 "$file"
QT_QPA_PLATFORM=offscreen "$build/bench/kvrns_bench_history" --benchmark_format=console "$file" 2>/dev/null |
    grep -v propagateSizeHints
python3 - "$file" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
size = dict(db.execute("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name"))
cycles, = db.execute("SELECT SUM(cycles) FROM blocks").fetchone()
minutes, = db.execute("SELECT COUNT(*) FROM minutes").fetchone()
tens = size["tens"]
per_reading, per_minute = size["blocks"] / cycles / 19, size["minutes"] / minutes
year = 30 * 86400 * 19 * per_reading + 366 * 1440 * per_minute + tens
print(f"history size: {per_reading:.2f} bytes a reading at full resolution ({per_reading * 19:.1f} a cycle), "
      f"{per_minute:.0f} bytes a minute roll-up; a day of 1 Hz cycles {(86400 * 19 * per_reading + 1440 * per_minute) / 1e6:.1f} MB; "
      f"a year as kept (30 days of cycles, a year of minutes, a month of ten minutes) {year / 1e6:.0f} MB")
PY
for format in --csv --json; do
    /usr/bin/time -f "history --since 30d --step 1m $format: %e s, peak resident memory %M KB" \
        "$cli" history --history "$file" --since 30d --step 1m $format >/dev/null
done
if command -v promtool >/dev/null; then
    python3 "$here/history_vs_prometheus.py" "$cli" "$file" "$work"
else
    echo "history vs Prometheus: skipped, no promtool (make bench-deps installs prometheus)"
fi
