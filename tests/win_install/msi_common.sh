# What the install tests share, sourced after setting `work` (a temporary folder) and
# `packages` (every package the test may have installed, removed again at the end):
# Wine's environment on a display, msiexec with a verbose log per step, the failure report
# with those logs, and whether a product is registered.
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/wine-env.sh"

msi_cleanup() {
  for m in "${packages[@]}"; do [ -f "$m" ] && "$KW_WINE" msiexec /x "$(winepath_w "$m")" /qn >/dev/null 2>&1; done
  kw_end_session
  rm -rf "$work"
}
trap msi_cleanup EXIT
kw_begin_session || exit 1

# msiexec NAME ARGS...: a silent msiexec with the verbose log $work/NAME.log; its exit code.
msiexec() {
  local name=$1
  shift
  "$KW_WINE" msiexec "$@" /qn /l*v "$(winepath_w "$work/$name.log")" >/dev/null 2>&1
}
# The end of each msiexec log, for a failure.
show_msi_logs() {
  for log in "$work"/*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tr -d '\0' < "$log" | tail -n 40 >&2; }
  done
}
# registered MSI: whether the product of that package is installed (Wine's msiexec lets
# an uninstall of a product that is not installed succeed, so that tells nothing). An x86
# package registers in the 32-bit view of the registry, an x64 one in the 64-bit view.
registered() {
  local code key
  code=$(msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }')
  key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code"
  local view
  for view in 64 32; do
    "$KW_WINE" reg query "$key" /reg:$view >/dev/null 2>&1 && return 0
  done
  return 1
}
