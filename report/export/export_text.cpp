/*
 * Turns prepared pages into one string of tab-separated lines, then passes it with a byte order
 * mark to the replacing writer. On each page the non-blank memos are sorted by top, cut into
 * bands, and each band is sorted by left. The sorted pointers lead into the page's objects, so
 * `kept` holds the page until its text is done.
 */
#include "report/export/export_text.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/error.h"
#include "base/file_replace.h"
#include "base/ui_text.h"
#include "report/export/export_error.h"
#include "base/text.h"

namespace kw::report {

std::string PagesAsText(const PageSource& report) {
  std::string out;
  for (std::size_t index = 0; index < report.pageCount(); ++index) {
    std::shared_ptr<const PreparedPage> kept = report.page(index);
    const PreparedPage& page = *kept;
    std::vector<const PreparedObject*> memos;
    for (const auto& o : page.objects)
      if (report.styleOf(o).kind == ObjectKind::Memo && !IsBlank(o.text.str())) memos.push_back(&o);
    std::stable_sort(memos.begin(), memos.end(),
                     [](const auto* a, const auto* b) { return a->top < b->top; });
    std::size_t i = 0;
    while (i < memos.size()) {
      // One text line: memos starting within half the first one's font height.
      double top = memos[i]->top;
      // Measured from the band's first memo, not from the previous one, so a staircase of memos
      // cannot chain into one line. With a first top of 100 and a font height of 16, a top of 108
      // joins and 109 begins the next line.
      double reach = report.styleOf(*memos[i]).font.height / 2;
      std::size_t end = i;
      while (end < memos.size() && memos[end]->top - top <= reach) ++end;
      std::stable_sort(memos.begin() + static_cast<std::ptrdiff_t>(i),
                       memos.begin() + static_cast<std::ptrdiff_t>(end),
                       [](const auto* a, const auto* b) { return a->left < b->left; });
      for (std::size_t k = i; k < end; ++k) {
        if (k > i) out += '\t';
        std::string t = Trim(memos[k]->text.str());
        for (char& c : t)
          if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        out += t;
      }
      out += "\r\n";
      i = end;
    }
    out += "\f\r\n";
  }
  return out;
}

void WriteTextFile(const PageSource& report, const std::string& path) {
  std::error_code ec;
  if (!WriteFileReplacing(std::filesystem::u8path(path), "\xEF\xBB\xBF" + PagesAsText(report), ec))
    throw Error(ErrorKind::Io, CannotWriteText(path, ec.message()));
}

}  // namespace kw::report
