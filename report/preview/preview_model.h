// The preview's geometry and navigation without any window: pages stacked top to bottom
// with a gap, a zoom factor (1 = 100 %, one unit of 1/96 inch per screen pixel), the
// current page, which pages a viewport shows, and text search over the prepared objects.
// Layout costs one pass over the page heights per zoom change; everything else is a
// binary search, so reports of many thousand pages stay responsive. The pages may still be
// growing (preparation into a store on another thread): grow() lays out the pages added.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "report/model/paper.h"  // the page setup's choice
#include "report/pages/prepared_report.h"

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
  bool backward = false;  // the previous memo instead of the next
};

class PreviewModel {
 public:
  static constexpr double kMinZoom = 0.1;
  static constexpr double kMaxZoom = 8.0;
  static constexpr int kGap = 10;  // pixels around and between pages

  // The report must outlive the model; call reset() when it is replaced.
  explicit PreviewModel(const PageSource* report = nullptr);
  void reset(const PageSource* report);
  // Lays out the pages the source gained since; true when there are more.
  bool grow();

  const PageSource* report() const { return report_; }
  // The pages laid out.
  std::size_t pageCount() const { return prefix_.empty() ? 0 : prefix_.size() - 1; }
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
  const PageSource* report_ = nullptr;
  std::size_t current_ = 0;
  double zoom_ = 1.0;
  ZoomMode mode_ = ZoomMode::Custom;
  std::vector<double> prefix_;  // sum of page heights (units) before each page, and all
  std::vector<float> widths_;
  double maxWidth_ = 0;
};

// The preview's edits of prepared texts, laid over the pages as they are read: the source
// (a store on disk, maybe still growing) stays as prepared, and the preview, printing,
// the exports and saving all read the edited pages through this source.
class EditedPages : public PageSource {
 public:
  // `base` must outlive this; reset() forgets the edits.
  explicit EditedPages(const PageSource* base = nullptr) : base_(base) {}
  void reset(const PageSource* base) {
    base_ = base;
    edits_.clear();
  }
  const PageSource* base() const { return base_; }
  // The text of object `object` on page `page` from now on. Throws Index for a bad place.
  void setText(std::size_t page, std::size_t object, const std::string& text);
  bool hasEdits() const { return !edits_.empty(); }

  std::size_t pageCount() const override { return base_ ? base_->pageCount() : 0; }
  bool complete() const override { return !base_ || base_->complete(); }
  std::shared_ptr<const PreparedPage> page(std::size_t index) const override;
  void pageSize(std::size_t index, double* width, double* height) const override {
    base_->pageSize(index, width, height);
  }
  const PreparedStyle& style(std::uint32_t index) const override { return base_->style(index); }
  std::size_t styleCount() const override { return base_ ? base_->styleCount() : 0; }
  std::size_t outlineCount() const override { return base_ ? base_->outlineCount() : 0; }
  OutlineEntry outlineEntry(std::size_t index) const override { return base_->outlineEntry(index); }
  const PreparedPicture& picture(std::uint32_t index) const override { return base_->picture(index); }
  std::size_t pictureCount() const override { return base_ ? base_->pictureCount() : 0; }

 private:
  const PageSource* base_;
  std::map<std::pair<std::size_t, std::size_t>, PreparedText> edits_;  // (page, object) -> text
};

}  // namespace kw::report
