/*
 * Implements panels, group boxes, labels, two kinds of button, a masked edit, a status bar and
 * tabbed pages. RegisterControlClasses must run before the first control is constructed, since
 * each constructor creates a window of a class registered there. Panels, group boxes, labels and
 * speed buttons paint themselves on WM_PAINT, while the button with a caption, the edit, the
 * status bar and the page control build on a system control. In a masked edit the mask object
 * holds the text and the window merely shows it, so an edit changes the mask first and then calls
 * show. A TabSheet adds itself to its PageControl, whose setActivePage shows one page and hides
 * the others.
 */
#include "ui/win/controls.h"

#include <commctrl.h>

#include "ui/win/app.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "ui/win/form.h"

namespace kw::ui {

namespace {

// MaskEdit posts this to itself to check its text after a focus change. It lies in the WM_APP
// range, which the system's own messages do not use.
constexpr UINT kValidateMessage = WM_APP + 0x4B;

// Paints a caption with the control's font and colour onto a dc.
void PaintCaption(HDC dc, Control& c, RECT rc, UINT format) {
  // The previous font goes back into the dc at the end, because a font must not be deleted while a
  // dc still has it selected.
  HGDIOBJ oldFont = SelectObject(dc, FontHandle(c.effectiveFont()));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, c.enabled() ? c.textColor() : GetSysColor(COLOR_GRAYTEXT));
  std::wstring text = Wide(c.caption());
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, format);
  SelectObject(dc, oldFont);
}

}  // namespace

// The names must match those that the constructors pass to create, here and in the common
// controls. The third argument is the system class to build on, and several of ours may share one,
// as TBitBtn and TCheckBox share BUTTON.
void RegisterControlClasses(HINSTANCE module) {
  RegisterWindowClass(module, L"TPanel", nullptr);
  RegisterWindowClass(module, L"TGroupBox", nullptr);
  RegisterWindowClass(module, L"TLabel", nullptr);
  RegisterWindowClass(module, L"TSpeedButton", nullptr);
  RegisterWindowClass(module, L"TTabSheet", nullptr);
  RegisterWindowClass(module, L"TBitBtn", L"BUTTON");
  RegisterWindowClass(module, L"TMaskEdit", L"EDIT");
  RegisterWindowClass(module, L"TStatusBar", STATUSCLASSNAMEW);
  RegisterWindowClass(module, L"TPageControl", WC_TABCONTROLW);
  // The controls of common_controls.h.
  RegisterWindowClass(module, L"TEdit", L"EDIT");
  RegisterWindowClass(module, L"TListBox", L"LISTBOX");
  RegisterWindowClass(module, L"TComboBox", L"COMBOBOX");
  RegisterWindowClass(module, L"TCheckBox", L"BUTTON");
  RegisterWindowClass(module, L"TTreeView", WC_TREEVIEWW);
  RegisterWindowClass(module, L"TTabControl", WC_TABCONTROLW);
}

// ---- Panel ----

Panel::Panel(Component* owner, Window* parent, const ControlArgs& args)
    : Control(owner, parent, args, {"TPanel", "TCustomPanel", "TCustomControl", "TWinControl"}) {
  // WS_CLIPCHILDREN keeps the panel's painting off the controls on it.
  create(L"TPanel", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
}

LRESULT Panel::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Reporting the background as erased leaves all drawing to WM_PAINT, so the panel does not flash
  // between the two.
  if (msg == WM_ERASEBKGND) return 1;
  if (msg == WM_PAINT) {
    PaintBuffered(handle(), [&](HDC dc, RECT rc) {
      DrawEdge(dc, &rc, BDR_RAISEDINNER, BF_RECT);
      PaintCaption(dc, *this, rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    });
    return 0;
  }
  return Control::handleMessage(msg, wParam, lParam);
}

// ---- GroupBox ----

GroupBox::GroupBox(Component* owner, Window* parent, const ControlArgs& args)
    : Control(owner, parent, args, {"TGroupBox", "TCustomGroupBox", "TCustomControl", "TWinControl"}) {
  create(L"TGroupBox", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
}

LRESULT GroupBox::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ERASEBKGND) return 1;
  if (msg == WM_PAINT) {
    PaintBuffered(handle(), [&](HDC dc, RECT rc) {
      HGDIOBJ oldFont = SelectObject(dc, FontHandle(effectiveFont()));
      TEXTMETRICW tm;
      GetTextMetricsW(dc, &tm);
      SelectObject(dc, oldFont);
      RECT frame = rc;
      // The frame starts at half the text height, so its top line runs through the middle of the
      // caption: a height of 16 puts it at 8.
      frame.top = tm.tmHeight / 2;
      DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
      std::wstring text = Wide(caption());
      if (!text.empty()) {
        RECT tr = {8, 0, rc.right - 8, tm.tmHeight};
        // DT_CALCRECT overwrites the rectangle it is given, so a copy is measured and tr keeps the
        // full width for drawing.
        RECT measure = tr;
        oldFont = SelectObject(dc, FontHandle(effectiveFont()));
        DrawTextW(dc, text.c_str(), -1, &measure, DT_CALCRECT | DT_SINGLELINE);
        SelectObject(dc, oldFont);
        // Clears the frame line behind the caption with 2 pixels to spare on each side. A text 50
        // wide measures from 8 to 58, so the gap runs from 6 to 60. It has to come after the frame
        // and before the text.
        RECT gap = {tr.left - 2, 0, measure.right + 2, tm.tmHeight};
        FillRect(dc, &gap, GetSysColorBrush(COLOR_BTNFACE));
        PaintCaption(dc, *this, tr, DT_LEFT | DT_TOP | DT_SINGLELINE);
      }
    });
    return 0;
  }
  return Control::handleMessage(msg, wParam, lParam);
}

