#!/usr/bin/env bash
# Builds QEMU's i386 user-mode emulator from Debian's source package, statically, with one
# change (qemu-thread-gdt.py beside this file: each emulated thread gets a descriptor table
# of its own, as on the kernel), into
#   $1/.deps/qemu-i386/qemu-i386
# which scripts/i686-emulation.sh prefers to Debian's qemu-i386-static. Only on amd64
# machines, where the i686 tests may need it. Idempotent: a stamp holding the source
# version makes a second run return at once.
set -euo pipefail
root=${1:?usage: qemu-i386.sh <repo root>}
[ "$(dpkg --print-architecture)" = amd64 ] || exit 0
# shellcheck source=../debian-source.sh
source "$(dirname "$0")/../debian-source.sh"

out=$root/.deps/qemu-i386
# Bump the suffix whenever the build or the change below changes.
want_version=$(debian_version qemu-user-static kw1)
if [ -x "$out/qemu-i386" ] && [ "$(cat "$out/qemu-i386.stamp" 2>/dev/null)" = "$want_version" ]; then
  exit 0
fi

need_packages dpkg-dev gcc make ninja-build meson python3 pkg-config libglib2.0-dev \
  libpcre2-dev zlib1g-dev

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$(fetch_debian_source qemu-i386 qemu "$work")
python3 "$(dirname "$0")/qemu-thread-gdt.py" "$src"

echo "qemu-i386: building the i386 user-mode emulator"
mkdir -p "$work/build"
(cd "$work/build" &&
 "$src/configure" --target-list=i386-linux-user --static --without-default-features \
   --disable-werror --disable-docs --disable-tools >"$work/configure.log" 2>&1 &&
 ninja -j "$(nproc)" qemu-i386 >"$work/build.log" 2>&1) || {
  tail -n 40 "$work/configure.log" "$work/build.log" >&2 2>/dev/null
  echo "qemu-i386: building the emulator failed" >&2
  exit 1
}
mkdir -p "$out"
install -m 755 "$work/build/qemu-i386" "$out/qemu-i386.new"
mv "$out/qemu-i386.new" "$out/qemu-i386"
echo "$want_version" >"$out/qemu-i386.stamp"
echo "qemu-i386: done ($want_version)"
