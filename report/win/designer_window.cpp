#include "report/win/designer_window.h"

#include "report/win/gdi_canvas.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "report/edit.h"
#include "report/edit_view.h"
#include "report/template_file.h"
#include "ui/win/app.h"
#include "ui/win/dialogs.h"
#include "ui/win/controls.h"
#include "ui/win/form.h"

namespace kw::report {
namespace {

constexpr int kToolbarHeight = 34;
constexpr int kTabsHeight = 24;
constexpr int kPanelWidth = 300;
constexpr COLORREF kBackground = RGB(160, 160, 160);
constexpr COLORREF kRulerFill = RGB(240, 240, 232);
constexpr double kGridUnits = MmToUnits(2.5);
constexpr int kLineStep = 40;

ui::ControlArgs At(const char* name, ui::Bounds b, const std::string& text = "") {
  ui::ControlArgs a;
  a.name = name;
  a.bounds = b;
  a.text = text;
  return a;
}

std::wstring Wide(const std::string& s) { return ui::Wide(s); }

// ---- small controls the designer needs besides the library's

// A one-line or multi-line edit whose every change is reported.
class Edit : public ui::Control {
 public:
  Edit(ui::Component* owner, ui::Window* parent, const ui::ControlArgs& args, bool multiLine)
      : Control(owner, parent, args, {"TDesignEdit", "TCustomEdit", "TWinControl"}) {
    DWORD style = WS_TABSTOP | ES_AUTOHSCROLL;
    if (multiLine) style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_HSCROLL;
    create(L"TDesignEdit", style, WS_EX_CLIENTEDGE);
  }
  bool isTabStop() const override { return true; }
  std::string caption() const override {
    int n = GetWindowTextLengthW(handle());
    std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
    GetWindowTextW(handle(), w.data(), n + 1);
    w.resize(static_cast<std::size_t>(n));
    return ui::Narrow(w);
  }
  void setCaption(const std::string& text) override {
    quiet_ = true;
    SetWindowTextW(handle(), Wide(text).c_str());
    quiet_ = false;
  }
  std::function<void()> onChange;

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (msg == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && !quiet_ && onChange) onChange();
    return false;
  }

 private:
  bool quiet_ = false;
};

class ListBox : public ui::Control {
 public:
  ListBox(ui::Component* owner, ui::Window* parent, const ui::ControlArgs& args)
      : Control(owner, parent, args, {"TDesignList", "TCustomListBox", "TWinControl"}) {
    create(L"TDesignList", WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE);
  }
  bool isTabStop() const override { return true; }
  void setItems(const std::vector<std::string>& items, int selected) {
    SendMessageW(handle(), WM_SETREDRAW, FALSE, 0);
    SendMessageW(handle(), LB_RESETCONTENT, 0, 0);
    for (const auto& s : items)
      SendMessageW(handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(s).c_str()));
    SendMessageW(handle(), LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    SendMessageW(handle(), WM_SETREDRAW, TRUE, 0);
    InvalidateRect(handle(), nullptr, TRUE);
  }
  int selected() const { return static_cast<int>(SendMessageW(handle(), LB_GETCURSEL, 0, 0)); }
  std::function<void()> onSelect;

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (msg == WM_COMMAND && HIWORD(wParam) == LBN_SELCHANGE && onSelect) onSelect();
    return false;
  }
};

// The data tree: the dataset with its fields, and the variables.
class DataTree : public ui::Control {
 public:
  DataTree(ui::Component* owner, ui::Window* parent, const ui::ControlArgs& args)
      : Control(owner, parent, args, {"TDesignTree", "TCustomTreeView", "TWinControl"}) {
    create(L"TDesignTree", WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                               TVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE);
  }
  bool isTabStop() const override { return true; }
  HTREEITEM add(HTREEITEM parent, const std::string& text, LPARAM data) {
    std::wstring w = Wide(text);
    TVINSERTSTRUCTW ins = {};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = w.data();
    ins.item.lParam = data;
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(handle(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  }
  void expand(HTREEITEM item) { SendMessageW(handle(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item)); }
  LPARAM dataOf(HTREEITEM item) const {
    TVITEMW it = {};
    it.mask = TVIF_PARAM;
    it.hItem = item;
    if (!item || !SendMessageW(handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return -1;
    return it.lParam;
  }
  LPARAM selectedData() const {
    return dataOf(reinterpret_cast<HTREEITEM>(SendMessageW(handle(), TVM_GETNEXTITEM, TVGN_CARET, 0)));
  }
  std::function<void(LPARAM)> onBeginDrag;
  std::function<void(LPARAM)> onDoubleClick;

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (msg != WM_NOTIFY) return false;
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->code == TVN_BEGINDRAGW && onBeginDrag) {
      onBeginDrag(reinterpret_cast<NMTREEVIEWW*>(lParam)->itemNew.lParam);
      return true;
    }
    if (hdr->code == NM_DBLCLK && onDoubleClick) {
      onDoubleClick(selectedData());
      return true;
    }
    return false;
  }
};

// The tabs of the report's pages above the page view.
class PageTabs : public ui::Control {
 public:
  PageTabs(ui::Component* owner, ui::Window* parent, const ui::ControlArgs& args)
      : Control(owner, parent, args, {"TDesignTabs", "TCustomTabControl", "TWinControl"}) {
    create(L"TDesignTabs", TCS_FOCUSNEVER, 0);
  }
  void setPages(const std::vector<std::string>& names, int current) {
    if (names != names_) {
      SendMessageW(handle(), TCM_DELETEALLITEMS, 0, 0);
      for (std::size_t i = 0; i < names.size(); ++i) {
        std::wstring w = Wide(names[i]);
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = w.data();
        SendMessageW(handle(), TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
      }
      names_ = names;
    }
    SendMessageW(handle(), TCM_SETCURSEL, static_cast<WPARAM>(current), 0);
  }
  std::function<void(int)> onSelect;

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != TCN_SELCHANGE) return false;
    if (onSelect) onSelect(static_cast<int>(SendMessageW(handle(), TCM_GETCURSEL, 0, 0)));
    return true;
  }

 private:
  std::vector<std::string> names_;
};

class DesignerForm;

// The page with rulers: draws the template and turns mouse and keys into edits.
class DesignPage : public ui::Control {
 public:
  DesignPage(ui::Component* owner, ui::Window* parent, const ui::ControlArgs& args, DesignerForm* form);
  bool isTabStop() const override { return true; }
  void updateScrollBars();
  DesignViewOptions options() const;
  // Starts dragging a data tree field; the drop ends with the left button's release.
  void beginFieldDrag(int field);

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  enum class Mode { None, Move, Resize, BandHeight, Rubber, Field };
  void paint();
  void paintRulers(HDC dc, int w, int h);
  void mouseDown(int x, int y, bool shift);
  void mouseMove(int x, int y);
  void mouseUp(int x, int y);
  void keyDown(WPARAM vk);
  void scrollTo(int x, int y);
  void onScroll(int bar, WPARAM wParam);
  // The edit that the current drag would make, applied to `doc`.
  void applyDrag(Document& doc, double ux, double uy) const;

