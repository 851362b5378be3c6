#!/bin/sh
# Boots Debian's kernel in QEMU (TCG: no hardware virtualisation needed) with
# this machine's root read-only underneath, and runs the hidraw checks there
# against a virtual supply plugged in as MODE.
#
#   run_in_qemu.sh MODE CACHE SOURCE_DIR CHECKS
#
# Exit status: the checks' own, or 77 (CTest's skip) with the reason when this
# machine lacks what the virtual machine needs.
set -eu
mode=$1 cache=$2 source=$3 checks=$4
here=$(cd "$(dirname "$0")" && pwd)
# poweroff: the uhid supply, and an alert rule whose command powers the
# machine off; passing means QEMU's exit by that command, run as the rule
# fired, before the checks' own end.
plug=$mode poweroff=0
[ "$mode" = poweroff ] && plug=uhid poweroff=1
skip() { echo "hidraw: skipped: $*" >&2; exit 77; }

for path in "$cache" "$source" "$checks" "$here"; do
    case $path in *[[:space:]]*) skip "a path with a space cannot travel on the kernel's command line: $path" ;; esac
done
command -v flock >/dev/null 2>&1 || skip "flock is missing"
mkdir -p "$cache"
# The two modes may start side by side; the guest is prepared once.
status=0
flock "$cache/.lock" "$here/prepare_guest.sh" "$cache" "$here/guest/init" || status=$?
[ $status -eq 0 ] || exit $status

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
console=$results/console
timeout 900 qemu-system-x86_64 -accel tcg -cpu max -M q35 -m 1024 -smp 1 \
    -nodefaults -no-user-config -display none -monitor none -serial file:"$console" -no-reboot \
    -kernel "$cache/vmlinux" -initrd "$cache/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 quiet kvrns.mode=$plug kvrns.poweroff=$poweroff kvrns.session=$here/guest/session.sh kvrns.checks=$checks kvrns.rule=$source/packaging/udev/70-kvrns.rules kvrns.udev=$cache/udev-root" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs local,path="$results",mount_tag=results,security_model=none || true

cat "$results/output" 2>/dev/null || true
if [ $poweroff = 1 ]; then
    if [ -s "$results/status" ]; then
        echo "hidraw: the checks ended by themselves: the rule did not power the machine off" >&2
        exit 1
    fi
    if [ ! -s "$results/fired" ] || [ ! -s "$results/started" ]; then
        echo "hidraw: the machine stopped without the rule's command; its console:" >&2
        cat "$console" >&2
        exit 1
    fi
    # When the rule holds for its 3 s is the other rule check's business, in
    # cycles; here the command must have run for the rule firing. The guest
    # times are for the reader: an instrumented build under emulation takes
    # seconds to start.
    started=$(cut -d' ' -f1 "$results/started") fired=$(cut -d' ' -f1 "$results/fired")
    echo "hidraw: serve started at ${started} s, the rule powered the machine off at ${fired} s (guest uptime)"
    event=$(cat "$results/event" 2>/dev/null || true)
    [ "$event" = fired ] ||
        { echo "hidraw: the rule's command ran for \"$event\", not for the rule firing" >&2; exit 1; }
    exit 0
fi
if [ ! -s "$results/status" ]; then
    echo "hidraw: the virtual machine ended without a result; its console:" >&2
    cat "$console" >&2
    exit 1
fi
exit "$(cat "$results/status")"
