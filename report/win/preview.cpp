#include "report/win/preview.h"

#include "report/win/gdi_canvas.h"  // windows.h, without its DrawText macro

#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/error.h"
#include "report/canvas.h"
#include "report/prepared_file.h"
#include "report/preview_model.h"
#include "report/win/gdi_canvas.h"
#include "report/win/printing.h"
#include "ui/win/app.h"
#include "ui/win/controls.h"
#include "ui/win/dialogs.h"
#include "ui/win/form.h"
#include "ui/win/scroll_view.h"

namespace kw::report {
namespace {

constexpr int kToolbarHeight = 34;
constexpr COLORREF kBackground = RGB(128, 128, 128);
constexpr COLORREF kHighlight = RGB(255, 0, 0);

using ui::At;

class PreviewForm;

// The scrolled view of the pages.
class PageView : public ui::ScrollView {
 public:
  PageView(ui::Component* owner, ui::Window* parent, const ui::ControlArgs& args, PreviewForm* form);

  PreviewModel model;
  bool hasHit = false;
  FindHit hit;

  void resetScroll() { setScrollPosition(0, 0); }
  void showPage(std::size_t index);
  void showHit();
  void zoomChanged();  // keeps the current page in view after the zoom changed

 protected:
  long long contentWidth() const override { return model.contentWidth(); }
  long long contentHeight() const override { return model.contentHeight(); }
  void paint(HDC dc, int width, int height) override;
  void scrolled() override;
  void wheelWithControl(int delta) override;
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  PreviewForm* owner_;
};

class PreviewForm : public ui::WinForm {
 public:
  PreviewForm(PreparedReport report, const std::string& caption, PreviewSource source);

  void pageChanged();

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  ui::BitBtn* button(const char* name, const char* text, int& x, int width, std::function<void()> action);
  void layout();
  void keyPress(wchar_t& key);
  void gotoTypedPage();
  void findNext();
  void printReport();
  void pageSetup();
  void saveReport();
  void loadReport();
  void afterCommand() { view_->setFocus(); }
  // Shows other pages from the first one at 100 %.
  void replacePages(PreparedReport report);

