#!/usr/bin/env bash
# The one test command: installs what is missing, builds the three configurations and runs
#   1. the native unit tests (ctest in build/native),
#   2. the Windows tests of the x86_64 build under Wine on a private Xvfb display,
#   3. the static checks of the i686 build,
#   4. the Windows tests of the i686 build under 32-bit Wine (scripts/i686-stage.sh: here,
#      or in a virtual machine where this kernel cannot run 32-bit programs),
#   5. short bounded runs of the decoders' fuzz targets.
# Screenshots of the Windows tests land in build/win64/screenshots/*.png and
# build/win32/screenshots/*.png.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh" || exit 1
KW_JOBS=${KW_JOBS:-$(nproc)} "$root/scripts/build.sh" || exit 1

passed=0 failed=0
stage() {  # stage NAME COMMAND...
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "=== $name FAILED"; fi
}

stage "native unit tests" ctest --test-dir build/native --output-on-failure -j "$(nproc)"

# A default printer for the printing test: CUPS with a PDF queue (jobs land in ~/PDF).
setup_printer() {
  command -v cupsd >/dev/null || return 0
  pgrep -x cupsd >/dev/null || cupsd || return 0
  for _ in $(seq 20); do lpstat -r >/dev/null 2>&1 && break; sleep 0.2; done
  lpstat -p PDF >/dev/null 2>&1 ||
    lpadmin -p PDF -v cups-pdf:/ -E -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd >/dev/null 2>&1 || return 0
  lpoptions -d PDF >/dev/null 2>&1 || true
}

run_windows_tests() {
  setup_printer
  export WINEPREFIX="$root/build/win64/wineprefix"
  source "$root/scripts/wine-env.sh"
  "$KW_WINESERVER" -k 2>/dev/null || true
  kw_start_xvfb || return 1
  kw_prepare_prefix
  rm -rf build/win64/screenshots
  # One at a time: the tests share the display and the Wine session.
  ctest --test-dir build/win64 --output-on-failure
  local rc=$?
  "$KW_WINESERVER" -k 2>/dev/null || true
  kw_stop_xvfb
  for bmp in build/win64/screenshots/*.bmp; do
    [ -e "$bmp" ] && convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
  return $rc
}
stage "Windows tests under Wine" run_windows_tests
stage "i686 static checks" "$root/scripts/check-i686.sh" build/win32

# The i686 build's Windows tests under 32-bit Wine: on this machine when its kernel runs
# 32-bit programs, otherwise (or with KW_I686_VM=1) in a virtual machine.
source "$root/scripts/i686-runtime.sh"
i686_runtime=$(kw_i686_runtime)
i686_start=$SECONDS i686_failed=$failed
stage "i686 Windows tests under 32-bit Wine ($i686_runtime)" "$root/scripts/i686-stage.sh"
i686_result=passed
((failed == i686_failed)) || i686_result=FAILED
i686_summary="i686 runtime stage $i686_result on the $i686_runtime in $((SECONDS - i686_start)) s"
if [ -x "$root/scripts/fuzz.sh" ]; then
  stage "fuzzing" "$root/scripts/fuzz.sh"
fi

echo "stages: $passed passed, $failed failed ($i686_summary)"
((failed == 0))
