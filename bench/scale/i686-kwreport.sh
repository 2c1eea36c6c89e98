#!/usr/bin/env bash
# The shipping 32-bit kwreport.exe on the bench's rows, as scale_bench runs it: under 32-bit
# Wine, on the kernel or under user-mode emulation (scripts/i686-runtime.sh), in the i686
# build's prefix, with the sample's server named by ROOT/c_dsbin/QMZClient.Ini, the Chinese
# language set in ROOT/Language and the fixed-pitch CJK stand-in in ROOT/Fonts.
# usage: i686-kwreport.sh ROOT KWREPORT_EXE PDF
set -euo pipefail
root=$1 exe=$2 pdf=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
export KW_BINARY_DIR=$src/build/win32
export KW_I686_SHARED_NET=1  # the bench's server runs outside the emulation's namespace
source "$src/scripts/i686-runtime.sh"
source "$src/scripts/wine-env.sh"
# The language set answers the template's variables (Company) as in an installation.
mkdir -p "$root/Language" "$root/Fonts"
cp -f "$src"/install/Language/*.ini "$root/Language/"
ln -sf /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc "$root/Fonts/"
kw_i686_run "$src/scripts/wine-run" "$exe" --root "$(winepath_w "$root")" --pdf "$(winepath_w "$pdf")" \
  --user DS --database KWDEMO --quiet
