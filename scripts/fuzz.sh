#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz: frames, variants, data packets, templates,
# prepared reports, pictures, barcodes, expressions, scripts, language/settings files, the
# reference server's SQL rewriter and config reader) in the fuzz configuration build/fuzz (clang,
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

targets=(${FUZZ_TARGETS:-fuzz_frame fuzz_variant fuzz_packet fuzz_template fuzz_prepared fuzz_picture fuzz_barcode
         fuzz_expression fuzz_script fuzz_profile fuzz_sql fuzz_config})
mkdir -p "$out/findings"

# libFuzzer's time-out is wall-clock time: on a loaded machine an ordinary input can pass one
# second. A time-out counts as a hang only when the input is slow again when run alone; else
# the run goes on for the time (and executions) it has left.
slow_alone() {  # exe input
  (cd "$out/findings" && timeout --signal=KILL 60 "$1" -timeout=1 -runs=1 "$2" >/dev/null 2>&1) && return 1
  return 0
}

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
  : >"$log"
  left=$seconds runs_left=$runs total=0 retried=0 finding=
  while ((left > 0)) && ((runs_left != 0)); do
    part="$out/$target.part.log"
    began=$SECONDS
    # The outer limit ends a run whose time-out report itself got stuck.
    if (cd "$out/findings" && timeout --signal=KILL $((left + 300)) "$exe" -max_total_time="$left" -runs="$runs_left" -timeout=1 \
          -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 "${args[@]}" >"$part" 2>&1); then
      rc=0
    else
      rc=$?
    fi
    cat "$part" >>"$log"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$part" | tail -n 1)
    total=$((total + ${execs:-0}))
    ((rc == 0)) && break
    artifact=$(sed -n 's/.*Test unit written to \.\/\(.*\)$/\1/p' "$part" | tail -n 1)
    if grep -qE "ERROR: libFuzzer: timeout|ALARM: working on the last Unit" "$part" &&
       [ -n "$artifact" ] && ! slow_alone "$exe" "$out/findings/$artifact"; then
      retried=$((retried + 1))
      echo "$target: a time-out under load, not slow alone ($artifact); going on" >>"$log"
      mv "$out/findings/$artifact" "$out/findings/transient-$artifact"
      left=$((left - (SECONDS - began)))
      ((runs_left > 0)) && runs_left=$((runs > total ? runs - total : 0))
      continue
    fi
    finding=crash
    grep -qE "ERROR: libFuzzer: timeout|ALARM: working on the last Unit" "$part" && finding=hang
    break
  done
  rm -f "$out/$target.part.log"
  note=
  ((retried > 0)) && note=" ($retried time-outs under load, not slow alone)"
  if [ -n "$finding" ]; then
    echo "$target: FINDING ($finding) after $total executions; see $log and $out/findings" >&2
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)" "$log" >&2 || true
    status=1
  else
    echo "$target: $total executions, no findings$note"
  fi
done
exit $status
