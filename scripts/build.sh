#!/usr/bin/env bash
# Configures and builds the configurations:
#   build/native  portable code, reference server, unit tests, benchmarks
#   build/win64   x86_64 Windows build (run under Wine here)
#   build/win32   i686 Windows build (the shipping DLL)
#   build/linux32 the portable code and its unit tests for i386 Linux, with the sanitizers:
#                 the shipping build's 32-bit arithmetic, run natively or under emulation
#   build/asan    the native configuration with AddressSanitizer and UndefinedBehaviorSanitizer
#   build/tsan    the report's unit tests alone with ThreadSanitizer (the page store's and the
#                 preview worker's threads)
# The Windows configurations also build the installer packages and zips into
# build/<config>/packages/ (install/CMakeLists.txt).
# usage: build.sh [native|win64|win32|linux32|asan|tsan ...]   (default: the first four)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${KW_JOBS:-$(nproc)}
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
configs=("$@")
((${#configs[@]})) || configs=(native win64 win32 linux32)

for c in "${configs[@]}"; do
  dir="$root/build/$c"
  targets=()
  case $c in
    native) args=() ;;
    win64) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake") ;;
    win32) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake") ;;
    linux32) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-linux-i386.cmake"
                   -DKW_SANITIZE="${KW_LINUX32_SANITIZE:-address,undefined}") ;;
    asan) args=(-DKW_SANITIZE=address,undefined) ;;
    tsan) args=(-DKW_SANITIZE=thread); targets=(--target report_tests) ;;
    *) echo "build: unknown configuration $c" >&2; exit 2 ;;
  esac
  # A compiler cache shared by every checkout of the repository on this machine: paths under
  # the checkout are hashed relative to it, so a second worktree reuses the first's objects.
  if command -v ccache >/dev/null; then
    args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" >/dev/null
  fi
  echo "build: $c"
  cmake --build "$dir" -j "$jobs" "${targets[@]}" 2>&1 | grep -E "error:|warning:|Error [0-9]" || true
  cmake --build "$dir" -j "$jobs" "${targets[@]}" >/dev/null  # fails loudly if the build is broken
  for p in "$dir"/packages/*.msi "$dir"/packages/*.zip; do
    if [ -f "$p" ]; then echo "build: ${p#"$root"/} ($(stat -c %s "$p") bytes)"; fi
  done
done
