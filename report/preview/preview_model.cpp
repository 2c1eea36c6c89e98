/*
 * Keeps running sums of the page heights and derives pixel positions from them, the page widths
 * and the zoom. reset() attaches a source and grow() extends the sums as pages arrive; the step
 * and fit methods go through setZoom(). find() and memoAt() read page contents from the source at
 * the time of the call. EditedPages is itself a source that lays changed texts over another one,
 * so a model attached to it searches the edited texts.
 */
#include "report/preview/preview_model.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/text.h"

namespace kw::report {
namespace {

// Must stay ascending: zoomIn() takes the first step above the zoom, zoomOut() the first below it
// from the other end.
const double kSteps[] = {0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0};

// Bytes of multi-byte UTF-8 characters pass unchanged, so the comparison can run byte by byte.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters of words in a spaced script: letters and digits of ASCII, and the letters
// beyond Latin-1's punctuation (accented Latin, Greek, Cyrillic and the like). Punctuation
// and symbols end words; so does every CJK character, since those scripts mark no word
// edges and a word is found inside a sentence.
bool WordChar(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the accented Latin
  // letters.
  if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
  if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x2E00 && c <= 0x2E7F)) return false;
  return !IsCjk(c);
}

// The character that ends at byte `end` (> 0).
char32_t CharBefore(const std::string& s, std::size_t end) {
  // A UTF-8 character has at most four bytes, so at most three continuation bytes are stepped
  // over. If the character decoded there does not end exactly at `end`, the replacement character
  // stands in for it.
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  Utf8Char c = DecodeUtf8(s, i);
  return i + c.length == end ? c.cp : 0xFFFD;
}

// A word edge lies between two characters unless both belong to words.
bool WordEdge(const std::string& s, std::size_t at) {
  return at == 0 || at >= s.size() || !WordChar(CharBefore(s, at)) || !WordChar(DecodeUtf8(s, at).cp);
}

// A hit that fails the whole-word test moves the search on by one byte: for "cat" in "concat cat"
// the hit at 3 follows a letter and is passed over, the one at 7 counts. The needle must not be
// empty, which find() ensures.
bool Contains(const std::string& hay, const std::string& needle, const FindOptions& options) {
  auto same = [&](char a, char b) { return options.matchCase ? a == b : Lower(a) == Lower(b); };
  for (auto at = hay.begin();; ++at) {
    at = std::search(at, hay.end(), needle.begin(), needle.end(), same);
    if (at == hay.end()) return false;
    if (!options.wholeWord) return true;
    std::size_t begin = static_cast<std::size_t>(at - hay.begin());
    if (WordEdge(hay, begin) && WordEdge(hay, begin + needle.size())) return true;
  }
}

}  // namespace

PreviewModel::PreviewModel(const PageSource* report) { reset(report); }

// Zoom and mode carry over to the new report. Clearing prefix_ brings pageCount() to 0, so grow()
// starts again at the first page.
void PreviewModel::reset(const PageSource* report) {
  report_ = report;
  current_ = 0;
  prefix_.clear();
  widths_.clear();
  maxWidth_ = 0;
  grow();
}

bool PreviewModel::grow() {
  if (!report_) return false;
  std::size_t n = report_->pageCount(), had = pageCount();
  if (n <= had) return false;
  prefix_.reserve(n + 1);
  widths_.reserve(n);
  // The leading 0 makes prefix_ one longer than widths_: heights 1000 and 500 give 0, 1000, 1500,
  // and page i spans prefix_[i] to prefix_[i + 1]. It is added only once there are pages, so an
  // empty prefix_ means none.
  if (prefix_.empty()) prefix_.push_back(0);
  double sum = prefix_.back();
  for (std::size_t i = had; i < n; ++i) {
    double width = 0, height = 0;
    report_->pageSize(i, &width, &height);
    sum += height;
    prefix_.push_back(sum);
    widths_.push_back(static_cast<float>(width));
    maxWidth_ = std::max(maxWidth_, width);
  }
  return true;
}

void EditedPages::setText(std::size_t page, std::size_t object, const std::string& text) {
  // Reading the page first lets a bad page index fail before anything is stored.
  if (object >= this->page(page)->objects.size())
    throw Error(ErrorKind::Index, "object " + std::to_string(object) + " does not exist");
  edits_[{page, object}] = PreparedText(text);
}

std::shared_ptr<const PreparedPage> EditedPages::page(std::size_t index) const {
  if (!base_) ThrowNoSuchPage(index);
  std::shared_ptr<const PreparedPage> p = base_->page(index);
  // The map sorts by page, then object, so the edits of one page lie together from this point on.
  // A page without edits is handed out as the base gave it, with no copy.
  auto it = edits_.lower_bound({index, 0});
  if (it == edits_.end() || it->first.first != index) return p;
  // Edits go into a copy because the base's page is shared and must stay as prepared.
  auto copy = std::make_shared<PreparedPage>(*p);
  for (; it != edits_.end() && it->first.first == index; ++it)
    if (it->first.second < copy->objects.size()) copy->objects[it->first.second].text = it->second;
  return copy;
}

bool PreviewModel::setCurrentPage(std::size_t index) {
  if (pageCount() == 0) return false;
  current_ = std::min(index, pageCount() - 1);
  return true;
}

void PreviewModel::setZoom(double zoom) {
  // A NaN would pass through clamp() unchanged and spoil every later position, so the old zoom and
  // mode stay.
  if (!std::isfinite(zoom)) return;
  zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
  mode_ = ZoomMode::Custom;
}

