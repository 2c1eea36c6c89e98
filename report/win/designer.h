// The report designer's entry point: edits `report` modally over the rows of `dataset`
// (published to templates under dataset.name) and returns when the designer closes.
#pragma once

#include <windows.h>

#include "report/model.h"
#include "report/prepare.h"

namespace kw::report {

void ShowReportDesigner(Template& report, const NamedDataset& dataset, HWND owner);

}  // namespace kw::report
