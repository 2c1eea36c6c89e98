#!/usr/bin/env bash
# The Windows build of the reference server as a Windows service under Wine's service
# manager: installed, started, answering a request (the native kwreport against it),
# stopped on the stop request with its closing log line, started again, and removed by
# uninstall, which stops it first; a second uninstall fails.
# usage: service_test.sh KWAPPSERVER_EXE
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=${1:?usage: service_test.sh KWAPPSERVER_EXE}
native=${KW_NATIVE_BUILD:-$root/build/native}
source "$root/scripts/wine-env.sh"

work=$(mktemp -d /tmp/kwservice.XXXXXX)
name=kwtest$$
cleanup() {
  "$KW_WINE" "$exe" uninstall --name "$name" >/dev/null 2>&1
  kw_end_session
  rm -rf "$work"
}
trap cleanup EXIT
kw_begin_session || exit 1

fail() {
  echo "service_test: $*" >&2
  echo "--- service log" >&2
  cat "$work/kwappserver.log" >&2 2>/dev/null
  exit 1
}
service_log=$work/kwappserver.log
source "$root/tests/win_appserver/service_common.sh"

"$native/appserver/kwgensample" --rows 50 --out "$work/sample.db" >/dev/null || fail "no sample database"
guid="{3F2504E0-4F89-41D3-9A0C-0305E82C3301}"
cat > "$work/server.conf" <<CONF
port = 0
guid = $guid
database.DEMO = sample.db
user.admin = Y
CONF

"$KW_WINE" "$exe" install --name "$name" --config "$(winepath_w "$work/server.conf")" >/dev/null ||
  fail "install failed"
"$KW_WINE" reg query "HKLM\\System\\CurrentControlSet\\Services\\$name" /v Start 2>/dev/null | grep -q 0x2 ||
  fail "the service is not installed to start with the system"
sc start "$name" >/dev/null
wait_log "listening on" 1 || fail "the service did not start"
port=$(sed -nE 's/.*listening on [0-9.]+:([0-9]+).*/\1/p' "$work/kwappserver.log" | tail -n1)
wait_state "$name" RUNNING || fail "the service manager does not see it running"

# A request through the service: the report's sheet from the native kwreport.
mkdir -p "$work/tree/c_dsbin"
cp -r "$root/install/Language/en" "$work/tree/Language"
printf '[ServerInformation]\r\nComputerName=127.0.0.1\r\nServerPort=%s\r\nServerGUID=%s\r\n' "$port" "$guid" \
  > "$work/tree/c_dsbin/QMZClient.Ini"
"$native/kwreport/kwreport" --root "$work/tree" --database DEMO --user admin --xlsx "$work/r.xlsx" ||
  fail "kwreport against the service failed"
# A request's line is written once its reply has left, which may be just after the client has it.
wait_log 'method=GetDataSet .* rows=' 1 || fail "the service logged no data request"

sc stop "$name" >/dev/null
wait_log "kwappserver stopped" 1 || fail "the service did not stop on the stop request"
wait_state "$name" STOPPED || fail "the service manager does not see it stopped"

sc start "$name" >/dev/null
wait_log "listening on" 2 || fail "the service did not start again"
wait_state "$name" RUNNING || fail "the service manager does not see it running again"
"$KW_WINE" "$exe" uninstall --name "$name" >/dev/null || fail "uninstall failed"
wait_log "kwappserver stopped" 2 || fail "uninstall did not stop the running service"
sc query "$name" | grep -q "$name" && fail "the service is still installed"
"$KW_WINE" "$exe" uninstall --name "$name" >/dev/null 2>&1 && fail "a second uninstall succeeded"
echo "service_test: installed, started, answered, stopped, started again and removed"
