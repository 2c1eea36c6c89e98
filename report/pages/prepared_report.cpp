/*
 * Shares equal texts between objects, looks up pages, styles and pictures of the in-memory report
 * with a bounds check, and dumps any page source as readable lines. The lookups return views into
 * the report's own vectors, so they last only while those stay unchanged.
 */
#include "report/pages/prepared_report.h"

#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "base/ui_text.h"

namespace kw::report {
namespace {

// Escapes the quote as well, since the dump puts texts in quotes.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out;
}

std::string Fixed1(double v) {
  char buf[48];
  // Halves round away from zero: 0.25 becomes 2.5, then 3, and prints "0.3".
  double r = std::round(v * 10) / 10;
  // Turns -0 into 0, so -0.04 prints "0.0".
  if (r == 0) r = 0;
  std::snprintf(buf, sizeof buf, "%.1f", r);
  return buf;
}

}  // namespace

PreparedText PreparedTextPool::intern(std::string&& text) {
  if (text.empty()) return {};
  auto it = texts_.find(text);
  if (it != texts_.end()) return it->second;
  // Only the table is dropped; objects keep their buffers, but a text seen before gets a new one.
  if (texts_.size() >= kMaxTexts) texts_.clear();
  PreparedText shared(std::move(text));
  // The key must view the shared buffer, as `text` was moved from. The stored value keeps that
  // buffer alive.
  texts_.emplace(std::string_view(shared.str()), shared);
  return shared;
}

std::shared_ptr<const PreparedPage> PreparedReport::page(std::size_t index) const {
  if (index >= pages.size()) ThrowNoSuchPage(index);
  // An empty owner means no counting: the pointer does not keep the report alive.
  return std::shared_ptr<const PreparedPage>(std::shared_ptr<const PreparedPage>(),
                                             &pages[index]);  // not owned
}

const PreparedStyle& PreparedReport::style(std::uint32_t index) const {
  if (index >= styles.size())
    throw Error(ErrorKind::Internal, "style " + std::to_string(index) + " does not exist");
  return styles[index];
}

void ThrowNoSuchPage(std::size_t index) {
  // The message counts pages from 1, so index 0 is page 1.
  throw Error(ErrorKind::Index,
              FormatText(UiText("ReportNoSuchPage", "page {1} does not exist"), {std::to_string(index + 1)}));
}

const PreparedPicture& PreparedReport::picture(std::uint32_t index) const {
  if (index >= pictures.size())
    throw Error(ErrorKind::Internal, "picture " + std::to_string(index) + " does not exist");
  return pictures[index];
}

std::string DumpPreparedReport(const PageSource& report) {
  std::string out;
  for (std::size_t i = 0; i < report.pageCount(); ++i) {
    std::shared_ptr<const PreparedPage> kept = report.page(i);
    const PreparedPage& p = *kept;
    out += "page " + std::to_string(i + 1) + " " + Fixed1(p.width) + "x" + Fixed1(p.height) + "\n";
    for (const auto& o : p.objects) {
      const PreparedStyle& s = report.styleOf(o);
      out += std::string("  ") + ObjectKindName(s.kind) + " " + s.name + " " + Fixed1(o.left) + "," +
             Fixed1(o.top) + " " + Fixed1(o.width) + "x" + Fixed1(o.height);
      // Texts of other kinds, such as a chart's shapes, are not dumped.
      if (s.kind == ObjectKind::Memo) out += " \"" + Escape(o.text.str()) + "\"";
      if (s.kind == ObjectKind::Picture)
        out += s.picture == kNoPicture ? std::string(" no picture") : " picture " + std::to_string(s.picture);
      out += "\n";
    }
  }
  return out;
}

}  // namespace kw::report