  PreparedReport report_;
  std::string caption_;
  PreviewSource source_;
  PrintSettings printer_;
  PageView* view_;
  ui::MaskEdit* edPage_;
  ui::Label* lbPageCount_;
  ui::MaskEdit* edFind_;
};

// ---- PageView ----

PageView::PageView(ui::Component* owner, ui::Window* parent, const ui::ControlArgs& args, PreviewForm* form)
    : ScrollView(owner, parent, args, {"TPreviewPages", "TWinControl"}), owner_(form) {
  ui::RegisterWindowClass(ui::Application::instance().module(), L"TPreviewPages", nullptr);
  create(L"TPreviewPages", WS_TABSTOP | WS_VSCROLL | WS_HSCROLL);
}

// The page whose area holds the upper third of the view is the current one.
void PageView::scrolled() {
  if (!model.pageCount()) return;
  std::size_t page = model.pageAt(scrollY() + PreviewModel::kGap + viewHeight() / 3);
  if (page != model.currentPage()) {
    model.setCurrentPage(page);
    owner_->pageChanged();
  }
}

void PageView::showPage(std::size_t index) {
  if (!model.setCurrentPage(index)) return;
  setScrollPosition(scrollX(), model.pageTop(model.currentPage()) - PreviewModel::kGap);
  owner_->pageChanged();
}

void PageView::showHit() {
  if (!hasHit || hit.page >= model.pageCount()) return;
  model.setCurrentPage(hit.page);
  const PreparedObject& o = model.report()->pages[hit.page].objects[hit.object];
  long long x = scrollX(), y = scrollY();
  long long top = model.pageTop(hit.page) + static_cast<long long>(o.top * model.zoom());
  long long bottom = top + static_cast<long long>(o.height * model.zoom());
  if (top < y || bottom > y + viewHeight()) y = top - viewHeight() / 3;
  long long left = model.pageLeft(hit.page, viewWidth()) + x + static_cast<long long>(o.left * model.zoom());
  long long right = left + static_cast<long long>(o.width * model.zoom());
  if (left < x || right > x + viewWidth()) x = left - PreviewModel::kGap;
  setScrollPosition(x, y);
  owner_->pageChanged();
}

void PageView::zoomChanged() {
  std::size_t page = model.currentPage();
  updateScrollBars();
  long long y = model.pageCount() ? model.pageTop(page) - PreviewModel::kGap : scrollY();
  setScrollPosition(scrollX(), y);
}

void PageView::wheelWithControl(int delta) {
  if (delta > 0) model.zoomIn();
  else model.zoomOut();
  zoomChanged();
}

void PageView::paint(HDC mem, int w, int h) {
  HBRUSH back = CreateSolidBrush(kBackground);
  RECT all = {0, 0, w, h};
  FillRect(mem, &all, back);
  DeleteObject(back);
  if (!model.pageCount()) return;
  std::size_t first, last;
  model.visiblePages(scrollY(), h, &first, &last);
  GdiCanvas canvas(mem);
  for (std::size_t i = first; i <= last; ++i) {
    double left = static_cast<double>(model.pageLeft(i, w) - scrollX());
    double top = static_cast<double>(model.pageTop(i) - scrollY());
    RECT shadow = {static_cast<int>(left) + 4, static_cast<int>(top) + 4,
                   static_cast<int>(left) + model.pageWidthPx(i) + 4,
                   static_cast<int>(top) + model.pageHeightPx(i) + 4};
    FillRect(mem, &shadow, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
    int saved = SaveDC(mem);
    IntersectClipRect(mem, static_cast<int>(left), static_cast<int>(top),
                      static_cast<int>(left) + model.pageWidthPx(i),
                      static_cast<int>(top) + model.pageHeightPx(i));
    RenderPage(*model.report(), i, canvas, model.zoom(), left, top);
    RestoreDC(mem, saved);
    if (hasHit && hit.page == i) {
      const PreparedObject& o = model.report()->pages[i].objects[hit.object];
      double z = model.zoom();
      RECT r = {static_cast<int>(left + o.left * z) - 2, static_cast<int>(top + o.top * z) - 2,
                static_cast<int>(left + (o.left + o.width) * z) + 2,
                static_cast<int>(top + (o.top + o.height) * z) + 2};
      HBRUSH hb = CreateSolidBrush(kHighlight);
      for (int k = 0; k < 2; ++k) {
        FrameRect(mem, &r, hb);
        InflateRect(&r, -1, -1);
      }
      DeleteObject(hb);
    }
  }
}

LRESULT PageView::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE: model.refit(viewWidth(), viewHeight()); break;  // and the scroll bars follow
    case WM_LBUTTONDOWN: setFocus(); return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_HOME: showPage(0); return 0;
        case VK_END: showPage(model.pageCount() ? model.pageCount() - 1 : 0); return 0;
        case VK_PRIOR: showPage(model.currentPage() ? model.currentPage() - 1 : 0); return 0;
        case VK_NEXT: showPage(model.currentPage() + 1); return 0;
        case VK_ADD:
        case VK_OEM_PLUS:
          model.zoomIn();
          zoomChanged();
          return 0;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
          model.zoomOut();
          zoomChanged();
          return 0;
      }
      break;  // the arrows scroll
  }
  return ScrollView::handleMessage(msg, wParam, lParam);
}

// ---- PreviewForm ----

ui::FormArgs PreviewArgs(const std::string& caption) {
  ui::FormArgs a;
  a.name = "PreviewForm";
  a.typeName = "TReportPreview";
  a.caption = caption;
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  a.clientWidth = std::max<int>(640, (work.right - work.left) * 9 / 10);
  a.clientHeight = std::max<int>(480, (work.bottom - work.top) * 9 / 10 - 40);
  a.font.name = "Tahoma";
  a.font.sizePoints = 9;
  a.keyPreview = true;
  return a;
}

