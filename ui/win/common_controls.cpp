/*
 * Wraps the system's edit, list box, combo box, check box, tree and tab controls so that a caller
 * fills them with plain calls and hears of the user's changes through handlers. Each constructor
 * creates a window of a class that RegisterControlClasses must have registered before.
 * Notifications arrive in the reflected methods, which pick out the codes they want and call the
 * handler if one is set. Selections and check marks are not stored here but asked of the system
 * control by message at each call. Texts are UTF-8 for the caller and are converted on their way
 * to and from the window.
 */
#include "ui/win/common_controls.h"

#include "ui/win/app.h"

namespace kw::ui {

// ---- Edit ----

Edit::Edit(Component* owner, Window* parent, const ControlArgs& args, bool multiLine)
    : Control(owner, parent, args, {"TEdit", "TCustomEdit", "TWinControl"}) {
  DWORD style = WS_TABSTOP | ES_AUTOHSCROLL;
  // With ES_AUTOHSCROLL from the line above, a long line scrolls sideways instead of wrapping.
  if (multiLine) style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_HSCROLL;
  create(L"TEdit", style, WS_EX_CLIENTEDGE);
}

std::string Edit::caption() const {
  int n = GetWindowTextLengthW(handle());
  // The length leaves out the closing null, so "abc" needs a buffer of 4, which is cut back to 3
  // after the read.
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(handle(), w.data(), n + 1);
  w.resize(static_cast<std::size_t>(n));
  return Narrow(w);
}

void Edit::setCaption(const std::string& text) {
  // The edit can send EN_CHANGE while SetWindowTextW is still running. reflected tells such a
  // change from the user's by this flag alone, so it must be set around the call.
  quiet_ = true;
  SetWindowTextW(handle(), Wide(text).c_str());
  quiet_ = false;
}

bool Edit::reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && !quiet_ && onChange) onChange();
  return false;
}

// ---- ListBox ----

ListBox::ListBox(Component* owner, Window* parent, const ControlArgs& args)
    : Control(owner, parent, args, {"TListBox", "TCustomListBox", "TWinControl"}) {
  create(L"TListBox", WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE);
}

void ListBox::setItems(const std::vector<std::string>& items, int selected) {
  // Redrawing is off while the items are replaced, so a long list does not repaint for each one.
  // Turning it on again does not paint what was missed, hence the InvalidateRect at the end.
  SendMessageW(handle(), WM_SETREDRAW, FALSE, 0);
  SendMessageW(handle(), LB_RESETCONTENT, 0, 0);
  for (const auto& s : items)
    SendMessageW(handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(s).c_str()));
  SendMessageW(handle(), LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  SendMessageW(handle(), WM_SETREDRAW, TRUE, 0);
  InvalidateRect(handle(), nullptr, TRUE);
}

// LB_GETCURSEL answers -1 when nothing is selected, the same number that setItems takes for none.
int ListBox::selected() const { return static_cast<int>(SendMessageW(handle(), LB_GETCURSEL, 0, 0)); }

bool ListBox::reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND && HIWORD(wParam) == LBN_SELCHANGE && onSelect) onSelect();
  return false;
}

// ---- ComboBox ----

ComboBox::ComboBox(Component* owner, Window* parent, const ControlArgs& args)
    : Control(owner, parent, args, {"TComboBox", "TCustomComboBox", "TWinControl"}) {
  create(L"TComboBox", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0);
}

void ComboBox::setItems(const std::vector<std::string>& items, int selected) {
  SendMessageW(handle(), CB_RESETCONTENT, 0, 0);
  for (const auto& s : items)
    SendMessageW(handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(s).c_str()));
  select(selected);
}

int ComboBox::selected() const { return static_cast<int>(SendMessageW(handle(), CB_GETCURSEL, 0, 0)); }

void ComboBox::select(int index) { SendMessageW(handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

bool ComboBox::reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE && onSelect) onSelect();
  return false;
}

// ---- CheckBox ----

CheckBox::CheckBox(Component* owner, Window* parent, const ControlArgs& args)
    : Control(owner, parent, args, {"TCheckBox", "TCustomCheckBox", "TWinControl"}) {
  // An automatic check box flips its mark before it sends BN_CLICKED, so onToggle can already read
  // the new state with checked().
  create(L"TCheckBox", WS_TABSTOP | BS_AUTOCHECKBOX, 0);
}

bool CheckBox::checked() const { return SendMessageW(handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void CheckBox::setChecked(bool on) {
  SendMessageW(handle(), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CheckBox::reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && onToggle) onToggle();
  return false;
}

// ---- TreeView ----

TreeView::TreeView(Component* owner, Window* parent, const ControlArgs& args)
    : Control(owner, parent, args, {"TTreeView", "TCustomTreeView", "TWinControl"}) {
  create(L"TTreeView", WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
         WS_EX_CLIENTEDGE);
}

HTREEITEM TreeView::add(HTREEITEM parent, const std::string& text, LPARAM data) {
  std::wstring w = Wide(text);
  TVINSERTSTRUCTW ins = {};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  // pszText is not const, so the text needs a writable buffer that lives until the insert returns.
  ins.item.pszText = w.data();
  ins.item.lParam = data;
  return reinterpret_cast<HTREEITEM>(
      SendMessageW(handle(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

void TreeView::expand(HTREEITEM item) {
  SendMessageW(handle(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
}

LPARAM TreeView::dataOf(HTREEITEM item) const {
  TVITEMW it = {};
  it.mask = TVIF_PARAM;
  it.hItem = item;
  // The null test also serves selectedData when nothing is selected. An item added with -1 as its
  // number looks the same as a missing one.
  if (!item || !SendMessageW(handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return -1;
  return it.lParam;
}

LPARAM TreeView::selectedData() const {
  return dataOf(reinterpret_cast<HTREEITEM>(SendMessageW(handle(), TVM_GETNEXTITEM, TVGN_CARET, 0)));
}

bool TreeView::reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg != WM_NOTIFY) return false;
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr->code == TVN_BEGINDRAGW && onBeginDrag) {
    // The dragged item need not be the selected one, so its number comes from the notification.
    onBeginDrag(reinterpret_cast<NMTREEVIEWW*>(lParam)->itemNew.lParam);
    return true;
  }
  if (hdr->code == NM_DBLCLK && onDoubleClick) {
    onDoubleClick(selectedData());
    return true;
  }
  return false;
}

// ---- TabStrip ----

TabStrip::TabStrip(Component* owner, Window* parent, const ControlArgs& args)
    : Control(owner, parent, args, {"TTabControl", "TCustomTabControl", "TWinControl"}) {
  create(L"TTabControl", TCS_FOCUSNEVER, 0);
}

void TabStrip::setTabs(const std::vector<std::string>& names, int current) {
  // Equal names leave the tabs alone: setting "A", "B" twice with another index the second time
  // just moves the selection.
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

bool TabStrip::reflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != TCN_SELCHANGE) return false;
  if (onSelect) onSelect(static_cast<int>(SendMessageW(handle(), TCM_GETCURSEL, 0, 0)));
  return true;
}

}  // namespace kw::ui
