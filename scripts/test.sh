#!/usr/bin/env bash
# The one test command: installs what is missing, builds the three configurations and runs
#   1. the native unit tests (ctest in build/native),
#   2. the Windows tests of the x86_64 build under Wine on a private Xvfb display,
#   3. the static checks of the i686 build,
#   4. the Windows tests of the i686 build under 32-bit Wine (scripts/i686-stage.sh) where
#      this kernel runs 32-bit programs, or in a virtual machine with KW_I686_VM=1,
#   5. short bounded runs of the fuzz targets (scripts/fuzz.sh).
# A skipped test shows as skipped, not passed; with CI=true it fails its stage.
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
# A failure is a failed stage with its reason; the printing test then has no printer.
setup_printer() {
  command -v cupsd >/dev/null || { echo "printer set-up: cupsd is not installed"; return 1; }
  pgrep -x cupsd >/dev/null || cupsd || { echo "printer set-up: cupsd does not start"; return 1; }
  local up=0
  for _ in $(seq 20); do lpstat -r >/dev/null 2>&1 && { up=1; break; }; sleep 0.2; done
  ((up)) || { echo "printer set-up: the CUPS scheduler does not answer"; return 1; }
  lpstat -p PDF >/dev/null 2>&1 ||
    lpadmin -p PDF -v cups-pdf:/ -E -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd >/dev/null 2>&1 ||
    { echo "printer set-up: lpadmin cannot add the PDF queue (cups-pdf)"; return 1; }
  lpoptions -d PDF >/dev/null 2>&1 || { echo "printer set-up: cannot make PDF the default printer"; return 1; }
}

run_windows_tests() {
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
stage "printer set-up" setup_printer
stage "Windows tests under Wine" run_windows_tests
stage "i686 static checks" "$root/scripts/check-i686.sh" build/win32

# The i686 build's Windows tests under 32-bit Wine: on this machine when its kernel runs
# 32-bit programs. Where it cannot, the virtual machine runs them only when asked
# (KW_I686_VM=1): under software emulation it does not yet fit the test command's budget.
source "$root/scripts/i686-runtime.sh"
i686_runtime=$(kw_i686_runtime)
if [ "$i686_runtime" = host ] || [ "${KW_I686_VM:-0}" = 1 ]; then
  i686_start=$SECONDS i686_failed=$failed
  stage "i686 Windows tests under 32-bit Wine ($i686_runtime)" "$root/scripts/i686-stage.sh"
  i686_result=passed
  ((failed == i686_failed)) || i686_result=FAILED
  i686_summary="i686 runtime stage $i686_result on the $i686_runtime in $((SECONDS - i686_start)) s"
else
  i686_summary="i686 runtime stage not run: this kernel cannot run 32-bit programs (KW_I686_VM=1 runs it in a virtual machine)"
  echo "=== $i686_summary"
fi
if [ -x "$root/scripts/fuzz.sh" ]; then
  stage "fuzzing" "$root/scripts/fuzz.sh"
fi

echo "$i686_summary"
echo "stages: $passed passed, $failed failed"
((failed == 0))
