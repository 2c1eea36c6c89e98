#!/usr/bin/env bash
# Cross-builds the font library (with its subsetter) as static libraries for both Windows
# targets from Debian's source package, without optional dependencies, into
#   $1/.deps/<triple>/{include/harfbuzz,lib}
# (the cross toolchain files search there). The native build uses Debian's -dev package.
# Idempotent: a stamp holding the source version makes a second run return at once.
set -euo pipefail
root=${1:?usage: harfbuzz.sh <repo root>}
triples=(x86_64-w64-mingw32 i686-w64-mingw32)
# shellcheck source=../debian-source.sh
source "$(dirname "$0")/../debian-source.sh"

# Bump the suffix whenever the build below changes, so that existing builds are redone.
want_version=$(debian_version libharfbuzz-dev kw1)
if cross_builds_current "$root" libharfbuzz-subset.a harfbuzz.stamp "$want_version"; then
  exit 0
fi

need_packages dpkg-dev cmake make g++-mingw-w64-x86-64 g++-mingw-w64-i686
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$(fetch_debian_source harfbuzz harfbuzz "$work")
src_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version 2>/dev/null ||
              echo "$want_version")

for t in "${triples[@]}"; do
  prefix="$root/.deps/$t"
  build="$work/build-$t"
  echo "harfbuzz: building for $t"
  # The posix-thread compilers, as the project's own build uses.
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR="${t%%-*}" \
    -DCMAKE_C_COMPILER="$t-gcc-posix" -DCMAKE_CXX_COMPILER="$t-g++-posix" \
    -DCMAKE_RC_COMPILER="$t-windres" -DCMAKE_FIND_ROOT_PATH="/usr/$t" \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
    -DBUILD_SHARED_LIBS=OFF -DHB_BUILD_SUBSET=ON -DHB_BUILD_UTILS=OFF -DHB_BUILD_TESTS=OFF \
    -DHB_HAVE_FREETYPE=OFF -DHB_HAVE_GLIB=OFF -DHB_HAVE_GOBJECT=OFF -DHB_HAVE_ICU=OFF \
    -DHB_HAVE_GRAPHITE2=OFF -DHB_HAVE_UNISCRIBE=OFF -DHB_HAVE_DIRECTWRITE=OFF -DHB_HAVE_GDI=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    >"$work/cmake-$t.log" 2>&1 || { cat "$work/cmake-$t.log" >&2; exit 1; }
  cmake --build "$build" -j2 --target harfbuzz harfbuzz-subset >"$work/build-$t.log" 2>&1 ||
    { tail -n 40 "$work/build-$t.log" >&2; exit 1; }
  rm -rf "$prefix/include/harfbuzz"
  mkdir -p "$prefix/include/harfbuzz" "$prefix/lib"
  # Only the public headers and the two static libraries; the build's install rules would
  # also want tools we do not build.
  cp "$src"/src/hb.h "$src"/src/hb-*.h "$prefix/include/harfbuzz/"
  rm -f "$prefix"/include/harfbuzz/hb-*-private.h
  cp "$build/libharfbuzz.a" "$build/libharfbuzz-subset.a" "$prefix/lib/"
  # The subsetter's library repeats some sources that the core library's single amalgamated
  # object already holds; linked statically both would define them twice.
  dups=$(sed -n 's/^#include "\(.*\.cc\)"$/\1.obj/p' "$src/src/harfbuzz.cc")
  # shellcheck disable=SC2086
  "$t-ar" d "$prefix/lib/libharfbuzz-subset.a" $dups
  echo "$want_version" >"$prefix/lib/harfbuzz.stamp"
  echo "harfbuzz: $t done ($src_version)"
done
