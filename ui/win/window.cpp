/*
 * Wraps Win32 windows in C++ objects: a window property points from the HWND to its Window, set at
 * WM_NCCREATE and removed at WM_NCDESTROY. Messages enter at Window::Procedure and go to the
 * virtual handleMessage, whose base version offers them to the child control they concern before
 * the class's base procedure gets them. RegisterWindowClass must run before createWindow, which
 * looks up that base procedure in the class map. The class and font maps are static and keep their
 * entries until UnregisterWindowClasses and FreeFontHandles empty them.
 */
#include "ui/win/window.h"

#include <map>
#include <memory>

#include "base/error.h"
#include "base/text.h"
#include "ui/win/app.h"
#include "ui/win/form.h"

namespace kw::ui {

namespace {

const wchar_t kObjectProp[] = L"kw.window";
// The component name as a global atom, so that tools outside the process (tests, screen
// readers) can tell the windows apart.
const wchar_t kNameProp[] = L"kw.name";

struct ClassInfo {
  WNDPROC baseProc;
};
std::map<std::wstring, ClassInfo>& Classes() {
  static std::map<std::wstring, ClassInfo> classes;
  return classes;
}

// Colour is not part of the key, since a GDI font carries none; specs that differ only in colour
// share one handle.
struct FontKey {
  std::string name;
  int charset, height;
  bool bold;
  bool operator<(const FontKey& o) const {
    return std::tie(name, charset, height, bold) < std::tie(o.name, o.charset, o.height, o.bold);
  }
};
std::map<FontKey, HFONT>& Fonts() {
  static std::map<FontKey, HFONT> fonts;
  return fonts;
}

// The system's text for the thread's last error, after what failed.
[[noreturn]] void ThrowSystemError(const std::string& what) {
  DWORD code = GetLastError();
  std::string text = SystemMessage(code);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  std::string message = what + ": " + (text.empty() ? "system error" : text) + " (" + std::to_string(code) +
                        ").";
  throw Error(ErrorKind::Internal, message);
}

}  // namespace

// The first registration of a name wins: a later call returns at once, even with another base. The
// style argument counts only without a base, as a based class takes the base's style.
void RegisterWindowClass(HINSTANCE module, const wchar_t* name, const wchar_t* base, UINT style) {
  if (Classes().count(name)) return;
  WNDCLASSEXW wc = {sizeof wc};
  WNDPROC baseProc = DefWindowProcW;
  if (base) {
    // Copying the base's class description keeps the extra window bytes that its procedure relies
    // on; the procedure, module and name are replaced below.
    if (!GetClassInfoExW(nullptr, base, &wc))
      ThrowSystemError("The window class " + Narrow(base) + " is not available");
    baseProc = wc.lpfnWndProc;
    wc.cbSize = sizeof wc;
  } else {
    wc.style = style;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  }
  wc.style &= ~CS_GLOBALCLASS;
  wc.lpfnWndProc = Window::Procedure;
  wc.hInstance = module;
  wc.lpszClassName = name;
  // A class that this module registered before (and that our list forgot) is still ours.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    ThrowSystemError("The window class " + Narrow(name) + " cannot be registered");
  Classes()[name] = {baseProc};
}

void UnregisterWindowClasses(HINSTANCE module) {
  for (const auto& [name, info] : Classes()) UnregisterClassW(name.c_str(), module);
  Classes().clear();
}

// The cache owns the returned handle: callers share it and must not delete it.
HFONT FontHandle(const FontSpec& spec) {
  FontKey key{spec.name, spec.charset, spec.heightPixels(), spec.bold};
  auto it = Fonts().find(key);
  if (it != Fonts().end()) return it->second;
  LOGFONTW lf = {};
  // A negative height asks for the character height instead of the cell height: 13 pixels become
  // -13.
  lf.lfHeight = -key.height;
  lf.lfWeight = spec.bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = static_cast<BYTE>(spec.charset);
  lf.lfQuality = DEFAULT_QUALITY;
  std::wstring face = Wide(spec.name);
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&lf);
  // A font that cannot be made is not remembered; the system's font stands in meanwhile.
  if (!font) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  Fonts()[key] = font;
  return font;
}

