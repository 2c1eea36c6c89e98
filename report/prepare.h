// Preparation of a report: runs a template over its datasets and lays the bands out on
// pages. The result is a list of pages of positioned objects whose texts are final, ready
// for any renderer (see canvas.h) and for text dumps in tests.
//
// Layout: page-level objects and page headers on every page, the report title first on
// the first page, column headers above and column footers below each master band's rows,
// a child band right after the band that names it, a group header whenever the text of
// its condition changes, one master
// band per dataset row (its OnBeforePrint event first, with the dataset on that row),
// group footers when a group ends, the report summary after the last row, page footers
// at the bottom of every page. A band that does not fit the rest of the page starts a new
// page; a group header is never left alone at a page's foot (it moves on with its first
// row). Bands grow and shrink with their growing and shrinking memos, and a grown band
// taller than the room left splits across pages. Changes that the script makes to
// objects persist until the script changes them again. TotalPages, when used, costs a
// second pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/dataset.h"
#include "report/model.h"
#include "report/picture.h"
#include "report/value.h"

namespace kw::report {

// The host's variable callback: fills `out` and returns true, or returns false to leave
// the name to the template's own variables.
using VariableCallback = std::function<bool(const std::string& name, Value& out)>;

struct NamedDataset {
  std::string name;  // the name templates use, e.g. "frxDBDataset1"
  Dataset* dataset = nullptr;
};

struct PrepareOptions {
  std::vector<NamedDataset> datasets;
  VariableCallback getValue;
  double runStart = 0;             // automation date of the run (Date, Time, Now); 0 = the clock now
  std::size_t maxPages = 1000000;  // a larger result is an error, not an exhausted memory
  std::string folder;              // picture files are named relative to it; empty: the template's own
};

constexpr std::uint32_t kNoPicture = 0xFFFFFFFFu;

// What renderers need of an object besides its position and text. Prepared objects share
// styles: an object keeps one style until the script changes its appearance.
struct PreparedStyle {
  ObjectKind kind = ObjectKind::Memo;
  std::string name;
  Font font;
  Frame frame;
  Color fill = kNoColor;
  HAlign halign = HAlign::Left;
  VAlign valign = VAlign::Top;
  bool wordWrap = true;
  PictureFit fit = PictureFit::Aspect;
  std::uint32_t picture = kNoPicture;  // pictures: index into PreparedReport::pictures
};

// A text shared between prepared objects: copies share one buffer, and preparation gives
// equal texts one buffer (most memos repeat: constants, dates, field values), so a long
// report keeps one copy of each text instead of one per object. The empty text needs no
// buffer. Immutable; assign a new text instead.
class PreparedText {
 public:
  PreparedText() = default;
  PreparedText(const std::string& text) { assign(std::string(text)); }
  PreparedText(std::string&& text) { assign(std::move(text)); }
  PreparedText(const char* text) { assign(std::string(text ? text : "")); }
  PreparedText(const PreparedText& o) noexcept : rep_(o.rep_) {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  PreparedText(PreparedText&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
  PreparedText& operator=(PreparedText o) noexcept {
    std::swap(rep_, o.rep_);
    return *this;
  }
  ~PreparedText() { release(); }

  const std::string& str() const { return rep_ ? rep_->text : Empty(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return !rep_; }
  std::size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  // Whether both share one buffer (tests of the sharing).
  bool sharesWith(const PreparedText& o) const { return rep_ && rep_ == o.rep_; }

  friend bool operator==(const PreparedText& a, const PreparedText& b) {
    return a.rep_ == b.rep_ || a.str() == b.str();
  }
  friend bool operator!=(const PreparedText& a, const PreparedText& b) { return !(a == b); }
  friend bool operator==(const PreparedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const std::string& a, const PreparedText& b) { return a == b.str(); }
  friend bool operator==(const PreparedText& a, const char* b) { return a.str() == b; }
  friend bool operator!=(const PreparedText& a, const std::string& b) { return a.str() != b; }
  friend bool operator!=(const PreparedText& a, const char* b) { return a.str() != b; }
  friend std::string operator+(const PreparedText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const PreparedText& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const PreparedText& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const PreparedText& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& os, const PreparedText& t) { return os << t.str(); }

 private:
  struct Rep {
    std::atomic<std::uint32_t> refs{1};
    std::string text;
  };
  Rep* rep_ = nullptr;

  void assign(std::string&& text) {
    if (text.empty()) return;
    rep_ = new Rep;
    rep_->text = std::move(text);
  }
  void release() noexcept {
    if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rep_;
    rep_ = nullptr;
  }
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
};

// Gives equal texts one shared buffer. Remembers a bounded number of recent texts, so a
// run of unique texts does not pay for a table of all of them.
class PreparedTextPool {
 public:
  PreparedText intern(std::string&& text);

 private:
  static constexpr std::size_t kMaxTexts = 1 << 16;
  std::unordered_map<std::string_view, PreparedText> texts_;  // keys view the values
};

// Geometry is kept in single precision: a float is exact to far below a printer dot at
// any position on a page (its error stays under 0.001 unit up to 16,000 units), and
// halves the room of the millions of objects a long report holds.
struct PreparedObject {
  std::uint32_t style = 0;                         // index into PreparedReport::styles
  float left = 0, top = 0, width = 0, height = 0;  // units, from the paper's top left
  PreparedText text;                               // memos: the final text
};

struct PreparedPage {
  double width = 0, height = 0;  // units
  std::vector<PreparedObject> objects;
};

// A printed group header, for the preview's outline: the group's value, its nesting level
// (0 for the outermost group) and where the header starts.
struct OutlineEntry {
  std::string text;
  int level = 0;
  std::size_t page = 0;  // index into PreparedReport::pages
  double top = 0;        // units from the page's top
};

// Styles are stored once: objects with equal styles share one entry.
struct PreparedReport {
  std::vector<PreparedStyle> styles;
  std::vector<PreparedPage> pages;
  std::vector<OutlineEntry> outline;  // in page order
  std::vector<PreparedPicture> pictures;  // each distinct picture once; styles refer to them
  const PreparedStyle& styleOf(const PreparedObject& o) const { return styles[o.style]; }
};

// Prepares the report. Errors: Template (a band names a dataset the run lacks, too many
// pages), Script (script or expression errors, with the object or line they concern).
PreparedReport PrepareReport(const Template& tpl, const PrepareOptions& options);

// Readable text of prepared pages for golden-file tests: one line per object with its
// rectangle rounded to 0.1 unit and its text.
std::string DumpPreparedReport(const PreparedReport& report);

}  // namespace kw::report
