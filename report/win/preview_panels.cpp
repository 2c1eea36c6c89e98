/*
 * Paints report pages into a device context and runs the side panel that shows them small beside
 * an outline. PreviewPanel keeps a pointer to the page source: the outline reads it directly, the
 * thumbnails through their own PreviewModel, which reset() and grow() bring up to date. Input
 * leaves through callbacks, a click as a page index and an outline row as a page and a place on
 * it. Visibility and the chosen tab are just recorded when they change; the windows follow when
 * layout() runs.
 */
#include "report/win/preview_panels.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/ui_text.h"
#include "report/pages/canvas.h"
#include "ui/win/app.h"
#include "ui/win/scroll_view.h"

namespace kw::report {

// Positions are in the pixels of the whole scrolled content; taking off sx and sy turns them into
// coordinates of `mem`. With sy 1000, a page whose top is at 1200 is drawn from 200.
void PaintPages(HDC mem, int w, int h, const PreviewModel& model, long long sx, long long sy,
                std::size_t mark) {
  HBRUSH back = CreateSolidBrush(kPreviewBackground);
  RECT all = {0, 0, w, h};
  FillRect(mem, &all, back);
  DeleteObject(back);
  // Has to come before the loop: first..last is inclusive, so an empty report has no range that
  // would skip it.
  if (!model.pageCount()) return;
  std::size_t first, last;
  model.visiblePages(sy, h, &first, &last);
  GdiCanvas canvas(mem);
  for (std::size_t i = first; i <= last; ++i) {
    double left = static_cast<double>(model.pageLeft(i, w) - sx);
    double top = static_cast<double>(model.pageTop(i) - sy);
    RECT page = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(left) + model.pageWidthPx(i),
                 static_cast<int>(top) + model.pageHeightPx(i)};
    RECT shadow = page;
    OffsetRect(&shadow, 4, 4);
    FillRect(mem, &shadow, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
    // IntersectClipRect can only shrink the clip region. Without the restore after the page, the
    // frame and the next page would be cut to this page's rectangle.
    int saved = SaveDC(mem);
    IntersectClipRect(mem, page.left, page.top, page.right, page.bottom);
    RenderPage(*model.report(), i, canvas, model.zoom(), left, top);
    RestoreDC(mem, saved);
    if (i == mark) {
      HBRUSH hb = CreateSolidBrush(kPreviewHighlight);
      // A page from 10 to 110 is framed at 8..112 and then at 9..111, so the two one-pixel frames
      // lie just outside the paper and hide none of it.
      InflateRect(&page, 2, 2);
      for (int k = 0; k < 2; ++k) {
        FrameRect(mem, &page, hb);
        InflateRect(&page, -1, -1);
      }
      DeleteObject(hb);
    }
  }
}

// The thumbnails: pages as wide as the panel, between the gaps and beside the scroll bar.
class ThumbnailView : public ui::ScrollView {
 public:
  ThumbnailView(ui::Component* owner, ui::Window* parent, const ui::ControlArgs& args,
                std::function<void(std::size_t)> showPage)
      : ScrollView(owner, parent, args, {"TPreviewThumbnails", "TWinControl"}),
        showPage_(std::move(showPage)) {
    // The class has to be registered before create() makes a window of it.
    ui::RegisterWindowClass(ui::Application::instance().module(), L"TPreviewThumbnails", nullptr);
    create(L"TPreviewThumbnails", WS_TABSTOP | WS_VSCROLL);
  }

  PreviewModel model;

  // Keeps the current page framed and in view.
  void currentChanged(std::size_t page) {
    // A repeated call for the same page does nothing, so a list the user has scrolled elsewhere
    // stays there.
    if (page == current_ || !model.pageCount()) return;
    current_ = page;
    long long top = model.pageTop(page), bottom = top + model.pageHeightPx(page);
    // Scrolls when the page is not wholly in view, placing it one gap below the top edge. A page
    // taller than the view meets the condition wherever the list stands.
    if (top < scrollY() || bottom > scrollY() + viewHeight()) setScrollPosition(0, top - PreviewModel::kGap);
    InvalidateRect(handle(), nullptr, FALSE);
  }

 protected:
  long long contentWidth() const override { return model.contentWidth(); }
  long long contentHeight() const override { return model.contentHeight(); }
  void paint(HDC dc, int width, int height) override {
    PaintPages(dc, width, height, model, scrollX(), scrollY(), current_);
  }
  // With Ctrl held the wheel scrolls as usual; the scale here follows the panel's width and is not
  // the user's to zoom.
  void wheelWithControl(int delta) override { wheel(delta); }

  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_SIZE:
        // The page width sets the scale and with it the content height, so it comes before the
        // scroll bars. The message then goes on to the base class.
        model.fitPageWidth(viewWidth());
        updateScrollBars();
        break;
      case WM_LBUTTONDOWN:
        // The cast to short keeps the sign of a client coordinate above the window. A click at y
        // 50 with the list scrolled by 1000 looks up the page at 1050.
        if (model.pageCount()) showPage_(model.pageAt(scrollY() + static_cast<short>(HIWORD(lParam))));
        return 0;
    }
    return ScrollView::handleMessage(msg, wParam, lParam);
  }

 private:
  std::function<void(std::size_t)> showPage_;
  std::size_t current_ = 0;
};

