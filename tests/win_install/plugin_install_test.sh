#!/usr/bin/env bash
# The plug-in's package as an administrator uses it, under Wine (run by with-appserver.sh):
#   1. a silent install into a fresh root with the server's properties: the files are there,
#      the client settings and the sample template written, not the report's template; the
#      reference host then calls the installed plug-in and generates data against the
#      server; uninstall removes the files and keeps the client settings and the sample;
#   2. LANGSET=en into a root with the customer's client settings, template and own copy of
#      the sample: all stay as they were through install, an upgrade to a higher version and
#      uninstall; the window speaks English; after the upgrade the older product is gone; a
#      second uninstall fails cleanly;
#   3. with a user interface, the root typed into the package's dialog; uninstall finds it
#      again without being told.
# usage: plugin_install_test.sh MSI KWINSTALLEDHOST_EXE KWINSTALLDIALOG_EXE KWHOST_EXE UPGRADE_VERSION
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
msi=${1:?usage: plugin_install_test.sh MSI KWINSTALLEDHOST_EXE KWINSTALLDIALOG_EXE KWHOST_EXE UPGRADE_VERSION}
driver=$2 dialog=$3 kwhost=$4 upgrade_version=$5
[ -n "${KW_APPSERVER_PORT:-}" ] || { echo "plugin_install_test: run under with-appserver.sh" >&2; exit 1; }
work=$(mktemp -d /tmp/kwmsi.XXXXXX)
packages=("$msi" "$work/newer.msi")
source "$root/tests/win_install/msi_common.sh"

fail() {
  echo "plugin_install_test: $*" >&2
  show_msi_logs
  exit 1
}
# A root as the host application left it: only its own program in bin\.
new_root() {
  mkdir -p "$1/bin"
  cp "$kwhost" "$1/bin/kwhost.exe"
}
plugin_files=(bin/KWTD08.dll c_pkg/FindWindow.DLL c_pkg/DateWindow.dll Language/Language.ini
              Language/KWTD08_set.ini Language/FindWindow_set.ini Language/DateWindow_set.ini)
# The installed host run: caption and outcome must be those of the language set.
check_host() {
  local where=$1 caption=$2 outcome=$3
  local out
  out=$("$KW_WINE" "$driver" "$(winepath_w "$where")" 2>&1) || fail "the host on the installed root failed: $out"
  grep -q "^caption: $caption" <<<"$out" || fail "caption is not \"$caption...\": $out"
  grep -q "^outcome: $outcome" <<<"$out" || fail "data generation did not say \"$outcome\": $out"
}
guid=$KW_APPSERVER_GUID port=$KW_APPSERVER_PORT

# 1. A fresh root, the default language set, client settings from the properties.
r1=$work/fresh
new_root "$r1"
msiexec install1 /i "$(winepath_w "$msi")" INSTALLROOT="$(winepath_w "$r1")" \
  SERVERHOST=127.0.0.1 SERVERPORT="$port" SERVERGUID="$guid" || fail "install into a fresh root failed"
for f in "${plugin_files[@]}"; do [ -f "$r1/$f" ] || fail "install left out $f"; done
cmp -s "$r1/Language/KWTD08_set.ini" "$root/install/Language/KWTD08_set.ini" || fail "not the zh-TW language set"
[ -f "$r1/c_dsbin/QMZClient.Ini" ] || fail "no client settings written"
ini=$(tr -d '\r' < "$r1/c_dsbin/QMZClient.Ini")
for line in "[ServerInformation]" "ComputerName=127.0.0.1" "ServerPort=$port" "ServerGUID=$guid"; do
  grep -qxF "$line" <<<"$ini" || fail "client settings lack $line: $ini"
done
[ -e "$r1/c_rpt/KWTD08.fr3" ] && fail "install wrote a template"
sample=report/model/templates/monthly-summary.fr3
cmp -s "$r1/c_rpt/monthly-summary.fr3" "$root/$sample" || fail "install left out the sample template"
cp "$r1/c_dsbin/QMZClient.Ini" "$work/written.expected"
before=$(grep -c '"method": *"GetDataSet"' "$KW_APPSERVER_RECORD" 2>/dev/null)
check_host "$r1" "員工排班報表(KWTD08)" "報表資料已產生完成！"
after=$(grep -c '"method": *"GetDataSet"' "$KW_APPSERVER_RECORD" 2>/dev/null)
((after > before)) || fail "the server answered no data request from the installed plug-in"

msiexec uninstall1 /x "$(winepath_w "$msi")" || fail "uninstall failed"
for f in "${plugin_files[@]}"; do [ -e "$r1/$f" ] && fail "uninstall left $f"; done
[ -d "$r1/c_pkg" ] && fail "uninstall left the empty c_pkg folder"
[ -f "$r1/bin/kwhost.exe" ] || fail "uninstall removed the host's own program"
cmp -s "$r1/c_dsbin/QMZClient.Ini" "$work/written.expected" || fail "uninstall changed the client settings it wrote"
cmp -s "$r1/c_rpt/monthly-summary.fr3" "$root/$sample" || fail "uninstall removed the sample template"

