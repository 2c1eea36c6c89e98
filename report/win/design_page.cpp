/*
 * Draws the template's current page with its rulers and turns mouse drags and keys into edits of
 * the editor's document. Mouse positions become page units through options(); mouseDown picks a
 * mode_, mouseMove records the current point, paint shows the pending edit on a scratch copy, and
 * mouseUp makes it in the real document. Preview and release share applyDrag, which works from
 * mode_, the start point, handle_ and band_, so these must stay as they are until the button comes
 * up. After an edit the editor's refresh() brings the whole designer up to date.
 */
#include "report/win/design_page.h"

#include "report/win/gdi_canvas.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "ui/win/app.h"

namespace kw::report {
namespace {

constexpr COLORREF kBackground = RGB(160, 160, 160);
constexpr COLORREF kRulerFill = RGB(240, 240, 232);
constexpr double kGridUnits = MmToUnits(2.5);
// In page units, so its breadth on screen grows with the zoom. It applies while snapping is on;
// switching that off stops both the object and the grid snap.
constexpr double kObjectSnapUnits = 4;

}  // namespace

// The editor is pointed to, never deleted here, so it has to outlive the page.
DesignPage::DesignPage(ui::Component* owner, ui::Window* parent, const ui::ControlArgs& args, Editor* editor)
    : ScrollView(owner, parent, args, {"TDesignPage", "TWinControl"}), editor_(editor) {
  ui::RegisterWindowClass(ui::Application::instance().module(), L"TDesignPage", nullptr);
  create(L"TDesignPage", WS_TABSTOP | WS_VSCROLL | WS_HSCROLL);
}

// Gives the mapping pixel = unit * scale + offset. At zoom 1.0 and unscrolled the offset is 20 +
// 10 = 30, so unit 100 lies at pixel 130; scrolled down by 50, offsetY is -20. It is asked for
// afresh at each use, because zoom and scroll position can change between two messages.
DesignViewOptions DesignPage::options() const {
  DesignViewOptions o;
  o.scale = editor_->zoom();
  o.offsetX = static_cast<double>(kDesignRuler + kDesignPad - scrollX());
  o.offsetY = static_cast<double>(kDesignRuler + kDesignPad - scrollY());
  o.grid = editor_->snap() ? kGridUnits : 0;
  return o;
}

// The page at the zoom, with the rulers and a margin around it.
long long DesignPage::contentWidth() const {
  // The ruler counts once, as it lies on one side, and the margin twice. A page of 800 units at
  // zoom 1.25 needs 1000 + 20 + 20 = 1040 pixels.
  return static_cast<int>(editor_->document().page().widthUnits() * editor_->zoom()) + kDesignRuler +
         2 * kDesignPad;
}

long long DesignPage::contentHeight() const {
  return static_cast<int>(editor_->document().page().heightUnits() * editor_->zoom()) + kDesignRuler +
         2 * kDesignPad;
}

// The two factors are reciprocal, so one step in and one step out cancel.
void DesignPage::wheelWithControl(int delta) { editor_->zoomBy(delta > 0 ? 1.25 : 0.8); }

void DesignPage::paintRulers(HDC dc, int w, int h) {
  RECT top = {0, 0, w, kDesignRuler}, left = {0, 0, kDesignRuler, h};
  HBRUSH fill = CreateSolidBrush(kRulerFill);
  FillRect(dc, &top, fill);
  FillRect(dc, &left, fill);
  DeleteObject(fill);
  DesignViewOptions o = options();
  const ReportPage& p = editor_->document().page();
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(60, 60, 60));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(90, 90, 90));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // Millimetres from the paper's edge; every mm when there is room, labels every 10 mm.
  int step = o.scale * kUnitsPerMm >= 3 ? 1 : 5;
  // Puts one mark at `mm`, using the same mapping as the page, so that marks and paper edge stay
  // aligned while scrolling. Marks are 10 pixels long at whole tens, 6 at fives and 3 elsewhere.
  auto tick = [&](bool horizontal, int mm) {
    double pos = MmToUnits(mm) * o.scale + (horizontal ? o.offsetX : o.offsetY);
    int len = mm % 10 == 0 ? 10 : mm % 5 == 0 ? 6 : 3;
    int v = static_cast<int>(std::lround(pos));
    // Marks scrolled under the crossing of the rulers are left out.
    if (v < kDesignRuler) return;
    if (horizontal) {
      MoveToEx(dc, v, kDesignRuler - len, nullptr);
      LineTo(dc, v, kDesignRuler);
    } else {
      MoveToEx(dc, kDesignRuler - len, v, nullptr);
      LineTo(dc, kDesignRuler, v);
    }
    // Labels thin out when the page is small: at zoom 0.5 the mark at 40 mm stays unlabelled and
    // the one at 50 mm gets its number.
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
  // The pen has to leave the device context before it is deleted, since GDI does not delete a
  // selected pen.
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  SelectObject(dc, oldFont);
}