  DesignerForm* form_;
  int x_ = 0, y_ = 0;  // scroll position in pixels
  Mode mode_ = Mode::None;
  double startX_ = 0, startY_ = 0, curX_ = 0, curY_ = 0;  // page units
  Handle handle_ = Handle::BottomRight;
  std::string band_;  // BandHeight
  int field_ = -1;
};

// The owner of the property rows when they are the page's settings: never an item's name.
const char* const kPageRows = " page";

class DesignerForm : public ui::WinForm {
 public:
  DesignerForm(Template& report, std::vector<std::string> fields, std::vector<std::string> variables,
               std::function<void(const Template&)> preview);

  Document doc;
  double zoom = 1.0;
  bool snap = true;

  // After every change: the page, the property list and the buttons' states.
  void refresh();
  const std::vector<std::string>& fields() const { return fields_; }
  const std::string& fieldDataset() const { return dataset_; }
  void status(const std::string& text) { lbStatus_->setCaption(text); }
  void copy();
  void paste();
  void zoomBy(double factor);

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  ui::BitBtn* button(const char* name, const char* text, int& x, int width, std::function<void()> action);
  void layout();
  void fillTree();
  void fillProperties();
  void propertySelected();
  void valueTyped();
  void applyValue();
  void insertBandMenu();
  void insertMemo(bool line);
  void checkScript(bool apply);
  bool saveTo(bool askName);
  void openFile();
  void newReport();
  // Asks about unsaved changes; false when the user cancels.
  bool confirmDiscard();
  void tryClose();
  void keyPress(wchar_t& key);
  std::string targetBand() const;

  std::vector<std::string> fields_, variables_;
  std::string dataset_;
  std::function<void(const Template&)> preview_;
  std::string path_;
  std::vector<PropertyRow> rows_;
  std::string rowsOf_;
  std::string key_;

