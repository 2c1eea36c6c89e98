#include "report/win/preview.h"

#include "report/win/gdi_canvas.h"  // windows.h, without its DrawText macro

#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/export/export_report.h"
#include "report/pages/canvas.h"
#include "report/pages/page_store.h"
#include "report/pages/prepared_file.h"
#include "report/preview/preview_model.h"
#include "report/preview/preview_settings.h"
#include "report/preview/preview_worker.h"
#include "report/win/export_dialog.h"
#include "report/win/gdi_canvas.h"
#include "report/win/gdi_font_source.h"
#include "report/win/preview_panels.h"
#include "report/win/preview_store.h"
#include "report/win/preview_toolbar.h"
#include "report/win/printing.h"
#include "report/win/text_dialog.h"
#include "report/win/window_font.h"
#include "ui/win/app.h"
#include "ui/win/controls.h"
#include "ui/win/dialogs.h"
#include "ui/win/form.h"
#include "ui/win/scroll_view.h"

namespace kw::report {
namespace {

// The timer that shows the pages a preparation adds.
constexpr UINT_PTR kPreparingTimer = 1;
constexpr UINT kPreparingTimerMs = 100;

// Commands of the tools menu.
enum ToolCommand { kFindNext = 1, kFindPrevious, kWholeWord, kMatchCase, kGoToPage, kEditText };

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
  // Scrolls so that `top` (units) of page `index` is at the view's top.
  void showPosition(std::size_t index, double top);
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
  PreviewForm(std::shared_ptr<PageSource> pages, const std::string& caption, PreviewSource source);
  ~PreviewForm() override;

  // Prepares the source on `paper` on the worker thread, in place of the pages shown;
  // `atFullSize`: from the first page at 100 % (else the zoom stays as it is).
  void startPreparation(const PaperChoice& paper, bool atFullSize);
  // Stops a preparation that still runs and waits for its thread.
  void stopPreparation();
  // Waits up to `ms` for the preparation to end (a short report opens complete), then
  // shows what there is.
  void awaitPreparation(int ms);

  void pageChanged();
  void findNext(bool backward = false);
  void editTextAt(std::size_t page, double x, double y);
  // The object that find marked (F2, the tools menu).
  void editFound();
  void showPage(std::size_t page);
  // What the next preview opens with: the window's place, zoom, panel and last export.
  void keepSettings();

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  // A toolbar button's command; the focus goes back to the pages after it.
  void toolClicked(PreviewCommand command);
  void layout();
  void keyPress(wchar_t& key);
  void gotoTypedPage();
  void printReport();
  void pageSetup();
  void saveReport();
  void loadReport();
  void exportReport(bool quick);
  void editObject(std::size_t page, std::size_t object);
  void toolsMenu();
  void setOutlineVisible(bool visible);
  void applySettings();
  void afterCommand() { view_->setFocus(); }
  void zoomed() {
    view_->zoomChanged();
    pageChanged();
  }
  // Shows other pages from the first one at 100 %.
  void replacePages(std::shared_ptr<PageSource> pages, bool atFullSize = true);
  // Shows the pages that the preparation added; ends it when the worker is done (the
  // timer's tick).
  void pollPreparation();
  void finishPreparation();
  // Whether a command must wait for the preparation (it beeps then).
  bool busy();
  void showStatus(const std::string& status);
  // Progress in the caption for printing and export; Esc (taken from the queue) cancels.
  PageProgress progressIn(const std::string& pattern, std::size_t total);