// The offset is measured from the press, not from the last mouse move, so it has to be applied
// once to a document that has not been dragged yet. That is why paint makes a new scratch copy
// each time.
void DesignPage::applyDrag(Document& d, double ux, double uy) const {
  double dx = ux - startX_, dy = uy - startY_;
  double grid = editor_->snap() ? kGridUnits : 0;
  switch (mode_) {
    case Mode::Move:
      // A press and release on the same point makes no move.
      if (dx != 0 || dy != 0) {
        // Per axis the nearer of another object's edge and the grid line.
        auto snapped = d.snapToObjects(dx, dy, grid > 0 ? kObjectSnapUnits : 0, grid);
        d.moveSelection(snapped.first, snapped.second);
      }
      break;
    case Mode::Resize: d.resizeSelection(handle_, dx, dy, grid); break;
    case Mode::BandHeight: {
      auto r = d.itemRect(band_);
      if (r) {
        // The height stops at 0 and is then rounded to whole grid steps: 3.4 steps become 3. The
        // height is what snaps, not the edge's place on the page.
        double h = std::max(0.0, r->height + dy);
        if (grid > 0) h = std::round(h / grid) * grid;
        d.setBandHeight(band_, h);
      }
      break;
    }
    case Mode::Rubber:
      // The drag may run in any direction: from (50, 80) to (20, 100) gives left 20, top 80, width
      // 30 and height 20. Shift is read at the release, not at the press.
      d.selectInRect(RectF{std::min(startX_, ux), std::min(startY_, uy), std::fabs(dx), std::fabs(dy)},
                     GetKeyState(VK_SHIFT) & 0x8000);
      break;
    default: break;
  }
}

void DesignPage::paint(HDC mem, int w, int h) {
  RECT rc = {0, 0, w, h};
  HBRUSH bg = CreateSolidBrush(kBackground);
  FillRect(mem, &rc, bg);
  DeleteObject(bg);
  {
    // The inner block ends the canvas before paintRulers draws on the same device context.
    GdiCanvas canvas(mem);
    DesignViewOptions o = options();
    if (mode_ == Mode::Move || mode_ == Mode::Resize || mode_ == Mode::BandHeight) {
      // The drag shows on a scratch copy; the real document changes once, on release.
      Document scratch(editor_->document().model());
      // The copy is made from the model alone, so the page and the selection must be carried over
      // before applyDrag, which edits the selection.
      scratch.setPage(editor_->document().pageIndex());
      for (const auto& n : editor_->document().selection()) scratch.toggleSelected(n);
      // A refused edit must not break painting, which happens again with each mouse move. The
      // refusal surfaces on release, when mouseUp lets the same error through.
      try {
        applyDrag(scratch, curX_, curY_);
      } catch (const Error&) {
      }
      RenderDesignPage(scratch, canvas, o);
    } else {
      RenderDesignPage(editor_->document(), canvas, o);
    }
    if (mode_ == Mode::Rubber) {
      double l = std::min(startX_, curX_) * o.scale + o.offsetX,
             t = std::min(startY_, curY_) * o.scale + o.offsetY;
      double rw = std::fabs(curX_ - startX_) * o.scale, rh = std::fabs(curY_ - startY_) * o.scale;
      Color c = Rgb(0, 0, 160);
      canvas.drawLine(l, t, l + rw, t, 1, c);
      canvas.drawLine(l + rw, t, l + rw, t + rh, 1, c);
      canvas.drawLine(l, t + rh, l + rw, t + rh, 1, c);
      canvas.drawLine(l, t, l, t + rh, 1, c);
    }
  }
  // Last, so that the rulers cover whatever part of the page has been scrolled beneath them.
  paintRulers(mem, w, h);
}

// The button went down in another window; the capture brings the following moves and the release
// here. The index is checked against the field list at the drop.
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
  // With both points equal, a paint before the first move shows an offset of zero.
  startX_ = curX_ = ux;
  startY_ = curY_ = uy;
  Document& d = editor_->document();
  // Handles come before band edges and objects. With Shift held they are passed over, so that the
  // click can toggle the object under them.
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
        // A plain click on an object already selected keeps the whole selection, so that a group
        // can be dragged. A Shift click that deselects starts no drag.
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
  editor_->refresh();
}

void DesignPage::mouseMove(int x, int y) {
  if (mode_ == Mode::None) return;
  DesignViewOptions o = options();
  curX_ = ToUnitsX(o, x);
  curY_ = ToUnitsY(o, y);
  if (mode_ == Mode::Field) {
    // A dragged field draws nothing on the page; the cursor alone tells whether there is a band to
    // drop it on.
    SetCursor(LoadCursor(nullptr, editor_->document().bandAt(curX_, curY_).empty() ? IDC_NO : IDC_CROSS));
    return;
  }
  InvalidateRect(handle(), nullptr, FALSE);
}

