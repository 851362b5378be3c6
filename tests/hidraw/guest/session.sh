#!/bin/sh
# Inside the virtual machine, as root on the host's files: starts udev where
# the mode wants it, then runs the checks.
#   session.sh MODE CHECKS RULE UDEV_ROOT
mode=$1 checks=$2 rule=$3 udev_root=$4
export KVRNS_HIDRAW_MODE=$mode HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
# The session runs chrooted by the guest's init; udevadm would refuse to
# settle in what it takes for someone else's chroot.
export SYSTEMD_IGNORE_CHROOT=1

# udev matches the rule on the USB parent only a gadget has. Debian's udev is
# unpacked beside the kernel, not installed, so it comes in by hand.
if [ "$mode" = gadget ] && [ -x "$udev_root/bin/udevadm" ]; then
    cp "$udev_root/bin/udevadm" /usr/bin/udevadm
    mkdir -p /usr/lib/x86_64-linux-gnu/systemd /etc/udev/rules.d
    cp "$udev_root"/usr/lib/x86_64-linux-gnu/systemd/libsystemd-shared-*.so /usr/lib/x86_64-linux-gnu/systemd/
    cp "$rule" /etc/udev/rules.d/
    ln -sf /usr/bin/udevadm /run/systemd-udevd
    if /run/systemd-udevd --daemon && /usr/bin/udevadm settle --timeout=20; then
        export KVRNS_HIDRAW_UDEV=1
    else
        echo "session: udev did not start; the rule is not checked"
    fi
fi
# Loopback, for kvrns-cli serve.
ip link set lo up 2>/dev/null || busybox ip link set lo up
echo "session: $(uname -r), $mode mode${KVRNS_HIDRAW_UDEV:+, udev running}"
if grep -q 'kvrns.poweroff=1' /proc/cmdline; then
    export KVRNS_HIDRAW_POWEROFF=1
    exec "$checks" --gtest_color=no --gtest_filter=RealHid.AlertRulePowersTheMachineOff
fi
exec "$checks" --gtest_color=no
