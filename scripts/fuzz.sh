#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz: frames, variants, data packets, templates,
# prepared reports, expressions, scripts, language/settings files, the reference server's
# SQL rewriter and config reader) in the fuzz configuration build/fuzz (clang,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs each from its seeds in
# tests/fuzz/corpus/<target>/.
#   scripts/fuzz.sh [SECONDS]   bounded run for the test command (default 15 s per target)
#   scripts/fuzz.sh --long      before a release: each target for 10 minutes or 10 million
#                               executions, whichever comes first
#   FUZZ_TARGETS="fuzz_sql fuzz_config" limits the run to some targets.
# A crash, a sanitizer report, a broken property or an input that takes over one second
# (a hang) is a finding: the input is kept in build/fuzz/findings/ and the exit status is
# non-zero. Each target's figures are printed at its end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/fuzz"
seconds=15
runs=-1
case "${1:-}" in
  --long) seconds=600 runs=10000000 ;;
  "") ;;
  *) seconds=$1 ;;
esac
jobs=${KW_JOBS:-$(nproc)}

if [ ! -f "$out/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$out" -DKW_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="${FUZZ_CC:-clang-14}" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++-14}" >/dev/null
fi
cmake --build "$out" -j "$jobs" >"$out/build.log" 2>&1 || { tail -n 40 "$out/build.log" >&2; exit 1; }

targets=(${FUZZ_TARGETS:-fuzz_frame fuzz_variant fuzz_packet fuzz_template fuzz_prepared
         fuzz_expression fuzz_script fuzz_profile fuzz_sql fuzz_config})
mkdir -p "$out/findings"
status=0
for target in "${targets[@]}"; do
  exe="$out/tests/fuzz/$target"
  corpus="$out/corpus/$target"  # grows between runs; the seeds stay as checked in
  seeds="$root/tests/fuzz/corpus/$target"
  mkdir -p "$corpus"
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  log="$out/$target.log"
  echo "== $target: ${seconds}s$( ((runs > 0)) && echo " or $runs executions")"
  # The outer limit ends a run whose time-out report itself got stuck.
  if (cd "$out/findings" && timeout --signal=KILL $((seconds + 300)) "$exe" -max_total_time="$seconds" -runs="$runs" -timeout=1 \
        -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 "${args[@]}" >"$log" 2>&1); then
    rc=0
  else
    rc=$?
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if ((rc != 0)); then
    kind=crash
    grep -qE "ERROR: libFuzzer: timeout|ALARM: working on the last Unit" "$log" && kind=hang
    echo "$target: FINDING ($kind) after ${execs:-?} executions; see $log and $out/findings" >&2
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)" "$log" >&2 || true
    status=1
  else
    echo "$target: ${execs:-?} executions, no findings"
  fi
done
exit $status
