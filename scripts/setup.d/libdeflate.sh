#!/usr/bin/env bash
# Cross-builds the whole-buffer compression library that the PDF writer deflates its streams
# with, as static libraries for both Windows targets from Debian's source package, into
#   $1/.deps/<triple>/{include/libdeflate.h,lib/libdeflate.a}
# (the cross toolchain files search there). The native build uses Debian's -dev package.
# Idempotent: a stamp holding the source version makes a second run return at once.
set -euo pipefail
root=${1:?usage: libdeflate.sh <repo root>}
triples=(x86_64-w64-mingw32 i686-w64-mingw32)
# shellcheck source=../debian-source.sh
source "$(dirname "$0")/../debian-source.sh"

# Bump the suffix whenever the build below changes, so that existing builds are redone.
want_version=$(debian_version libdeflate-dev kw1)
if cross_builds_current "$root" libdeflate.a libdeflate.stamp "$want_version"; then
  exit 0
fi

need_packages dpkg-dev make gcc-mingw-w64-x86-64 gcc-mingw-w64-i686

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$(fetch_debian_source libdeflate libdeflate "$work")
src_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version 2>/dev/null ||
              echo "$want_version")

for t in "${triples[@]}"; do
  prefix="$root/.deps/$t"
  build="$work/build-$t"
  echo "libdeflate: building for $t"
  # The library alone (no programs, no DLL): the source's Makefile names MinGW's static
  # library libdeflatestatic.lib; it is installed under the name the linker looks for.
  cp -a "$src" "$build"
  make -C "$build" CC="$t-gcc" AR="$t-ar" DISABLE_SHARED=1 libdeflatestatic.lib \
    >"$work/build-$t.log" 2>&1 || { tail -n 40 "$work/build-$t.log" >&2; exit 1; }
  mkdir -p "$prefix/include" "$prefix/lib"
  rm -f "$prefix/lib/libdeflate.a"
  cp "$build/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  cp "$build/libdeflate.h" "$prefix/include/libdeflate.h"
  echo "$want_version" >"$prefix/lib/libdeflate.stamp"
  echo "libdeflate: $t done ($src_version)"
done