void DesignPage::mouseUp(int x, int y) {
  Mode mode = mode_;
  // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED and its
  // handler should find no drag to cancel.
  mode_ = Mode::None;
  if (GetCapture() == handle()) ReleaseCapture();
  DesignViewOptions o = options();
  double ux = ToUnitsX(o, x), uy = ToUnitsY(o, y);
  if (mode == Mode::Field) {
    RECT rc;
    GetClientRect(handle(), &rc);
    POINT pt = {x, y};
    if (field_ >= 0 && field_ < static_cast<int>(editor_->fields().size()) && PtInRect(&rc, pt)) {
      double grid = editor_->snap() ? kGridUnits : 0;
      std::string band = editor_->document().bandAt(ux, uy);
      if (!band.empty() && grid > 0) {
        // Snap inside the band, as a dragged object would.
        RectF br = *editor_->document().itemRect(band);
        // Grid steps count from the band's corner, not the page's: a drop 3.4 steps right of the
        // band's left edge lands at 3 steps.
        ux = br.left + std::round((ux - br.left) / grid) * grid;
        uy = br.top + std::round((uy - br.top) / grid) * grid;
      }
      editor_->document().addFieldMemo(ux, uy, editor_->fieldDataset(),
                                       editor_->fields()[static_cast<std::size_t>(field_)]);
    }
    field_ = -1;
    editor_->refresh();
    return;
  }
  if (mode == Mode::None) return;
  mode_ = mode;  // applyDrag reads the mode
  // The mode must be back to None before the error leaves, or later mouse moves would carry on a
  // drag whose button is up.
  try {
    applyDrag(editor_->document(), ux, uy);
  } catch (...) {
    mode_ = Mode::None;
    editor_->refresh();
    throw;
  }
  mode_ = Mode::None;
  editor_->refresh();
}

void DesignPage::keyDown(WPARAM vk) {
  Document& d = editor_->document();
  bool ctrl = GetKeyState(VK_CONTROL) & 0x8000, shift = GetKeyState(VK_SHIFT) & 0x8000;
  double dx = 0, dy = 0;
  switch (vk) {
    case VK_LEFT: dx = -1; break;
    case VK_RIGHT: dx = 1; break;
    case VK_UP: dy = -1; break;
    case VK_DOWN: dy = 1; break;
    case VK_DELETE:
      d.deleteSelection();
      editor_->refresh();
      return;
    case 'C':
      if (ctrl) editor_->copy();
      return;
    case 'V':
      if (ctrl) editor_->paste();
      return;
    case 'Z':
      if (ctrl) {
        d.undo();
        editor_->refresh();
      }
      return;
    case 'Y':
      if (ctrl) {
        d.redo();
        editor_->refresh();
      }
      return;
    case VK_ADD:
    case VK_OEM_PLUS: editor_->zoomBy(1.25); return;
    case VK_SUBTRACT:
    case VK_OEM_MINUS: editor_->zoomBy(0.8); return;
    case VK_PRIOR: scrollTo(scrollX(), scrollY() - 400); return;
    case VK_NEXT: scrollTo(scrollX(), scrollY() + 400); return;
    default: return;
  }
  // Reached by the arrow keys alone. They move by one page unit, or with Shift resize from the
  // lower right corner.
  if (d.selection().empty()) return;
  if (shift) d.resizeSelection(Handle::BottomRight, dx, dy);
  else d.moveSelection(dx, dy);
  editor_->refresh();
}

LRESULT DesignPage::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN: mouseDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam & MK_SHIFT); return 0;
    case WM_MOUSEMOVE: mouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_LBUTTONUP: mouseUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONUP: {
      DesignViewOptions o = options();
      Document& d = editor_->document();
      std::string name = d.hitTest(ToUnitsX(o, GET_X_LPARAM(lParam)), ToUnitsY(o, GET_Y_LPARAM(lParam)));
      if (name.empty() || d.isBand(name)) return 0;
      if (msg == WM_LBUTTONDBLCLK) {
        editor_->openObject(name);
      } else {
        // An object that already belongs to a group keeps the group selected, so the menu opens
        // without undoing a multiple selection.
        if (!d.isSelected(name)) d.select(name);
        editor_->refresh();
        editor_->objectMenu(name);
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the mouse, so the drag is dropped. The document needs no repair,
      // because drags change it on release.
      if (mode_ != Mode::None && reinterpret_cast<HWND>(lParam) != handle()) {
        mode_ = Mode::None;
        InvalidateRect(handle(), nullptr, FALSE);
      }
      return 0;
    // Keeps dialog-style keyboard handling from using the arrows to move the focus to another
    // control.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: keyDown(wParam); return 0;  // the arrows move the selection
  }
  return ScrollView::handleMessage(msg, wParam, lParam);
}

}  // namespace kw::report
