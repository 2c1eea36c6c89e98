#!/usr/bin/env bash
# Runs a command with the reference application server serving sample databases on a free
# loopback port, then stops the server. The command sees:
#   KW_APPSERVER_PORT, KW_APPSERVER_GUID   where the server listens and the module it serves
#   KW_APPSERVER_RECORD                    the file of recorded requests (one JSON line each)
#   databases DEMO (the sample company), NOCOMPANY (the same without a company row) and
#   MANYCOMPANY (a second company row after the sample's);
#   users admin and guest.
# With KW_APPSERVER_EXE naming a Windows build of the server (kwappserver.exe), that one
# serves, under Wine in the build's prefix (KW_BINARY_DIR), on the display the command's
# Windows programs use.
# usage: with-appserver.sh COMMAND [ARG...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${KW_NATIVE_BUILD:-$root/build/native}
server=$native/appserver/kwappserver
gen=$native/appserver/kwgensample
for tool in "$server" "$gen"; do
  [ -x "$tool" ] || { echo "with-appserver: $tool is not built" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kwappserver.XXXXXX)
pid=""
windows=${KW_APPSERVER_EXE:-}
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  if [ -n "$windows" ] && [ -n "${KW_XVFB_PID:-}" ]; then
    "$KW_WINESERVER" -k 2>/dev/null || true
    kw_stop_xvfb
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$gen" --rows 200 --out "$work/sample.db" >/dev/null || exit 1
cp "$work/sample.db" "$work/nocompany.db"
sqlite3 "$work/nocompany.db" "DELETE FROM ZEBML;" || exit 1
cp "$work/sample.db" "$work/manycompany.db"
sqlite3 "$work/manycompany.db" "INSERT INTO ZEBML VALUES ('02', '第二公司');" || exit 1
guid="{3F2504E0-4F89-41D3-9A0C-0305E82C3301}"
cat > "$work/server.conf" <<CONF
listen = 127.0.0.1
port = 0
guid = $guid
database.DEMO = sample.db
database.NOCOMPANY = nocompany.db
database.MANYCOMPANY = manycompany.db
user.admin = Y
user.guest = N
CONF
if [ -n "$windows" ]; then
  [ -f "$windows" ] || { echo "with-appserver: $windows is not built" >&2; exit 1; }
  source "$root/scripts/wine-env.sh"
  # A display of our own when none answers, kept for the command: a Windows program that
  # found none would restart the Wine session, and the server with it.
  kw_start_xvfb || exit 1
  kw_prepare_prefix
  "$KW_WINE" "$windows" --config "$(winepath_w "$work/server.conf")" \
    --record "$(winepath_w "$work/requests.jsonl")" 2> "$work/server.log" &
else
  "$server" --config "$work/server.conf" --record "$work/requests.jsonl" 2> "$work/server.log" &
fi
pid=$!
port=""
for _ in $(seq 300); do
  port=$(sed -nE 's/.*listening on [0-9.]+:([0-9]+).*/\1/p' "$work/server.log" | head -n1)
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || break  # it ended: the log says why
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "with-appserver: the server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
touch "$work/requests.jsonl"
export KW_APPSERVER_PORT=$port KW_APPSERVER_GUID=$guid KW_APPSERVER_RECORD=$work/requests.jsonl
"$@"
rc=$?
if [ $rc -ne 0 ] && [ -n "${KW_SHOW_SERVER_LOG:-1}" ]; then
  echo "--- reference server log (last 30 lines)"
  tail -n 30 "$work/server.log"
fi
exit $rc
