#!/usr/bin/env bash
# The demo: builds the plug-in and the reference host, lays out an installation tree in
# build/demo, starts the reference application server on its sample database when it is
# built, and lets the host call CallProgram under Wine. With a usable display the window
# opens there and the demo ends when you close it; without one it runs on Xvfb and writes
# screenshots to build/demo/screenshots/. With --postgres the sample database lives on a
# private PostgreSQL server (scripts/with-postgres.sh, in build/demo/pg) instead of a file.
# Then kwreport writes the monthly summary sample (a cross-tab and a chart) from the same
# server as a PDF and a sheet of its pages.
# usage: demo.sh [--lang zh|en] [--headless] [--postgres]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
lang=zh headless=0 postgres=0
while (($#)); do
  case $1 in
    --lang) lang=$2; shift ;;
    --headless) headless=1 ;;
    --postgres) postgres=1 ;;
    *) echo "demo: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

scripts/setup.sh
scripts/build.sh native win64

demo=build/demo
port=$((21100 + RANDOM % 500))
guid="{6E2A1C3B-5D4F-4A8B-9C7D-1E2F3A4B5C6D}"
scripts/make-install-tree.sh build/win64 "$demo/tree" --port "$port" --guid "$guid" --lang "$lang"
mkdir -p "$demo/screenshots"

server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  ((postgres)) && scripts/with-postgres.sh stop "$demo/pg" || true
  "${KW_WINESERVER:-/usr/lib/wine/wineserver}" -k 2>/dev/null || true
  [ -n "${KW_XVFB_PID:-}" ] && kill "$KW_XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT

if [ -x build/native/appserver/kwappserver ] && [ -x build/native/appserver/kwgensample ]; then
  if ((postgres)); then
    scripts/with-postgres.sh start "$demo/pg"
    build/native/appserver/kwgensample --rows 400 --postgres "$(cat "$demo/pg/writer.url")" >/dev/null
    database=$(cat "$demo/pg/reader.url")
  else
    build/native/appserver/kwgensample --rows 400 --out "$demo/sample.db" >/dev/null
    database=$root/$demo/sample.db
  fi
  cat > "$demo/server.ini" <<INI
listen = 127.0.0.1
port = $port
guid = $guid
database.DEMO = $database
user.admin = Y
INI
  build/native/appserver/kwappserver --config "$demo/server.ini" --record "$demo/requests.jsonl" \
    2> "$demo/server.log" &
  server_pid=$!
  echo "demo: reference server on 127.0.0.1:$port (log: $demo/server.log)"
fi

source scripts/wine-env.sh
if ((headless)) || [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  unset DISPLAY
  headless=1
fi
"$KW_WINESERVER" -k 2>/dev/null || true
kw_start_xvfb
kw_prepare_prefix

args=(--e1 "str:示範公司" --e2 "str:DEMO" --e3 "str:KW" --e4 "str:管理員" --e5 "str:admin")
if ((headless)); then
  # A walk-through that uses the window as a person would, with a screenshot per step.
  rm -f "$demo/screenshots/"*
  tree_win="Z:$(echo "$root/$demo/tree/" | tr '/' '\\')"
  "$KW_WINE" build/win64/tests/win_ui/kwdemo.exe "$tree_win" "$root/$demo/screenshots" "${args[@]}"
  for bmp in "$demo/screenshots/"*.bmp; do
    [ -e "$bmp" ] && convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
  echo "demo: screenshots in $demo/screenshots/"
  if [ -f "$demo/tree/shift-report.xlsx" ]; then
    /usr/bin/python3 - "$demo/tree/shift-report.xlsx" <<'PY'
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(f"demo: exported {sys.argv[1]}: title {ws['A1'].value!r}, {ws.max_row - 2} data rows")
for row in ws.iter_rows(min_row=2, max_row=4, values_only=True):
    print("demo:   ", " | ".join("" if v is None else str(v) for v in row))
PY
  fi
else
  "$KW_WINE" "$demo/tree/bin/kwhost.exe" --log "$demo/tree/host.log" "${args[@]}"
fi
echo "demo: host log in $demo/tree/host.log"

# The second sample template through kwreport on the same server: a cross-tab of hours per
# department and employee by month, and a chart of hours per department.
if [ -n "$server_pid" ] && [ -x build/native/kwreport/kwreport ]; then
  rm -f "$demo/monthly-summary.pdf" "$demo/monthly-summary.xlsx"
  if build/native/kwreport/kwreport --root "$demo/tree" --database DEMO --user admin --quiet \
      --template report/model/templates/monthly-summary.fr3 \
      --pdf "$demo/monthly-summary.pdf" --sheet "$demo/monthly-summary.xlsx"; then
    pdftoppm -r 72 -f 1 -l 2 -png "$demo/monthly-summary.pdf" "$demo/screenshots/13-monthly-summary"
    echo "demo: the monthly summary from kwreport: $demo/monthly-summary.pdf," \
      "$demo/monthly-summary.xlsx (its pages as a sheet), its first pages in" \
      "$demo/screenshots/13-monthly-summary-*.png"
  fi
fi
