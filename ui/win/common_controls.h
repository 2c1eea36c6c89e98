// Controls over the system's edit, list box, tree view and tab control, for windows that
// list and edit things (the report designer): each reports its changes through a handler.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/win/window.h"

namespace kw::ui {

// A one-line or multi-line edit whose every change by the user is reported.
class Edit : public Control {
 public:
  Edit(Component* owner, Window* parent, const ControlArgs& args, bool multiLine);
  bool isTabStop() const override { return true; }
  std::string caption() const override;
  // Sets the text without reporting a change.
  void setCaption(const std::string& text) override;
  std::function<void()> onChange;

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  bool quiet_ = false;
};

// A list of texts with one selected.
class ListBox : public Control {
 public:
  ListBox(Component* owner, Window* parent, const ControlArgs& args);
  bool isTabStop() const override { return true; }
  // Replaces the items; `selected` -1 selects none.
  void setItems(const std::vector<std::string>& items, int selected);
  int selected() const;
  std::function<void()> onSelect;

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// A drop-down list of fixed texts, one chosen; the user's choice is reported.
class ComboBox : public Control {
 public:
  ComboBox(Component* owner, Window* parent, const ControlArgs& args);
  bool isTabStop() const override { return true; }
  // Replaces the items; `selected` -1 chooses none.
  void setItems(const std::vector<std::string>& items, int selected);
  int selected() const;
  // Chooses an item without reporting a change.
  void select(int index);
  std::function<void()> onSelect;

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// A check box with its caption; the user's every click is reported.
class CheckBox : public Control {
 public:
  CheckBox(Component* owner, Window* parent, const ControlArgs& args);
  bool isTabStop() const override { return true; }
  bool checked() const;
  // Without reporting a change.
  void setChecked(bool on);
  std::function<void()> onToggle;

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// A tree of texts, each item with a number of the caller's.
class TreeView : public Control {
 public:
  TreeView(Component* owner, Window* parent, const ControlArgs& args);
  bool isTabStop() const override { return true; }
  // Adds an item at the end of `parent`'s (TVI_ROOT: at the top level).
  HTREEITEM add(HTREEITEM parent, const std::string& text, LPARAM data);
  void expand(HTREEITEM item);
  // The number of `item`, or -1 when there is no such item.
  LPARAM dataOf(HTREEITEM item) const;
  LPARAM selectedData() const;
  // The user starts dragging an item, or double-clicks one; with the item's number.
  std::function<void(LPARAM)> onBeginDrag;
  std::function<void(LPARAM)> onDoubleClick;

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// A row of tabs without pages of its own; the caller shows what a tab stands for. It never
// takes the focus.
class TabStrip : public Control {
 public:
  TabStrip(Component* owner, Window* parent, const ControlArgs& args);
  // The tabs' texts and the selected one; tabs that did not change are kept.
  void setTabs(const std::vector<std::string>& names, int current);
  // The user selected the tab of this index.
  std::function<void(int)> onSelect;

 protected:
  bool reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  std::vector<std::string> names_;
};

}  // namespace kw::ui
