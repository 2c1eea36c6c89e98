#!/usr/bin/env bash
# Two builds of each package from the same sources hold the same component GUIDs and the
# same upgrade code (read back with msidump), so that upgrades and repairs find the
# components again; the product code differs, as a new product's must; the packages and
# the binaries' version resources carry the project's version.
# usage: package_identity_test.sh BUILD_DIR VERSION ARCH
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: package_identity_test.sh BUILD_DIR VERSION ARCH} version=$2 arch=$3
work=$(mktemp -d /tmp/kwmsiguid.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_identity_test: $*" >&2; exit 1; }

# table NAME MSI: the table's rows as msidump writes them (.idt, three header lines).
table() {
  rm -rf "$work/dump" && mkdir -p "$work/dump"
  (cd "$work/dump" && msidump "$2" >/dev/null) || fail "msidump failed on $2"
  tail -n +4 "$work/dump/$1.idt" | tr -d '\r' | sort
}
for bin in host/KWTD08.dll pickers/FindWindow.DLL pickers/DateWindow.dll hosttool/kwhost.exe \
           appserver/kwappserver.exe kwreport/kwreport.exe; do
  [ -f "$build/$bin" ] || fail "no $bin in the build"
  strings -el "$build/$bin" | grep -xF "$version.0" >/dev/null || fail "$bin has no version resource for $version"
done
for kind in plugin server; do
  for n in 1 2; do
    "$root/scripts/make-msi.sh" "$kind" "$build" "$work/$n" "$version" "$arch" >/dev/null ||
      fail "cannot build the $kind package"
  done
  a=$(ls "$work"/1/*.msi) b=$(ls "$work"/2/*.msi)
  [ "$(table Component "$a" | cut -f1,2)" = "$(table Component "$b" | cut -f1,2)" ] ||
    fail "$kind: component GUIDs differ between two builds"
  table Component "$a" | cut -f2 | grep -qvE '^\{[0-9A-F-]{36}\}$' && fail "$kind: a component without a GUID"
  # The administrator's files: the client settings' component permanent (16), the sample
  # template and the server's configuration permanent and never overwritten (16 + 128). Wine's installer leaves .ini
  # entries behind on uninstall whatever the attribute says, so only the table shows it.
  attributes() { table Component "$a" | awk -F'\t' -v c="$1" '$1 == c { print $4 }'; }
  case $kind in
    plugin) (($(attributes ClientSettings) & 16)) || fail "plugin: the client settings are not permanent"
            (( ($(attributes SampleTemplate) & 144) == 144 )) || fail "plugin: the sample template is not kept" ;;
    server) (( ($(attributes Config) & 144) == 144 )) || fail "server: the configuration is not kept" ;;
  esac
  prop() { table Property "$1" | awk -F'\t' -v k="$2" '$1 == k { print $2 }'; }
  [ "$(prop "$a" UpgradeCode)" = "$(prop "$b" UpgradeCode)" ] || fail "$kind: the upgrade code differs"
  [ "$(prop "$a" ProductCode)" != "$(prop "$b" ProductCode)" ] || fail "$kind: two builds share a product code"
  [ "$(prop "$a" ProductVersion)" = "$version" ] || fail "$kind: product version is not $version"
  echo "package_identity_test: $kind: $(table Component "$a" | wc -l) components, GUIDs stable"
  rm -rf "$work/1" "$work/2"
done