  DesignPage* page_ = nullptr;
  DataTree* tree_ = nullptr;
  PageTabs* tabs_ = nullptr;
  ListBox* props_ = nullptr;
  Edit* value_ = nullptr;
  ui::Label* propError_ = nullptr;
  Edit* script_ = nullptr;
  ui::Label* scriptStatus_ = nullptr;
  ui::Label* lbStatus_ = nullptr;
  ui::BitBtn* btUndo_ = nullptr;
  ui::BitBtn* btRedo_ = nullptr;
  ui::BitBtn* btGrid_ = nullptr;
  ui::BitBtn* btCheck_ = nullptr;
  ui::BitBtn* btApply_ = nullptr;
  ui::BitBtn* btClose_ = nullptr;
  std::vector<ui::BitBtn*> toolbar_;
};

// ---- DesignPage

DesignPage::DesignPage(ui::Component* owner, ui::Window* parent, const ui::ControlArgs& args,
                       DesignerForm* form)
    : Control(owner, parent, args, {"TDesignPage", "TWinControl"}), form_(form) {
  create(L"TDesignPage", WS_TABSTOP | WS_VSCROLL | WS_HSCROLL);
}

DesignViewOptions DesignPage::options() const {
  DesignViewOptions o;
  o.scale = form_->zoom;
  o.offsetX = kDesignRuler + kDesignPad - x_;
  o.offsetY = kDesignRuler + kDesignPad - y_;
  o.grid = form_->snap ? kGridUnits : 0;
  return o;
}

void DesignPage::updateScrollBars() {
  if (!handle()) return;
  RECT rc;
  GetClientRect(handle(), &rc);
  const ReportPage& p = form_->doc.page();
  int cw = static_cast<int>(p.widthUnits() * form_->zoom) + kDesignRuler + 2 * kDesignPad;
  int ch = static_cast<int>(p.heightUnits() * form_->zoom) + kDesignRuler + 2 * kDesignPad;
  x_ = std::max(0, std::min(x_, cw - static_cast<int>(rc.right)));
  y_ = std::max(0, std::min(y_, ch - static_cast<int>(rc.bottom)));
  SCROLLINFO si = {sizeof si};
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMax = cw;
  si.nPage = static_cast<UINT>(std::max<LONG>(0, rc.right));
  si.nPos = x_;
  SetScrollInfo(handle(), SB_HORZ, &si, TRUE);
  si.nMax = ch;
  si.nPage = static_cast<UINT>(std::max<LONG>(0, rc.bottom));
  si.nPos = y_;
  SetScrollInfo(handle(), SB_VERT, &si, TRUE);
}

void DesignPage::scrollTo(int x, int y) {
  x_ = std::max(0, x);
  y_ = std::max(0, y);
  updateScrollBars();
  InvalidateRect(handle(), nullptr, FALSE);
}

void DesignPage::onScroll(int bar, WPARAM wParam) {
  SCROLLINFO si = {sizeof si};
  si.fMask = SIF_ALL;
  GetScrollInfo(handle(), bar, &si);
  int pos = si.nPos;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: pos -= kLineStep; break;
    case SB_LINEDOWN: pos += kLineStep; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = si.nTrackPos; break;
    default: return;
  }
  if (bar == SB_HORZ) scrollTo(pos, y_);
  else scrollTo(x_, pos);
}

void DesignPage::paintRulers(HDC dc, int w, int h) {
  RECT top = {0, 0, w, kDesignRuler}, left = {0, 0, kDesignRuler, h};
  HBRUSH fill = CreateSolidBrush(kRulerFill);
  FillRect(dc, &top, fill);
  FillRect(dc, &left, fill);
  DeleteObject(fill);
  DesignViewOptions o = options();
  const ReportPage& p = form_->doc.page();
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(60, 60, 60));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(90, 90, 90));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // Millimetres from the paper's edge; every mm when there is room, labels every 10 mm.
  int step = o.scale * kUnitsPerMm >= 3 ? 1 : 5;
  auto tick = [&](bool horizontal, int mm) {
    double pos = MmToUnits(mm) * o.scale + (horizontal ? o.offsetX : o.offsetY);
    int len = mm % 10 == 0 ? 10 : mm % 5 == 0 ? 6 : 3;
    int v = static_cast<int>(std::lround(pos));
    if (v < kDesignRuler) return;
    if (horizontal) {
      MoveToEx(dc, v, kDesignRuler - len, nullptr);
      LineTo(dc, v, kDesignRuler);
    } else {
      MoveToEx(dc, kDesignRuler - len, v, nullptr);
      LineTo(dc, kDesignRuler, v);
    }
    if (mm % (o.scale >= 0.75 ? 10 : 50) == 0 && mm > 0) {
      std::wstring t = std::to_wstring(mm);
      if (horizontal) TextOutW(dc, v + 2, 0, t.c_str(), static_cast<int>(t.size()));
      else TextOutW(dc, 1, v + 1, t.c_str(), static_cast<int>(t.size()));
    }
  };
  for (int mm = 0; mm <= static_cast<int>(p.paperWidth); mm += step) tick(true, mm);
  for (int mm = 0; mm <= static_cast<int>(p.paperHeight); mm += step) tick(false, mm);
  RECT corner = {0, 0, kDesignRuler, kDesignRuler};
  FillRect(dc, &corner, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  SelectObject(dc, oldFont);
}

void DesignPage::applyDrag(Document& d, double ux, double uy) const {
  double dx = ux - startX_, dy = uy - startY_;
  double grid = form_->snap ? kGridUnits : 0;
  switch (mode_) {
    case Mode::Move:
      if (dx != 0 || dy != 0) d.moveSelection(dx, dy, grid);
      break;
    case Mode::Resize:
      d.resizeSelection(handle_, dx, dy, grid);
      break;
    case Mode::BandHeight: {
      auto r = d.itemRect(band_);
      if (r) {
        double h = std::max(0.0, r->height + dy);
        if (grid > 0) h = std::round(h / grid) * grid;
        d.setBandHeight(band_, h);
      }
      break;
    }
    case Mode::Rubber:
      d.selectInRect(RectF{std::min(startX_, ux), std::min(startY_, uy), std::fabs(dx), std::fabs(dy)},
                     GetKeyState(VK_SHIFT) & 0x8000);
      break;
    default:
      break;
  }
}