PreviewForm::PreviewForm(PreparedReport report, const std::string& caption, PreviewSource source)
    : ui::WinForm(nullptr, PreviewArgs(caption)),
      report_(std::move(report)),
      caption_(caption),
      source_(std::move(source)) {
  // A sizeable window with a close box, unlike the library's fixed dialogs.
  LONG_PTR style = GetWindowLongPtrW(handle(), GWL_STYLE);
  SetWindowLongPtrW(handle(), GWL_STYLE, style | WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX);
  SetWindowPos(handle(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  int x = 4;
  button("btPrint", "Print", x, 50, [this] { printReport(); });
  button("btPageSetup", "Setup", x, 50, [this] { pageSetup(); });
  x += 6;
  button("btZoomIn", "+", x, 26, [this] {
    view_->model.zoomIn();
    view_->zoomChanged();
    pageChanged();
  });
  button("btZoomOut", "-", x, 26, [this] {
    view_->model.zoomOut();
    view_->zoomChanged();
    pageChanged();
  });
  button("btWholePage", "Page", x, 44, [this] {
    view_->model.fitWholePage(view_->viewWidth(), view_->viewHeight());
    view_->zoomChanged();
    pageChanged();
  });
  button("btPageWidth", "Width", x, 44, [this] {
    view_->model.fitPageWidth(view_->viewWidth());
    view_->zoomChanged();
    pageChanged();
  });
  button("btZoom100", "100%", x, 44, [this] {
    view_->model.setZoom(1.0);
    view_->zoomChanged();
    pageChanged();
  });
  x += 6;
  button("btFirst", "|<", x, 28, [this] { view_->showPage(0); });
  button("btPrior", "<", x, 28, [this] {
    std::size_t p = view_->model.currentPage();
    view_->showPage(p ? p - 1 : 0);
  });
  edPage_ = new ui::MaskEdit(this, this, At("edPage", {x, 6, 56, 22}));
  x += 60;
  lbPageCount_ = new ui::Label(this, this, At("lbPageCount", {x, 9, 80, 16}, "of 0"));
  x += 84;
  button("btNext", ">", x, 28, [this] { view_->showPage(view_->model.currentPage() + 1); });
  button("btLast", ">|", x, 28, [this] {
    std::size_t n = view_->model.pageCount();
    view_->showPage(n ? n - 1 : 0);
  });
  x += 6;
  edFind_ = new ui::MaskEdit(this, this, At("edFind", {x, 6, 120, 22}));
  x += 124;
  button("btFind", "Find", x, 44, [this] { findNext(); });
  x += 6;
  button("btSave", "Save", x, 44, [this] { saveReport(); });
  button("btOpen", "Open", x, 44, [this] { loadReport(); });
  x += 6;
  button("btClosePreview", "Close", x, 50, [this] { close(); });

  view_ = new PageView(this, this, At("PreviewPages", {0, kToolbarHeight, 100, 100}), this);
  view_->model.reset(&report_);
  onKeyPress = [this](wchar_t& key) { keyPress(key); };
  layout();
  view_->showPage(0);
  view_->setFocus();
}

ui::BitBtn* PreviewForm::button(const char* name, const char* text, int& x, int width,
                                std::function<void()> action) {
  auto* b = new ui::BitBtn(this, this, At(name, {x, 4, width, 26}, text), nullptr, 0);
  b->onClick = [this, action] {
    action();
    if (handle() && IsWindowVisible(handle())) afterCommand();
  };
  x += width + 2;
  return b;
}

void PreviewForm::layout() {
  RECT rc;
  GetClientRect(handle(), &rc);
  if (view_ && view_->handle())
    SetWindowPos(view_->handle(), nullptr, 0, kToolbarHeight, rc.right,
                 std::max<int>(0, rc.bottom - kToolbarHeight), SWP_NOZORDER | SWP_NOACTIVATE);
}

void PreviewForm::pageChanged() {
  std::size_t n = view_->model.pageCount();
  edPage_->setCaption(n ? std::to_string(view_->model.currentPage() + 1) : "");
  lbPageCount_->setCaption("of " + std::to_string(n));
  int percent = static_cast<int>(std::lround(view_->model.zoom() * 100));
  setCaption(caption_ + " - " + std::to_string(percent) + "%");
}

void PreviewForm::keyPress(wchar_t& key) {
  ui::Control* active = activeControl();
  switch (key) {
    case 0x10:
      key = 0;
      printReport();
      break;  // Ctrl+P
    case 0x06:
      key = 0;
      edFind_->setFocus();
      break;  // Ctrl+F
    case 0x13:
      key = 0;
      saveReport();
      break;  // Ctrl+S
    case 0x0F:
      key = 0;
      loadReport();
      break;  // Ctrl+O
    case 0x1B:
      key = 0;
      close();
      break;  // Esc
    case L'\r':
      if (active == edPage_) {
        key = 0;
        gotoTypedPage();
      } else if (active == edFind_) {
        key = 0;
        findNext();
        edFind_->setFocus();
      }
      break;
  }
}

void PreviewForm::gotoTypedPage() {
  std::string text = edPage_->caption();
  long long page = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || page > 100000000) {
      page = -1;
      break;
    }
    page = page * 10 + (c - '0');
  }
  if (page >= 1) view_->showPage(static_cast<std::size_t>(page - 1));
  else pageChanged();  // back to the page shown
  view_->setFocus();
}

