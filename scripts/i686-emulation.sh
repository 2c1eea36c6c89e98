#!/usr/bin/env bash
# Runs a command so that every i386 Linux program it starts runs under QEMU's user-mode
# emulator, on a kernel that cannot run 32-bit programs itself. A private user and mount
# namespace gets a binfmt_misc instance of its own that sends i386 ELF programs to
# qemu-i386-static: nothing is registered globally, and the namespace ends with the command.
# A private network namespace with its own loopback goes with it: the mapped root there may
# listen on ports below 1024 (the reference server's 211), which the machine's own network
# refuses to a user namespace; the command's programs talk to each other through it.
# KW_I686_SHARED_NET=1 keeps the machine's network instead, for a command that talks to a
# server started outside (the benchmarks).
#
# Two settings make 32-bit Wine usable under QEMU 7.2:
#   QEMU_RESERVED_VA  Wine reserves its 32-bit address space itself, which this QEMU does
#                     not honour; without a reservation of its own a program start makes tens
#                     of thousands of mmap calls (about a minute instead of a few seconds).
#                     0x80000000 is too small for Wine's shared user data, larger is slower.
#   QEMU_GUEST_BASE=0 guest addresses equal host addresses, so that the wineserver, which
#                     reads other processes' memory at the guest's addresses, finds it. QEMU
#                     takes base 0 only when vm.mmap_min_addr is at most 65536: the namespace
#                     sees a file saying so in its place.
#
# usage: i686-emulation.sh COMMAND [ARG...]
#        i686-emulation.sh --probe      exit 0 when an i386 program runs this way
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Our build of the emulator (scripts/setup.d/qemu-i386.sh: thread-local storage per thread,
# which 32-bit Wine's threads need), Debian's where that is missing.
qemu=${KW_QEMU_I386:-$(dirname "$here")/.deps/qemu-i386/qemu-i386}
[ -x "$qemu" ] || qemu=/usr/bin/qemu-i386-static

if [ "${1:-}" != --inside ]; then
  [ -x "$qemu" ] || { echo "i686-emulation: no i386 emulator (scripts/setup.sh installs it)" >&2; exit 125; }
  net=(--net)
  [ "${KW_I686_SHARED_NET:-0}" = 1 ] && net=()
  exec unshare --user --map-root-user --mount "${net[@]}" --propagation private \
    "$here/i686-emulation.sh" --inside "$@"
fi
shift

[ "${KW_I686_SHARED_NET:-0}" = 1 ] || ip link set lo up
mount -t binfmt_misc kw-binfmt /proc/sys/fs/binfmt_misc
# Executables and shared objects (e_type 2 or 3) for the i386 machine (3); the F flag opens
# the emulator now, so it need not be reachable from wherever the program runs.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
printf '%s' ":kw-i386:M::$magic:$mask:$qemu:F" > /proc/sys/fs/binfmt_misc/register

min_addr=$(mktemp /tmp/kw-mmap-min.XXXXXX)
echo 65536 > "$min_addr"
mount --bind "$min_addr" /proc/sys/vm/mmap_min_addr
rm -f "$min_addr"
export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0x81000000} QEMU_GUEST_BASE=${QEMU_GUEST_BASE:-0}

if [ "${1:-}" = --probe ]; then
  source "$here/i686-runtime.sh"
  kw_runs_i386_probe
  exit $?
fi
exec "$@"