void FreeFontHandles() {
  for (const auto& [key, font] : Fonts()) DeleteObject(font);
  Fonts().clear();
}

int TextWidth(const FontSpec& font, std::string_view text) {
  std::wstring wide = Wide(std::string(text));
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FontHandle(font));
  SIZE size = {};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

// Adds 16 pixels to the text's width: with a minimum of 75, a text of 70 gives 86, while one of 40
// gives 56 and so the minimum.
int ButtonWidth(const FontSpec& font, std::string_view text, int minWidth) {
  return std::max(minWidth, TextWidth(font, text) + 16);
}

ControlArgs At(const char* name, Bounds bounds, const std::string& text, int tabOrder, bool visible) {
  ControlArgs a;
  a.name = name;
  a.bounds = bounds;
  a.text = text;
  a.tabOrder = tabOrder;
  a.visible = visible;
  return a;
}

// ---- Window ----

Window::~Window() { destroyWindow(); }

Window* Window::FromHandle(HWND hwnd) {
  // The pointer was stored as a Window*, so it must be read back as one: in a WinForm, Window is
  // the second base, whose address can differ from the object's.
  return hwnd ? static_cast<Window*>(GetPropW(hwnd, kObjectProp)) : nullptr;
}

void Window::createWindow(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                          const Bounds& b, HWND parent, HMENU id) {
  // baseProc_ must be set before the window is made, as CreateWindowExW sends messages to
  // Procedure before it returns.
  auto it = Classes().find(className);
  baseProc_ = it != Classes().end() ? it->second.baseProc : DefWindowProcW;
  ActivationScope scope;
  HWND created = CreateWindowExW(exStyle, className, text.c_str(), style, b.left, b.top, b.width, b.height,
                                 parent, id, Application::instance().module(), this);
  if (!created) ThrowSystemError("The window " + Narrow(className) + " cannot be created");
}

void Window::setWindowName(const std::string& name) {
  if (!hwnd_ || name.empty()) return;
  ATOM atom = GlobalAddAtomW(Wide(name).c_str());
  if (atom) SetPropW(hwnd_, kNameProp, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(atom)));
}

// DestroyWindow delivers WM_NCDESTROY before it returns, which clears hwnd_ here and in the child
// windows, so a second call does nothing.
void Window::destroyWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* self = FromHandle(hwnd);
  if (!self && msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    self = static_cast<Window*>(cs->lpCreateParams);
    if (self) {
      self->hwnd_ = hwnd;
      SetPropW(hwnd, kObjectProp, self);
    }
  }
  // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, have no object yet.
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // A posted "kw.sync" message with a number records that number on the window: since
  // posted messages are handled in order, a tool outside the process that posts one and
  // sees its number knows that everything it posted before has been handled.
  static const UINT kSyncMessage = RegisterWindowMessageW(L"kw.sync");
  if (msg == kSyncMessage) {
    SetPropW(hwnd, L"kw.sync", reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(wParam)));
    return 0;
  }
  if (msg == WM_NCDESTROY) {
    RemovePropW(hwnd, L"kw.sync");
    // The base procedure must clean up while hwnd_ is still set, because defaultHandler passes it
    // on. This message skips handleMessage, so overrides do not see it.
    LRESULT r = self->defaultHandler(msg, wParam, lParam);
    if (ATOM name = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(RemovePropW(hwnd, kNameProp))))
      GlobalDeleteAtom(name);
    RemovePropW(hwnd, kObjectProp);
    self->hwnd_ = nullptr;
    return r;
  }
  // An error that escapes a handler is reported and the window stays as the handler left it.
  LRESULT result = 0;
  Application::instance().runHandler([&] { result = self->handleMessage(msg, wParam, lParam); });
  return result;
}

LRESULT Window::defaultHandler(UINT msg, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(baseProc_ ? baseProc_ : DefWindowProcW, hwnd_, msg, wParam, lParam);
}

