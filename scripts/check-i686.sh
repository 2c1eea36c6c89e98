#!/usr/bin/env bash
# Static checks of the shipping 32-bit build: undecorated export names, the callee's stack
# clean-up of each stdcall export, and no MinGW runtime DLL among the imports of the DLL and
# the programs (the server and kwreport must be there).
# usage: check-i686.sh BUILD_DIR      prints "check-i686: N passed, N failed"
set -uo pipefail
build=$1
objdump=i686-w64-mingw32-objdump
passed=0 failed=0
ok() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "check-i686: FAILED: $*"; }

# check_export FILE NAME BYTES: the export exists under exactly that name and its first
# return instruction removes BYTES of arguments.
check_export() {
  local file=$1 name=$2 bytes=$3
  local table
  table=$($objdump -p "$file")
  if ! grep -qE "^\s*\[ *[0-9]+\] ${name}\$" <<<"$table"; then
    fail "$file does not export $name undecorated"
    return
  fi
  ok
  # Every return of the function (with its split-off cold part) must remove the arguments.
  local ret
  ret=$($objdump -d --no-show-raw-insn "$file" |
        awk -v sym="_${name}@" '/^[0-9a-f]+ <.*>:$/ {inside = index($2, "<" sym) == 1}
                                inside && /[ \t]ret/ {sub(/.*ret[lw]?[ \t]*/, ""); print}' |
        sort -u | tr '\n' ' ' | sed 's/ $//')
  local expected
  expected=$(printf '$0x%x' "$bytes")
  if [ "$ret" = "$expected" ]; then ok; else fail "$name: returns with 'ret $ret', expected 'ret $expected'"; fi
}

check_imports() {
  local file=$1
  local bad
  bad=$($objdump -p "$file" | awk '/DLL Name:/ {print $3}' | grep -iE 'libgcc|libstdc|libwinpthread|mingw' || true)
  if [ -n "$bad" ]; then fail "$file imports MinGW runtime DLLs: $bad"; else ok; fi
}

dll="$build/host/KWTD08.dll"
if [ ! -f "$dll" ]; then
  fail "no $dll"
else
  check_export "$dll" CallProgram 20
  check_export "$dll" ImmediacyPrintCredence 32
  check_imports "$dll"
fi
for picker in "FindWindow.DLL F2Windows 52" "DateWindow.dll ActiveDateWindow 16"; do
  set -- $picker
  [ -f "$build/pickers/$1" ] || continue
  check_export "$build/pickers/$1" "$2" "$3"
  check_imports "$build/pickers/$1"
done
[ -f "$build/hosttool/kwhost.exe" ] && check_imports "$build/hosttool/kwhost.exe"
# The reference server and the report from the command line: built, and self-contained.
for program in appserver/kwappserver.exe kwreport/kwreport.exe; do
  if [ -f "$build/$program" ]; then check_imports "$build/$program"; else fail "no $build/$program"; fi
done
echo "check-i686: $passed passed, $failed failed"
((failed == 0))
