#include "ui/win/form.h"

#include <algorithm>
#include <memory>

#include "ui/win/app.h"
#include "ui/win/controls.h"
#include "ui/win/thread_windows.h"

namespace kw::ui {

WinForm::WinForm(Component* owner, const FormArgs& args)
    : Form(owner, args.name, {args.typeName, "TForm", "TCustomForm"}),
      keyPreview_(args.keyPreview),
      caption_(args.caption) {
  Form::setFont(args.font);
  Application& app = Application::instance();
  std::wstring cls = Wide(args.typeName);
  RegisterWindowClass(app.module(), cls.c_str(), nullptr);
  // Fixed single border with a caption, no system menu and no title-bar buttons.
  DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT rc = {0, 0, args.clientWidth, args.clientHeight};
  AdjustWindowRectEx(&rc, style, FALSE, exStyle);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  Bounds b{work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2, w, h};
  createWindow(cls.c_str(), Wide(args.caption), style, exStyle, b, app.handle());
  setWindowName(args.name);
  if (args.iconSmall)
    SendMessageW(handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(args.iconSmall));
  if (args.iconLarge) SendMessageW(handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(args.iconLarge));
}

WinForm::~WinForm() {
  // Windows first (children go with the form's window), then the components.
  destroyWindow();
}

void WinForm::setFont(const FontSpec& requested) {
  // Language files may hold any whole number: a character set outside a byte and a size
  // that is not positive would give no usable font, so they keep the current values.
  FontSpec font = requested;
  if (font.charset < 0 || font.charset > 255) font.charset = this->font().charset;
  if (font.sizePoints <= 0 || font.sizePoints > 400) font.sizePoints = this->font().sizePoints;
  Form::setFont(font);
  for (Control* c : childControls()) c->fontChanged();
}

std::string WinForm::caption() const { return caption_; }

void WinForm::setCaption(const std::string& text) {
  caption_ = text;
  if (handle()) SetWindowTextW(handle(), Wide(text).c_str());
}

int WinForm::outerWidth() const {
  RECT rc;
  GetWindowRect(handle(), &rc);
  return rc.right - rc.left;
}

int WinForm::showModal() {
  Application& app = Application::instance();
  HWND previous = GetActiveWindow();
  auto disabled = std::make_unique<ThreadWindowsDisabled>(handle());
  modal_ = true;
  modalResult_ = mrNone;
  ShowWindow(handle(), SW_SHOW);
  SetForegroundWindow(handle());
  SetActiveWindow(handle());
  if (!active_ || !active_->canFocus()) {
    std::vector<Control*> order = tabOrderList();
    active_ = order.empty() ? nullptr : order.front();
  }
  if (active_) active_->setFocus();

  while (modalResult_ == mrNone) {
    if (app.terminated()) {
      modalResult_ = mrCancel;
      break;
    }
    MSG msg;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // A quit request ends the run and marks the application terminated; it is posted
      // again so that the host's own loop sees it too.
      app.terminate();
      PostQuitMessage(static_cast<int>(msg.wParam));
      modalResult_ = mrCancel;
      break;
    }
    if (got < 0) break;
    if (app.preTranslate(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  disabled.reset();  // before hiding, so that the activation can go back to the owner
  ShowWindow(handle(), SW_HIDE);
  modal_ = false;
  if (previous && IsWindow(previous)) SetActiveWindow(previous);
  return modalResult_ == mrNone ? mrCancel : modalResult_;
}

void WinForm::close() {
  if (modal_) {
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    // Wakes the loop in case the close came from outside a message.
    PostMessageW(handle(), WM_NULL, 0, 0);
  } else if (handle()) {
    ShowWindow(handle(), SW_HIDE);
  }
}

void WinForm::collectTabOrder(const Window* parent, std::vector<Control*>& out) const {
  std::vector<Control*> kids = parent->childControls();
  std::stable_sort(kids.begin(), kids.end(), [](Control* a, Control* b) {
    int ta = a->tabOrder() < 0 ? 1 << 30 : a->tabOrder();
    int tb = b->tabOrder() < 0 ? 1 << 30 : b->tabOrder();
    return ta < tb;
  });
  for (Control* c : kids) {
    if (!c->visible() || !c->enabled()) continue;
    if (c->isTabStop()) out.push_back(c);
    collectTabOrder(c, out);
  }
}

std::vector<Control*> WinForm::tabOrderList() const {
  std::vector<Control*> out;
  collectTabOrder(this, out);
  return out;
}

void WinForm::selectNext(bool forward) {
  Control* current = active_;
  if (current && current->focused() && !current->validateExit()) return;
  std::vector<Control*> order = tabOrderList();
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), current);
  size_t index;
  if (it == order.end()) {
    index = forward ? 0 : order.size() - 1;
  } else {
    size_t pos = static_cast<size_t>(it - order.begin());
    index = forward ? (pos + 1) % order.size() : (pos + order.size() - 1) % order.size();
  }
  order[index]->setFocus();
}

void WinForm::focusMoved(Control* control) {
  Control* old = active_;
  active_ = control;
  if (!old || old == control) return;
  // Exit events of the containers that the focus has left, innermost first.
  std::vector<Control*> left;
  for (Window* w = old->parentWindow(); w && w != this; w = w->parentWindow()) {
    auto* c = dynamic_cast<Control*>(w);
    if (!c) break;
    bool stillInside = false;
    for (Window* n = control; n; n = n->parentWindow())
      if (n == c) stillInside = true;
    if (!stillInside) left.push_back(c);
  }
  for (Control* c : left)
    if (c->onExit) c->onExit();
}

bool WinForm::preTranslate(MSG& msg) {
  if (msg.message == WM_KEYDOWN) {
    auto* control = dynamic_cast<Control*>(Window::FromHandle(msg.hwnd));
    if (msg.wParam == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000)) {
      selectNext(!(GetKeyState(VK_SHIFT) & 0x8000));
      return false;
    }
    // A focused push button is pressed by Enter and keeps the focus; it never sees the
    // character, and neither does the key preview.
    if (msg.wParam == VK_RETURN && control && control->isTabStop() && dynamic_cast<BitBtn*>(control)) {
      control->click();
      return false;
    }
  }
  if (msg.message == WM_CHAR && keyPreview_ && onKeyPress) {
    wchar_t key = static_cast<wchar_t>(msg.wParam);
    onKeyPress(key);
    if (key == 0) return false;
    msg.wParam = key;
  }
  return true;
}

LRESULT WinForm::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE: close(); return 0;
    case WM_NEXTDLGCTL:
      if (LOWORD(lParam)) {
        auto* c = dynamic_cast<Control*>(Window::FromHandle(reinterpret_cast<HWND>(wParam)));
        if (c) c->setFocus();
      } else {
        selectNext(wParam == 0);
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && active_ && active_->canFocus()) {
        active_->setFocus();
        return 0;
      }
      break;
    case WM_ERASEBKGND: paintBackground(reinterpret_cast<HDC>(wParam)); return 1;
  }
  return Window::handleMessage(msg, wParam, lParam);
}

}  // namespace kw::ui
