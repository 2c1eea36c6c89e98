// The report designer's entry point: edits `report` in place, modally, with the fields of
// `dataset` (published to templates under dataset.name) in its data tree, and returns when
// the designer closes. `preview` shows a template over the same rows.
#pragma once

#include <functional>

#include "report/model/model.h"
#include "report/prepare/prepare.h"

namespace kw::report {

void ShowReportDesigner(Template& report, const NamedDataset& dataset,
                        const std::function<void(const Template&)>& preview);

}  // namespace kw::report
