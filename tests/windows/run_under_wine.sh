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
ctest --test-dir "$build" --timeout 180 --output-on-failure || status=1
wineserver -k
exit $status