// ---- Label ----

Label::Label(Component* owner, Window* parent, const ControlArgs& args)
    : Control(owner, parent, args, {"TLabel", "TCustomLabel", "TGraphicControl"}) {
  create(L"TLabel", 0);
  fitWidth();
}

void Label::setCaption(const std::string& text) {
  Control::setCaption(text);
  fitWidth();
}

// Runs whenever the caption or the font changes. A label 60 wide whose text needs 80 becomes 80
// wide, and a shorter text later does not shrink it.
void Label::fitWidth() {
  if (!handle()) return;
  HDC dc = GetDC(handle());
  HGDIOBJ old = SelectObject(dc, FontHandle(effectiveFont()));
  std::wstring text = Wide(caption());
  RECT rc = {0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), -1, &rc, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(handle(), dc);
  // Grows to the right only, so the designed position holds.
  if (rc.right > bounds().width)
    SetWindowPos(handle(), nullptr, 0, 0, rc.right, bounds().height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT Label::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND: return 1;
    // Mouse messages pass through the label to the window beneath it.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_SETFONT:
      // The base class handles the new font first; the width is measured afterwards because the
      // same text may now need more room.
      Control::handleMessage(msg, wParam, lParam);
      fitWidth();
      return 0;
    case WM_PAINT: {
      PaintBuffered(handle(), [&](HDC dc, RECT rc) {
        PaintCaption(dc, *this, rc, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
      });
      return 0;
    }
  }
  return Control::handleMessage(msg, wParam, lParam);
}

// ---- SpeedButton ----

SpeedButton::SpeedButton(Component* owner, Window* parent, const ControlArgs& args, HICON glyph)
    : Control(owner, parent, args, {"TSpeedButton", "TGraphicControl"}), glyph_(glyph) {
  create(L"TSpeedButton", 0);
}

LRESULT SpeedButton::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
      PaintBuffered(handle(), [&](HDC dc, RECT rc) {
        if (down_) DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT);
        else if (hot_) DrawEdge(dc, &rc, BDR_RAISEDINNER, BF_RECT);
        int size = 16;
        // The picture moves by one pixel while pressed: in a button 24 wide it starts at 4, and at
        // 5 when down.
        int off = down_ ? 1 : 0;
        if (glyph_)
          DrawIconEx(dc, (rc.right - size) / 2 + off, (rc.bottom - size) / 2 + off, glyph_, size, size, 0,
                     nullptr, DI_NORMAL);
      });
      return 0;
    case WM_MOUSEMOVE:
      // A TME_LEAVE request is used up by one WM_MOUSELEAVE, so it is made again on each entry.
      // hot_ keeps the many moves in between from repeating it and repainting.
      if (!hot_) {
        hot_ = true;
        TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, handle(), 0};
        TrackMouseEvent(&tme);
        InvalidateRect(handle(), nullptr, FALSE);
      }
      return 0;
    case WM_MOUSELEAVE:
      hot_ = false;
      InvalidateRect(handle(), nullptr, FALSE);
      return 0;
    // The second press of a quick pair can arrive as a double click and has to count as a press
    // too, or fast clicking would lose every other click.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Deliberately no SetFocus: a speed button never takes the focus.
      down_ = true;
      // With the mouse captured, the release arrives here even when it happens outside the button.
      SetCapture(handle());
      InvalidateRect(handle(), nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      // The pressed state and the capture are given up before click() runs, so a handler that
      // opens a window does not find the button still holding the mouse.
      bool wasDown = down_;
      down_ = false;
      ReleaseCapture();
      InvalidateRect(handle(), nullptr, FALSE);
      // Under capture the position can be negative. Three pixels left of the button arrives as
      // 65533, and the cast to short turns it back into -3.
      POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      RECT rc;
      GetClientRect(handle(), &rc);
      // Moving off the button before letting go cancels the click, and a release without a press
      // here does nothing.
      if (wasDown && PtInRect(&rc, pt) && enabled()) click();
      return 0;
    }
    case BM_CLICK:
      if (enabled()) click();
      return 0;
  }
  return Control::handleMessage(msg, wParam, lParam);
}

