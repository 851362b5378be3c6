# Sourced by the dashboard's measurements: a virtual X server on a free
# display number, and a settings file that skips the intro notice.

# Starts Xvfb; sets `display` and `xvfb` (its process id).
start_xvfb() {
    command -v Xvfb >/dev/null || { echo "$0: Xvfb is not installed (apt-get install xvfb)" >&2; return 1; }
    display=""
    for n in $(seq 90 140); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
    done
    [ -n "$display" ] || { echo "$0: no free X display number" >&2; return 1; }
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && return 0; sleep 0.05; done
    echo "$0: Xvfb did not start" >&2
    return 1
}

# The per-user settings under CONFIG_HOME, with the intro notice switched off
# so the dashboard is the first window.
seed_settings() {
    mkdir -p -m 700 "$1/run"  # the private folder of the dashboard's line to kvrns-cli
    mkdir -p "$1/kvrns"
    printf '1;22;22;35;35;22;22;35;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;12.00;1;0;0\r\n' \
        >"$1/kvrns/TALVORN.txt"
}

# For the command line's measurements: checks BINARY is built, then makes
# a scratch folder with settings in it (`scratch`), removed on exit.
prepare_cli_run() {
    [ -x "$1" ] || { echo "$0: no program at $1 (run make first)" >&2; exit 1; }
    make_scratch
    seed_settings "$scratch"
}

# A scratch folder for the run; on exit the program under test (`app`), the
# X server and the folder go.
make_scratch() {
    scratch=$(mktemp -d)
    trap 'cleanup_run' EXIT
}
cleanup_run() {
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$scratch"
}

# CPU time of every thread of a process, in nanoseconds (the scheduler's
# own count, far finer than the clock ticks of /proc/PID/stat).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ns += $1} END {printf "%d\n", ns}'; }

# Rows of figures on stdin, one per round: the median of each column, as
# one row (the rounds of a measurement are far apart in what a drifting
# load does, and the machine is shared).
column_medians() {
    awk '
        { for (c = 1; c <= NF; ++c) v[c, NR] = $c; if (NF > cols) cols = NF }
        function median(c,   i, j, t, k, a) {
            for (i = 1; i <= NR; ++i) a[i] = v[c, i]
            for (i = 1; i <= NR; ++i) for (j = i + 1; j <= NR; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            k = int((NR + 1) / 2)
            return NR % 2 ? a[k] : (a[k] + a[k + 1]) / 2
        }
        END { for (c = 1; c <= cols; ++c) printf "%.1f%s", median(c), c < cols ? " " : "\n" }'
}
