// The condition window's spreadsheet export.
#include "mainwindow/main_form.h"

namespace kw {

void TfrmMain::btExportExcelClick() {}

}  // namespace kw