void DesignPage::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(handle(), &ps);
  RECT rc;
  GetClientRect(handle(), &rc);
  int w = std::max<LONG>(1, rc.right), h = std::max<LONG>(1, rc.bottom);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  HBRUSH bg = CreateSolidBrush(kBackground);
  FillRect(mem, &rc, bg);
  DeleteObject(bg);
  {
    GdiCanvas canvas(mem);
    DesignViewOptions o = options();
    if (mode_ == Mode::Move || mode_ == Mode::Resize || mode_ == Mode::BandHeight) {
      // The drag shows on a scratch copy; the real document changes once, on release.
      Document scratch(form_->doc.model());
      scratch.setPage(form_->doc.pageIndex());
      for (const auto& n : form_->doc.selection()) scratch.toggleSelected(n);
      try {
        applyDrag(scratch, curX_, curY_);
      } catch (const Error&) {
      }
      RenderDesignPage(scratch, canvas, o);
    } else {
      RenderDesignPage(form_->doc, canvas, o);
    }
    if (mode_ == Mode::Rubber) {
      double l = std::min(startX_, curX_) * o.scale + o.offsetX, t = std::min(startY_, curY_) * o.scale + o.offsetY;
      double rw = std::fabs(curX_ - startX_) * o.scale, rh = std::fabs(curY_ - startY_) * o.scale;
      Color c = Rgb(0, 0, 160);
      canvas.drawLine(l, t, l + rw, t, 1, c);
      canvas.drawLine(l + rw, t, l + rw, t + rh, 1, c);
      canvas.drawLine(l, t + rh, l + rw, t + rh, 1, c);
      canvas.drawLine(l, t, l, t + rh, 1, c);
    }
  }
  paintRulers(mem, w, h);
  BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  SelectObject(mem, oldBmp);
  DeleteObject(bmp);
  DeleteDC(mem);
  EndPaint(handle(), &ps);
}

void DesignPage::beginFieldDrag(int field) {
  mode_ = Mode::Field;
  field_ = field;
  SetCapture(handle());
  SetCursor(LoadCursor(nullptr, IDC_CROSS));
}

void DesignPage::mouseDown(int x, int y, bool shift) {
  setFocus();
  DesignViewOptions o = options();
  double ux = ToUnitsX(o, x), uy = ToUnitsY(o, y);
  startX_ = curX_ = ux;
  startY_ = curY_ = uy;
  Document& d = form_->doc;
  if (auto hit = HandleAt(d, o, x, y); hit && !shift) {
    mode_ = Mode::Resize;
    handle_ = hit->handle;
  } else {
    // A band's lower edge (3 pixels either side) drags its height.
    for (const auto& b : d.page().bands) {
      RectF r = BandRect(d.page(), b);
      double edge = (r.top + r.height) * o.scale + o.offsetY;
      if (std::fabs(edge - y) <= 3 && ux >= r.left && ux <= r.left + r.width) {
        mode_ = Mode::BandHeight;
        band_ = b.name;
        d.select(b.name);
        break;
      }
    }
    if (mode_ != Mode::BandHeight) {
      std::string name = d.hitTest(ux, uy);
      if (!name.empty() && !d.isBand(name)) {
        if (shift) d.toggleSelected(name);
        else if (!d.isSelected(name)) d.select(name);
        mode_ = d.isSelected(name) ? Mode::Move : Mode::None;
      } else {
        if (!shift) d.select(name);  // the band, or nothing
        mode_ = Mode::Rubber;
      }
    }
  }
  if (mode_ != Mode::None) SetCapture(handle());
  form_->refresh();
}

void DesignPage::mouseMove(int x, int y) {
  if (mode_ == Mode::None) return;
  DesignViewOptions o = options();
  curX_ = ToUnitsX(o, x);
  curY_ = ToUnitsY(o, y);
  if (mode_ == Mode::Field) {
    SetCursor(LoadCursor(nullptr, form_->doc.bandAt(curX_, curY_).empty() ? IDC_NO : IDC_CROSS));
    return;
  }
  InvalidateRect(handle(), nullptr, FALSE);
}

void DesignPage::mouseUp(int x, int y) {
  Mode mode = mode_;
  mode_ = Mode::None;
  if (GetCapture() == handle()) ReleaseCapture();
  DesignViewOptions o = options();
  double ux = ToUnitsX(o, x), uy = ToUnitsY(o, y);
  if (mode == Mode::Field) {
    RECT rc;
    GetClientRect(handle(), &rc);
    POINT pt = {x, y};
    if (field_ >= 0 && field_ < static_cast<int>(form_->fields().size()) && PtInRect(&rc, pt)) {
      double grid = form_->snap ? kGridUnits : 0;
      std::string band = form_->doc.bandAt(ux, uy);
      if (!band.empty() && grid > 0) {
        // Snap inside the band, as a dragged object would.
        RectF br = *form_->doc.itemRect(band);
        ux = br.left + std::round((ux - br.left) / grid) * grid;
        uy = br.top + std::round((uy - br.top) / grid) * grid;
      }
      form_->doc.addFieldMemo(ux, uy, form_->fieldDataset(), form_->fields()[static_cast<std::size_t>(field_)]);
    }
    field_ = -1;
    form_->refresh();
    return;
  }
  if (mode == Mode::None) return;
  mode_ = mode;  // applyDrag reads the mode
  try {
    applyDrag(form_->doc, ux, uy);
  } catch (...) {
    mode_ = Mode::None;
    form_->refresh();
    throw;
  }
  mode_ = Mode::None;
  form_->refresh();
}

