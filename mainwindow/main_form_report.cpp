// The condition window's report: preview and design buttons, the template file.
#include "mainwindow/main_form.h"

namespace kw {

void TfrmMain::btPreviewClick() {}
void TfrmMain::btDesignClick() {}
void TfrmMain::loadReportTemplate(const std::string& path) { (void)path; }

}  // namespace kw
