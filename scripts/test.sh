#!/usr/bin/env bash
# The one test command: installs what is missing, builds the configurations and runs
#   1. the native unit tests (ctest in build/native), again with AddressSanitizer and
#      UndefinedBehaviorSanitizer (build/asan), and the page store's and the preview worker's
#      tests with ThreadSanitizer (build/tsan),
#   2. the Windows tests of the x86_64 build under Wine on a private Xvfb display,
#   3. the static checks of the i686 build, the layering check (every include against
#      ARCHITECTURE.md's table) and the formatting check (.clang-format),
#   4. the portable code's unit tests built for i386 Linux with AddressSanitizer and
#      UndefinedBehaviorSanitizer (build/linux32): on this kernel where it runs 32-bit
#      programs, under QEMU's user-mode emulation where it cannot,
#   5. short bounded runs of the fuzz targets (scripts/fuzz.sh),
#   6. the Windows tests of the i686 build under 32-bit Wine (scripts/i686-stage.sh), run the
#      same way as 4; they start before 1 and run beside the others.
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
timings=()
timed_stage() {  # timed_stage NAME COMMAND...: a stage whose time the summary shows
  local start=$SECONDS
  stage "$@"
  timings+=("$1: $((SECONDS - start)) s")
}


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
  kw_start_wine_session || return 1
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

# The i686 build's Windows tests under 32-bit Wine, on the kernel where it runs 32-bit
# programs, under QEMU's user-mode emulation elsewhere (scripts/i686-runtime.sh,
# scripts/i686-stage.sh). Emulated they take longest and run one program at a time, so they
# run beside the other stages (their own display, prefix and Wine session); their output
# follows when they end.
source "$root/scripts/i686-runtime.sh"
i686_runtime=$(kw_i686_runtime)
i686_log=build/win32/i686-stage.log
"$root/scripts/i686-stage.sh" >"$i686_log" 2>&1 </dev/null &
i686_pid=$!

stage "native unit tests" ctest --test-dir build/native --output-on-failure -j "$(nproc)"

# The sanitizer configurations are built here, in their stages, so that the time they add shows
# in the summary. Any finding ends its test with an error (-fno-sanitize-recover).
run_asan_tests() {
  KW_JOBS=${KW_JOBS:-$(nproc)} "$root/scripts/build.sh" asan || return 1
  UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/asan --output-on-failure -j "$(nproc)"
}
# One thread writes pages while others read them: the store's lock and the worker's hand-off.
run_tsan_tests() {
  KW_JOBS=${KW_JOBS:-$(nproc)} "$root/scripts/build.sh" tsan || return 1
  TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/report/report_tests \
    --gtest_filter='PageStore.*:PreviewWorker.*'
}
timed_stage "native unit tests with AddressSanitizer and UndefinedBehaviorSanitizer" run_asan_tests
timed_stage "page store and preview worker tests with ThreadSanitizer" run_tsan_tests
stage "Windows tests under Wine" run_windows_tests
stage "i686 static checks" "$root/scripts/check-i686.sh" build/win32
stage "layering check" "$root/scripts/check-layering.sh"
stage "formatting check" "$root/scripts/check-format.sh"

# The portable code's unit tests built for i386 Linux with the sanitizers, run the same way.
i386_runtime=kernel
kw_kernel_runs_i686 || i386_runtime="user-mode emulation"
# A small quarantine of freed memory: the sanitizer's shadow takes an eighth of the 32-bit
# address space, and the picture-bound test's ten thousand pictures need the rest. Under
# emulation without the emulator settings that Wine needs, and without the leak check: it
# stops the program's threads by tracing them, which the user-mode emulator cannot, and the
# program then never ends.
asan_options=quarantine_size_mb=8:malloc_context_size=8
i386_env=(env ASAN_OPTIONS=$asan_options)
[ "$i386_runtime" = kernel ] ||
  i386_env=(env -u QEMU_RESERVED_VA -u QEMU_GUEST_BASE ASAN_OPTIONS=$asan_options:detect_leaks=0)
timed_stage "i386 Linux unit tests with sanitizers ($i386_runtime)" \
  kw_i686_run "${i386_env[@]}" ctest --test-dir build/linux32 --output-on-failure -j "$(nproc)"
if [ -x "$root/scripts/fuzz.sh" ]; then
  stage "fuzzing" "$root/scripts/fuzz.sh"
fi

i686_stage() { echo "(output of scripts/i686-stage.sh, run beside the stages above)"; wait "$i686_pid"; local rc=$?; cat "$i686_log"; return $rc; }
stage "i686 Windows tests under 32-bit Wine ($i686_runtime)" i686_stage

cat build/win32/i686-stage.summary 2>/dev/null
printf '%s\n' "${timings[@]}"
echo "stages: $passed passed, $failed failed"
((failed == 0))
