// PDF of prepared pages: every page drawn through RenderPage, so the file shows what the
// preview shows and the printer prints. Text is real text in fonts embedded as subsets
// (only the glyphs used) with a map back to Unicode, so that it renders without the fonts
// installed and can be searched and copied. Each page keeps its own size and orientation.
//
// Pages are written to the stream as they are drawn: memory holds the offsets of the
// objects and the glyphs used so far, not the pages. The fonts follow the last page.
#pragma once

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>

#include "report/export/font_source.h"
#include "report/pages/prepared_report.h"

namespace kw::report {

// The largest PDF the writer makes: the cross-reference table gives every object's offset
// in ten digits, so no object may start past 9,999,999,999 bytes.
constexpr std::uint64_t kPdfMaxBytes = 9'999'999'999ull;

struct PdfInfo {
  std::string title;  // the report's name
  std::string creator = "KWTD08";
  std::time_t created = 0;                // 0 = now
  std::uint64_t maxBytes = kPdfMaxBytes;  // a smaller bound for a caller (and the tests)
  // Deflate and write on a second thread while the next page is drawn. The file is the same
  // byte for byte either way; off, the calling thread does all the work.
  bool secondThread = true;
};

// Throws Io when the stream fails or the file would grow past `info.maxBytes` (at most
// kPdfMaxBytes), Io/Internal for fonts that cannot be read or subset.
void WritePdf(const PageSource& report, FontSource& fonts, const PdfInfo& info, std::ostream& out,
              const PageProgress& progress = {});
// The same into a file (UTF-8 path), replaced only when complete: a failed or cancelled
// export leaves an earlier file of that name as it was and no partial file.
void WritePdfFile(const PageSource& report, FontSource& fonts, const PdfInfo& info, const std::string& path,
                  const PageProgress& progress = {});

}  // namespace kw::report
