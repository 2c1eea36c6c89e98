#!/usr/bin/env bash
# Cross-builds the spreadsheet writer library as static libraries for both Windows targets
# from Debian's source package, against Debian's MinGW zlib, into
#   $1/.deps/<triple>/{include,lib}
# (the cross toolchain files search there). The native build uses Debian's -dev package.
# Idempotent: a stamp holding the source version makes a second run return at once.
set -euo pipefail
root=${1:?usage: libxlsxwriter.sh <repo root>}
triples=(x86_64-w64-mingw32 i686-w64-mingw32)
# shellcheck source=../debian-source.sh
source "$(dirname "$0")/../debian-source.sh"

# Bump the suffix whenever the build below changes, so that existing builds are redone.
want_version=$(debian_version libxlsxwriter-dev kw3)
if cross_builds_current "$root" libxlsxwriter.a libxlsxwriter.stamp "$want_version"; then
  exit 0
fi

need_packages dpkg-dev cmake make libz-mingw-w64-dev gcc-mingw-w64-x86-64 gcc-mingw-w64-i686
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$(fetch_debian_source libxlsxwriter libxlsxwriter "$work")
# The MinGW build would otherwise take the narrow-character file paths, which cannot open
# names outside the ANSI code page; the Windows paths convert UTF-8 names to UTF-16.
for f in src/packager.c src/utility.c; do
  sed -i '/^#ifdef __MINGW32__$/{n;/^#undef _WIN32$/d}' "$src/$f"
done
# ...and the Win32 file functions of the bundled zip code, which its build adds for MSVC only.
sed -i 's/^    if(MSVC)$/    if(WIN32)/' "$src/CMakeLists.txt"
if grep -q '^#undef _WIN32$' "$src/src/packager.c" "$src/src/utility.c" ||
   ! grep -q '^    if(WIN32)$' "$src/CMakeLists.txt"; then
  echo "libxlsxwriter: could not enable the UTF-16 file paths" >&2
  exit 1
fi
src_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version 2>/dev/null ||
              echo "$want_version")

for t in "${triples[@]}"; do
  prefix="$root/.deps/$t"
  build="$work/build-$t"
  echo "libxlsxwriter: building for $t"
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR="${t%%-*}" \
    -DCMAKE_C_COMPILER="$t-gcc" -DCMAKE_CXX_COMPILER="$t-g++" -DCMAKE_RC_COMPILER="$t-windres" \
    -DCMAKE_FIND_ROOT_PATH="/usr/$t" \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
    -DZLIB_INCLUDE_DIR="/usr/$t/include" -DZLIB_LIBRARY="/usr/$t/lib/libz.a" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DUSE_SYSTEM_MINIZIP=OFF -DUSE_STATIC_MSVC_RUNTIME=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    >"$work/cmake-$t.log" 2>&1 || { cat "$work/cmake-$t.log" >&2; exit 1; }
  cmake --build "$build" -j2 >"$work/build-$t.log" 2>&1 ||
    { tail -n 40 "$work/build-$t.log" >&2; exit 1; }
  rm -rf "$prefix/include/xlsxwriter" "$prefix/include/xlsxwriter.h"
  cmake --install "$build" >/dev/null
  # The consumer links statically; a stray import library must not be preferred.
  rm -f "$prefix/lib/libxlsxwriter.dll.a"
  [ -f "$prefix/lib/libxlsxwriter.a" ] ||
    { echo "libxlsxwriter: $t build installed no static library" >&2; exit 1; }
  echo "$want_version" >"$prefix/lib/libxlsxwriter.stamp"
  echo "libxlsxwriter: $t done ($src_version)"
done
