#!/usr/bin/env bash
# kvrns-setup.exe from a Windows build: staged by stage.sh, made by makensis.
#   make_installer.sh WINDOWS_BUILD_DIR OUTPUT.exe [QT_PREFIX]
set -euo pipefail
build=$(realpath "$1") output=$(realpath -m "$2") qt=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(kvrns VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
stage=$build/installer-stage
"$here/stage.sh" "$build" "$stage" "$qt" >/dev/null
makensis -V2 -DSTAGE="$stage" -DOUTFILE="$output" -DVERSION="$version" "$here/kvrns.nsi"
echo "$output"
