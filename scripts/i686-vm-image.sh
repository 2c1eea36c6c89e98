#!/usr/bin/env bash
# Builds the guest that runs the i686 Windows tests where this kernel cannot run 32-bit
# programs: a Debian 12 root made with debootstrap from Debian's archive (kernel, 32-bit and
# 64-bit Wine, Xvfb, fonts and what the test wrappers call), as an ext4 image, with the
# guest kernel and a small initrd beside it. This file is the recipe: scripts/i686-stage.sh
# rebuilds the image whenever this file changes.
# usage: i686-vm-image.sh OUT_DIR     writes OUT_DIR/{root.img,vmlinuz,initrd.img}
set -euo pipefail
out=${1:?usage: i686-vm-image.sh OUT_DIR}
mirror=${KW_DEBIAN_MIRROR:-http://deb.debian.org/debian}
if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi

# The X libraries both Wine builds draw with, for both architectures, as on the host.
xlibs=(libxcomposite1 libxcursor1 libxfixes3 libxi6 libxinerama1 libxrandr2 libxrender1
       libxxf86vm1 libcups2)
packages=(
  linux-image-amd64 initramfs-tools
  wine wine64 wine32:i386 xvfb xauth x11-utils fonts-wqy-microhei fonts-wqy-zenhei fonts-liberation2
  "${xlibs[@]}" "${xlibs[@]/%/:i386}" cups printer-driver-cups-pdf
  cmake python3 python3-openpyxl sqlite3 libsqlite3-0 zlib1g iproute2 procps
  # the install tests build packages and read them back
  msitools wixl binutils binutils-mingw-w64-i686
)

mkdir -p "$out/cache/debootstrap" "$out/cache/apt"
work="$out/root"
$sudo rm -rf "$work" "$out/root.img.new"
mounts=(proc sys dev var/cache/apt/archives)
cleanup() {
  for m in "${mounts[@]}"; do $sudo umount -l "$work/$m" 2>/dev/null || true; done
}
trap cleanup EXIT
# The tree is removed and packed only with nothing of the host mounted in it.
unmounted() {
  ! grep -q " $(realpath -m "$work")/" /proc/mounts || { echo "i686-vm-image: $work still has mounts" >&2; exit 1; }
}
unmounted

# Downloaded packages stay in $out/cache, so that a changed recipe downloads only what changed.
$sudo debootstrap --variant=minbase --arch=amd64 --cache-dir="$(cd "$out/cache/debootstrap" && pwd)" \
  bookworm "$work" "$mirror" >"$out/debootstrap.log" 2>&1 ||
  { tail -n 20 "$out/debootstrap.log" >&2; exit 1; }
for m in proc sys dev; do $sudo mount --bind "/$m" "$work/$m"; done
$sudo mount --bind "$out/cache/apt" "$work/var/cache/apt/archives"

# No services start inside the chroot; the initrd holds only what the boot needs.
printf '#!/bin/sh\nexit 101\n' | $sudo tee "$work/usr/sbin/policy-rc.d" >/dev/null
$sudo chmod +x "$work/usr/sbin/policy-rc.d"
$sudo mkdir -p "$work/etc/initramfs-tools/conf.d"
printf 'MODULES=list\nCOMPRESS=gzip\n' | $sudo tee "$work/etc/initramfs-tools/conf.d/kw.conf" >/dev/null
printf '%s\n' virtio_pci virtio_blk ext4 9p 9pnet_virtio |
  $sudo tee "$work/etc/initramfs-tools/modules" >/dev/null

$sudo chroot "$work" dpkg --add-architecture i386
$sudo chroot "$work" apt-get update -qq
$sudo chroot "$work" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  --no-install-recommends "${packages[@]}" >"$out/packages.log" 2>&1 ||
  { tail -n 20 "$out/packages.log" >&2; exit 1; }
cleanup

# PID 1 of the guest: mounts the shared folder where the host has it, runs the stage on the
# serial console (the host reads its log and exit code there), then powers off.
$sudo tee "$work/kw-init" >/dev/null <<'INIT'
#!/bin/sh
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
ip link set lo up
# The default printer of the printing test: a PDF queue (jobs land in ~/PDF).
mkdir -p /run/cups
cupsd && for i in 1 2 3 4 5 6 7 8 9 10; do lpstat -r >/dev/null 2>&1 && break; sleep 1; done
lpadmin -p PDF -v cups-pdf:/ -E -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd >/dev/null 2>&1
lpoptions -d PDF >/dev/null 2>&1
share=$(sed -n 's/.*kw.share=\([^ ]*\).*/\1/p' /proc/cmdline)
if grep -q "kw.probe=1" /proc/cmdline; then
  echo "kw-guest: probe"
elif mkdir -p "$share" && mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=mmap kwshare "$share"; then
  echo "kw-guest: up"
  # The Wine prefix on the guest's own (throw-away) disk, not on the share.
  export KW_I686_PREFIX=/var/tmp/kw-wineprefix
  cd "$share" && "$share/scripts/i686-stage.sh" --here
  echo "kw-guest: exit $?"
  cd /
  umount "$share"
fi
sync
echo o > /proc/sysrq-trigger
sleep 30
INIT
$sudo chmod +x "$work/kw-init"

unmounted
cp "$work"/boot/vmlinuz-* "$out/vmlinuz.new"
cp "$work"/boot/initrd.img-* "$out/initrd.img.new"
$sudo rm -rf "$work"/boot/initrd.img-* "$work/var/cache/apt" "$work/var/lib/apt/lists"
# Room for the guest's Wine prefix (about 700 MB with both architectures) and the tests' files.
size_mb=$(( $($sudo du -sm "$work" | cut -f1) + 2560 ))
$sudo mkfs.ext4 -q -L kwroot -d "$work" "$out/root.img.new" "${size_mb}M"
$sudo rm -rf "$work"
mv "$out/vmlinuz.new" "$out/vmlinuz"
mv "$out/initrd.img.new" "$out/initrd.img"
mv "$out/root.img.new" "$out/root.img"