// ---- BitBtn ----

BitBtn::BitBtn(Component* owner, Window* parent, const ControlArgs& args, HICON glyph, int glyphSize)
    : Control(owner, parent, args, {"TBitBtn", "TButton", "TButtonControl", "TWinControl"}),
      glyph_(glyph),
      glyphSize_(glyphSize) {
  // An owner-drawn button still handles mouse, keys and focus itself. It asks for its picture with
  // WM_DRAWITEM, which reflected answers through draw.
  create(L"TBitBtn", WS_TABSTOP | BS_OWNERDRAW);
}

bool BitBtn::reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    click();
    *result = 0;
    return true;
  }
  if (msg == WM_DRAWITEM) {
    draw(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    *result = TRUE;
    return true;
  }
  return false;
}

// Draws into a bitmap in memory and copies it over in one step, so the button does not flicker.
// Inside the bitmap the button starts at 0, 0; the offset of rcItem comes back in with the BitBlt.
void BitBtn::draw(const DRAWITEMSTRUCT& dis) {
  RECT rc = dis.rcItem;
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC mem = CreateCompatibleDC(dis.hDC);
  HBITMAP bmp = CreateCompatibleBitmap(dis.hDC, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT r = {0, 0, w, h};
  FillRect(mem, &r, GetSysColorBrush(COLOR_BTNFACE));
  bool pushed = dis.itemState & ODS_SELECTED;
  bool focus = dis.itemState & ODS_FOCUS;
  if (focus) {
    // The focused button carries a dark outline, as a default button does.
    FrameRect(mem, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The push button is drawn one pixel smaller, inside the outline, which it would otherwise
    // paint over.
    InflateRect(&r, -1, -1);
  }
  DrawFrameControl(mem, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
  // Picture left of the text, the pair centred, 4 pixels apart.
  HGDIOBJ oldFont = SelectObject(mem, FontHandle(effectiveFont()));
  std::wstring text = Wide(caption());
  RECT tr = {0, 0, 0, 0};
  DrawTextW(mem, text.c_str(), -1, &tr, DT_CALCRECT | DT_SINGLELINE);
  int spacing = text.empty() || !glyph_ ? 0 : 4;
  // In a button 100 wide, a picture of 16 and a text of 40 give 16 + 4 + 40 = 60. The picture then
  // starts at 20 and the text at 40, each one further right while pressed.
  int total = (glyph_ ? glyphSize_ : 0) + spacing + tr.right;
  int x = (w - total) / 2 + (pushed ? 1 : 0);
  int y = pushed ? 1 : 0;
  if (glyph_) {
    DrawIconEx(mem, x, (h - glyphSize_) / 2 + y, glyph_, glyphSize_, glyphSize_, 0, nullptr, DI_NORMAL);
    x += glyphSize_ + spacing;
  }
  RECT textRect = {x, y, x + tr.right, h + y};
  SetBkMode(mem, TRANSPARENT);
  SetTextColor(mem, enabled() ? textColor() : GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(mem, text.c_str(), -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  SelectObject(mem, oldFont);
  if (focus) {
    RECT fr = {4, 4, w - 4, h - 4};
    DrawFocusRect(mem, &fr);
  }
  BitBlt(dis.hDC, rc.left, rc.top, w, h, mem, 0, 0, SRCCOPY);
  // The bitmap must leave the dc before it can be deleted.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
}

// ---- MaskEdit ----

MaskEdit::MaskEdit(Component* owner, Window* parent, const ControlArgs& args, const std::u16string& mask,
                   int maxLength)
    : Control(owner, parent, args, {"TMaskEdit", "TCustomMaskEdit", "TCustomEdit", "TWinControl"}) {
  // A null mask_ means a plain edit, and the methods below branch on it. It is set before create
  // so that messages of the new window already find it.
  if (!mask.empty()) mask_ = std::make_unique<EditMask>(mask);
  create(L"TMaskEdit", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  // The limit applies to what the user types or pastes, not to texts set by the program; zero or
  // less keeps the system's default.
  if (maxLength > 0) SendMessageW(handle(), EM_LIMITTEXT, static_cast<WPARAM>(maxLength), 0);
  if (mask_) {
    mask_->setText(Utf8ToUtf16(args.text));
    show(0);
  }
}

std::string MaskEdit::caption() const {
  // With a mask the text comes from the mask, not from the window, which shows the mask's display
  // form.
  if (mask_) return Utf16ToUtf8(mask_->text());
  if (!handle()) return text_;
  int n = GetWindowTextLengthW(handle());
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  GetWindowTextW(handle(), buf.data(), n + 1);
  buf.resize(static_cast<size_t>(n));
  return Narrow(buf);
}

void MaskEdit::setCaption(const std::string& text) {
  // A text set by the program does not count as an edit, so incomplete() will not complain of it
  // until the user changes something.
  modified_ = false;
  if (mask_) {
    mask_->setText(Utf8ToUtf16(text));
    show(0);
    return;
  }
  Control::setCaption(text);
}

size_t MaskEdit::caret() const {
  DWORD start = 0, end = 0;
  SendMessageW(handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return start;
}

void MaskEdit::show(size_t caret) {
  const std::u16string& d = mask_->display();
  // wchar_t has 16 bits on Windows, so the units can be copied one to one.
  std::wstring w(d.begin(), d.end());
  // Straight to the edit's own procedure: our WM_SETTEXT handler maps texts to the mask.
  defaultHandler(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()));
  // A caret past the end is moved back to it: 12 becomes 10 in a display of 10.
  size_t c = caret > d.size() ? d.size() : caret;
  defaultHandler(EM_SETSEL, c, c);
}

// An empty mask is accepted, so the user can leave a field blank. What counts as incomplete is a
// partly filled mask that the user has edited.
bool MaskEdit::incomplete() const { return mask_ && modified_ && !mask_->isEmpty() && !mask_->isComplete(); }

void MaskEdit::reportInvalid() {
  if (reporting_) return;
  // The error box takes the focus away, and the WM_KILLFOCUS this causes would ask for another
  // check. The flag holds that back until the box is closed and the focus has returned.
  reporting_ = true;
  MessageBeep(MB_ICONERROR);
  setFocus();
  Application::instance().showError(
      UiText("MaskIncompleteDate", "Invalid input value: complete the date as year/month/day, or clear it."));
  setFocus();
  reporting_ = false;
}

// A selection is cleared whichever key was pressed, and the caret stays at its start. Otherwise
// Backspace lets the mask choose the position and the new caret, while Delete clears up to and
// including the next input position: with the caret at 4 and that position at 5, it clears from 4
// up to 6, end excluded.
void MaskEdit::erase(bool backspace) {
  DWORD start = 0, end = 0;
  SendMessageW(handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  size_t c = start;
  if (end > start) {
    mask_->clear(start, end);
  } else if (backspace) {
    c = mask_->backspace(start);
  } else {
    mask_->clear(start, mask_->nextInput(start) + 1);
  }
  modified_ = true;
  show(c);
}

// By the time this returns false, the user has seen the error and the focus has been set back to
// the edit.
bool MaskEdit::validateExit() {
  if (!incomplete()) return true;
  reportInvalid();
  return false;
}

LRESULT MaskEdit::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!mask_) {
    if (msg == WM_CHAR) modified_ = true;
    return Control::handleMessage(msg, wParam, lParam);
  }
  switch (msg) {
    case WM_CHAR: {
      wchar_t ch = static_cast<wchar_t>(wParam);
      // The control characters of Ctrl+C, Ctrl+V and Ctrl+X copy, paste and cut, as in a
      // plain edit; Backspace edits; every other one is swallowed.
      switch (ch) {
        case 0x03: SendMessageW(handle(), WM_COPY, 0, 0); return 0;
        case 0x16: SendMessageW(handle(), WM_PASTE, 0, 0); return 0;
        case 0x18: SendMessageW(handle(), WM_CUT, 0, 0); return 0;
        case VK_BACK: erase(true); return 0;
      }
      if (ch < 32) return 0;
      DWORD start = 0, end = 0;
      SendMessageW(handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      if (end > start) mask_->clear(start, end);
      // type returns where the caret goes next, or npos for a character it did not take.
      size_t next = mask_->type(start, static_cast<char16_t>(ch));
      if (next == std::u16string::npos) {
        MessageBeep(MB_OK);
        return 0;
      }
      modified_ = true;
      show(next);
      return 0;
    }
    case WM_KEYDOWN:
      // Delete edits on its key; Backspace edits on the character that the message loop
      // makes of its key (above), so that one press clears one position.
      if (wParam == VK_BACK) return 0;
      if (wParam == VK_DELETE) {
        erase(false);
        return 0;
      }
      break;
    case WM_SETTEXT: {
      const wchar_t* t = reinterpret_cast<const wchar_t*>(lParam);
      std::wstring w = t ? t : L"";
      mask_->setText(std::u16string(w.begin(), w.end()));
      // show writes to the edit's own procedure, so it does not come back into this case.
      show(0);
      return TRUE;
    }
    case WM_PASTE: {
      // Just one window at a time can open the clipboard, so the paste is dropped if another has
      // it. Once open it must reach CloseClipboard, or other programs stay locked out.
      if (!OpenClipboard(handle())) return 0;
      HANDLE data = GetClipboardData(CF_UNICODETEXT);
      if (data) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
          size_t c = caret();
          for (const wchar_t* q = p; *q; ++q) {
            size_t n = mask_->type(c, static_cast<char16_t>(*q));
            // A character that the mask does not take is skipped and the caret stays, so the ones
            // after it still get their turn.
            if (n != std::u16string::npos) c = n;
          }
          GlobalUnlock(data);
          modified_ = true;
          show(c);
        }
      }
      CloseClipboard();
      return 0;
    }
    case WM_CUT:
    case WM_CLEAR: {
      DWORD start = 0, end = 0;
      SendMessageW(handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      // The copy must come before the clearing, while the selected text is still in the window.
      // WM_CLEAR does the same without copying.
      if (msg == WM_CUT) defaultHandler(WM_COPY, 0, 0);
      mask_->clear(start, end);
      modified_ = true;
      show(start);
      return 0;
    }
    case WM_KILLFOCUS:
      // The focus left by another way than the keyboard rules (a mouse click): check once
      // the focus change is complete.
      if (incomplete() && !reporting_) PostMessageW(handle(), kValidateMessage, 0, 0);
      break;
    case kValidateMessage:
      // The message was posted, so things may have changed meanwhile: a text completed since then,
      // or a focus that came back, needs no error.
      if (incomplete() && GetFocus() != handle()) reportInvalid();
      return 0;
  }
  return Control::handleMessage(msg, wParam, lParam);
}

// ---- StatusBar ----

StatusBar::StatusBar(Component* owner, Window* parent, const ControlArgs& args, std::vector<int> panelWidths)
    : Control(owner, parent, args, {"TStatusBar", "TWinControl"}),
      widths_(std::move(panelWidths)),
      texts_(widths_.size()) {
  // These styles keep the bar at the bounds it is given, instead of letting it dock itself to an
  // edge of its parent.
  create(L"TStatusBar", CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER);
  applyParts();
}

void StatusBar::applyParts() {
  std::vector<int> edges;
  int x = 0;
  // SB_SETPARTS wants right edges, not widths: 100, 50 and 80 become 100, 150 and 230, and the
  // last is then replaced by -1.
  for (int w : widths_) edges.push_back(x += w);
  if (!edges.empty()) edges.back() = -1;  // the last panel runs to the right edge
  SendMessageW(handle(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (size_t i = 0; i < texts_.size(); ++i)
    SendMessageW(handle(), SB_SETTEXTW, i, reinterpret_cast<LPARAM>(Wide(texts_[i]).c_str()));
}

void StatusBar::setPanelText(int panel, const std::string& text) {
  // at() throws for an index out of range, and a negative one becomes a huge size_t and throws
  // too. As this comes first, the bar is not touched in that case.
  texts_.at(static_cast<size_t>(panel)) = text;
  SendMessageW(handle(), SB_SETTEXTW, static_cast<WPARAM>(panel),
               reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

std::string StatusBar::panelText(int panel) const { return texts_.at(static_cast<size_t>(panel)); }

void StatusBar::setPanelWidth(int panel, int width) {
  widths_.at(static_cast<size_t>(panel)) = width;
  // One width shifts the edges of the panels after it, so all of them are worked out again.
  applyParts();
}

// ---- PageControl and TabSheet ----

PageControl::PageControl(Component* owner, Window* parent, const ControlArgs& args)
    : Control(owner, parent, args, {"TPageControl", "TCustomTabControl", "TWinControl"}) {
  create(L"TPageControl", WS_TABSTOP | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
}

void PageControl::addPage(TabSheet* page) {
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  std::wstring text = Wide(page->caption());
  item.pszText = text.data();
  // The tab goes in at the index that its page gets in pages_. Changing the active page, renaming
  // a tab and handling a tab click all rely on the two orders being the same.
  SendMessageW(handle(), TCM_INSERTITEMW, pages_.size(), reinterpret_cast<LPARAM>(&item));
  pages_.push_back(page);
  // The tab strip's height is known once it holds a tab: every page fills what is left.
  Bounds b = pageBounds();
  for (TabSheet* p : pages_)
    SetWindowPos(p->handle(), nullptr, b.left, b.top, b.width, b.height, SWP_NOZORDER | SWP_NOACTIVATE);
  // The first page becomes the active one; later pages start hidden, as they fill the same area
  // and would cover it.
  if (active_ < 0) setActivePage(page);
  else page->setVisible(false);
}

TabSheet* PageControl::activePage() const {
  return active_ >= 0 ? pages_[static_cast<size_t>(active_)] : nullptr;
}

// The page must have been added before. TCM_SETCURSEL sends no TCN_SELCHANGE, so a call from
// reflected does not lead back there.
void PageControl::setActivePage(TabSheet* page) {
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i] == page) {
      active_ = static_cast<int>(i);
      SendMessageW(handle(), TCM_SETCURSEL, i, 0);
    }
  }
  for (TabSheet* p : pages_) p->setVisible(p == page);
}

Bounds PageControl::pageBounds() const {
  RECT rc;
  GetClientRect(handle(), &rc);
  // With FALSE the message turns the whole client area into the part left for a page beside the
  // tabs.
  SendMessageW(handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rc));
  return {rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
}

void PageControl::pageCaptionChanged(TabSheet* page) {
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i] != page) continue;
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    std::wstring text = Wide(page->caption());
    item.pszText = text.data();
    SendMessageW(handle(), TCM_SETITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
}

bool PageControl::reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TCN_SELCHANGE) {
    int sel = static_cast<int>(SendMessageW(handle(), TCM_GETCURSEL, 0, 0));
    // The control has already moved its selection when this notification comes, so sel is the new
    // tab; it is -1 when none is selected.
    if (sel >= 0 && sel < static_cast<int>(pages_.size())) setActivePage(pages_[static_cast<size_t>(sel)]);
    *result = 0;
    return true;
  }
  return false;
}

namespace {
// The base constructor needs the bounds before the body of TabSheet runs, so they are replaced in
// a copy of the arguments on the way there.
ControlArgs SheetArgs(ControlArgs args, PageControl* pc) {
  args.bounds = pc->pageBounds();
  return args;
}
}  // namespace

TabSheet::TabSheet(Component* owner, PageControl* pageControl, const ControlArgs& args)
    : Control(owner, pageControl, SheetArgs(args, pageControl), {"TTabSheet", "TWinControl"}),
      pageControl_(pageControl) {
  create(L"TTabSheet", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
  // Has to follow create, because addPage positions the sheet through its window handle and reads
  // its caption for the tab.
  pageControl->addPage(this);
}

void TabSheet::setCaption(const std::string& text) {
  // The base class goes first, since pageCaptionChanged reads the new text back from the page.
  Control::setCaption(text);
  pageControl_->pageCaptionChanged(this);
}

LRESULT TabSheet::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ERASEBKGND) {
    paintBackground(reinterpret_cast<HDC>(wParam));
    return 1;
  }
  return Control::handleMessage(msg, wParam, lParam);
}

// Gives each line feed a carriage return, as a multi-line edit expects, and drops those already
// there: "a\nb" and "a\r\nb" both become "a\r\nb". Working by bytes is fine in UTF-8, where
// neither value occurs inside a longer character.
std::string ToEditLines(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    if (c != '\r') out += c;
  }
  return out;
}

// The way back: a text without carriage returns comes through both functions unchanged.
std::string FromEditLines(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

}  // namespace kw::ui