void DesignPage::keyDown(WPARAM vk) {
  Document& d = form_->doc;
  bool ctrl = GetKeyState(VK_CONTROL) & 0x8000, shift = GetKeyState(VK_SHIFT) & 0x8000;
  double dx = 0, dy = 0;
  switch (vk) {
    case VK_LEFT: dx = -1; break;
    case VK_RIGHT: dx = 1; break;
    case VK_UP: dy = -1; break;
    case VK_DOWN: dy = 1; break;
    case VK_DELETE: d.deleteSelection(); form_->refresh(); return;
    case 'C': if (ctrl) form_->copy(); return;
    case 'V': if (ctrl) form_->paste(); return;
    case 'Z': if (ctrl) { d.undo(); form_->refresh(); } return;
    case 'Y': if (ctrl) { d.redo(); form_->refresh(); } return;
    case VK_ADD: case VK_OEM_PLUS: form_->zoomBy(1.25); return;
    case VK_SUBTRACT: case VK_OEM_MINUS: form_->zoomBy(0.8); return;
    case VK_PRIOR: scrollTo(x_, y_ - 400); return;
    case VK_NEXT: scrollTo(x_, y_ + 400); return;
    default: return;
  }
  if (d.selection().empty()) return;
  if (shift) d.resizeSelection(Handle::BottomRight, dx, dy);
  else d.moveSelection(dx, dy);
  form_->refresh();
}

LRESULT DesignPage::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint(); return 0;
    case WM_SIZE: updateScrollBars(); InvalidateRect(handle(), nullptr, FALSE); return 0;
    case WM_VSCROLL: onScroll(SB_VERT, wParam); return 0;
    case WM_HSCROLL: onScroll(SB_HORZ, wParam); return 0;
    case WM_MOUSEWHEEL: {
      int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      if (GetKeyState(VK_CONTROL) & 0x8000) form_->zoomBy(delta > 0 ? 1.25 : 0.8);
      else scrollTo(x_, y_ - delta * kLineStep * 3 / WHEEL_DELTA);
      return 0;
    }
    case WM_LBUTTONDOWN: mouseDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam & MK_SHIFT); return 0;
    case WM_MOUSEMOVE: mouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_LBUTTONUP: mouseUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_CAPTURECHANGED:
      if (mode_ != Mode::None && reinterpret_cast<HWND>(lParam) != handle()) {
        mode_ = Mode::None;
        InvalidateRect(handle(), nullptr, FALSE);
      }
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: keyDown(wParam); return 0;
  }
  return Control::handleMessage(msg, wParam, lParam);
}

// ---- DesignerForm

ui::FormArgs DesignerArgs() {
  ui::FormArgs a;
  a.name = "DesignerForm";
  a.typeName = "TReportDesigner";
  a.caption = "Report designer";
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  a.clientWidth = std::max<int>(900, (work.right - work.left) * 9 / 10);
  a.clientHeight = std::max<int>(600, (work.bottom - work.top) * 9 / 10 - 40);
  a.font.name = "Tahoma";
  a.font.sizePoints = 9;
  a.keyPreview = true;
  return a;
}

