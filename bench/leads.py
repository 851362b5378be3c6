#!/usr/bin/env python3
"""Where the command-line tool leads, measured beside liquidctl in one run.

CPU (user and system, as the kernel counts it for the finished child) of:
one `list` (kvrns-cli on the HID backend against `liquidctl list`), one
reading (`status --device sim` against `liquidctl status`), and a minute of
polling once a second (`watch --interval 1 --cycles N --device sim` against
a Python loop calling liquidctl's device search once a second). With no
supply attached both sides find nothing on the bus; the figures are the
programs' own cost. Medians of RUNS runs.
  bench/leads.py [KVRNS_CLI_BINARY] [RUNS] [WATCH_SECONDS]
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

binary = sys.argv[1] if len(sys.argv) > 1 else "build/src/kvrns-cli"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
watch_seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 60

if not os.access(binary, os.X_OK):
    sys.exit(f"leads: no program at {binary} (run make first)")
if not shutil.which("liquidctl"):
    sys.exit("leads: liquidctl is not installed (make bench-deps)")

scratch = tempfile.mkdtemp()
env = dict(os.environ, XDG_CONFIG_HOME=scratch, XDG_STATE_HOME=scratch, XDG_RUNTIME_DIR=scratch,
           XDG_CACHE_HOME=scratch)
os.chmod(scratch, 0o700)


def cpu_ms(command):
    """CPU of one run of `command`, in milliseconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return 1000 * (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)


def median_cpu_ms(command):
    cpu_ms(command)  # warm the caches
    return statistics.median(cpu_ms(command) for _ in range(runs))


def row(what, ours, peer):
    print(f"{what}: kvrns-cli {ours:.2f} ms, liquidctl {peer:.2f} ms, ratio {ours / peer:.3f}")


row(f"one list, CPU, median of {runs}", median_cpu_ms([binary, "list"]), median_cpu_ms(["liquidctl", "list"]))
row(f"one reading, CPU, median of {runs}", median_cpu_ms([binary, "status", "--device", "sim"]),
    median_cpu_ms(["liquidctl", "status"]))
loop = ("import time, liquidctl\n"
        f"for _ in range({watch_seconds}):\n"
        "    for device in liquidctl.find_liquidctl_devices():\n"
        "        with device.connect():\n"
        "            device.get_status()\n"
        "    time.sleep(1)\n")
ours = cpu_ms([binary, "watch", "--interval", "1", "--cycles", str(watch_seconds), "--device", "sim"])
peer = cpu_ms([sys.executable, "-c", loop])
row(f"polling once a second for {watch_seconds} s, CPU", ours, peer)
shutil.rmtree(scratch, ignore_errors=True)