void PreviewModel::zoomIn() {
  // The tolerance keeps a zoom that equals a step, but for rounding, from being matched to that
  // same step. From 1.1 the next step is 1.25.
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
  double width = widths_[current_], height = prefix_[current_ + 1] - prefix_[current_];
  double zx = (viewWidth - 2.0 * kGap) / width;
  double zy = (viewHeight - 2.0 * kGap) / height;
  // The tighter direction wins: an 800 x 1000 page in a 1020 x 620 view gives min(1.25, 0.6) =
  // 0.6. A view smaller than the gaps gives a negative factor, which is clamped to kMinZoom. The
  // mode is set afterwards because setZoom() makes it Custom.
  setZoom(std::min(zx, zy));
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

// Gaps do not scale with the zoom. Two pages of height 1000 at zoom 0.5 have tops 10 and 520, in a
// content height of 1030.
long long PreviewModel::pageTop(std::size_t index) const {
  return static_cast<long long>(std::floor(prefix_[index] * zoom_)) +
         static_cast<long long>(index + 1) * kGap;
}

int PreviewModel::pageWidthPx(std::size_t index) const {
  return static_cast<int>(std::lround(widths_[index] * zoom_));
}

int PreviewModel::pageHeightPx(std::size_t index) const {
  return static_cast<int>(std::lround((prefix_[index + 1] - prefix_[index]) * zoom_));
}

int PreviewModel::pageLeft(std::size_t index, int viewWidth) const {
  long long content = contentWidth();
  // Narrower pages are centred on the widest one. At zoom 1 with a widest page of 800, a page of
  // 600 starts at 110; a view of 1000 adds half of the spare 180, giving 200.
  long long left = kGap + (static_cast<long long>(std::ceil(maxWidth_ * zoom_)) - pageWidthPx(index)) / 2;
  if (content < viewWidth) left += (viewWidth - content) / 2;
  return static_cast<int>(left);
}

std::size_t PreviewModel::pageAt(long long y) const {
  std::size_t n = pageCount();
  if (n == 0) return 0;
  // Last page whose top is at or above y.
  std::size_t lo = 0, hi = n;
  // Tops rise with the index, which the search relies on. `lo` is 0 or a page starting at or above
  // y, so a y above the first page gives 0 and one past the end gives the last page.
  while (hi - lo > 1) {
    std::size_t mid = (lo + hi) / 2;
    if (pageTop(mid) <= y) lo = mid;
    else hi = mid;
  }
  return lo;
}

// Both ends are inclusive, and a height below 1 counts as one pixel row.
void PreviewModel::visiblePages(long long y, int height, std::size_t* first, std::size_t* last) const {
  *first = pageAt(y);
  *last = pageAt(y + std::max(height, 1) - 1);
}

bool PreviewModel::find(const std::string& text, const FindHit* from, FindHit* hit,
                        const FindOptions& options) const {
  if (text.empty() || pageCount() == 0) return false;
  auto matches = [&](const PreparedObject& o) {
    return report_->styleOf(o).kind == ObjectKind::Memo && Contains(o.text, text, options);
  };
  std::size_t n = pageCount();
  if (!options.backward) {
    std::size_t page = from ? std::min(from->page, n - 1) : 0;
    std::size_t object = from ? from->object + 1 : 0;
    // One full round: the pages after the start, then the start page up to the start object.
    for (std::size_t step = 0; step <= n; ++step) {
      std::shared_ptr<const PreparedPage> kept = report_->page(page);
      const PreparedPage& p = *kept;
      std::size_t end = p.objects.size();
      // The last step is back on the start page and includes the start object, so a sole match
      // finds itself again. From page 1, object 2 of three pages: page 1 from object 3, page 2,
      // page 0, then page 1 objects 0 to 2.
      if (step == n && from) end = std::min(end, from->object + 1);
      for (std::size_t i = object; i < end; ++i)
        if (matches(p.objects[i])) {
          *hit = {page, i};
          return true;
        }
      page = (page + 1) % n;
      object = 0;
    }
    return false;
  }
  // Backward: the objects before the start on its page, the pages before it, then round
  // from the end down to the start object itself.
  std::size_t page = from ? std::min(from->page, n - 1) : n - 1;
  std::size_t end = report_->page(page)->objects.size();
  if (from) end = std::min(from->object, end);
  for (std::size_t step = 0; step <= n; ++step) {
    std::shared_ptr<const PreparedPage> kept = report_->page(page);
    const PreparedPage& p = *kept;
    std::size_t stop = step == n && from ? std::min(from->object, p.objects.size()) : 0;
    // `i` is one past the object tested, so the unsigned counter can stop at 0 without wrapping.
    for (std::size_t i = end; i > stop; --i)
      if (matches(p.objects[i - 1])) {
        *hit = {page, i - 1};
        return true;
      }
    page = page ? page - 1 : n - 1;
    end = report_->page(page)->objects.size();
  }
  return false;
}

bool PreviewModel::memoAt(std::size_t page, double x, double y, std::size_t* object) const {
  if (page >= pageCount()) return false;
  std::shared_ptr<const PreparedPage> kept = report_->page(page);
  const std::vector<PreparedObject>& objects = kept->objects;
  // Runs from the last drawn object down. Right and bottom edges are exclusive, so of two
  // adjoining memos only one claims the shared edge.
  for (std::size_t i = objects.size(); i-- > 0;) {
    const PreparedObject& o = objects[i];
    if (report_->styleOf(o).kind == ObjectKind::Memo && x >= o.left && x < o.left + o.width && y >= o.top &&
        y < o.top + o.height) {
      *object = i;
      return true;
    }
  }
  return false;
}

}  // namespace kw::report
