// Prepared reports on disk: the preview saves the pages it shows and loads them again
// without the template or the data. Our own UTF-8 text format, one record per line, fields
// separated by a tab; in texts and names "\\" "\t" "\n" "\r" stand for a backslash, tab,
// line feed and carriage return. Numbers are decimal with "." (units of 1/96 inch).
//
//   KWPREPARED<TAB>1
//   pictures<TAB>I                     (only when there are pictures)
//   I lines:  i bytes                  (a PNG or BMP file's bytes, two lower-case hex digits each)
//   styles<TAB>S
//   S lines:  s kind(M|L|R|P) name halign(L|C|R|J) valign(T|C|B) wrap(0|1) fill
//             frame(left top right bottom as 0/1 digits, e.g. 1100) frame_width frame_color
//             font_name font_height font_color bold(0|1) italic(0|1)
//             and for pictures (P): fit(stretch|aspect|center) picture(index, or - for none)
//   pages<TAB>P
//   per page: p width height N
//             N lines: o style left top width height text
//   end
//
// Colours are decimal GDI colour references. The loader checks every count, index and
// number against the bounds below and reports the line of the first fault; it never
// crashes on any bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "report/pages/prepared_report.h"

namespace kw::report {

constexpr std::size_t kMaxPreparedBytes = 512u << 20;
constexpr std::size_t kMaxPreparedPages = 1000000;
constexpr std::size_t kMaxPreparedStyles = 100000;
constexpr std::size_t kMaxPreparedObjectsPerPage = 100000;
constexpr std::size_t kMaxPreparedPictures = kMaxReportPictures;
constexpr std::size_t kMaxPreparedPicturePixels = kMaxReportPicturePixels;

std::string SavePreparedToText(const PageSource& report);
// Throws kw::Error(ErrorKind::Template, "prepared report, line N: ...") on malformed input;
// the frame and the reasons come from the language files, details put in by position.
PreparedReport LoadPreparedFromText(std::string_view text);

// File forms; file errors are ErrorKind::Io and name the path (UTF-8, also on Windows).
void SavePreparedToFile(const PageSource& report, const std::string& path);
PreparedReport LoadPreparedFromFile(const std::string& path);

}  // namespace kw::report
