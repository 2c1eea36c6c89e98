#!/usr/bin/env bash
# Cross-builds the database library of the reference server as static libraries for both
# Windows targets from Debian's source package: its one-file form is generated natively
# (the source's own build does that with tclsh), then compiled by each cross compiler into
#   $1/.deps/<triple>/{include/sqlite3.h,lib/libsqlite3.a}
# (the cross toolchain files search there). The native build uses Debian's -dev package.
# Idempotent: a stamp holding the source version makes a second run return at once.
set -euo pipefail
root=${1:?usage: sqlite.sh <repo root>}
triples=(x86_64-w64-mingw32 i686-w64-mingw32)
# shellcheck source=../debian-source.sh
source "$(dirname "$0")/../debian-source.sh"

# Bump the suffix whenever the build below changes, so that existing builds are redone.
want_version=$(debian_version libsqlite3-dev kw1)
if cross_builds_current "$root" libsqlite3.a sqlite3.stamp "$want_version"; then
  exit 0
fi

need_packages dpkg-dev make gcc tcl gcc-mingw-w64-x86-64 gcc-mingw-w64-i686

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$(fetch_debian_source sqlite sqlite3 "$work")
src_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version 2>/dev/null ||
              echo "$want_version")

echo "sqlite: generating the one-file source"
mkdir -p "$work/gen"
(cd "$work/gen" && "$src/configure" --disable-tcl >"$work/configure.log" 2>&1 &&
 make sqlite3.c >"$work/make.log" 2>&1) || {
  tail -n 40 "$work/configure.log" "$work/make.log" >&2 2>/dev/null
  echo "sqlite: generating sqlite3.c failed" >&2
  exit 1
}

# The options of Debian's own build that the server may meet, without loadable extensions:
# the server loads no code from anywhere.
flags=(-O2 -fno-strict-aliasing -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1
       -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
       -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_MAX_SCHEMA_RETRY=25)
for t in "${triples[@]}"; do
  prefix="$root/.deps/$t"
  echo "sqlite: building for $t"
  "$t-gcc" "${flags[@]}" -c "$work/gen/sqlite3.c" -o "$work/sqlite3-$t.o" 2>"$work/cc-$t.log" ||
    { tail -n 40 "$work/cc-$t.log" >&2; exit 1; }
  mkdir -p "$prefix/include" "$prefix/lib"
  rm -f "$prefix/lib/libsqlite3.a"
  "$t-ar" rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3-$t.o"
  cp "$work/gen/sqlite3.h" "$prefix/include/sqlite3.h"
  echo "$want_version" >"$prefix/lib/sqlite3.stamp"
  echo "sqlite: $t done ($src_version)"
done