  std::shared_ptr<PageSource> pages_;  // a PreparedReport, or the PageStore being prepared
  EditedPages edited_;                 // pages_ with the texts edited here: what everything reads
  // The preparation's progress, written by the worker's job: declared before worker_, so
  // that the worker has ended before it goes.
  PrepareProgress progress_;
  // The preparation on its own thread: the job writes pages_ (a store) and progress_; this
  // thread reads the pages so far and polls for the end.
  PreviewWorker worker_;
  bool preparing_ = false;
  bool settingsZoom_ = false;  // the first page takes the kept zoom mode (a fit needs a page)
  std::string status_;
  std::string caption_;
  PreviewSource source_;
  PrintSettings printer_;
  PreviewSettings settings_;
  FindOptions findOptions_;
  PageView* view_ = nullptr;
  std::unique_ptr<PreviewToolbar> toolbar_;
  std::unique_ptr<PreviewPanel> panel_;
  ui::MaskEdit* edPage_ = nullptr;
  ui::Label* lbPageCount_ = nullptr;
  ui::MaskEdit* edFind_ = nullptr;
  int toolbarHeight_ = PreviewToolbar::kHeight;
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

void PageView::showPosition(std::size_t index, double top) {
  if (!model.setCurrentPage(index)) return;
  long long y = model.pageTop(model.currentPage()) + static_cast<long long>(top * model.zoom());
  setScrollPosition(scrollX(), y);
  owner_->pageChanged();
}

void PageView::showHit() {
  if (!hasHit || hit.page >= model.pageCount()) return;
  std::shared_ptr<const PreparedPage> kept = model.report()->page(hit.page);
  if (hit.object >= kept->objects.size()) return;
  model.setCurrentPage(hit.page);
  const PreparedObject& o = kept->objects[hit.object];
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
  PaintPages(mem, w, h, model, scrollX(), scrollY());
  if (!hasHit || hit.page >= model.pageCount()) return;
  std::shared_ptr<const PreparedPage> kept = model.report()->page(hit.page);
  if (hit.object >= kept->objects.size()) return;
  const PreparedObject& o = kept->objects[hit.object];
  double z = model.zoom();
  double left = static_cast<double>(model.pageLeft(hit.page, w) - scrollX());
  double top = static_cast<double>(model.pageTop(hit.page) - scrollY());
  RECT r = {static_cast<int>(left + o.left * z) - 2, static_cast<int>(top + o.top * z) - 2,
            static_cast<int>(left + (o.left + o.width) * z) + 2,
            static_cast<int>(top + (o.top + o.height) * z) + 2};
  HBRUSH hb = CreateSolidBrush(kPreviewHighlight);
  for (int k = 0; k < 2; ++k) {
    FrameRect(mem, &r, hb);
    InflateRect(&r, -1, -1);
  }
  DeleteObject(hb);
}

LRESULT PageView::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE: model.refit(viewWidth(), viewHeight()); break;  // and the scroll bars follow
    case WM_LBUTTONDOWN: setFocus(); return 0;
    case WM_LBUTTONDBLCLK: {
      // The point on the page under the mouse, in units.
      long long y = scrollY() + static_cast<short>(HIWORD(lParam));
      std::size_t page = model.pageCount() ? model.pageAt(y) : 0;
      if (model.pageCount()) {
        double z = model.zoom();
        double px = (static_cast<short>(LOWORD(lParam)) - model.pageLeft(page, viewWidth())) / z;
        double py = static_cast<double>(y - model.pageTop(page)) / z;
        owner_->editTextAt(page, px, py);
      }
      return 0;
    }
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_F3: owner_->findNext(GetKeyState(VK_SHIFT) < 0); return 0;
        case VK_F2: owner_->editFound(); return 0;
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
  a.font = ReportWindowFont();
  a.keyPreview = true;
  return a;
}

PreviewForm::PreviewForm(std::shared_ptr<PageSource> pages, const std::string& caption, PreviewSource source)
    : ui::WinForm(nullptr, PreviewArgs(caption)),
      pages_(std::move(pages)),
      edited_(pages_.get()),
      caption_(caption),
      source_(std::move(source)),
      settings_(ReadPreviewSettings()) {
  // A sizeable window with a close box, unlike the library's fixed dialogs.
  LONG_PTR style = GetWindowLongPtrW(handle(), GWL_STYLE);
  SetWindowLongPtrW(handle(), GWL_STYLE, style | WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX);
  SetWindowPos(handle(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  toolbar_ = std::make_unique<PreviewToolbar>(this, [this](PreviewCommand c) { toolClicked(c); });
  edPage_ = toolbar_->pageBox();
  lbPageCount_ = toolbar_->pageCount();
  edFind_ = toolbar_->findBox();
  panel_ = std::make_unique<PreviewPanel>(
      this, PreviewToolbar::kHeight, &edited_, [this](std::size_t page) { showPage(page); },
      [this](std::size_t page, double top) {
        if (page < view_->model.pageCount()) view_->showPosition(page, top);
      });
  panel_->onTabChanged = [this] { layout(); };

  view_ = new PageView(this, this, At("PreviewPages", {0, PreviewToolbar::kHeight, 100, 100}), this);
  view_->model.reset(&edited_);
  panel_->reset(true);
  onKeyPress = [this](wchar_t& key) { keyPress(key); };
  applySettings();
  view_->setFocus();
}

void PreviewForm::toolClicked(PreviewCommand command) {
  switch (command) {
    case PreviewCommand::None: return;
    case PreviewCommand::Print: printReport(); break;
    case PreviewCommand::PageSetup: pageSetup(); break;
    case PreviewCommand::Export: exportReport(false); break;
    case PreviewCommand::QuickExport: exportReport(true); break;
    case PreviewCommand::ZoomIn:
      view_->model.zoomIn();
      zoomed();
      break;
    case PreviewCommand::ZoomOut:
      view_->model.zoomOut();
      zoomed();
      break;
    case PreviewCommand::WholePage:
      view_->model.fitWholePage(view_->viewWidth(), view_->viewHeight());
      zoomed();
      break;
    case PreviewCommand::PageWidth:
      view_->model.fitPageWidth(view_->viewWidth());
      zoomed();
      break;
    case PreviewCommand::Zoom100:
      view_->model.setZoom(1.0);
      zoomed();
      break;
    case PreviewCommand::First: view_->showPage(0); break;
    case PreviewCommand::Prior: {
      std::size_t p = view_->model.currentPage();
      view_->showPage(p ? p - 1 : 0);
      break;
    }
    case PreviewCommand::Next: view_->showPage(view_->model.currentPage() + 1); break;
    case PreviewCommand::Last: {
      std::size_t n = view_->model.pageCount();
      view_->showPage(n ? n - 1 : 0);
      break;
    }
    case PreviewCommand::Find: findNext(); break;
    case PreviewCommand::Outline: setOutlineVisible(!panel_->visible()); break;
    case PreviewCommand::Tools: toolsMenu(); break;
    case PreviewCommand::Save: saveReport(); break;
    case PreviewCommand::Open: loadReport(); break;
    case PreviewCommand::Close: close(); break;
  }
  if (handle() && IsWindowVisible(handle())) afterCommand();
}

// The place, panel and zoom of the last preview; a place no longer on any screen is not
// taken.
void PreviewForm::applySettings() {
  const PreviewSettings& s = settings_;
  if (s.hasPlace) {
    RECT r = {s.left, s.top, s.left + s.width, s.top + s.height};
    if (MonitorFromRect(&r, MONITOR_DEFAULTTONULL))
      SetWindowPos(handle(), nullptr, r.left, r.top, s.width, s.height, SWP_NOZORDER | SWP_NOACTIVATE);
    // Once the modal run shows the window.
    if (s.maximized) PostMessageW(handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  }
  panel_->setVisible(s.outlineVisible);
  layout();
  switch (s.zoomMode) {
    case ZoomMode::WholePage: view_->model.fitWholePage(view_->viewWidth(), view_->viewHeight()); break;
    case ZoomMode::PageWidth: view_->model.fitPageWidth(view_->viewWidth()); break;
    case ZoomMode::Custom: view_->model.setZoom(s.zoom); break;
  }
  view_->zoomChanged();
  view_->showPage(0);
}

void PreviewForm::keepSettings() {
  WINDOWPLACEMENT wp = {sizeof wp};
  if (GetWindowPlacement(handle(), &wp)) {
    settings_.hasPlace = true;
    settings_.left = wp.rcNormalPosition.left;
    settings_.top = wp.rcNormalPosition.top;
    settings_.width = wp.rcNormalPosition.right - wp.rcNormalPosition.left;
    settings_.height = wp.rcNormalPosition.bottom - wp.rcNormalPosition.top;
    settings_.maximized = wp.showCmd == SW_SHOWMAXIMIZED || IsZoomed(handle());
  }
  settings_.zoom = view_->model.zoom();
  settings_.zoomMode = view_->model.zoomMode();
  settings_.outlineVisible = panel_->visible();
  WritePreviewSettings(settings_);
}

// The toolbar's rows, the panel at the left and the pages in the rest.
void PreviewForm::layout() {
  if (!view_ || !view_->handle()) return;
  RECT rc;
  GetClientRect(handle(), &rc);
  int toolbarHeight = toolbar_->layout(rc.right);
  if (toolbarHeight != toolbarHeight_) {
    toolbarHeight_ = toolbarHeight;
    InvalidateRect(handle(), nullptr, TRUE);
  }
  const int top = toolbarHeight_;
  int height = std::max<int>(0, rc.bottom - top);
  int panel = panel_->layout(top, height, rc.right);
  SetWindowPos(view_->handle(), nullptr, panel, top, std::max<int>(0, rc.right - panel), height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void PreviewForm::setOutlineVisible(bool visible) {
  panel_->setVisible(visible);
  layout();
}

void PreviewForm::showPage(std::size_t page) {
  view_->showPage(page);
  view_->setFocus();
}

void PreviewForm::pageChanged() {
  std::size_t n = view_->model.pageCount();
  edPage_->setCaption(n ? std::to_string(view_->model.currentPage() + 1) : "");
  lbPageCount_->setCaption(preparing_
                               ? FormatText(UiText("PreviewPageOfSoFar", "of {1}…"), {std::to_string(n)})
                               : FormatText(UiText("PreviewPageOf", "of {1}"), {std::to_string(n)}));
  int percent = static_cast<int>(std::lround(view_->model.zoom() * 100));
  setCaption(caption_ + " - " + std::to_string(percent) + "%" + (status_.empty() ? "" : " - " + status_));
  if (panel_) panel_->currentChanged(view_->model.currentPage());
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
      if (preparing_) worker_.cancel();  // the pages so far stay; the end comes with the timer
      else close();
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

void PreviewForm::findNext(bool backward) {
  std::string text = edFind_->caption();
  FindHit next;
  FindOptions options = findOptions_;
  options.backward = backward;
  if (view_->model.find(text, view_->hasHit ? &view_->hit : nullptr, &next, options)) {
    view_->hasHit = true;
    view_->hit = next;
    view_->showHit();
  } else if (!text.empty()) {
    view_->hasHit = false;
    InvalidateRect(view_->handle(), nullptr, FALSE);
    ui::Application::instance().messageBox(UiText("PreviewTextNotFound", "Text not found") + ": " + text,
                                           MB_OK | MB_ICONINFORMATION);
  } else {
    edFind_->setFocus();
  }
}

// The tools menu under its button.
void PreviewForm::toolsMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  auto item = [&](UINT id, const std::string& text, bool checked = false) {
    AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : 0), id, Utf8ToWide(text).c_str());
  };
  item(kFindNext, UiText("PreviewFindNext", "Find next") + "\tF3");
  item(kFindPrevious, UiText("PreviewFindPrevious", "Find previous") + "\tShift+F3");
  item(kWholeWord, UiText("PreviewWholeWord", "Whole words only"), findOptions_.wholeWord);
  item(kMatchCase, UiText("PreviewMatchCase", "Match case"), findOptions_.matchCase);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  item(kGoToPage, UiText("PreviewGoToPage", "Go to page..."));
  item(kEditText, UiText("PreviewEditText", "Edit the text of the found object...") + "\tF2");
  if (!view_->hasHit) EnableMenuItem(menu, kEditText, MF_BYCOMMAND | MF_GRAYED);
  RECT r;
  GetWindowRect(toolbar_->tool(PreviewCommand::Tools)->handle(), &r);
  UINT command = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, r.left,
                                                  r.bottom, 0, handle(), nullptr));
  DestroyMenu(menu);
  switch (command) {
    case kFindNext: findNext(false); break;
    case kFindPrevious: findNext(true); break;
    case kWholeWord: findOptions_.wholeWord = !findOptions_.wholeWord; break;
    case kMatchCase: findOptions_.matchCase = !findOptions_.matchCase; break;
    case kGoToPage:
      edPage_->setFocus();
      SendMessageW(edPage_->handle(), EM_SETSEL, 0, -1);
      return;  // the focus stays in the page box
    case kEditText: editFound(); break;
  }
}

// The text of a memo on a prepared page: the change is shown, printed and exported; the
// template is not touched.
void PreviewForm::editTextAt(std::size_t page, double x, double y) {
  std::size_t object;
  if (view_->model.memoAt(page, x, y, &object)) editObject(page, object);
}

void PreviewForm::editFound() {
  if (view_->hasHit && view_->hit.page < view_->model.pageCount() &&
      view_->hit.object < edited_.page(view_->hit.page)->objects.size())
    editObject(view_->hit.page, view_->hit.object);
}

void PreviewForm::editObject(std::size_t page, std::size_t object) {
  std::string old = edited_.page(page)->objects.at(object).text;
  std::string text = old;
  if (!AskText(UiText("PreviewEdit", "Edit"), &text) || text == old) return;
  edited_.setText(page, object, text);
  InvalidateRect(view_->handle(), nullptr, FALSE);
  panel_->redraw();
}

void PreviewForm::printReport() {
  if (busy()) return;
  try {
    printer_.print(
        handle(), edited_, caption_, source_.prepare ? &source_.paper : nullptr,
        progressIn(UiText("PreviewPrinting", "Printing page {1} of {2} (Esc cancels)"), edited_.pageCount()));
  } catch (const Cancelled&) {
    showStatus(UiText("PreviewPrintCancelled", "Printing cancelled"));
    return;
  }
  showStatus("");
}

void PreviewForm::pageSetup() {
  if (busy()) return;
  PaperChoice paper = source_.paper;
  if (!printer_.pageSetup(handle(), &paper) || !source_.prepare) return;
  // New pages lose the texts edited on these: the old paper and the edits stay unless the
  // user lets them go.
  if (edited_.hasEdits() &&
      ui::Application::instance().messageBox(
          UiText("PreviewSetupDiscardEdits",
                 "The pages will be laid out anew for the new paper, and the texts edited on them "
                 "will be lost. Lay them out anew?"),
          MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // Printing takes each page's paper from the prepared page: the pages are laid out anew
  // for the chosen paper, orientation and margins, and shown before anything prints.
  source_.paper = paper;
  startPreparation(paper, true);
  awaitPreparation(500);
}

void PreviewForm::replacePages(std::shared_ptr<PageSource> pages, bool atFullSize) {
  pages_ = std::move(pages);
  edited_.reset(pages_.get());
  view_->hasHit = false;
  panel_->reset(!preparing_);
  view_->model.reset(&edited_);
  if (atFullSize) view_->model.setZoom(1.0);
  view_->resetScroll();
  view_->showPage(0);
  pageChanged();
}

PreviewForm::~PreviewForm() { stopPreparation(); }

void PreviewForm::startPreparation(const PaperChoice& paper, bool atFullSize) {
  stopPreparation();
  auto store = std::make_shared<PageStore>();
  progress_.rows = 0;
  progress_.pages = 0;
  progress_.pass = 1;
  progress_.passes = 1;
  preparing_ = true;
  status_ = FormatText(UiText("PreviewPreparing", "Preparing… {1} pages (Esc stops)"), {"0"});
  toolbar_->setPreparing(true);
  replacePages(store, atFullSize);
  settingsZoom_ = !atFullSize;
  // The job's own copy of the source: the window may load another report meanwhile.
  worker_.start([this, store, source = source_, paper](const std::atomic<bool>& cancel) {
    source.prepare(paper, *store, &progress_, &cancel);
  });
  SetTimer(handle(), kPreparingTimer, kPreparingTimerMs, nullptr);
}

void PreviewForm::stopPreparation() {
  worker_.stop();
  if (handle()) KillTimer(handle(), kPreparingTimer);
}

void PreviewForm::awaitPreparation(int ms) {
  worker_.await(std::chrono::milliseconds(ms));
  pollPreparation();
}

void PreviewForm::pollPreparation() {
  if (!preparing_) return;
  bool first = view_->model.pageCount() == 0;
  if (view_->model.grow()) {
    panel_->grow(false);
    view_->updateScrollBars();
    if (first) {  // the first page: the zoom mode fits it, the view shows it
      if (settingsZoom_ && settings_.zoomMode == ZoomMode::WholePage)
        view_->model.fitWholePage(view_->viewWidth(), view_->viewHeight());
      else if (settingsZoom_ && settings_.zoomMode == ZoomMode::PageWidth)
        view_->model.fitPageWidth(view_->viewWidth());
      else view_->model.refit(view_->viewWidth(), view_->viewHeight());
      view_->zoomChanged();
      view_->showPage(0);
    }
    InvalidateRect(view_->handle(), nullptr, FALSE);
  }
  if (worker_.done()) {
    finishPreparation();
    return;
  }
  status_ = worker_.cancelling() ? UiText("PreviewStopping", "Stopping…")
                                 : FormatText(UiText("PreviewPreparing", "Preparing… {1} pages (Esc stops)"),
                                              {std::to_string(view_->model.pageCount())});
  pageChanged();
}

void PreviewForm::finishPreparation() {
  KillTimer(handle(), kPreparingTimer);
  PreviewWorker::End end = worker_.finish();
  preparing_ = false;
  view_->model.grow();
  view_->updateScrollBars();
  panel_->grow(true);
  toolbar_->setPreparing(false);
  status_.clear();
  if (end.stopped)
    status_ = FormatText(UiText("PreviewPreparationStopped", "Stopped after {1} pages"),
                         {std::to_string(view_->model.pageCount())});
  pageChanged();
  InvalidateRect(view_->handle(), nullptr, FALSE);
  if (end.error) std::rethrow_exception(end.error);  // the standard error box; the pages so far stay
}

bool PreviewForm::busy() {
  if (!preparing_) return false;
  MessageBeep(MB_OK);
  return true;
}

void PreviewForm::showStatus(const std::string& status) {
  status_ = status;
  pageChanged();
}

PageProgress PreviewForm::progressIn(const std::string& pattern, std::size_t total) {
  HWND self = handle();
  GetAsyncKeyState(VK_ESCAPE);  // forget a press from before the run
  return [this, self, pattern, total](std::size_t done) {
    showStatus(FormatText(pattern, {std::to_string(done), std::to_string(total)}));
    // Esc pressed while the run shows its progress in this window cancels it. The key's own
    // messages go with it; keys queued before the run (an Esc to close the preview once a
    // print is out) wait for the modal loop.
    if (!(GetAsyncKeyState(VK_ESCAPE) & 0x8001) || GetForegroundWindow() != self) return;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE) && msg.wParam == VK_ESCAPE &&
           (msg.hwnd == self || IsChild(self, msg.hwnd)))
      PeekMessageW(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE);
    throw Cancelled();
  };
}

// The file dialogs' types: pairs of a name and a pattern, each ended by a zero.
std::wstring PreparedFilter() {
  return ui::FileFilter({{UiText("PreviewPreparedFiles", "Prepared report (*.kwp)"), "*.kwp"},
                         {UiText("PreviewAllFiles", "All files (*.*)"), "*.*"}});
}

void PreviewForm::saveReport() {
  std::wstring filter = PreparedFilter();
  std::string file = ui::AskFileName(handle(), {true, filter.c_str(), L"kwp"});
  if (file.empty()) return;
  if (busy()) return;
  SavePreparedToFile(edited_, file);
}

void PreviewForm::loadReport() {
  if (busy()) return;
  std::wstring filter = PreparedFilter();
  std::string file = ui::AskFileName(handle(), {false, filter.c_str(), nullptr});
  if (file.empty()) return;
  // Parsed completely before the shown pages are replaced, so a bad file changes nothing.
  PreparedReport loaded = LoadPreparedFromFile(file);
  // A loaded report has no template to lay out anew.
  source_ = {};
  replacePages(std::make_shared<PreparedReport>(std::move(loaded)));
}

std::string DocumentsFolder() {
  wchar_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return "";
  return WideToUtf8(path);
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesW(Utf8ToWide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES;
}

// Export: the dialog, or (quick) the last format and folder under a file name not yet used.
// The choice is remembered only when the export succeeded.
void PreviewForm::exportReport(bool quick) {
  if (busy()) return;
  ExportChoice choice;
  std::string stem = FileStemOf(caption_);
  if (quick && settings_.hasExport) {
    choice.format = settings_.exportFormat;
    choice.path = FreeExportPath(settings_.exportFolder, stem, choice.format, FileExists);
  } else {
    choice.format = settings_.hasExport ? settings_.exportFormat : ExportFormat::Pdf;
    std::string folder = settings_.hasExport ? settings_.exportFolder : DocumentsFolder();
    choice.path = ExportFileName(folder, stem + "." + ExportFormatName(choice.format));
    if (!AskExport(handle(), &choice)) return;
  }
  std::vector<std::string> files;
  {
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    struct Restore {
      HCURSOR cursor;
      ~Restore() { SetCursor(cursor); }
    } restore{old};
    GdiFontSource fonts;
    try {
      files = ExportReport(edited_, choice.format, choice.path, fonts, caption_,
                           progressIn(UiText("PreviewExporting", "Exporting page {1} of {2} (Esc cancels)"),
                                      edited_.pageCount()));
    } catch (const Cancelled&) {
      showStatus(UiText("PreviewExportCancelled", "Export cancelled: no file written"));
      return;
    }
    showStatus("");
  }
  settings_.hasExport = true;
  settings_.exportFormat = choice.format;
  settings_.exportFolder = FolderOf(choice.path);
  std::string first = files.empty() ? choice.path : files.front();
  std::string message =
      files.size() > 1
          ? FormatText(UiText("PreviewExportedFiles", "The report was exported to {1} files, the first {2}."),
                       {std::to_string(files.size()), first})
          : FormatText(UiText("PreviewExported", "The report was exported to {1}."), {first});
  ui::Application::instance().messageBox(message, MB_OK | MB_ICONINFORMATION);
}

LRESULT PreviewForm::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SIZE) {
    layout();
    return 0;
  }
  if (msg == WM_TIMER && wParam == kPreparingTimer) {
    pollPreparation();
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
  PreviewForm form(std::make_shared<PreparedReport>(std::move(report)), caption, std::move(source));
  form.showModal();
  form.keepSettings();
}

void ShowPreview(const std::string& caption, PreviewSource source) {
  ui::ActivationScope scope;
  PaperChoice paper = source.paper;
  PreviewForm form(std::make_shared<PreparedReport>(), caption, std::move(source));
  form.startPreparation(paper, false);  // at the zoom the settings gave
  // A short report opens complete, as it always did; a long one at once with its first
  // pages.
  form.awaitPreparation(500);
  form.showModal();
  form.stopPreparation();  // closed while preparing: the worker stops before the rows go
  form.keepSettings();
}

}  // namespace kw::report
