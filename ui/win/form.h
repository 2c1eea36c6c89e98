// A form: a top-level window of the library with a caption, a font that its controls
// take, key preview, focus tracking with exit events for containers, the keyboard rules
// (Tab and Enter), and ShowModal.
#pragma once

#include <functional>
#include <vector>

#include "ui/win/window.h"

namespace kw::ui {

enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

struct FormArgs {
  std::string name;
  std::string typeName;  // window class name, e.g. "TfrmMain"
  std::string caption;
  int clientWidth = 0, clientHeight = 0;
  FontSpec font;
  bool keyPreview = false;
  HICON iconSmall = nullptr, iconLarge = nullptr;
};

class WinForm : public Form, public Window {
 public:
  WinForm(Component* owner, const FormArgs& args);
  ~WinForm() override;

  WinForm* form() override { return this; }
  const FontSpec& effectiveFont() const override { return font(); }
  void setFont(const FontSpec& font) override;

  std::string caption() const override;
  void setCaption(const std::string& text) override;

  // Shows the form modally: the thread's other top-level windows are disabled until it
  // closes; returns the modal result. Ends at once when the application is terminated.
  int showModal();
  bool modal() const { return modal_; }
  // Ends the modal run with mrCancel (or hides a modeless form).
  void close();

  Control* activeControl() const { return active_; }
  // Moves the focus to the next (or previous) control in tab order, as the Tab key does.
  // Does nothing when the active control refuses to be left.
  void selectNext(bool forward);
  // Controls that can take the focus, in tab order.
  std::vector<Control*> tabOrderList() const;

  // Called by controls when they receive the focus.
  void focusMoved(Control* control);
  // The form's part of message routing; false when the message was consumed.
  bool preTranslate(MSG& msg);

  // Character key handler of the form (key preview): sees every character first.
  std::function<void(wchar_t& key)> onKeyPress;

  // Outer width of the window in pixels.
  int outerWidth() const;

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void collectTabOrder(const Window* parent, std::vector<Control*>& out) const;

  bool keyPreview_;
  bool modal_ = false;
  int modalResult_ = mrNone;
  Control* active_ = nullptr;
  std::string caption_;
};

}  // namespace kw::ui