# 2. A root with the customer's settings and template, the English set, then an upgrade.
r2=$work/customer
new_root "$r2"
mkdir -p "$r2/c_dsbin" "$r2/c_rpt"
# No ComputerName (the plug-in takes this machine): the package must not add its own.
printf '[ServerInformation]\r\nServerName=customer\r\nServerPort=%s\r\nServerGUID=%s\r\n' \
  "$port" "$guid" > "$r2/c_dsbin/QMZClient.Ini"
cp "$root/install/c_rpt/KWTD08.fr3" "$r2/c_rpt/KWTD08.fr3"
printf '\n' >> "$r2/c_rpt/KWTD08.fr3"  # the customer's own edit
{ cat "$root/$sample"; printf '\n'; } > "$r2/c_rpt/monthly-summary.fr3"  # the sample, changed
cp "$r2/c_dsbin/QMZClient.Ini" "$work/settings.expected"
cp "$r2/c_rpt/KWTD08.fr3" "$work/template.expected"
cp "$r2/c_rpt/monthly-summary.fr3" "$work/sample.expected"
kept() {
  cmp -s "$r2/c_dsbin/QMZClient.Ini" "$work/settings.expected" || fail "$1 changed the client settings"
  cmp -s "$r2/c_rpt/KWTD08.fr3" "$work/template.expected" || fail "$1 changed the template"
  cmp -s "$r2/c_rpt/monthly-summary.fr3" "$work/sample.expected" || fail "$1 changed the customer's sample"
}
msiexec install2 /i "$(winepath_w "$msi")" INSTALLROOT="$(winepath_w "$r2")" LANGSET=en \
  SERVERHOST=10.9.9.9 SERVERPORT=1 SERVERGUID="{00000000-0000-0000-0000-000000000000}" ||
  fail "install with LANGSET=en failed"
kept install
cmp -s "$r2/Language/KWTD08_set.ini" "$root/install/Language/en/KWTD08_set.ini" || fail "not the English language set"
check_host "$r2" "Employee Shift Report(KWTD08)" "The report data has been generated."

# The same package at a higher version.
newer="$work/newer.msi"
"$root/scripts/make-msi.sh" plugin "$KW_BINARY_DIR" "$work/pkg" "$upgrade_version" \
  "$(sed -E 's/.*-(x86|x64)\.msi$/\1/' <<<"$msi")" >/dev/null || fail "cannot build the newer package"
mv "$work"/pkg/KWTD08-*.msi "$newer"
touch -d '2001-01-01' "$r2/bin/KWTD08.dll"
msiexec upgrade /i "$(winepath_w "$newer")" INSTALLROOT="$(winepath_w "$r2")" LANGSET=en || fail "upgrade failed"
kept upgrade
for f in "${plugin_files[@]}"; do [ -f "$r2/$f" ] || fail "upgrade left out $f"; done
[ "$(stat -c %Y "$r2/bin/KWTD08.dll")" -gt "$(date -d '2001-01-02' +%s)" ] || fail "upgrade did not replace the plug-in"
registered "$newer" || fail "the newer version is not registered after the upgrade"
registered "$msi" && fail "the older version is still registered after the upgrade"
check_host "$r2" "Employee Shift Report(KWTD08)" "The report data has been generated."

msiexec uninstall2 /x "$(winepath_w "$newer")" || fail "uninstall after the upgrade failed"
kept uninstall
registered "$newer" && fail "the product is still registered after uninstall"
for f in "${plugin_files[@]}"; do [ -e "$r2/$f" ] && fail "uninstall left $f"; done
msiexec uninstall3 /x "$(winepath_w "$newer")"
rc=$?
((rc != 0)) || fail "a second uninstall succeeded"
kept "a second uninstall"

# 3. The dialog, with a user interface.
r3=$work/dialog
new_root "$r3"
"$KW_WINE" msiexec /i "$(winepath_w "$msi")" /l*v "$(winepath_w "$work/dialog.log")" >/dev/null 2>&1 &
ui=$!
"$KW_WINE" "$dialog" "KWTD08 report plug-in" "$(winepath_w "$r3")" || { kill $ui; fail "the dialog could not be answered"; }
wait $ui || fail "install through the dialog failed"
for f in "${plugin_files[@]}"; do [ -f "$r3/$f" ] || fail "install through the dialog left out $f"; done
msiexec uninstall4 /x "$(winepath_w "$msi")" || fail "uninstall after the dialog failed"
[ -e "$r3/bin/KWTD08.dll" ] && fail "uninstall did not find the root picked in the dialog"
echo "plugin_install_test: installed, used, upgraded and removed; the customer's files kept"
