#!/usr/bin/env bash
# Builds a Windows Installer package and a zip of the same files from a Windows build:
#   plugin  KWTD08-VERSION-ARCH.msi, KWTD08-VERSION-ARCH.zip (from install/KWTD08.wxs)
#   server  kwappserver-VERSION-ARCH.msi, kwappserver-VERSION-ARCH.zip (install/kwappserver.wxs)
# wixl compiles the .wxs; the statements of install/<name>-tables.sql then add what wixl has
# no element for. The zip holds the files as they lie under the installation root (the
# English language set in Language\en\) for administrators who copy by hand.
# usage: make-msi.sh plugin|server BUILD_DIR OUT_DIR VERSION x86|x64
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=$1 build=$(cd "$2" && pwd) out=$3 version=$4 arch=$5
case $arch in
  x86) strip=i686-w64-mingw32-strip ;;
  x64) strip=x86_64-w64-mingw32-strip ;;
  *) echo "make-msi: unknown architecture $arch" >&2; exit 2 ;;
esac
mkdir -p "$out"
out=$(cd "$out" && pwd)

case $kind in
  plugin) name=KWTD08 ;;
  server) name=kwappserver ;;
  *) echo "make-msi: unknown package $kind" >&2; exit 2 ;;
esac
stage="$out/$name-$arch.stage"
rm -rf "$stage"
mkdir -p "$stage"
if [ "$kind" = plugin ]; then
  mkdir -p "$stage/bin" "$stage/c_pkg" "$stage/c_rpt" "$stage/Language/en"
  cp "$build/host/KWTD08.dll" "$stage/bin/"
  cp "$root/report/model/templates/monthly-summary.fr3" "$stage/c_rpt/"
  cp "$build/pickers/FindWindow.DLL" "$build/pickers/DateWindow.dll" "$stage/c_pkg/"
  for f in Language.ini KWTD08_set.ini FindWindow_set.ini DateWindow_set.ini; do
    cp "$root/install/Language/$f" "$stage/Language/"
    cp "$root/install/Language/en/$f" "$stage/Language/en/"
  done
else
  cp "$build/appserver/kwappserver.exe" "$root/install/kwappserver.conf" "$stage/"
fi
# The build's debugging information stays behind (it is most of a binary's size).
find "$stage" -iname '*.dll' -o -iname '*.exe' | while IFS= read -r bin; do "$strip" --strip-debug "$bin"; done

msi="$out/$name-$version-$arch.msi"
rm -f "$msi" "$msi.tmp"
# wixl takes the files' Source paths relative to the folder it runs in.
(cd "$stage" && wixl -a "$arch" -D Version="$version" -D Arch="$arch" -o "$msi.tmp" "$root/install/$name.wxs")
while IFS= read -r statement; do
  [[ -z $statement || $statement == --* ]] && continue
  msibuild "$msi.tmp" -q "$statement" >/dev/null 2>&1 || { echo "make-msi: failed: $statement" >&2; exit 1; }
done < "$root/install/$name-tables.sql"
mv "$msi.tmp" "$msi"

zip="$out/$name-$version-$arch.zip"
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip -- *)
rm -rf "$stage"
echo "make-msi: $msi ($(stat -c %s "$msi") bytes), $zip ($(stat -c %s "$zip") bytes)"