void PreviewForm::findNext() {
  std::string text = edFind_->caption();
  FindHit next;
  if (view_->model.find(text, view_->hasHit ? &view_->hit : nullptr, &next)) {
    view_->hasHit = true;
    view_->hit = next;
    view_->showHit();
  } else if (!text.empty()) {
    view_->hasHit = false;
    InvalidateRect(view_->handle(), nullptr, FALSE);
    ui::Application::instance().messageBox("Text not found: " + text, MB_OK | MB_ICONINFORMATION);
  }
}

void PreviewForm::printReport() { printer_.print(handle(), report_, caption_); }

void PreviewForm::pageSetup() {
  PaperChoice paper = source_.paper;
  if (!printer_.pageSetup(handle(), &paper) || !source_.prepare) return;
  // Printing takes each page's paper from the prepared page: the pages are laid out anew
  // for the chosen paper, orientation and margins, and shown before anything prints.
  PreparedReport prepared = source_.prepare(paper);
  source_.paper = paper;
  replacePages(std::move(prepared));
}

void PreviewForm::replacePages(PreparedReport report) {
  report_ = std::move(report);
  view_->hasHit = false;
  view_->model.reset(&report_);
  view_->model.setZoom(1.0);
  view_->resetScroll();
  view_->showPage(0);
}

const wchar_t kFilter[] = L"Prepared report (*.kwp)\0*.kwp\0All files (*.*)\0*.*\0";

void PreviewForm::saveReport() {
  std::string file = ui::AskFileName(handle(), {true, kFilter, L"kwp"});
  if (file.empty()) return;
  SavePreparedToFile(report_, file);
}

void PreviewForm::loadReport() {
  std::string file = ui::AskFileName(handle(), {false, kFilter, nullptr});
  if (file.empty()) return;
  // Parsed completely before the shown pages are replaced, so a bad file changes nothing.
  PreparedReport loaded = LoadPreparedFromFile(file);
  // A loaded report has no template to lay out anew.
  source_ = {};
  replacePages(std::move(loaded));
}

LRESULT PreviewForm::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SIZE) {
    layout();
    return 0;
  }
  if (msg == WM_GETMINMAXINFO) {
    auto* mm = reinterpret_cast<MINMAXINFO*>(lParam);
    mm->ptMinTrackSize = {400, 300};
    return 0;
  }
  return WinForm::handleMessage(msg, wParam, lParam);
}

}  // namespace

void ShowPreview(PreparedReport report, const std::string& caption, PreviewSource source) {
  ui::ActivationScope scope;
  PreviewForm form(std::move(report), caption, std::move(source));
  form.showModal();
}

}  // namespace kw::report
