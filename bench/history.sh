#!/usr/bin/env bash
# The history's benchmarks on a file of 30 days of 1 Hz cycles (filled here,
# which takes a minute or two), and the file's size: bytes per stored cycle
# and per minute roll-up, a day of cycles, and a year as the file keeps it
# (a week of cycles, a year of minutes).
#   bench/history.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/history.sqlite

"$build/bench/kvrns_history_fill" 30 "$file" >/dev/null
"$build/bench/kvrns_bench_history" --benchmark_format=csv "$file" 2>/dev/null
python3 - "$file" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
size = dict(db.execute("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name"))
cycles = db.execute("SELECT COUNT(*) FROM cycles").fetchone()[0]
minutes = db.execute("SELECT COUNT(*) FROM minutes").fetchone()[0]
per_cycle, per_minute = size["cycles"] / cycles, size["minutes"] / minutes
print(f"history size: {per_cycle:.0f} bytes a cycle, {per_minute:.0f} bytes a minute roll-up; "
      f"a day of 1 Hz cycles {(86400 * per_cycle + 1440 * per_minute) / 1e6:.1f} MB; "
      f"a year as kept {(7 * 86400 * per_cycle + 366 * 1440 * per_minute) / 1e6:.0f} MB")
PY
