#!/usr/bin/env python3
"""The history's bytes per reading beside Prometheus's TSDB on the same data.

   history_vs_prometheus.py KVRNS_CLI HISTORY_FILE WORK_DIR

Takes every cycle of the file's last whole day (`kvrns-cli history --csv`),
gives the same readings to promtool as OpenMetrics (one series per reading,
a sample per cycle that read it), and prints both sizes per stored reading:
KVRNS's blocks (the SQLite pages that hold them) and Prometheus's blocks
(chunks, index and meta; the chunks alone too).
"""
import csv
import io
import os
import sqlite3
import subprocess
import sys
from datetime import datetime


def main():
    cli, history, work = sys.argv[1:4]
    db = sqlite3.connect(f"file:{history}?mode=ro", uri=True)
    first, last = db.execute("SELECT MIN(first), MAX(last) FROM blocks").fetchone()
    day = 86400 * 1000
    until = last // 600000 * 600000  # the sealed blocks only
    since = until - day
    assert since >= first, "the file holds less than a day of blocks"
    iso = lambda ms: datetime.utcfromtimestamp(ms / 1000).strftime("%Y-%m-%dT%H:%M:%SZ")
    exported = subprocess.run([cli, "history", "--history", history, "--since", iso(since), "--until", iso(until),
                               "--csv"], check=True, capture_output=True, text=True).stdout
    rows = list(csv.reader(io.StringIO(exported)))
    names, rows = rows[0][2:], rows[1:]

    # OpenMetrics: a family's samples together, in time order.
    om = os.path.join(work, "day.om")
    samples = 0
    with open(om, "w") as out:
        for column, name in enumerate(names, start=2):
            out.write(f"# TYPE kvrns_{name} gauge\n")
            for row in rows:
                if row[column] == "":
                    continue
                seconds = datetime.fromisoformat(row[0]).timestamp()
                out.write(f'kvrns_{name}{{host="bench"}} {row[column]} {seconds:.3f}\n')
                samples += 1
        out.write("# EOF\n")
    tsdb = os.path.join(work, "tsdb")
    subprocess.run(["promtool", "tsdb", "create-blocks-from", "openmetrics", "-q", om, tsdb], check=True)
    total = chunks = 0
    for folder, _, files in os.walk(tsdb):
        for f in files:
            size = os.path.getsize(os.path.join(folder, f))
            total += size
            if os.path.basename(folder) == "chunks":
                chunks += size

    # KVRNS: the pages of the blocks table, shared out over the day's readings.
    pages = dict(db.execute("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name"))
    stored_cycles, = db.execute("SELECT SUM(cycles) FROM blocks").fetchone()
    kvrns = pages["blocks"] / stored_cycles * len(rows) / samples
    prometheus = total / samples
    print(f"history vs Prometheus: {len(rows)} cycles, {samples} readings of the same day; "
          f"KVRNS {kvrns:.2f} bytes a reading, Prometheus {prometheus:.2f} "
          f"(its chunks alone {chunks / samples:.2f}); ratio {kvrns / prometheus:.2f}")


if __name__ == "__main__":
    main()
