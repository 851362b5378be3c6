#!/usr/bin/env bash
# Lays out what the installer installs, as it will be on the user's disk:
#   bin\kvrns-cli.exe, bin\kvrns.exe with Qt's and mingw's DLLs and Qt's
#   plugins beside it, share\kvrns\TALVORN.txt (the settings a new user
#   starts from, found from bin as on Linux).
#   stage.sh WINDOWS_BUILD_DIR STAGE_DIR [QT_PREFIX]
set -euo pipefail
build=$1 stage=$2 qt=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
rm -rf "$stage"
mkdir -p "$stage/bin" "$stage/share/kvrns"
cp "$build/src/kvrns-cli.exe" "$stage/bin/"
cp "$source/packaging/TALVORN.txt" "$stage/share/kvrns/"
if [ -f "$build/src/kvrns.exe" ]; then
    [ -n "$qt" ] || { echo "stage.sh: kvrns.exe needs Qt's DLLs: give the Qt prefix" >&2; exit 1; }
    cp "$build/src/kvrns.exe" "$stage/bin/"
    for module in Core Gui Widgets Network Concurrent; do cp "$qt/bin/Qt6$module.dll" "$stage/bin/"; done
    mkdir -p "$stage/bin/platforms" "$stage/bin/styles" "$stage/bin/imageformats"
    cp "$qt/plugins/platforms/qwindows.dll" "$stage/bin/platforms/"
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/bin/styles/"
    cp "$qt/plugins/imageformats/qico.dll" "$stage/bin/imageformats/"
    # The C++ runtime the DLLs and the dashboard share.
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libssp-0.dll; do
        cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)" "$stage/bin/"
    done
    # Qt looks for its plugins beside the program.
    printf '[Paths]\nPrefix = .\nPlugins = .\n' > "$stage/bin/qt.conf"
fi
x86_64-w64-mingw32-strip "$stage"/bin/*.exe "$stage"/bin/*.dll "$stage"/bin/*/*.dll 2>/dev/null || true
echo "$stage"
