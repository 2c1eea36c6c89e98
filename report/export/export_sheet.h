// The report as one sheet laid out like its pages: the distinct left and right edges of the
// objects on all pages make the columns, the top and bottom edges on each page make that
// page's rows, pages follow one another downwards with a page break between them. A memo
// fills the cells its rectangle covers, merged when it covers more than one, with its font,
// fill, frame and alignment. A memo whose first cell another memo already holds adds its
// text to that cell on a new line, so overlapping objects lose no text. Pictures and charts
// float over the cells as images where they are on the page. Lines and rectangles are not
// drawn (a sheet has only cell borders; frames give them).
#pragma once

#include <cstddef>
#include <string>

#include "report/export/font_source.h"
#include "report/pages/prepared_report.h"

namespace kw::report {

// The most bytes of images (PNG) a sheet takes: the workbook is held in memory until it is
// written, and a 32-bit host has little. A chart takes some 30 KB, a photo a few hundred.
constexpr std::size_t kSheetImageBytes = 64u << 20;

// Writes the workbook to `path` (UTF-8), replacing it only when complete. Throws Io when
// the file cannot be written or the report needs more rows than a sheet holds. Reads the
// pages twice (columns, then cells); `progress` counts the second reading. `fonts` draw the
// texts of charts. Pictures and charts past `imageBytes`, in page order, are left out.
void WriteSheetFile(const PageSource& report, FontSource& fonts, const std::string& title,
                    const std::string& path, const PageProgress& progress = {},
                    std::size_t imageBytes = kSheetImageBytes);

}  // namespace kw::report