DesignerForm::DesignerForm(Template& report, std::vector<std::string> fields,
                           std::vector<std::string> variables, std::function<void(const Template&)> preview)
    : ui::WinForm(nullptr, DesignerArgs()),
      doc(report),
      fields_(std::move(fields)),
      variables_(std::move(variables)),
      preview_(std::move(preview)) {
  dataset_ = "frxDBDataset1";
  bool listed = false;
  for (const auto& d : doc.model().datasets) listed = listed || d == dataset_;
  if (!listed && !doc.model().datasets.empty()) dataset_ = doc.model().datasets.front();
  LONG_PTR style = GetWindowLongPtrW(handle(), GWL_STYLE);
  SetWindowLongPtrW(handle(), GWL_STYLE, style | WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX);
  SetWindowPos(handle(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  int x = 4;
  button("btNew", "New", x, 44, [this] { newReport(); });
  button("btOpen", "Open", x, 44, [this] { openFile(); });
  button("btSave", "Save", x, 44, [this] { saveTo(false); });
  button("btSaveAs", "Save as", x, 56, [this] { saveTo(true); });
  x += 6;
  btUndo_ = button("btUndo", "Undo", x, 44, [this] { doc.undo(); refresh(); });
  btRedo_ = button("btRedo", "Redo", x, 44, [this] { doc.redo(); refresh(); });
  x += 6;
  button("btInsertMemo", "Memo", x, 48, [this] { insertMemo(false); });
  button("btInsertLine", "Line", x, 44, [this] { insertMemo(true); });
  button("btInsertBand", "Band...", x, 56, [this] { insertBandMenu(); });
  button("btDelete", "Delete", x, 50, [this] { doc.deleteSelection(); refresh(); });
  x += 6;
  button("btAddPage", "+Page", x, 48, [this] { doc.addPage(); refresh(); });
  button("btDeletePage", "-Page", x, 48, [this] {
    try {
      doc.deletePage();
    } catch (const Error& e) {
      status(e.what());
      return;
    }
    refresh();
  });
  x += 6;
  btGrid_ = button("btGrid", "Snap on", x, 60, [this] { snap = !snap; refresh(); });
  button("btZoomIn", "+", x, 26, [this] { zoomBy(1.25); });
  button("btZoomOut", "-", x, 26, [this] { zoomBy(0.8); });
  x += 6;
  button("btPreview", "Preview", x, 60, [this] {
    if (preview_) preview_(doc.model());
  });
  btClose_ = button("btCloseDesigner", "Close", x, 50, [this] { tryClose(); });

  tabs_ = new PageTabs(this, this, At("tcPages", {0, kToolbarHeight, 100, kTabsHeight}));
  tabs_->onSelect = [this](int i) {
    if (i >= 0) doc.setPage(static_cast<std::size_t>(i));
    refresh();
  };
  page_ = new DesignPage(this, this, At("DesignPage", {0, kToolbarHeight + kTabsHeight, 100, 100}), this);
  tree_ = new DataTree(this, this, At("tvData", {0, 0, 100, 100}));
  props_ = new ListBox(this, this, At("lbProps", {0, 0, 100, 100}));
  value_ = new Edit(this, this, At("edValue", {0, 0, 100, 22}), false);
  propError_ = new ui::Label(this, this, At("lbPropError", {0, 0, 280, 16}));
  propError_->setTextColor(RGB(192, 0, 0));
  script_ = new Edit(this, this, At("meScript", {0, 0, 100, 100}), true);
  btCheck_ = new ui::BitBtn(this, this, At("btCheckScript", {0, 0, 60, 24}, "Check"), nullptr, 0);
  btCheck_->onClick = [this] { checkScript(false); };
  btApply_ = new ui::BitBtn(this, this, At("btApplyScript", {0, 0, 60, 24}, "Apply"), nullptr, 0);
  btApply_->onClick = [this] { checkScript(true); };
  scriptStatus_ = new ui::Label(this, this, At("lbScriptStatus", {0, 0, 280, 16}));
  lbStatus_ = new ui::Label(this, this, At("lbStatus", {0, 0, 400, 16}));
  SendMessageW(script_->handle(), WM_SETFONT,
               reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), TRUE);

  props_->onSelect = [this] { propertySelected(); };
  value_->onChange = [this] { valueTyped(); };
  script_->setCaption(doc.model().script);
  tree_->onBeginDrag = [this](LPARAM data) {
    if (data >= 0) page_->beginFieldDrag(static_cast<int>(data));
  };
  tree_->onDoubleClick = [this](LPARAM data) {
    if (data < 0) return;
    std::string band = targetBand();
    if (band.empty()) {
      status("Select a band first, or drag the field onto one.");
      return;
    }
    RectF r = *doc.itemRect(band);
    doc.addFieldMemo(r.left, r.top, dataset_, fields_[static_cast<std::size_t>(data)]);
    refresh();
  };
  fillTree();
  onKeyPress = [this](wchar_t& key) { keyPress(key); };
  layout();
  refresh();
  page_->setFocus();
}

ui::BitBtn* DesignerForm::button(const char* name, const char* text, int& x, int width,
                                 std::function<void()> action) {
  auto* b = new ui::BitBtn(this, this, At(name, {x, 4, width, 26}, text), nullptr, 0);
  b->onClick = std::move(action);
  x += width + 2;
  toolbar_.push_back(b);
  return b;
}

void DesignerForm::layout() {
  RECT rc;
  GetClientRect(handle(), &rc);
  int w = rc.right, h = rc.bottom;
  int px = std::max(0, w - kPanelWidth);
  auto place = [](ui::Control* c, int x, int y, int cw, int ch) {
    if (c && c->handle())
      SetWindowPos(c->handle(), nullptr, x, y, std::max(0, cw), std::max(0, ch), SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(tabs_, 0, kToolbarHeight, px - 4, kTabsHeight);
  place(page_, 0, kToolbarHeight + kTabsHeight, px - 4, h - kToolbarHeight - kTabsHeight - 22);
  place(lbStatus_, 4, h - 19, px - 8, 16);
  int y = kToolbarHeight;
  int avail = h - kToolbarHeight;
  int treeH = avail * 24 / 100, propH = avail * 30 / 100;
  place(tree_, px, y, kPanelWidth - 4, treeH);
  y += treeH + 4;
  place(props_, px, y, kPanelWidth - 4, propH);
  y += propH + 2;
  place(value_, px, y, kPanelWidth - 4, 22);
  y += 24;
  place(propError_, px, y, kPanelWidth - 4, 16);
  y += 20;
  int scriptH = h - y - 52;
  place(script_, px, y, kPanelWidth - 4, scriptH);
  y += scriptH + 2;
  place(btCheck_, px, y, 60, 24);
  place(btApply_, px + 64, y, 60, 24);
  place(scriptStatus_, px, y + 28, kPanelWidth - 4, 16);
  if (page_) page_->updateScrollBars();
}

void DesignerForm::fillTree() {
  HTREEITEM ds = tree_->add(TVI_ROOT, dataset_, -1);
  for (std::size_t i = 0; i < fields_.size(); ++i) tree_->add(ds, fields_[i], static_cast<LPARAM>(i));
  tree_->expand(ds);
  HTREEITEM vars = tree_->add(TVI_ROOT, "Variables", -1);
  for (const auto& v : variables_) tree_->add(vars, v, -1);
  tree_->expand(vars);
}

void DesignerForm::refresh() {
  const auto& sel = doc.selection();
  std::string item = sel.size() == 1 ? sel[0] : "";
  fillProperties();
  std::vector<std::string> pages;
  for (const auto& p : doc.model().pages) pages.push_back(p.name);
  tabs_->setPages(pages, static_cast<int>(doc.pageIndex()));
  EnableWindow(btUndo_->handle(), doc.canUndo());
  EnableWindow(btRedo_->handle(), doc.canRedo());
  btGrid_->setCaption(snap ? "Snap on" : "Snap off");
  int percent = static_cast<int>(std::lround(zoom * 100));
  std::string title = "Report designer";
  if (!path_.empty()) title += " - " + path_;
  if (doc.dirty()) title += " *";
  setCaption(title + " (" + std::to_string(percent) + "%)");
  if (sel.empty()) status("");
  else if (sel.size() == 1) status(item + (doc.isBand(item) ? " (band)" : ""));
  else status(std::to_string(sel.size()) + " objects selected");
  page_->updateScrollBars();
  InvalidateRect(page_->handle(), nullptr, FALSE);
}

void DesignerForm::fillProperties() {
  const auto& sel = doc.selection();
  // With nothing selected the list shows the page's settings.
  std::string item = sel.empty() ? kPageRows : sel.size() == 1 ? sel[0] : "";
  rows_ = item == kPageRows ? doc.pageProperties()
          : item.empty()    ? std::vector<PropertyRow>{}
                            : doc.properties(item);
  std::vector<std::string> lines;
  int selected = -1;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    std::string v = rows_[i].value;
    for (auto& c : v)
      if (c == '\n' || c == '\r') c = ' ';
    lines.push_back(rows_[i].key + " = " + v);
    if (rows_[i].key == key_ && EqualsNoCase(item, rowsOf_)) selected = static_cast<int>(i);
  }
  if (!EqualsNoCase(item, rowsOf_)) key_.clear();
  rowsOf_ = item;
  props_->setItems(lines, selected);
  if (selected >= 0) value_->setCaption(rows_[static_cast<std::size_t>(selected)].value);
  else value_->setCaption("");
  propError_->setCaption("");
}

void DesignerForm::propertySelected() {
  int i = props_->selected();
  if (i < 0 || i >= static_cast<int>(rows_.size())) return;
  key_ = rows_[static_cast<std::size_t>(i)].key;
  value_->setCaption(rows_[static_cast<std::size_t>(i)].value);
  propError_->setCaption("");
}

void DesignerForm::valueTyped() {
  if (key_.empty() || rowsOf_.empty()) return;
  try {
    if (rowsOf_ == kPageRows) doc.checkPageProperty(key_, value_->caption());
    else doc.checkProperty(rowsOf_, key_, value_->caption());
    propError_->setCaption("");
  } catch (const Error& e) {
    propError_->setCaption(e.what());
  }
}

void DesignerForm::applyValue() {
  if (key_.empty() || rowsOf_.empty()) return;
  try {
    if (rowsOf_ == kPageRows) doc.setPageProperty(key_, value_->caption());
    else doc.setProperty(rowsOf_, key_, value_->caption());
  } catch (const Error& e) {
    propError_->setCaption(e.what());
    return;
  }
  if (key_ == "Name" && rowsOf_ != kPageRows) rowsOf_ = Trim(value_->caption());
  refresh();
  status(key_ + " changed");
}

std::string DesignerForm::targetBand() const {
  for (const auto& n : doc.selection()) {
    if (doc.isBand(n)) return n;
    for (const auto& b : doc.page().bands)
      for (const auto& o : b.objects)
        if (EqualsNoCase(o.name, n)) return b.name;
  }
  return "";
}

void DesignerForm::insertMemo(bool line) {
  std::string band = targetBand();
  if (band.empty() && !doc.page().bands.empty()) band = doc.page().bands.front().name;
  RectF r = line ? RectF{0, 0, MmToUnits(50), 0} : RectF{0, 0, MmToUnits(25), MmToUnits(5)};
  if (line) doc.insertLine(band, r);
  else doc.insertMemo(band, r);
  refresh();
}

void DesignerForm::insertBandMenu() {
  static const BandKind kinds[] = {BandKind::ReportTitle,  BandKind::PageHeader,    BandKind::GroupHeader,
                                   BandKind::MasterData,   BandKind::GroupFooter,   BandKind::ReportSummary,
                                   BandKind::PageFooter};
  HMENU menu = CreatePopupMenu();
  for (std::size_t i = 0; i < 7; ++i)
    AppendMenuW(menu, MF_STRING, i + 1, Wide(BandKindName(kinds[i])).c_str());
  POINT pt;
  GetCursorPos(&pt);
  int cmd = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, pt.x, pt.y, 0, handle(), nullptr);
  DestroyMenu(menu);
  if (cmd < 1 || cmd > 7) return;
  doc.insertBand(kinds[cmd - 1], MmToUnits(20));
  refresh();
}

void DesignerForm::checkScript(bool apply) {
  std::string text = script_->caption();
  // The edit control ends its lines in CR LF; the template keeps LF.
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  ScriptCheck c = CheckScriptText(lf);
  if (!c.ok) {
    scriptStatus_->setCaption(std::string(apply ? "Not applied: " : "") + c.message);
    if (c.line > 0) {
      // Put the caret at the fault.
      LRESULT start = SendMessageW(script_->handle(), EM_LINEINDEX, static_cast<WPARAM>(c.line - 1), 0);
      if (start >= 0) {
        WPARAM at = static_cast<WPARAM>(start + std::max(0, c.column - 1));
        SendMessageW(script_->handle(), EM_SETSEL, at, static_cast<LPARAM>(at));
        SendMessageW(script_->handle(), EM_SCROLLCARET, 0, 0);
      }
    }
    return;
  }
  if (!apply) {
    scriptStatus_->setCaption("The script is correct.");
    return;
  }
  doc.setScript(lf);
  scriptStatus_->setCaption("The script is applied.");
  refresh();
}

const wchar_t kFilter[] = L"Report template (*.fr3)\0*.fr3\0All files (*.*)\0*.*\0";

bool DesignerForm::saveTo(bool askName) {
  std::string path = path_;
  if (askName || path.empty()) {
    path = ui::AskFileName(handle(), {true, kFilter, L"fr3"});
    if (path.empty()) return false;
  }
  SaveTemplateToFile(doc.model(), path);
  path_ = path;
  doc.markSaved();
  refresh();
  status("Saved " + path);
  return true;
}

bool DesignerForm::confirmDiscard() {
  if (!doc.dirty()) return true;
  int answer = ui::Application::instance().messageBox(
      "The template has changed. Save the changes to a file?", MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES) return saveTo(false);
  return answer == IDNO;
}

void DesignerForm::openFile() {
  if (!confirmDiscard()) return;
  std::string file = ui::AskFileName(handle(), {false, kFilter, L"fr3"});
  if (file.empty()) return;
  // Read completely before the document is replaced, so a bad file changes nothing.
  Template loaded = LoadTemplateFromFile(file);
  doc.reset(std::move(loaded));
  path_ = file;
  script_->setCaption(doc.model().script);
  refresh();
}

void DesignerForm::newReport() {
  if (!confirmDiscard()) return;
  std::vector<std::string> datasets = doc.model().datasets;
  if (datasets.empty()) datasets.push_back(dataset_);
  doc.reset(NewReport(datasets));
  path_.clear();
  script_->setCaption(doc.model().script);
  refresh();
}

void DesignerForm::tryClose() {
  if (ui::Application::instance().terminated() || confirmDiscard()) close();
}

void DesignerForm::copy() {
  std::string text = doc.copySelection();
  if (text.empty() || !OpenClipboard(handle())) return;
  EmptyClipboard();
  std::wstring w = Wide(text);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (w.size() + 1) * sizeof(wchar_t));
  if (mem) {
    std::copy(w.c_str(), w.c_str() + w.size() + 1, static_cast<wchar_t*>(GlobalLock(mem)));
    GlobalUnlock(mem);
    if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
  }
  CloseClipboard();
  status("Copied " + std::to_string(doc.selection().size()) + " item(s)");
}

