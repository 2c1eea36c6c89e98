#!/usr/bin/env bash
# Fails when a product source (.cpp/.h outside tests/, bench/ and build output) differs from
# the house style in .clang-format, naming each file. Files listed in scripts/format-skip.txt
# are left alone. With --fix, reformats the differing files in place instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fix=0
[ "${1:-}" = --fix ] && fix=1
tool=clang-format-14
command -v "$tool" >/dev/null || { echo "check-format: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }

declare -A skip=()
while read -r line; do
  line=${line%%#*}; line=${line//[[:space:]]/}
  [ -n "$line" ] && skip[$line]=1
done < scripts/format-skip.txt

differ=()
while IFS= read -r f; do
  [ -n "${skip[$f]:-}" ] && continue
  if ! "$tool" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    differ+=("$f")
  fi
done < <(git ls-files -- '*.cpp' '*.h' ':!:tests/' ':!:bench/' ':!:build*/' ':!:.deps/')

if ((${#differ[@]} == 0)); then echo "check-format: ok"; exit 0; fi
if ((fix)); then
  "$tool" --style=file -i "${differ[@]}"
  printf 'check-format: reformatted %s\n' "${differ[@]}"
  exit 0
fi
for f in "${differ[@]}"; do
  echo "check-format: $f differs from .clang-format (see: $tool --dry-run $f; fix: scripts/check-format.sh --fix)" >&2
done
echo "check-format: ${#differ[@]} file(s) differ" >&2
exit 1