namespace {

using ui::At;

std::vector<std::string> TabTexts() {
  return {UiText("PreviewOutline", "Outline"), UiText("PreviewThumbnails", "Pages")};
}

}  // namespace

PreviewPanel::PreviewPanel(ui::WinForm* form, int top, const PageSource* pages,
                           std::function<void(std::size_t)> showPage,
                           std::function<void(std::size_t, double)> showPlace)
    : pages_(pages), showPlace_(std::move(showPlace)) {
  tabs_ = new ui::TabStrip(form, form, At("tsPreviewPanel", {0, top, kWidth, kTabsHeight}, "", -1, false));
  tabs_->setTabs(TabTexts(), 0);
  tabs_->onSelect = [this](int tab) { showTab(tab); };
  // The height of 100 here and for the thumbnails is provisional; layout() gives both their real
  // size.
  outline_ = new ui::ListBox(form, form, At("lbOutline", {0, top + kTabsHeight, kWidth, 100}, "", -1, false));
  outline_->onSelect = [this] { outlineSelected(); };
  thumbnails_ = new ThumbnailView(form, form,
                                  At("PreviewThumbnails", {0, top + kTabsHeight, kWidth, 100}, "", -1, false),
                                  std::move(showPage));
  thumbnails_->model.reset(pages_);
}

int PreviewPanel::layout(int top, int height, int clientWidth) {
  // At most half the client: 220 in a client 600 wide, 150 in one 300 wide.
  int width = visible_ ? std::min<int>(kWidth, clientWidth / 2) : 0;
  tabs_->setVisible(visible_);
  outline_->setVisible(visible_ && tab_ == 0);
  thumbnails_->setVisible(visible_ && tab_ == 1);
  if (visible_) {
    SetWindowPos(tabs_->handle(), nullptr, 0, top, width, kTabsHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    int listHeight = std::max(0, height - kTabsHeight);
    SetWindowPos(outline_->handle(), nullptr, 0, top + kTabsHeight, width, listHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Both lists get the same rectangle, whichever is shown, so the hidden one already has the
    // right size when its tab is chosen.
    SetWindowPos(thumbnails_->handle(), nullptr, 0, top + kTabsHeight, width, listHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return width;
}

void PreviewPanel::showTab(int tab) {
  // An index other than 1 falls back to the outline.
  tab_ = tab == 1 ? 1 : 0;
  tabs_->setTabs(TabTexts(), tab_);
  if (onTabChanged) onTabChanged();
}

void PreviewPanel::reset(bool complete) {
  thumbnails_->model.reset(pages_);
  thumbnails_->model.fitPageWidth(thumbnails_->viewWidth());
  thumbnails_->updateScrollBars();
  fillOutline(complete);
}

void PreviewPanel::grow(bool complete) {
  thumbnails_->model.grow();
  thumbnails_->updateScrollBars();
  // While pages are still coming the outline stays as it is; filling it with false would just
  // empty it again.
  if (complete) fillOutline(true);
  redraw();
}

void PreviewPanel::currentChanged(std::size_t page) { thumbnails_->currentChanged(page); }

void PreviewPanel::redraw() { InvalidateRect(thumbnails_->handle(), nullptr, FALSE); }

// The group headers, indented by level; none while the pages are still coming.
void PreviewPanel::fillOutline(bool complete) {
  std::vector<std::string> items;
  std::size_t n = complete ? pages_->outlineCount() : 0;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    OutlineEntry e = pages_->outlineEntry(i);
    // Four spaces a level: level 2 gives 8, level 25 is held to 80. The clamp also stops a
    // negative level from becoming a huge unsigned length.
    items.push_back(std::string(static_cast<std::size_t>(std::clamp(e.level, 0, 20)) * 4, ' ') + e.text);
  }
  outline_->setItems(items, -1);
}

void PreviewPanel::outlineSelected() {
  int i = outline_->selected();
  // Rows are added in the source's order, so the row number is the entry's index. The bound covers
  // a source that has fewer entries by now.
  if (i < 0 || static_cast<std::size_t>(i) >= pages_->outlineCount()) return;
  OutlineEntry e = pages_->outlineEntry(static_cast<std::size_t>(i));
  showPlace_(e.page, e.top);
}

}  // namespace kw::report
