// The report as plain text: per page, the memos in reading order (top to bottom, then left
// to right); memos whose tops are within half a line of each other form one text line,
// their texts separated by a tab; a memo's own line breaks become spaces. Pages end with
// a form feed. Lines end with CR LF; the file is UTF-8 with a byte order mark, as Windows
// editors expect.
#pragma once

#include <string>

#include "report/pages/prepared_report.h"

namespace kw::report {

std::string PagesAsText(const PageSource& report);
// Writes PagesAsText to `path` (UTF-8), replacing it only when complete. Throws Io.
void WriteTextFile(const PageSource& report, const std::string& path);

}  // namespace kw::report
