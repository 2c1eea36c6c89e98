#!/usr/bin/env bash
# Builds the decoder fuzz targets (frames, variants, data packets) with clang-14 and
# libFuzzer + AddressSanitizer, and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS]      (default 20 per target; FUZZ_DIR overrides the work dir)
# Exit status is non-zero when a target fails to build or finds a crash.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
out="${FUZZ_DIR:-$root/build/fuzz}"
cxx="${FUZZ_CXX:-clang++-14}"
mkdir -p "$out"

sources=("$root"/base/datetime.cpp "$root"/base/text.cpp "$root"/base/error.cpp
         "$root"/ui/component.cpp "$root"/wire/*.cpp)
flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root")

# The libraries are compiled once into objects and shared by the three targets.
objs=()
for src in "${sources[@]}"; do
  obj="$out/$(basename "$(dirname "$src")")_$(basename "${src%.cpp}").o"
  if [[ ! -f "$obj" || "$src" -nt "$obj" ]]; then
    "$cxx" "${flags[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=fuzzer-no-link,address,undefined}" \
      -c "$src" -o "$obj"
  fi
  objs+=("$obj")
done

status=0
for target in frame variant packet; do
  exe="$out/fuzz_$target"
  "$cxx" "${flags[@]}" "$root/tests/fuzz/fuzz_$target.cpp" "${objs[@]}" -o "$exe"
  corpus="$out/corpus_$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s"
  if ! (cd "$out" && "$exe" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=1024 \
          -print_final_stats=0 "$corpus" 2>"$out/fuzz_$target.log"); then
    echo "fuzz_$target FAILED; see $out/fuzz_$target.log and the crash-* file in $out" >&2
    tail -n 40 "$out/fuzz_$target.log" >&2
    status=1
  else
    tail -n 2 "$out/fuzz_$target.log"
  fi
done
exit $status
