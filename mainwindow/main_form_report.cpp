// The condition window's report: preview and design buttons, the template file.
#include "mainwindow/main_form.h"

namespace kw {

struct TfrmMain::ReportParts {};

void TfrmMain::createReport() {}
void TfrmMain::destroyReport() {}
void TfrmMain::btPreviewClick() {}
void TfrmMain::btDesignClick() {}
void TfrmMain::loadReportTemplate(const std::string& path) { (void)path; }

}  // namespace kw
