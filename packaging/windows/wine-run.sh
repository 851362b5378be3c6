#!/usr/bin/env bash
# Runs a Windows program of the build under wine with the DLLs it needs on
# wine's search path (Qt's and mingw's runtime), in the build's own prefix.
#   wine-run.sh DLL_DIR[:DLL_DIR...] PROGRAM.exe ARGS...
set -euo pipefail
dirs=$1; shift
path=""
IFS=: read -ra list <<< "$dirs"
for dir in "${list[@]}"; do
    [ -n "$dir" ] && path="$path${path:+;}Z:${dir//\//\\}"
done
export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
