#!/usr/bin/env bash
# The shipping 32-bit kwreport.exe on the bench's rows, as scale_bench runs it: under 32-bit
# Wine, on the kernel or under user-mode emulation (scripts/i686-runtime.sh), in the i686
# build's prefix, with the sample's server named by ROOT/c_dsbin/QMZClient.Ini, the Chinese
# language set in ROOT/Language and the fixed-pitch CJK stand-in in ROOT/Fonts.
# The Windows program is not a waited-for descendant of the shell (Wine's server starts it), so
# its peak resident memory is sampled from /proc while it runs: the highest VmHWM of the
# processes whose command line names this run's PDF (under emulation the emulator's own, which
# holds the 32-bit program's memory), written in KiB to ROOT/i686-peak.kib.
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
pdf_w=$(winepath_w "$pdf")
# --times: the program's own stages (rows, pages, PDF) with its peak so far.
kw_i686_run "$src/scripts/wine-run" "$exe" --root "$(winepath_w "$root")" --pdf "$pdf_w" \
  --user DS --database KWDEMO --quiet --times 2> >(sed 's/^/    i686 kwreport.exe: /' >&2) &
run=$!
peak=0
# Builtins only: a second's sampling must not take the emulated program's processor.
sample() {
  local f args key value
  for f in /proc/[0-9]*/cmdline; do
    { mapfile -d '' args <"$f"; } 2>/dev/null || continue
    [[ " ${args[*]} " == *"$pdf_w"* && " ${args[*]} " != *wine-run* ]] || continue
    { while read -r key value _; do
        [[ $key == VmHWM: ]] && ((value > peak)) && peak=$value
      done <"${f%cmdline}status"; } 2>/dev/null || true
  done
}
while kill -0 "$run" 2>/dev/null; do
  sample
  sleep 1
done
rc=0
wait "$run" || rc=$?
echo "$peak" >"$root/i686-peak.kib"
exit "$rc"