void DesignerForm::paste() {
  if (!OpenClipboard(handle())) return;
  std::wstring w;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      w = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  if (w.empty()) return;
  std::string band = targetBand();
  if (band.empty() && !doc.page().bands.empty()) band = doc.page().bands.front().name;
  doc.paste(ui::Narrow(w), band);
  refresh();
}

void DesignerForm::zoomBy(double factor) {
  zoom = std::clamp(zoom * factor, 0.25, 4.0);
  if (std::fabs(zoom - 1.0) < 0.02) zoom = 1.0;
  refresh();
}

void DesignerForm::keyPress(wchar_t& key) {
  ui::Control* active = activeControl();
  switch (key) {
    case 0x13: key = 0; saveTo(false); break;  // Ctrl+S
    case 0x0F: key = 0; openFile(); break;     // Ctrl+O
    case L'\r':
      if (active == value_) {
        key = 0;
        applyValue();
      }
      break;
    case 0x1B:
      if (active == value_) {  // Esc: back to the value as it is
        key = 0;
        propertySelected();
      }
      break;
  }
}

LRESULT DesignerForm::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE: layout(); return 0;
    case WM_CLOSE: tryClose(); return 0;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lParam);
      mm->ptMinTrackSize = {700, 480};
      return 0;
    }
  }
  return WinForm::handleMessage(msg, wParam, lParam);
}

}  // namespace

bool RunDesigner(Template& report, const std::vector<std::string>& fieldNames,
                 const std::vector<std::string>& variableNames,
                 std::function<void(const Template&)> previewCallback) {
  ui::Application& app = ui::Application::instance();
  if (app.terminated()) return false;
  if (report.pages.empty()) report = NewReport(report.datasets.empty() ? std::vector<std::string>{"frxDBDataset1"} : report.datasets);
  ui::ActivationScope scope;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TREEVIEW_CLASSES | ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  HINSTANCE module = app.module();
  ui::RegisterWindowClass(module, L"TDesignPage", nullptr);
  ui::RegisterWindowClass(module, L"TDesignEdit", L"EDIT");
  ui::RegisterWindowClass(module, L"TDesignList", L"LISTBOX");
  ui::RegisterWindowClass(module, L"TDesignTree", WC_TREEVIEWW);
  ui::RegisterWindowClass(module, L"TDesignTabs", WC_TABCONTROLW);
  Template before = report;
  auto form = std::make_unique<DesignerForm>(report, fieldNames, variableNames, std::move(previewCallback));
  form->showModal();
  // The caller's report object takes every change, saved to a file or not.
  report = form->doc.model();
  form.reset();
  return !(report == before);
}

}  // namespace kw::report
