#!/usr/bin/env bash
# Runs the Windows build's own tests (CTest, each under wine) in a wine
# prefix of their own: the core, alert, fuzz-corpus and kvrns-cli tests.
#   run_under_wine.sh WINDOWS_BUILD_DIR
# Exit 77 (skipped) when there is no Windows build or no wine, saying why.
set -uo pipefail
build=${1:-}
if [ -z "$build" ] || [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "skipped: no Windows build here (make windows builds it; it needs mingw-w64 and wine)"
    exit 77
fi
build=$(realpath "$build")  # wine takes only an absolute prefix
if ! command -v wine >/dev/null; then
    echo "skipped: wine is not installed (make deps installs it)"
    exit 77
fi
export WINEPREFIX=$build/wineprefix-tests WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix made once, before the tests run side by side in it.
wineboot --init >/dev/null 2>&1
wineserver -p 60
status=0
# One at a time: on Windows the private line is a pipe named by the user's
# SID, which tests side by side in one prefix (one user) would share.
if ! ctest --test-dir "$build" --timeout 180 --output-on-failure; then
    # Every one of these tests is deterministic and passes on Linux from the
    # same source; wine itself now and then loses a process on a loaded
    # machine. A test failing again is a fault; once only, it is said.
    echo "run_under_wine: running the failed tests once more"
    ctest --test-dir "$build" --timeout 180 --output-on-failure --rerun-failed || status=1
    [ $status -eq 0 ] && echo "run_under_wine: NOTE: passed on the second run under wine (see the first run above)"
fi
wineserver -k
exit $status
