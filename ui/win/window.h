// Windows of the library: one window procedure for all of them, bound to its object on
// WM_NCCREATE, turning messages into virtual handlers. Controls are created from a small
// argument struct so that a form's layout reads like the table it comes from.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/component.h"

namespace kw::ui {

class Control;
class WinForm;

struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
};

// Registers a window class of the library. base: a system class to superclass (its
// procedure becomes the default handler), or nullptr for a class of our own.
void RegisterWindowClass(HINSTANCE module, const wchar_t* name, const wchar_t* base, UINT style = CS_DBLCLKS);
void UnregisterWindowClasses(HINSTANCE module);

// Font handles shared by every window with the same spec; freed at library unload.
HFONT FontHandle(const FontSpec& spec);
void FreeFontHandles();

// The width in pixels of `text` (UTF-8) on one line in `font`, so that controls are sized for
// the texts of whichever language is installed instead of fixed widths.
int TextWidth(const FontSpec& font, std::string_view text);
// A push button's width for `text`: the text with room for the frame and the focus
// rectangle, at least `minWidth`.
int ButtonWidth(const FontSpec& font, std::string_view text, int minWidth = 26);

// Paints a whole client area double-buffered: `paint(dc, rect)` draws into a memory bitmap,
// filled with the button face first, that then goes to the window at once.
template <typename Paint>
void PaintBuffered(HWND hwnd, Paint paint) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  rc.right = std::max<LONG>(rc.right, 1);
  rc.bottom = std::max<LONG>(rc.bottom, 1);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
  HGDIOBJ old = SelectObject(mem, bmp);
  FillRect(mem, &rc, GetSysColorBrush(COLOR_BTNFACE));
  paint(mem, rc);
  BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  EndPaint(hwnd, &ps);
}

// Window machinery shared by forms and controls.
class Window {
 public:
  Window() = default;
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND handle() const { return hwnd_; }
  Window* parentWindow() const { return parent_; }
  // Controls whose window lies directly in this one, in creation order.
  const std::vector<Control*>& childControls() const { return children_; }
  virtual WinForm* form() = 0;
  virtual const FontSpec& effectiveFont() const = 0;

  // The object behind a window of ours, or nullptr.
  static Window* FromHandle(HWND hwnd);
  // The one window procedure of the library's classes.
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  void createWindow(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                    const Bounds& bounds, HWND parent, HMENU id = nullptr);
  void destroyWindow();
  void setWindowName(const std::string& name);
  virtual LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT defaultHandler(UINT msg, WPARAM wParam, LPARAM lParam);
  // Notifications that a child control sent to this window, handed back to that control.
  bool reflectToChild(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Paints the text of static-like children in this window's colours.
  void paintBackground(HDC dc);

  Window* parent_ = nullptr;
  std::vector<Control*> children_;
  int nextChildId_ = 1000;  // the control identifier of the next child window

 private:
  friend class Control;
  HWND hwnd_ = nullptr;
  WNDPROC baseProc_ = nullptr;
};

struct ControlArgs {
  std::string name;
  Bounds bounds;
  std::string text;
  int tabOrder = -1;  // position among its parent's children; -1 when it has none
  bool visible = true;
  bool enabled = true;
};

// The arguments of a control as a form's layout table lists them.
ControlArgs At(const char* name, Bounds bounds, const std::string& text = "", int tabOrder = -1,
               bool visible = true);

class Control : public Component, public Window {
 public:
  Control(Component* owner, Window* parent, const ControlArgs& args, std::vector<std::string> typeChain);
  ~Control() override;

  WinForm* form() override;
  const FontSpec& effectiveFont() const override;
  const Bounds& bounds() const { return bounds_; }
  int tabOrder() const { return tabOrder_; }
  // Takes the focus on its own (edits, buttons, tab strips); containers do not.
  virtual bool isTabStop() const { return false; }

  bool visible() const { return visible_; }
  void setVisible(bool visible);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Visible and enabled, with every parent.
  bool showing() const;
  bool canFocus() const { return isTabStop() && showing(); }
  void setFocus();
  bool focused() const { return handle() && GetFocus() == handle(); }

  std::string caption() const override;
  void setCaption(const std::string& text) override;

  // A font of the control's own instead of its parent's.
  void setOwnFont(const FontSpec& font);
  void setTextColor(COLORREF color) {
    textColor_ = color;
    hasTextColor_ = true;
  }
  COLORREF textColor() const;
  void fontChanged();

  // Runs the click handler, as a mouse click or Enter on a focused button does.
  virtual void click();
  // False when the focus must not leave the control (an incomplete masked edit); the
  // control has then reported why.
  virtual bool validateExit() { return true; }

  std::function<void()> onClick;
  std::function<void()> onExit;

 protected:
  // Reflected notifications from the parent (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM...).
  friend class Window;
  virtual bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) { return false; }
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void create(const wchar_t* className, DWORD style, DWORD exStyle = 0);
  HWND parentHandle() const { return parent_ ? parent_->handle() : nullptr; }

  std::string text_;

 private:
  Bounds bounds_;
  int tabOrder_;
  bool visible_;
  bool enabled_;
  bool hasOwnFont_ = false;
  FontSpec ownFont_;
  bool hasTextColor_ = false;
  COLORREF textColor_ = 0;
};

}  // namespace kw::ui
