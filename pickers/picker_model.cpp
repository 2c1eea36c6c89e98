#include "pickers/picker_model.h"

#include <cwctype>

#include "data/dataset.h"
#include "pickers/modal_dialog.h"

namespace kw::pickers {

namespace {

std::wstring TrimWide(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= 32) ++b;
  while (e > b && s[e - 1] <= 32) --e;
  return s.substr(b, e - b);
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::wstring CellText(Field& field) { return field.isNull() ? std::wstring() : FromUtf8(field.asString()); }

}  // namespace

std::vector<LookupRow> RowsOf(ClientDataSet& data, const std::string& keyField) {
  std::vector<LookupRow> rows;
  size_t columns = data.fieldCount();
  if (columns == 0) return rows;
  Field* key = data.findField(keyField);
  if (!key) key = &data.field(0);
  for (data.first(); !data.eof(); data.next()) {
    LookupRow row;
    row.key = CellText(*key);
    row.cells[0] = CellText(data.field(0));
    if (columns > 1) row.cells[1] = CellText(data.field(1));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<size_t> FilterRows(const std::vector<LookupRow>& rows, const std::wstring& filter) {
  std::wstring needle = Lower(TrimWide(filter));
  std::vector<size_t> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (needle.empty() || Lower(rows[i].cells[0]).find(needle) != std::wstring::npos ||
        Lower(rows[i].cells[1]).find(needle) != std::wstring::npos)
      out.push_back(i);
  }
  return out;
}

int PreselectedRow(const std::vector<LookupRow>& rows, const std::vector<size_t>& visible,
                   const std::wstring& current) {
  std::wstring wanted = TrimWide(current);
  if (wanted.empty()) return -1;
  for (size_t i = 0; i < visible.size(); ++i)
    if (TrimWide(rows[visible[i]].key) == wanted) return static_cast<int>(i);
  return -1;
}

bool ParseDate8(const std::string& text, Date* date) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  Date d{std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)), std::stoi(text.substr(6, 2))};
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1601 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  int days = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
  if (d.day > days) return false;
  *date = d;
  return true;
}

std::string FormatDate8(const Date& d) {
  char buf[16];
  snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

}  // namespace kw::pickers
