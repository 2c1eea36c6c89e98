// The preview's geometry and navigation without any window: pages stacked top to bottom
// with a gap, a zoom factor (1 = 100 %, one unit of 1/96 inch per screen pixel), the
// current page, which pages a viewport shows, and text search over the prepared objects.
// Layout costs one pass over the page heights per zoom change; everything else is a
// binary search, so reports of many thousand pages stay responsive.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/paper.h"  // the page setup's choice
#include "report/prepare.h"

namespace kw::report {

enum class ZoomMode { Custom, WholePage, PageWidth };

struct FindHit {
  std::size_t page = 0;
  std::size_t object = 0;
};

struct FindOptions {
  bool matchCase = false;  // else ASCII letters match without regard to case
  // The text neither starts nor ends inside a word of a spaced script's letters or digits;
  // next to a CJK character every edge is a word edge.
  bool wholeWord = false;
  bool backward = false;   // the previous memo instead of the next
};

class PreviewModel {
 public:
  static constexpr double kMinZoom = 0.1;
  static constexpr double kMaxZoom = 8.0;
  static constexpr int kGap = 10;  // pixels around and between pages

  // The report must outlive the model; call reset() after the report changes.
  explicit PreviewModel(const PreparedReport* report = nullptr);
  void reset(const PreparedReport* report);

  const PreparedReport* report() const { return report_; }
  std::size_t pageCount() const { return report_ ? report_->pages.size() : 0; }
  std::size_t currentPage() const { return current_; }
  // Clamped to the pages; false when there are none.
  bool setCurrentPage(std::size_t index);

  double zoom() const { return zoom_; }
  ZoomMode zoomMode() const { return mode_; }
  void setZoom(double zoom);  // clamped; the mode becomes Custom
  void zoomIn();
  void zoomOut();
  // Fits the current page (or the widest page) into a viewport of that size.
  void fitWholePage(int viewWidth, int viewHeight);
  void fitPageWidth(int viewWidth);
  // Re-applies a fitting mode after the viewport changed size.
  void refit(int viewWidth, int viewHeight);

  // Pixels at the current zoom.
  long long contentWidth() const;
  long long contentHeight() const;
  long long pageTop(std::size_t index) const;
  int pageWidthPx(std::size_t index) const;
  int pageHeightPx(std::size_t index) const;
  // Left edge of a page: centred when the viewport is wider than the content.
  int pageLeft(std::size_t index, int viewWidth) const;
  // The page at a vertical content position (the page above when it falls into a gap).
  std::size_t pageAt(long long y) const;
  // Pages that intersect [y, y + height).
  void visiblePages(long long y, int height, std::size_t* first, std::size_t* last) const;

  // Next memo whose text contains `text` after `from` (or from the beginning when `from`
  // is null), wrapping round once; backward: the previous one (from the end when `from` is
  // null). False when nothing matches or the text is empty.
  bool find(const std::string& text, const FindHit* from, FindHit* hit,
            const FindOptions& options = {}) const;

  // The memo drawn at (x, y) in units of page `page` (the last drawn, uppermost, when
  // memos overlap); false when there is none.
  bool memoAt(std::size_t page, double x, double y, std::size_t* object) const;

 private:
  void layout();
  const PreparedReport* report_ = nullptr;
  std::size_t current_ = 0;
  double zoom_ = 1.0;
  ZoomMode mode_ = ZoomMode::Custom;
  std::vector<double> prefix_;  // sum of page heights (units) before each page
  double maxWidth_ = 0;
};

}  // namespace kw::report
