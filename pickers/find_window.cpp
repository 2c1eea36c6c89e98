// FindWindow.DLL, the reference lookup picker: a modal list of the rows that the caller's
// query gives, filtered as the user types, the current value preselected.
//
// Arguments (automation arrays of variants, lower bound 0):
//   context  [user description, user, installation root, application window handle]
//   query    [SQL text, key field, current value, where clause]
//   titles   [first column title, second column title]
// The rows come from the application server named by <root>\c_dsbin\QMZClient.Ini; the
// SQL text and the where clause are joined with a blank. Result: empty when nothing was
// chosen, else [key, second column].
#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ui_text.h"
#include "data/dataset.h"
#include "pickers/modal_dialog.h"
#include "pickers/picker_model.h"
#include "pickers/resource.h"
#include "server/socket_connection.h"
#include "session/profile.h"

namespace kw::pickers {

namespace {

struct LookupState {
  std::wstring titles[2];
  std::wstring current;
  std::vector<LookupRow> rows;
  std::vector<size_t> visible;
  std::wstring error;  // why there are no rows, shown in the dialog
  int chosen = -1;     // index into rows
};

// Asks the application server for the rows, as the plug-in's data module does.
std::vector<LookupRow> LoadRows(const std::string& root, const std::string& user,
                                const std::string& description, const std::string& statement,
                                const std::string& keyField) {
  ProfileFile ini = ProfileFile::Load(root + "c_dsbin\\QMZClient.Ini");
  const char* kSection = "ServerInformation";
  SocketConnection sc(nullptr, "sc1");
  sc.setAddress(ini.read(kSection, "ComputerName", "127.0.0.1"));
  sc.setPort(ini.readInt(kSection, "ServerPort", 211));
  sc.setServerGuidText(ini.read(kSection, "ServerGUID", ""));
  Variant userInformation = Variant::TextArray({user, description, "FindWindow"});
  Variant request =
      Variant::FromArray({Variant::FromText(user), Variant::FromInt32(1), Variant::FromText(statement),
                          Variant::FromText(""), Variant::FromText("")});
  Variant reply, fourth;
  sc.call("GetDataSet", {&userInformation, &request, &reply, &fourth});
  ClientDataSet data("cdsFind");
  data.appendData(reply);
  return RowsOf(data, keyField);
}

void Fill(HWND dialog, LookupState& s, bool preselectCurrent) {
  HWND list = GetDlgItem(dialog, IDC_LIST);
  wchar_t filter[256] = L"";
  GetDlgItemTextW(dialog, IDC_FILTER, filter, 256);
  s.visible = FilterRows(s.rows, filter);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(list);
  for (size_t i = 0; i < s.visible.size(); ++i) {
    LookupRow& row = s.rows[s.visible[i]];
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = row.cells[0].data();
    int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    item.iItem = at;
    item.iSubItem = 1;
    item.pszText = row.cells[1].data();
    SendMessageW(list, LVM_SETITEMTEXTW, at, reinterpret_cast<LPARAM>(&item));
  }
  int select = preselectCurrent ? PreselectedRow(s.rows, s.visible, s.current) : -1;
  if (select < 0 && !s.visible.empty()) select = 0;
  if (select >= 0) {
    ListView_SetItemState(list, select, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, select, FALSE);
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

// The filter row and the buttons sized for the installed language's texts: the edit takes
// what the label leaves, the buttons are as wide as the wider text needs and stay at the
// right edge.
void LayOut(HWND dialog) {
  HWND label = GetDlgItem(dialog, IDC_FILTER_LABEL), filter = GetDlgItem(dialog, IDC_FILTER);
  HWND ok = GetDlgItem(dialog, IDOK), cancel = GetDlgItem(dialog, IDCANCEL);
  auto rectOf = [dialog](HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  RECT lr = rectOf(label), fr = rectOf(filter), okr = rectOf(ok), cr = rectOf(cancel);
  int labelW = OwnTextWidth(label) + 2;
  SetWindowPos(label, nullptr, lr.left, lr.top, labelW, lr.bottom - lr.top, SWP_NOZORDER);
  int filterLeft = lr.left + labelW + 6;
  SetWindowPos(filter, nullptr, filterLeft, fr.top, fr.right - filterLeft, fr.bottom - fr.top, SWP_NOZORDER);
  int buttonW = std::max<int>(okr.right - okr.left, std::max(OwnTextWidth(ok), OwnTextWidth(cancel)) + 16);
  int gap = cr.left - okr.right;
  SetWindowPos(cancel, nullptr, cr.right - buttonW, cr.top, buttonW, cr.bottom - cr.top, SWP_NOZORDER);
  SetWindowPos(ok, nullptr, cr.right - 2 * buttonW - gap, okr.top, buttonW, okr.bottom - okr.top,
               SWP_NOZORDER);
}

// Arrow and page keys in the filter box move the list's selection.
LRESULT CALLBACK FilterProc(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR list) {
  if (msg == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_PRIOR || wParam == VK_NEXT))
    return SendMessageW(reinterpret_cast<HWND>(list), msg, wParam, lParam);
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(edit, FilterProc, 1);
  return DefSubclassProc(edit, msg, wParam, lParam);
}

bool Choose(HWND dialog, LookupState& s) {
  int selected = ListView_GetNextItem(GetDlgItem(dialog, IDC_LIST), -1, LVNI_SELECTED);
  if (selected < 0 || static_cast<size_t>(selected) >= s.visible.size()) return false;
  s.chosen = static_cast<int>(s.visible[static_cast<size_t>(selected)]);
  EndDialog(dialog, IDOK);
  return true;
}

INT_PTR CALLBACK LookupProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = reinterpret_cast<LookupState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      s = reinterpret_cast<LookupState*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SetWindowTextW(dialog, FromUtf8(UiText("FindCaption", "Find")).c_str());
      SetItemText(dialog, IDC_FILTER_LABEL, UiText("FindFilter", "&Filter:"));
      SetItemText(dialog, IDOK, UiText("FindOK", "OK"));
      SetItemText(dialog, IDCANCEL, UiText("FindCancel", "Cancel"));
      LayOut(dialog);
      HWND list = GetDlgItem(dialog, IDC_LIST);
      ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
      RECT rc;
      GetClientRect(list, &rc);
      int widths[2] = {(rc.right - rc.left) * 2 / 5,
                       (rc.right - rc.left) * 3 / 5 - GetSystemMetrics(SM_CXVSCROLL)};
      for (int i = 0; i < 2; ++i) {
        LVCOLUMNW col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.pszText = s->titles[i].data();
        col.cx = widths[i];
        col.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
      }
      SetWindowSubclass(GetDlgItem(dialog, IDC_FILTER), FilterProc, 1, reinterpret_cast<DWORD_PTR>(list));
      Fill(dialog, *s, true);
      SetDlgItemTextW(dialog, IDC_STATUS, s->error.c_str());
      SetFocus(GetDlgItem(dialog, IDC_FILTER));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      if (!s) break;
      if (LOWORD(wParam) == IDC_FILTER && HIWORD(wParam) == EN_CHANGE) {
        Fill(dialog, *s, true);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK) {
        if (!Choose(dialog, *s)) MessageBeep(MB_OK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (s && hdr->idFrom == IDC_LIST && hdr->code == NM_DBLCLK) {
        Choose(dialog, *s);
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

void SetResult(VARIANT* result, const LookupRow& row) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  if (!array) return;
  const std::wstring* texts[2] = {&row.key, &row.cells[1]};
  for (LONG i = 0; i < 2; ++i) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocStringLen(texts[i]->data(), static_cast<UINT>(texts[i]->size()));
    SafeArrayPutElement(array, &i, &v);
    VariantClear(&v);
  }
  V_VT(result) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(result) = array;
}

}  // namespace

}  // namespace kw::pickers

extern "C" __declspec(dllexport) void __stdcall F2Windows(VARIANT* result, VARIANT context, VARIANT query,
                                                          VARIANT titles) {
  using namespace kw::pickers;
  using kw::FormatText;
  using kw::UiText;
  if (!result) return;
  VariantInit(result);
  // Nothing escapes into the caller: a failure ends as "nothing chosen".
  try {
    LookupState s;
    s.titles[0] = ArrayText(titles, 0);
    s.titles[1] = ArrayText(titles, 1);
    s.current = ArrayText(query, 2);
    std::wstring sql = ArrayText(query, 0), where = ArrayText(query, 3);
    std::wstring statement = where.empty() ? sql : sql + L" " + where;
    UseLanguageFiles(ToUtf8(ArrayText(context, 2)), "FindWindow");
    try {
      s.rows = LoadRows(ToUtf8(ArrayText(context, 2)), ToUtf8(ArrayText(context, 1)),
                        ToUtf8(ArrayText(context, 0)), ToUtf8(statement), ToUtf8(ArrayText(query, 1)));
      if (s.rows.empty()) s.error = FromUtf8(UiText("FindNoRows", "No rows."));
    } catch (...) {
      s.error = FromUtf8(
          FormatText(UiText("FindServerError", "Cannot read the list from the application server: {1}"),
                     {kw::ErrorText(std::current_exception())}));
    }
    auto owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(ArrayInt(context, 3))));
    if (RunModalDialog(IDD_LOOKUP, owner, LookupProc, reinterpret_cast<LPARAM>(&s)) == IDOK && s.chosen >= 0)
      SetResult(result, s.rows[static_cast<size_t>(s.chosen)]);
  } catch (...) {
    VariantClear(result);
  }
}