bool Window::reflectToChild(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  HWND child = nullptr;
  switch (msg) {
    // Commands from a menu or an accelerator have a zero lParam, so no child is found and the
    // default handling follows.
    case WM_COMMAND: child = reinterpret_cast<HWND>(lParam); break;
    case WM_NOTIFY: child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom; break;
    case WM_DRAWITEM: child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem; break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: child = reinterpret_cast<HWND>(lParam); break;
    default: return false;
  }
  auto* control = dynamic_cast<Control*>(FromHandle(child));
  return control && control->reflected(msg, wParam, lParam, result);
}

LRESULT Window::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (reflectToChild(msg, wParam, lParam, &result)) return result;
  return defaultHandler(msg, wParam, lParam);
}

void Window::paintBackground(HDC dc) {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
}

// ---- Control ----

Control::Control(Component* owner, Window* parent, const ControlArgs& args,
                 std::vector<std::string> typeChain)
    : Component(owner, args.name, std::move(typeChain)),
      text_(args.text),
      bounds_(args.bounds),
      tabOrder_(args.tabOrder),
      visible_(args.visible),
      enabled_(args.enabled) {
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
}

Control::~Control() {
  // The derived part is already gone here, so messages sent during the destruction reach Control's
  // handleMessage and not an override.
  destroyWindow();
  if (parent_) {
    auto& list = parent_->children_;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == this) {
        list.erase(it);
        break;
      }
  }
  // Children that live on lose their link, or their own destructors would search a list that no
  // longer exists.
  for (Control* child : children_) child->parent_ = nullptr;
}

void Control::create(const wchar_t* className, DWORD style, DWORD exStyle) {
  style |= WS_CHILD | WS_CLIPSIBLINGS;
  if (visible_) style |= WS_VISIBLE;
  if (!enabled_) style |= WS_DISABLED;
  // Identifiers are unique among the parent's children.
  int id = parent_ ? parent_->nextChildId_++ : 1000;
  createWindow(className, Wide(text_), style, exStyle, bounds_, parentHandle(),
               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)));
  setWindowName(name());
  fontChanged();
}

WinForm* Control::form() { return parent_ ? parent_->form() : nullptr; }

const FontSpec& Control::effectiveFont() const {
  // The nearest own font up the parent chain wins, and a form ends the search with its font.
  // Without a parent, ownFont_ is returned even if it was never set.
  if (hasOwnFont_ || !parent_) return ownFont_;
  return parent_->effectiveFont();
}

void Control::setOwnFont(const FontSpec& font) {
  ownFont_ = font;
  hasOwnFont_ = true;
  textColor_ = font.color;
  hasTextColor_ = true;
  fontChanged();
}

COLORREF Control::textColor() const {
  if (hasTextColor_) return textColor_;
  return effectiveFont().color;
}

void Control::fontChanged() {
  if (handle())
    SendMessageW(handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(effectiveFont())), TRUE);
  // A child with its own font ends the walk, since neither it nor the controls that inherit from
  // it depend on this font.
  for (Control* child : children_)
    if (!child->hasOwnFont_) child->fontChanged();
}

void Control::setVisible(bool visible) {
  visible_ = visible;
  if (handle()) ShowWindow(handle(), visible ? SW_SHOWNA : SW_HIDE);
}

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (handle()) EnableWindow(handle(), enabled);
}

bool Control::showing() const {
  // A disabled control or parent counts as not showing. The walk stops at the first parent that is
  // no Control, so the form's own visibility is not looked at.
  for (const Control* c = this; c; c = dynamic_cast<const Control*>(c->parent_))
    if (!c->visible_ || !c->enabled_) return false;
  return true;
}

void Control::setFocus() {
  if (handle()) SetFocus(handle());
}

std::string Control::caption() const { return text_; }

void Control::setCaption(const std::string& text) {
  text_ = text;
  if (handle()) {
    SetWindowTextW(handle(), Wide(text).c_str());
    InvalidateRect(handle(), nullptr, TRUE);
  }
}

void Control::click() {
  if (onClick) onClick();
}

LRESULT Control::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // An override that handles WM_SETFOCUS must still pass it on to here, or the form's active
  // control and the containers' exit events fall behind.
  if (msg == WM_SETFOCUS) {
    if (WinForm* f = form()) f->focusMoved(this);
  }
  return Window::handleMessage(msg, wParam, lParam);
}

}  // namespace kw::ui
