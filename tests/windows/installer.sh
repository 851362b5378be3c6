#!/usr/bin/env bash
# kvrns-setup.exe installed and uninstalled under wine, silently, in a wine
# prefix of its own: the files, the Start menu, the uninstall entry; the
# installed kvrns-cli.exe reads the simulated supply and seeds the user's
# settings from the installed defaults; the uninstaller leaves nothing of
# the program behind and the user's own settings in place.
#   installer.sh WINDOWS_BUILD_DIR [QT_PREFIX]
set -uo pipefail
build=${1:-} qt=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "$build" ] || [ ! -f "$build/src/kvrns-cli.exe" ] || ! command -v wine >/dev/null || ! command -v makensis >/dev/null; then
    echo "skipped: no Windows build, wine or makensis here (make windows; make deps installs the tools)"
    exit 77
fi
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$here/../../packaging/windows/make_installer.sh" "$build" "$work/kvrns-setup.exe" "$qt" >/dev/null || fail "makensis"
wineboot --init >/dev/null 2>&1
drive=$WINEPREFIX/drive_c
wine "$work/kvrns-setup.exe" /S /D=C:\\KVRNS || fail "the installer ended with $?"
wineserver -w
for file in bin/kvrns-cli.exe share/kvrns/TALVORN.txt uninstall.exe; do
    [ -f "$drive/KVRNS/$file" ] || fail "C:\\KVRNS\\$file was not installed"
done
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/KVRNS"
for entry in "KVRNS command line.lnk" "Uninstall KVRNS.lnk"; do
    [ -f "$menu/$entry" ] || fail "no Start menu entry $entry"
done
if [ -f "$build/src/kvrns.exe" ]; then
    for file in bin/kvrns.exe bin/Qt6Widgets.dll bin/platforms/qwindows.dll bin/libstdc++-6.dll; do
        [ -f "$drive/KVRNS/$file" ] || fail "C:\\KVRNS\\$file was not installed"
    done
    [ -f "$menu/KVRNS.lnk" ] || fail "no Start menu entry for the dashboard"
fi
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KVRNS' /v UninstallString 2>/dev/null |
    grep -q 'uninstall.exe' || fail "no uninstall entry in the registry"

# The installed program, as a new user runs it first.
out=$(wine 'C:\KVRNS\bin\kvrns-cli.exe' status --json --device sim 2>"$work/err") || fail "kvrns-cli.exe status: $(cat "$work/err")"
echo "$out" | grep -q '"outputPower":' || fail "kvrns-cli.exe status printed: $out"
appdata=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
settings=$(winepath -u "$appdata\\kvrns\\TALVORN.txt" 2>/dev/null)
# The same values (the program writes the line back in its own form, with
# a closing separator).
values() { tr -d '\r\n' < "$1" | sed 's/;$//'; }
[ -f "$settings" ] && [ "$(values "$settings")" = "$(values "$here/../../packaging/TALVORN.txt")" ] ||
    fail "the user's settings were not seeded from the installed defaults ($settings)"

# It copies itself away to be able to delete itself: wait for that copy.
wine 'C:\KVRNS\uninstall.exe' /S || fail "the uninstaller ended with $?"
wineserver -w
[ ! -e "$drive/KVRNS/bin" ] && [ ! -e "$drive/KVRNS/share" ] && [ ! -e "$drive/KVRNS/uninstall.exe" ] ||
    fail "files left behind: $(cd "$drive" && find KVRNS | head)"
[ ! -e "$menu" ] || fail "the Start menu entries are left"
if wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KVRNS' >/dev/null 2>&1; then
    fail "the uninstall entry is left in the registry"
fi
[ -f "$settings" ] || fail "the uninstaller removed the user's own settings"
echo "installed, ran, seeded the settings and uninstalled: $(du -h "$work/kvrns-setup.exe" | cut -f1) installer"
