/*
 * Keeps a scroll position in content pixels and maps it onto the window's two scroll bars, which
 * count in int. Bar messages, the wheel and the arrow keys go through scrollTo, which stores the
 * position, clamps it in updateScrollBars, asks for a repaint and then calls scrolled(). A resize
 * clamps and repaints without that call.
 */
#include "ui/win/scroll_view.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>

namespace kw::ui {

ScrollView::ScrollView(Component* owner, Window* parent, const ControlArgs& args,
                       std::vector<std::string> typeChain)
    : Control(owner, parent, args, std::move(typeChain)) {}

int ScrollView::viewWidth() const {
  RECT rc;
  GetClientRect(handle(), &rc);
  return rc.right;
}

int ScrollView::viewHeight() const {
  RECT rc;
  GetClientRect(handle(), &rc);
  return rc.bottom;
}

void ScrollView::updateScrollBars() {
  if (!handle()) return;
  // Setting one bar may show or hide it and so resize the view: the other bar reads the
  // view's size afresh.
  auto apply = [this](int bar, long long content, long long& pos, long long& div) {
    int view = bar == SB_VERT ? viewHeight() : viewWidth();
    // The divisor stays 1 until the content reaches INT_MAX / 2. For 3,000,000,000 pixels it is 2
    // + 1 = 3, so the bar's maximum becomes 1,000,000,000.
    div = std::max<long long>(1, content / (INT_MAX / 2) + 1);
    // Content smaller than the view leaves 0 as the one valid position.
    pos = std::clamp<long long>(pos, 0, std::max<long long>(0, content - view));
    SCROLLINFO si = {sizeof si};
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = static_cast<int>(content / div);
    si.nPage = static_cast<UINT>(std::max(0, view) / div);
    si.nPos = static_cast<int>(pos / div);
    SetScrollInfo(handle(), bar, &si, TRUE);
  };
  apply(SB_VERT, contentHeight(), y_, divY_);
  apply(SB_HORZ, contentWidth(), x_, divX_);
}

void ScrollView::setScrollPosition(long long x, long long y) {
  // Stored as given, even if out of range; updateScrollBars clamps both members through
  // references.
  x_ = x;
  y_ = y;
  updateScrollBars();
  InvalidateRect(handle(), nullptr, FALSE);
}

void ScrollView::scrollTo(long long x, long long y) {
  setScrollPosition(x, y);
  scrolled();
}

// Multiplying before dividing keeps fine wheel steps: a full notch of 120 moves 120 pixels, a
// delta of 30 still moves 30.
void ScrollView::wheel(int delta) { scrollTo(x_, y_ - delta * kLineStep * 3 / WHEEL_DELTA); }

void ScrollView::scrollBar(int bar, WPARAM wParam) {
  SCROLLINFO si = {sizeof si};
  si.fMask = SIF_ALL;
  GetScrollInfo(handle(), bar, &si);
  bool vertical = bar == SB_VERT;
  long long pos = vertical ? y_ : x_;
  long long page = vertical ? viewHeight() : viewWidth();
  switch (LOWORD(wParam)) {
    case SB_LINEUP: pos -= kLineStep; break;
    case SB_LINEDOWN: pos += kLineStep; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_THUMBTRACK:
    // The message itself carries only 16 bits of the thumb position, so the full value comes from
    // GetScrollInfo. With a divisor of 3, unit 500 means pixel 1500.
    case SB_THUMBPOSITION: pos = static_cast<long long>(si.nTrackPos) * (vertical ? divY_ : divX_); break;
    case SB_TOP: pos = 0; break;
    // Far beyond the content on purpose; the clamp turns it into the last position.
    case SB_BOTTOM: pos = LLONG_MAX / 4; break;
    default: return;
  }
  if (vertical) scrollTo(x_, pos);
  else scrollTo(pos, y_);
}

LRESULT ScrollView::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // The buffered paint covers the whole view, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
      PaintBuffered(handle(), [this](HDC dc, RECT rc) { paint(dc, rc.right, rc.bottom); });
      return 0;
    case WM_SIZE:
      updateScrollBars();
      InvalidateRect(handle(), nullptr, FALSE);
      return 0;
    case WM_VSCROLL: scrollBar(SB_VERT, wParam); return 0;
    case WM_HSCROLL: scrollBar(SB_HORZ, wParam); return 0;
    case WM_MOUSEWHEEL: {
      int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      if (GetKeyState(VK_CONTROL) & 0x8000) wheelWithControl(delta);
      else wheel(delta);
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_UP: scrollTo(x_, y_ - kLineStep); return 0;
        case VK_DOWN: scrollTo(x_, y_ + kLineStep); return 0;
        case VK_LEFT: scrollTo(x_ - kLineStep, y_); return 0;
        case VK_RIGHT: scrollTo(x_ + kLineStep, y_); return 0;
      }
      break;
  }
  return Control::handleMessage(msg, wParam, lParam);
}

}  // namespace kw::ui
