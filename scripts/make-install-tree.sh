#!/usr/bin/env bash
# Lays out an installation tree from a Windows build:
#   bin\kwhost.exe, bin\KWTD08.dll      the reference host and the plug-in
#   c_dsbin\QMZClient.Ini               client settings (when --port is given)
#   Language\*.ini                      language files (--lang zh|en): the common one, the
#                                       plug-in's and each picker library's
#   c_rpt\KWTD08.fr3                    report template (when --template is given), with
#   c_rpt\monthly-summary.fr3           the second sample template beside it
#   c_pkg\*.dll                         picker libraries (when built)
# usage: make-install-tree.sh BUILD_DIR OUT_DIR [--port N] [--guid G] [--lang zh|en]
#                             [--template] [--no-language]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 out=$2
shift 2
port="" guid="" lang=zh template=0 language=1
while (($#)); do
  case $1 in
    --port) port=$2; shift ;;
    --guid) guid=$2; shift ;;
    --lang) lang=$2; shift ;;
    --template) template=1 ;;
    --no-language) language=0 ;;
    *) echo "make-install-tree: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

rm -rf "$out"
mkdir -p "$out/bin" "$out/c_dsbin" "$out/c_rpt" "$out/c_pkg"
cp "$build/hosttool/kwhost.exe" "$build/host/KWTD08.dll" "$out/bin/"
for lib in FindWindow.DLL DateWindow.dll; do
  [ -f "$build/pickers/$lib" ] && cp "$build/pickers/$lib" "$out/c_pkg/"
done
if ((language)); then
  mkdir -p "$out/Language"
  src="$root/install/Language"
  [ "$lang" = en ] && src="$root/install/Language/en"
  cp "$src/Language.ini" "$src/KWTD08_set.ini" "$src/FindWindow_set.ini" "$src/DateWindow_set.ini" \
    "$out/Language/"
fi
if ((template)) && [ -f "$root/install/c_rpt/KWTD08.fr3" ]; then
  cp "$root/install/c_rpt/KWTD08.fr3" "$root/report/model/templates/monthly-summary.fr3" "$out/c_rpt/"
fi
if [ -n "$port" ]; then
  {
    printf '[ServerInformation]\r\n'
    printf 'ComputerName=127.0.0.1\r\n'
    printf 'ServerName=KWTD08 reference server\r\n'
    printf 'ServerGUID=%s\r\n' "$guid"
    printf 'ServerPort=%s\r\n' "$port"
  } > "$out/c_dsbin/QMZClient.Ini"
fi
