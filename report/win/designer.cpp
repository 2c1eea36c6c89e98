#include "report/win/designer.h"

#include <string>
#include <vector>

#include "report/win/designer_window.h"

namespace kw::report {

void ShowReportDesigner(Template& report, const NamedDataset& dataset,
                        const std::function<void(const Template&)>& preview) {
  std::vector<std::string> fields;
  if (dataset.dataset)
    for (int i = 0; i < dataset.dataset->fieldCount(); ++i) fields.push_back(dataset.dataset->fieldName(i));
  // The variables that the plug-in answers itself; message keys are variables too, but
  // there are too many to list.
  const std::vector<std::string> variables = {"CompanyName", "TitleNane", "Company",    "Date",
                                              "Time",        "Page",      "TotalPages", "Line"};
  RunDesigner(report, fields, variables, preview);
}

}  // namespace kw::report
