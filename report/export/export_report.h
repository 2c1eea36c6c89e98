// One entry for every export format, as the preview's export dialog and quick export offer
// them: the prepared pages written to a file (images: one file per page) in the format.
#pragma once

#include <string>
#include <vector>

#include "report/export/font_source.h"
#include "report/pages/prepared_report.h"
#include "report/preview/export_format.h"

namespace kw::report {

// The resolution of exported page images.
constexpr double kExportImageDpi = 150;

// Writes `report` to `path` (UTF-8) in `format`; `title` names the document (PDF
// information, the sheet's title). Returns the files written. Throws Io when a file cannot
// be written or a font cannot be read, Cancelled when `progress` cancels; either way no
// partial file stays and an earlier file of the name is left as it was (images: see
// WritePngFiles).
std::vector<std::string> ExportReport(const PageSource& report, ExportFormat format, const std::string& path,
                                      FontSource& fonts, const std::string& title,
                                      const PageProgress& progress = {});

}  // namespace kw::report
