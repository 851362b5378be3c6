#!/bin/sh
# Prepares what the virtual machine of the hidraw tests boots: Debian's own
# kernel, decompressed, and an initramfs of a static busybox, the modules the
# tests need and our init. For the gadget mode also Debian's udev, unpacked
# (never installed). Nothing on this machine is installed or changed; all of
# it goes to CACHE.
#
#   prepare_guest.sh CACHE INIT
#
# Exits 77 with the reason when something it needs is missing.
set -eu
export LC_ALL=C
cache=$1
init=$2
skip() { echo "hidraw: skipped: $*" >&2; exit 77; }

for tool in qemu-system-x86_64 apt-get apt-cache dpkg-deb xz; do
    command -v $tool >/dev/null 2>&1 || skip "$tool is missing (make installs qemu-system-x86, busybox-static and xz-utils)"
done
busybox=/bin/busybox
[ -x $busybox ] && $busybox --list 2>/dev/null | grep -qx cpio && ! ldd $busybox >/dev/null 2>&1 ||
    skip "no static busybox at $busybox (package busybox-static)"

mkdir -p "$cache"
cd "$cache"

# The kernel package Debian's linux-image-amd64 points at now.
if [ ! -s kernel.version ]; then
    package=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n1)
    [ -n "$package" ] || skip "apt-cache knows no linux-image-amd64 (run apt-get update)"
    rm -rf download && mkdir download
    (cd download && apt-get download -q "$package" >/dev/null 2>&1) || skip "cannot download $package"
    rm -rf extract && mkdir extract
    dpkg-deb --fsys-tarfile download/*.deb | tar -x -C extract --wildcards \
        './boot/vmlinuz-*' './lib/modules/*/modules.*' \
        './lib/modules/*/kernel/drivers/hid' './lib/modules/*/kernel/drivers/virtio' \
        './lib/modules/*/kernel/drivers/usb' './lib/modules/*/kernel/net/9p' \
        './lib/modules/*/kernel/fs/9p' './lib/modules/*/kernel/fs/netfs' './lib/modules/*/kernel/fs/fscache' \
        './lib/modules/*/kernel/fs/overlayfs' './lib/modules/*/kernel/fs/configfs' 2>/dev/null || true
    version=$(ls extract/lib/modules | head -n1)
    [ -n "$version" ] && [ -f extract/boot/vmlinuz-$version ] || skip "$package has no kernel image"
    # Under TCG the guest would spend seconds unpacking the kernel; unpack it
    # here once: the xz stream inside the bzImage is the plain kernel.
    offset=$(grep -abo "$(printf '\3757zXZ\000')" extract/boot/vmlinuz-$version | head -n1 | cut -d: -f1)
    [ -n "$offset" ] || skip "the kernel image is not xz-compressed"
    tail -c +$((offset + 1)) extract/boot/vmlinuz-$version | xz -dc 2>/dev/null >vmlinux || true
    [ "$(head -c 4 vmlinux | od -An -c | tr -d ' ')" = "177ELF" ] || skip "cannot unpack the kernel image"
    rm -rf download
    echo "$version" >kernel.version
fi
version=$(cat kernel.version)

# udev of the installed libudev's own version, for the gadget mode's rule check.
if [ ! -x udev-root/bin/udevadm ] && [ ! -e udev.unavailable ]; then
    udev_version=$(dpkg-query -W -f='${Version}' libudev1 2>/dev/null || true)
    rm -rf udev-download udev-root && mkdir udev-download udev-root
    if [ -n "$udev_version" ] && (cd udev-download &&
        apt-get download -q "udev=$udev_version" "libsystemd-shared=$udev_version" >/dev/null 2>&1); then
        for deb in udev-download/*.deb; do dpkg-deb -x "$deb" udev-root; done
    else
        touch udev.unavailable
    fi
    rm -rf udev-download
fi

# The initramfs: busybox, the modules and their dependencies, our init;
# made again only when our init or this script changed.
[ initramfs.cpio -nt "$init" ] && [ initramfs.cpio -nt "$0" ] && [ initramfs.cpio -nt kernel.version ] && exit 0
modules="virtio_pci 9pnet_virtio 9p overlay uhid hid_generic configfs libcomposite usb_f_hid dummy_hcd usbhid"
$busybox depmod -b extract "$version"
dep=extract/lib/modules/$version/modules.dep
needed=""
for module in $modules; do
    file=$(awk -F: -v m="$module" '{ n = $1; sub(/.*\//, "", n); sub(/\.ko.*$/, "", n); gsub(/-/, "_", n);
                                        if (n == m) { print $0; exit } }' "$dep")
    [ -n "$file" ] || continue  # built into this kernel
    needed="$needed $(echo "$file" | tr -d :)"
done
rm -rf initramfs && mkdir -p initramfs/bin initramfs/lib/modules/$version
cp $busybox initramfs/bin/busybox
cp "$init" initramfs/init && chmod 755 initramfs/init
for file in $(echo $needed | tr ' ' '\n' | sort -u); do
    mkdir -p initramfs/lib/modules/$version/$(dirname $file)
    cp extract/lib/modules/$version/$file initramfs/lib/modules/$version/$file
done
cp extract/lib/modules/$version/modules.builtin* initramfs/lib/modules/$version/ 2>/dev/null || true
$busybox depmod -b initramfs "$version"
(cd initramfs && find . | $busybox cpio -o -H newc 2>/dev/null) >initramfs.cpio.new
mv initramfs.cpio.new initramfs.cpio
