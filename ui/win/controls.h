// The control kinds of the library's windows, each a thin class over a window of its own
// class name (the type name the translation rules look at).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/mask.h"
#include "ui/win/window.h"

namespace kw::ui {

// A raised panel; an optional caption is drawn centred.
class Panel : public Control {
 public:
  Panel(Component* owner, Window* parent, const ControlArgs& args);

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// A framed group with a caption; its onExit runs when the focus leaves it.
class GroupBox : public Control {
 public:
  GroupBox(Component* owner, Window* parent, const ControlArgs& args);

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// A static text that widens to fit its caption.
class Label : public Control {
 public:
  Label(Component* owner, Window* parent, const ControlArgs& args);
  void setCaption(const std::string& text) override;

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void fitWidth();
};

// A flat button with a picture that never takes the focus.
class SpeedButton : public Control {
 public:
  SpeedButton(Component* owner, Window* parent, const ControlArgs& args, HICON glyph);

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  HICON glyph_;
  bool hot_ = false, down_ = false;
};

// A push button with a picture beside its text, drawn double-buffered. Not a default or
// cancel button.
class BitBtn : public Control {
 public:
  BitBtn(Component* owner, Window* parent, const ControlArgs& args, HICON glyph, int glyphSize);
  bool isTabStop() const override { return true; }

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void draw(const DRAWITEMSTRUCT& dis);
  HICON glyph_;
  int glyphSize_;
};

// A one-line edit, with an optional edit mask.
class MaskEdit : public Control {
 public:
  MaskEdit(Component* owner, Window* parent, const ControlArgs& args, const std::u16string& mask = u"",
           int maxLength = 0);
  bool isTabStop() const override { return true; }
  std::string caption() const override;
  void setCaption(const std::string& text) override;
  bool validateExit() override;
  bool modified() const { return modified_; }
  bool masked() const { return mask_ != nullptr; }

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  bool incomplete() const;
  void reportInvalid();
  void show(size_t caret);
  size_t caret() const;
  // Clears the selection, or the position before (Backspace) or at (Delete) the caret.
  void erase(bool backspace);
  std::unique_ptr<EditMask> mask_;
  bool modified_ = false;
  bool reporting_ = false;
};

// A status bar of fixed panels.
class StatusBar : public Control {
 public:
  StatusBar(Component* owner, Window* parent, const ControlArgs& args, std::vector<int> panelWidths);
  void setPanelText(int panel, const std::string& text);
  std::string panelText(int panel) const;
  void setPanelWidth(int panel, int width);
  int panelWidth(int panel) const { return widths_.at(static_cast<size_t>(panel)); }

 private:
  void applyParts();
  std::vector<int> widths_;
  std::vector<std::string> texts_;
};

class TabSheet;

// Tabbed pages; the tab strip takes the focus.
class PageControl : public Control {
 public:
  PageControl(Component* owner, Window* parent, const ControlArgs& args);
  bool isTabStop() const override { return true; }
  void addPage(TabSheet* page);
  int activePageIndex() const { return active_; }
  TabSheet* activePage() const;
  void setActivePage(TabSheet* page);
  // The area that a page fills, in the page control's client coordinates.
  Bounds pageBounds() const;
  void pageCaptionChanged(TabSheet* page);

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  std::vector<TabSheet*> pages_;
  int active_ = -1;
};

class TabSheet : public Control {
 public:
  TabSheet(Component* owner, PageControl* pageControl, const ControlArgs& args);
  void setCaption(const std::string& text) override;

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  PageControl* pageControl_;
};

// An edit control's lines end with CR LF, our texts' with LF.
std::string ToEditLines(const std::string& text);
std::string FromEditLines(const std::string& text);

// Names of the window classes above, registered by the application object.
void RegisterControlClasses(HINSTANCE module);

}  // namespace kw::ui
