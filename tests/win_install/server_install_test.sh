#!/usr/bin/env bash
# The server's package under Wine's service manager: a silent install registers the service
# "kwappserver" to start with the system and starts it, with the configuration the
# administrator had already put in place (kept as it was); a request is served (the
# native kwreport against it); an upgrade to a higher version keeps the configuration and
# runs the service again; uninstall stops and removes the service and keeps the
# configuration; a fresh install brings the commented sample, which the service starts with,
# and its uninstall removes the program.
# usage: server_install_test.sh MSI UPGRADE_VERSION
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
msi=${1:?usage: server_install_test.sh MSI UPGRADE_VERSION}
upgrade_version=${2:?usage: server_install_test.sh MSI UPGRADE_VERSION}
native=${KW_NATIVE_BUILD:-$root/build/native}
work=$(mktemp -d /tmp/kwmsiserver.XXXXXX)
dir=$work/server
packages=("$msi" "$work/newer.msi")
source "$root/tests/win_install/msi_common.sh"

fail() {
  echo "server_install_test: $*" >&2
  echo "--- service log" >&2
  cat "$dir/kwappserver.log" >&2 2>/dev/null
  show_msi_logs
  exit 1
}
service_log=$dir/kwappserver.log
source "$root/tests/win_appserver/service_common.sh"
"$KW_WINE" sc query kwappserver 2>/dev/null | grep -q kwappserver && fail "a service kwappserver is already installed"

# The administrator's configuration, in place before the install.
mkdir -p "$dir"
"$native/appserver/kwgensample" --rows 50 --out "$dir/sample.db" >/dev/null || fail "no sample database"
guid="{3F2504E0-4F89-41D3-9A0C-0305E82C3302}"
printf 'port = 0\nguid = %s\ndatabase.DEMO = sample.db\nuser.admin = Y\n' "$guid" > "$dir/kwappserver.conf"
cp "$dir/kwappserver.conf" "$work/conf.expected"
dir_w=$(winepath_w "$dir")

msiexec install /i "$(winepath_w "$msi")" INSTALLDIR="$dir_w" || fail "install failed"
[ -f "$dir/kwappserver.exe" ] || fail "install left out kwappserver.exe"
cmp -s "$dir/kwappserver.conf" "$work/conf.expected" || fail "install overwrote the configuration"
"$KW_WINE" reg query 'HKLM\System\CurrentControlSet\Services\kwappserver' /v Start 2>/dev/null | grep -q 0x2 ||
  fail "the service is not registered to start with the system"
wait_log "listening on" 1 || fail "install did not start the service"
wait_state kwappserver RUNNING || fail "the service manager does not see it running"

# A request through the installed service.
port=$(sed -nE 's/.*listening on [0-9.]+:([0-9]+).*/\1/p' "$dir/kwappserver.log" | tail -n1)
mkdir -p "$work/tree/c_dsbin"
cp -r "$root/install/Language/en" "$work/tree/Language"
printf '[ServerInformation]\r\nComputerName=127.0.0.1\r\nServerPort=%s\r\nServerGUID=%s\r\n' "$port" "$guid" \
  > "$work/tree/c_dsbin/QMZClient.Ini"
"$native/kwreport/kwreport" --root "$work/tree" --database DEMO --user admin --xlsx "$work/r.xlsx" >/dev/null ||
  fail "kwreport against the installed service failed"
grep -q 'method=GetDataSet .* rows=' "$dir/kwappserver.log" || fail "the service logged no data request"

# An upgrade: the older product removed (its service stopped), the newer one running.
newer="$work/newer.msi"
"$root/scripts/make-msi.sh" server "$KW_BINARY_DIR" "$work/pkg" "$upgrade_version" \
  "$(sed -E 's/.*-(x86|x64)\.msi$/\1/' <<<"$msi")" >/dev/null || fail "cannot build the newer package"
mv "$work"/pkg/kwappserver-*.msi "$newer"
msiexec upgrade /i "$(winepath_w "$newer")" INSTALLDIR="$dir_w" || fail "upgrade failed"
cmp -s "$dir/kwappserver.conf" "$work/conf.expected" || fail "upgrade changed the configuration"
wait_log "kwappserver stopped" 1 || fail "upgrade did not stop the older service"
wait_log "listening on" 2 || fail "the service does not run after the upgrade"
registered "$newer" || fail "the newer version is not registered after the upgrade"
registered "$msi" && fail "the older version is still registered after the upgrade"

msiexec uninstall /x "$(winepath_w "$newer")" || fail "uninstall failed"
wait_log "kwappserver stopped" 2 || fail "uninstall did not stop the service"
sc query kwappserver | grep -q kwappserver && fail "uninstall left the service registered"
cmp -s "$dir/kwappserver.conf" "$work/conf.expected" || fail "uninstall removed the configuration"

# A fresh folder: the commented sample, with which the service starts as installed.
rm -rf "$dir"
msiexec sample /i "$(winepath_w "$msi")" INSTALLDIR="$dir_w" || fail "install into a fresh folder failed"
cmp -s "$dir/kwappserver.conf" "$root/install/kwappserver.conf" || fail "the sample configuration is not installed"
wait_log "listening on" 1 || fail "the service does not start with the sample configuration"
# Uninstall of a stopped service removes the program. (A running service's program can
# still be mapped for a moment after it reports itself stopped: Windows then removes the
# file at the next restart, Wine's installer leaves it.)
wait_state kwappserver RUNNING || fail "the service manager does not see the fresh install running"
sc stop kwappserver >/dev/null
wait_log "kwappserver stopped" 1 || fail "the service did not stop on the stop request"
for _ in $(seq 100); do
  ps -eo args | grep -qiF "$dir_w\kwappserver.exe" || break
  sleep 0.1
done
msiexec uninstall-sample /x "$(winepath_w "$msi")" || fail "uninstall of the fresh install failed"
[ -e "$dir/kwappserver.exe" ] && fail "uninstall left kwappserver.exe"
[ -f "$dir/kwappserver.conf" ] || fail "uninstall removed the sample configuration"
echo "server_install_test: service installed, serving, upgraded and removed; the configuration kept"
