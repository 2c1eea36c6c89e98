#!/usr/bin/env bash
# The Windows host's plug-in against the Windows build of the reference server (run by
# with-appserver.sh with KW_APPSERVER_EXE): the export test program drives the condition
# window to generate rows and export them through the built-in writer; the workbook is
# read back natively, and the server's record must hold the data request it answered.
# usage: plugin_test.sh WIN_EXPORT_TESTS_EXE CHECK_EXPORT_XLSX_PY
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=${1:?usage: plugin_test.sh WIN_EXPORT_TESTS_EXE CHECK_EXPORT_XLSX_PY}
check=${2:?usage: plugin_test.sh WIN_EXPORT_TESTS_EXE CHECK_EXPORT_XLSX_PY}
[ -n "${KW_APPSERVER_EXE:-}" ] || { echo "plugin_test: run under with-appserver.sh with KW_APPSERVER_EXE" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$here/../../scripts/wine-run" "$exe" --gtest_color=no --gtest_filter=Export.BuiltInWriterSavesWhereTheDialogSaid |
  tee "$out"
rc=${PIPESTATUS[0]}
((rc == 0)) || exit $rc
grep -q 'PASSED .* 1 test' "$out" || { echo "plugin_test: the export test did not run" >&2; exit 1; }
/usr/bin/python3 "$check" "$KW_BINARY_DIR/tests/win_export/out/builtin.xlsx" || exit 1
grep -q '"method": *"GetDataSet"' "$KW_APPSERVER_RECORD" ||
  { echo "plugin_test: the Windows server recorded no data request" >&2; exit 1; }
echo "plugin_test: rows generated and exported from the Windows server"
