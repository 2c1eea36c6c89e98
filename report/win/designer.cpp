#include "report/win/designer.h"

#include "ui/win/app.h"

namespace kw::report {

// Stand-in until the designer exists: says so instead of doing nothing silently.
void ShowReportDesigner(Template& report, const NamedDataset& dataset, HWND owner) {
  ui::Application::instance().messageBox("The report designer is not available in this build.",
                                         MB_OK | MB_ICONINFORMATION);
}

}  // namespace kw::report
