// Prepared pages: the result of a preparation as every reader sees it (the preview,
// printing, each export, saving), in memory or spooled, with the errors a page reader meets.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "report/model/model.h"
#include "report/objects/picture.h"

namespace kw::report {

constexpr std::uint32_t kNoPicture = 0xFFFFFFFFu;

// The error that ends a run stopped on request (preparation, printing, an export): callers
// catch it apart from real errors, to show nothing or a note rather than an error box.
class Cancelled : public Error {
 public:
  Cancelled() : Error(ErrorKind::State, "cancelled") {}
};

// Called by an output (printing, an export) after each page it has written, with the pages
// done so far; it may throw Cancelled to stop the output, which then removes what it wrote.
using PageProgress = std::function<void(std::size_t pages_done)>;

// The Index error of a page that does not exist (yet); `index` is 0-based.
[[noreturn]] void ThrowNoSuchPage(std::size_t index);

// Throws Cancelled when `cancel` is set.
inline void ThrowIfCancelled(const std::atomic<bool>* cancel) {
  if (cancel && cancel->load(std::memory_order_relaxed)) throw Cancelled();
}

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

// Prepared pages as readers see them (the preview, printing, every export, saving): the
// in-memory report and the spooled page store (page_store.h) alike. A source may still be
// growing while it is read: `pageCount` is the pages so far, `complete` says whether more
// may come. Every style a page refers to is there once the page is.
class PageSource {
 public:
  virtual ~PageSource() = default;
  virtual std::size_t pageCount() const = 0;
  virtual bool complete() const = 0;
  // The page, shared: a reader may keep it while the source drops it from a cache.
  // Throws Index for a page that does not exist (yet).
  virtual std::shared_ptr<const PreparedPage> page(std::size_t index) const = 0;
  // The page's size in units without reading its objects. Throws Index as page() does.
  virtual void pageSize(std::size_t index, double* width, double* height) const {
    auto p = page(index);
    *width = p->width;
    *height = p->height;
  }
  // A style by index; the reference lasts as long as the source.
  virtual const PreparedStyle& style(std::uint32_t index) const = 0;
  virtual std::size_t styleCount() const = 0;
  // The outline so far, in page order (a long report has an entry for most rows: read it
  // by entry).
  virtual std::size_t outlineCount() const = 0;
  virtual OutlineEntry outlineEntry(std::size_t index) const = 0;

  // A picture by index (styles name them); the reference lasts as long as the source.
  virtual const PreparedPicture& picture(std::uint32_t index) const = 0;
  virtual std::size_t pictureCount() const = 0;

  const PreparedStyle& styleOf(const PreparedObject& o) const { return style(o.style); }
};

// Where preparation puts its output as it goes. Calls come in this order: the styles a
// page uses before the page, a page once nothing can change it any more, outline entries
// once their page is handed over, `finish` after the last page (not after an error).
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void addPicture(PreparedPicture&& picture) = 0;  // before the styles that name it
  virtual void addStyle(const PreparedStyle& style) = 0;
  virtual void addPage(PreparedPage&& page) = 0;
  virtual void addOutline(const OutlineEntry& entry) = 0;
  virtual void finish() {}
};

// The whole report in memory. Styles are stored once: objects with equal styles share one
// entry.
struct PreparedReport : PageSource {
  std::vector<PreparedStyle> styles;
  std::vector<PreparedPage> pages;
  std::vector<OutlineEntry> outline;      // in page order
  std::vector<PreparedPicture> pictures;  // each distinct picture once; styles refer to them
  const PreparedStyle& styleOf(const PreparedObject& o) const { return styles[o.style]; }

  std::size_t pageCount() const override { return pages.size(); }
  bool complete() const override { return true; }
  std::shared_ptr<const PreparedPage> page(std::size_t index) const override;
  void pageSize(std::size_t index, double* width, double* height) const override {
    *width = pages.at(index).width;
    *height = pages[index].height;
  }
  const PreparedStyle& style(std::uint32_t index) const override;
  std::size_t styleCount() const override { return styles.size(); }
  std::size_t outlineCount() const override { return outline.size(); }
  OutlineEntry outlineEntry(std::size_t index) const override { return outline.at(index); }
  const PreparedPicture& picture(std::uint32_t index) const override;
  std::size_t pictureCount() const override { return pictures.size(); }
};

// Collects a run into a PreparedReport.
class MemoryPageSink : public PageSink {
 public:
  explicit MemoryPageSink(PreparedReport& out) : out_(out) {}
  void addPicture(PreparedPicture&& picture) override { out_.pictures.push_back(std::move(picture)); }
  void addStyle(const PreparedStyle& style) override { out_.styles.push_back(style); }
  void addPage(PreparedPage&& page) override { out_.pages.push_back(std::move(page)); }
  void addOutline(const OutlineEntry& entry) override { out_.outline.push_back(entry); }

 private:
  PreparedReport& out_;
};

// Readable text of prepared pages for golden-file tests: one line per object with its
// rectangle rounded to 0.1 unit and its text.
std::string DumpPreparedReport(const PageSource& report);

}  // namespace kw::report
