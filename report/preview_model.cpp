/*
 * Turns page sizes in report units into pixel positions for a scrolling view, and searches the
 * memos. reset() builds running sums of the page heights once; the pixel functions scale them by
 * the current zoom, so a zoom change rebuilds nothing. The fitting functions compute a zoom, pass
 * it through setZoom() and then record their mode, which refit() uses when the viewport changes
 * size.
 */
#include "report/preview_model.h"

#include <algorithm>
#include <cmath>

namespace kw::report {
namespace {

// Must stay in ascending order: zoomIn() takes the first larger step and zoomOut() the first
// smaller one from the end.
const double kSteps[] = {0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Contains(const std::string& hay, const std::string& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return Lower(a) == Lower(b); }) != hay.end();
}

}  // namespace

PreviewModel::PreviewModel(const PreparedReport* report) { reset(report); }

void PreviewModel::reset(const PreparedReport* report) {
  report_ = report;
  current_ = 0;
  prefix_.clear();
  maxWidth_ = 0;
  if (!report_) return;
  prefix_.reserve(report_->pages.size() + 1);
  double sum = 0;
  for (const PreparedPage& p : report_->pages) {
    // Entry i is the height above page i, and one more entry holds the total: heights 100 and 200
    // give 0, 100, 300.
    prefix_.push_back(sum);
    sum += p.height;
    maxWidth_ = std::max(maxWidth_, p.width);
  }
  prefix_.push_back(sum);
}

bool PreviewModel::setCurrentPage(std::size_t index) {
  if (pageCount() == 0) return false;
  current_ = std::min(index, pageCount() - 1);
  return true;
}

void PreviewModel::setZoom(double zoom) {
  // clamp() would let a NaN through, and positions computed from it would be meaningless.
  if (!std::isfinite(zoom)) return;
  zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
  mode_ = ZoomMode::Custom;
}

// The small tolerance keeps a zoom that equals a step, give or take rounding, from choosing that
// step again; from 1.1 the next is 1.25.
void PreviewModel::zoomIn() {
  for (double s : kSteps)
    if (s > zoom_ + 1e-9) return setZoom(s);
  setZoom(kMaxZoom);
}

void PreviewModel::zoomOut() {
  for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
    if (*it < zoom_ - 1e-9) return setZoom(*it);
  setZoom(kMinZoom);
}

void PreviewModel::fitWholePage(int viewWidth, int viewHeight) {
  if (pageCount() == 0) return;
  const PreparedPage& p = report_->pages[current_];
  double zx = (viewWidth - 2.0 * kGap) / p.width;
  double zy = (viewHeight - 2.0 * kGap) / p.height;
  setZoom(std::min(zx, zy));
  // Set after setZoom(), which has just made the mode Custom.
  mode_ = ZoomMode::WholePage;
}

void PreviewModel::fitPageWidth(int viewWidth) {
  if (pageCount() == 0 || maxWidth_ <= 0) return;
  setZoom((viewWidth - 2.0 * kGap) / maxWidth_);
  mode_ = ZoomMode::PageWidth;
}

void PreviewModel::refit(int viewWidth, int viewHeight) {
  if (mode_ == ZoomMode::WholePage) fitWholePage(viewWidth, viewHeight);
  else if (mode_ == ZoomMode::PageWidth) fitPageWidth(viewWidth);
}

long long PreviewModel::contentWidth() const {
  return static_cast<long long>(std::ceil(maxWidth_ * zoom_)) + 2 * kGap;
}

long long PreviewModel::contentHeight() const {
  if (pageCount() == 0) return 0;
  return static_cast<long long>(std::ceil(prefix_.back() * zoom_)) +
         static_cast<long long>(pageCount() + 1) * kGap;
}

// Scales the running sum instead of adding up rounded page heights, so rounding does not build up
// over many pages.
long long PreviewModel::pageTop(std::size_t index) const {
  return static_cast<long long>(std::floor(prefix_[index] * zoom_)) +
         static_cast<long long>(index + 1) * kGap;
}

int PreviewModel::pageWidthPx(std::size_t index) const {
  return static_cast<int>(std::lround(report_->pages[index].width * zoom_));
}

int PreviewModel::pageHeightPx(std::size_t index) const {
  return static_cast<int>(std::lround(report_->pages[index].height * zoom_));
}

// Centres the page within the widest page, then the content within the view. Widths 800 and 600 at
// zoom 1 in a 1000 pixel view: the narrow page gets 10 + 100, then + 90, so 200.
int PreviewModel::pageLeft(std::size_t index, int viewWidth) const {
  long long content = contentWidth();
  long long left = kGap + (static_cast<long long>(std::ceil(maxWidth_ * zoom_)) - pageWidthPx(index)) / 2;
  if (content < viewWidth) left += (viewWidth - content) / 2;
  return static_cast<int>(left);
}

std::size_t PreviewModel::pageAt(long long y) const {
  std::size_t n = pageCount();
  if (n == 0) return 0;
  // Last page whose top is at or above y.
  std::size_t lo = 0, hi = n;
  // lo is page 0 or a page whose top is at or above y, so a y above the first page still gives
  // page 0.
  while (hi - lo > 1) {
    std::size_t mid = (lo + hi) / 2;
    if (pageTop(mid) <= y) lo = mid;
    else hi = mid;
  }
  return lo;
}

void PreviewModel::visiblePages(long long y, int height, std::size_t* first, std::size_t* last) const {
  *first = pageAt(y);
  *last = pageAt(y + std::max(height, 1) - 1);
}

bool PreviewModel::find(const std::string& text, const FindHit* from, FindHit* hit) const {
  if (text.empty() || pageCount() == 0) return false;
  std::size_t n = pageCount();
  std::size_t page = from ? std::min(from->page, n - 1) : 0;
  std::size_t object = from ? from->object + 1 : 0;
  // One full round: the pages after the start, then the start page up to the start object.
  for (std::size_t step = 0; step <= n; ++step) {
    const PreparedPage& p = report_->pages[page];
    std::size_t end = p.objects.size();
    // The start page comes up a second time in the last step and ends with the start object
    // itself, so a sole match is found again.
    if (step == n && from) end = std::min(end, from->object + 1);
    for (std::size_t i = object; i < end; ++i) {
      const PreparedObject& o = p.objects[i];
      if (report_->styleOf(o).kind == ObjectKind::Memo && Contains(o.text, text)) {
        hit->page = page;
        hit->object = i;
        return true;
      }
    }
    page = (page + 1) % n;
    object = 0;
  }
  return false;
}

PaperChoice PaperOf(const Template& layout) {
  PaperChoice paper;
  if (layout.pages.empty()) return paper;
  const ReportPage& p = layout.pages.front();
  paper.width = p.paperWidth;
  paper.height = p.paperHeight;
  paper.paperSize = p.paperSize;
  paper.marginLeft = p.marginLeft;
  paper.marginTop = p.marginTop;
  paper.marginRight = p.marginRight;
  paper.marginBottom = p.marginBottom;
  return paper;
}

void ApplyPaperChoice(Template& layout, const PaperChoice& paper) {
  for (ReportPage& p : layout.pages) {
    p.paperWidth = paper.width;
    p.paperHeight = paper.height;
    p.paperSize = paper.paperSize;
    // The orientation follows from the sizes; a square sheet counts as portrait.
    p.orientation = paper.width > paper.height ? Orientation::Landscape : Orientation::Portrait;
    p.marginLeft = paper.marginLeft;
    p.marginTop = paper.marginTop;
    p.marginRight = paper.marginRight;
    p.marginBottom = paper.marginBottom;
  }
}

}  // namespace kw::report
