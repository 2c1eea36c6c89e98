#include "output/xlsx_writer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/file_replace.h"
#include "base/text.h"
#include "base/ui_text.h"

namespace kw {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr double kMaxRowHeight = 409;
constexpr double kMaxColumnWidth = 255;
constexpr double kDefaultColumnWidth = 8.43;
constexpr double kDefaultRowHeight = 15;
constexpr int kAlignGeneral = 1;

// What the user can meet (a full disk, an over-long text): `message` is in the user's language.
[[noreturn]] void Fail(const std::string& message) {
  throw Error(ErrorKind::Automation,
              FormatText(UiText("XlsxWriterFailed", "Spreadsheet writer: {1}"), {message}));
}

// A call against the writer's contract: a fault of the exporter's, whose detail is written
// for its developer.
[[noreturn]] void Misuse(const std::string& detail) { Fail(detail); }

std::string CellName(int row, int column) {
  std::string letters;
  for (int c = column; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

std::string RangeName(int r1, int c1, int r2, int c2) { return CellName(r1, c1) + ":" + CellName(r2, c2); }

// East Asian wide and fullwidth ranges (Hangul Jamo, CJK and its symbols and punctuation,
// kana, Hangul syllables, compatibility ideographs, vertical and fullwidth forms, the
// supplementary ideographic planes).
bool IsWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) ||
         (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) ||
         (cp >= 0x1F300 && cp <= 0x1F64F) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "_xHHHH_" at s[i]: the file format's escape of one UTF-16 unit.
bool IsEscapeAt(std::string_view s, size_t i) {
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  return IsHex(s[i + 2]) && IsHex(s[i + 3]) && IsHex(s[i + 4]) && IsHex(s[i + 5]);
}

bool IsXmlControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

bool NeedsCellEscape(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || IsXmlControl(c) || (c == '_' && IsEscapeAt(s, i))) return true;
  }
  return false;
}

// The sheet's XML holds neither control characters (other than tab, line feed, carriage
// return) nor invalid UTF-8: controls are written as the format's "_xHHHH_" escape, which
// readers turn back into the character, and a literal escape-like text gets its "_"
// escaped so that it reads back unchanged; invalid bytes become U+FFFD.
std::string EscapeCellText(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  char hex[8];
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (IsXmlControl(c)) {
      std::snprintf(hex, sizeof hex, "_x%04X_", c);
      out += hex;
      ++i;
    } else if (c == '_' && IsEscapeAt(s, i)) {
      out += "_x005F_";
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      // Each invalid byte on its own becomes U+FFFD.
      const Utf8Char ch = DecodeUtf8(s, i);
      if (!ch.valid) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.substr(i, ch.length));
        i += ch.length;
      }
    }
  }
  return out;
}

std::string MakeTempName() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd() ^ counter.fetch_add(1));
  char buf[40];
  std::snprintf(buf, sizeof buf, "kw-export-%016llx.xlsx", static_cast<unsigned long long>(gen()));
  return buf;
}

struct Cell {
  int column;
  bool isNumber;
  int number;
  std::string text;
};

struct Row {
  int row;
  std::vector<Cell> cells;  // ascending columns
};

enum class RangeKind { None, Title, Table };

struct Formats {
  lxw_format* plain = nullptr;  // the column's number format alone (null: none)
  lxw_format* table = nullptr;  // centred, bordered, with the column's number format
};

}  // namespace

struct XlsxWriter::State {
  // The workbook.
  std::string tempDir;
  int rowLimit = kMaxRows;
  std::string tempPath;
  lxw_workbook* workbook = nullptr;
  bool open = false;   // added and neither closed nor abandoned
  bool saved = false;  // saved: the library's workbook is gone, the file is in place
  std::map<std::string, Formats> formatsByNumberFormat;
  int sheets = 0;  // the active sheet is the last

  // The active sheet.
  lxw_worksheet* sheet = nullptr;

  std::vector<std::string> numberFormats;     // by column; empty: general
  std::vector<const Formats*> columnFormats;  // cache by column

  std::vector<Row> pending;  // header rows not yet handed to the library, ascending
  int writtenThrough = 0;    // the last row handed to the library and complete
  // The data row being written straight to the library (0: none), and which of the
  // table's columns it has received.
  int streamRow = 0;
  std::vector<char> streamHas;
  int lastRow = 0;  // the highest row put so far

  bool haveTitle = false;
  int titleFirst = 0, titleLast = 0;
  bool titleMerged = false;
  int titleHorizontal = 0, titleVertical = 0;
  double titleFontSize = 0, titleRowHeight = 0;

  RangeKind range = RangeKind::None;
  int rangeFirstColumn = 0, rangeLastColumn = 0;
  std::vector<int> widths;  // widest display width per table column

  void requireSheet() const {
    if (!open || saved) Misuse("no workbook is open for writing");
  }
  void checkCell(int row, int column) const {
    if (row < 1 || row > rowLimit || column < 1 || column > kMaxColumns)
      Misuse("cell (" + std::to_string(row) + ", " + std::to_string(column) + ") lies outside the sheet");
  }

  const std::string& numberFormatOf(int column) const {
    static const std::string kNone;
    return column < int(numberFormats.size()) ? numberFormats[column] : kNone;
  }

  const Formats& formatsOf(int column) {
    if (column >= int(columnFormats.size())) columnFormats.resize(column + 1, nullptr);
    if (const Formats* f = columnFormats[column]) return *f;
    const std::string& nf = numberFormatOf(column);
    auto [it, inserted] = formatsByNumberFormat.try_emplace(nf);
    if (inserted) {
      Formats& f = it->second;
      if (!nf.empty()) {
        f.plain = workbook_add_format(workbook);
        format_set_num_format(f.plain, nf.c_str());
      }
      f.table = workbook_add_format(workbook);
      format_set_align(f.table, LXW_ALIGN_CENTER);
      format_set_align(f.table, LXW_ALIGN_VERTICAL_CENTER);
      format_set_border(f.table, LXW_BORDER_THIN);
      if (!nf.empty()) format_set_num_format(f.table, nf.c_str());
    }
    columnFormats[column] = &it->second;
    return it->second;
  }

  void writeValue(int row, int column, bool isNumber, int number, const std::string& text,
                  lxw_format* format) {
    lxw_error err;
    if (isNumber) {
      err = worksheet_write_number(sheet, row - 1, column - 1, number, format);
    } else if (NeedsCellEscape(text)) {
      err = worksheet_write_string(sheet, row - 1, column - 1, EscapeCellText(text).c_str(), format);
    } else {
      err = worksheet_write_string(sheet, row - 1, column - 1, text.c_str(), format);
    }
    if (err != LXW_NO_ERROR)
      Fail(FormatText(UiText("XlsxCannotWriteCell", "cannot write cell {1}: {2}"),
                      {CellName(row, column), lxw_strerror(err)}));
  }

  void writeCell(int row, const Cell& cell, lxw_format* format) {
    writeValue(row, cell.column, cell.isNumber, cell.number, cell.text, format);
  }

  void writeBlank(int row, int column, lxw_format* format) {
    const lxw_error err = worksheet_write_blank(sheet, row - 1, column - 1, format);
    if (err != LXW_NO_ERROR)
      Fail(FormatText(UiText("XlsxCannotWriteCell", "cannot write cell {1}: {2}"),
                      {CellName(row, column), lxw_strerror(err)}));
  }

  void noteWidth(int column, bool isNumber, int number, const std::string& text) {
    const int w = isNumber ? int(std::to_string(number).size()) : TextDisplayWidth(text);
    widths[column] = std::max(widths[column], w);
  }

  void setRowHeight(int row, double height) {
    const lxw_error err = worksheet_set_row(sheet, row - 1, height, nullptr);
    if (err != LXW_NO_ERROR)
      Fail(FormatText(UiText("XlsxCannotSetRowHeight", "cannot set the height of row {1}: {2}"),
                      {std::to_string(row), lxw_strerror(err)}));
  }

  void writeTitleRow(const Row& r) {
    setRowHeight(r.row, titleRowHeight > 0 ? titleRowHeight : kDefaultRowHeight);
    lxw_format* title = workbook_add_format(workbook);
    if (titleHorizontal == kAlignCentre) format_set_align(title, LXW_ALIGN_CENTER);
    if (titleVertical == kAlignCentre) format_set_align(title, LXW_ALIGN_VERTICAL_CENTER);
    if (titleFontSize > 0) format_set_font_size(title, titleFontSize);
    const std::string& nf = numberFormatOf(titleFirst);
    if (!nf.empty()) format_set_num_format(title, nf.c_str());

    const bool merge = titleMerged && titleLast > titleFirst;
    if (merge) {
      // The merged cell shows the first cell's value; the others become blank.
      const Cell* first = nullptr;
      for (const Cell& c : r.cells)
        if (c.column == titleFirst) first = &c;
      const std::string text = first && !first->isNumber ? EscapeCellText(first->text) : "";
      const lxw_error err = worksheet_merge_range(sheet, r.row - 1, titleFirst - 1, r.row - 1, titleLast - 1,
                                                  text.c_str(), title);
      if (err != LXW_NO_ERROR)
        Fail(FormatText(UiText("XlsxCannotMerge", "cannot merge {1}: {2}"),
                        {RangeName(r.row, titleFirst, r.row, titleLast), lxw_strerror(err)}));
      if (first && first->isNumber) writeCell(r.row, *first, title);
    }
    for (const Cell& c : r.cells) {
      const bool inside = c.column >= titleFirst && c.column <= titleLast;
      if (merge && inside) continue;
      writeCell(r.row, c, inside ? title : formatsOf(c.column).plain);
    }
  }

  // Every row from the heading row on belongs to the table: centred, bordered, 20 points.
  void writeTableRow(const Row& r) {
    setRowHeight(r.row, kTableRowHeight);
    auto cell = r.cells.begin();
    for (int c = 1; c <= kExportColumns; ++c) {
      lxw_format* format = formatsOf(c).table;
      if (cell != r.cells.end() && cell->column == c) {
        writeCell(r.row, *cell, format);
        noteWidth(c, cell->isNumber, cell->number, cell->text);
        ++cell;
      } else {
        writeBlank(r.row, c, format);
      }
    }
    for (; cell != r.cells.end(); ++cell) writeCell(r.row, *cell, formatsOf(cell->column).plain);
  }

  void writeRow(const Row& r) {
    // Rows of the table that were never put still get its borders and height.
    for (int gap = std::max(writtenThrough + 1, kHeadingRow); gap < r.row; ++gap) writeTableRow(Row{gap, {}});
    if (r.row == kTitleRow && haveTitle) {
      writeTitleRow(r);
    } else if (r.row >= kHeadingRow) {
      writeTableRow(r);
    } else {
      for (const Cell& c : r.cells) writeCell(r.row, c, formatsOf(c.column).plain);
    }
    writtenThrough = r.row;
  }

  // Hands every pending row above `row` to the library, in order.
  void flushBefore(int row) {
    size_t n = 0;
    while (n < pending.size() && pending[n].row < row) writeRow(pending[n++]);
    pending.erase(pending.begin(), pending.begin() + n);
  }

  // Completes the streamed row: table cells that it did not receive still get the table
  // format.
  void finishStreamRow() {
    if (!streamRow) return;
    for (int c = 1; c <= kExportColumns; ++c)
      if (!streamHas[c]) writeBlank(streamRow, c, formatsOf(c).table);
    writtenThrough = streamRow;
    streamRow = 0;
  }

  // Writes every row before `row`: the header rows, the streamed row, and the table's
  // rows that were never put.
  void completeBefore(int row) {
    finishStreamRow();
    flushBefore(row);
    for (int gap = std::max(writtenThrough + 1, kHeadingRow); gap < row; ++gap) writeRow(Row{gap, {}});
  }

  // Data rows are in the table, so their format is known when they are put: each goes
  // straight to the library, and only the header rows wait for their formats.
  void put(int row, int column, bool isNumber, int number, const std::string& text) {
    requireSheet();
    checkCell(row, column);
    if (row <= writtenThrough || (streamRow && row < streamRow))
      Misuse("row " + std::to_string(row) + " was already written; this writer takes the rows in order");
    lastRow = std::max(lastRow, row);
    if (row < kFirstDataRow) {
      setCell(pendingRow(row), Cell{column, isNumber, number, text});
      return;
    }
    if (row != streamRow) {
      completeBefore(row);
      setRowHeight(row, kTableRowHeight);
      streamRow = row;
      streamHas.assign(kExportColumns + 1, 0);
    }
    if (column <= kExportColumns) {
      writeValue(row, column, isNumber, number, text, formatsOf(column).table);
      streamHas[column] = 1;
      noteWidth(column, isNumber, number, text);
    } else {
      writeValue(row, column, isNumber, number, text, formatsOf(column).plain);
    }
  }

  Row& pendingRow(int row) {
    if (pending.empty() || pending.back().row < row) {
      pending.push_back(Row{row, {}});
      return pending.back();
    }
    auto it =
        std::lower_bound(pending.begin(), pending.end(), row, [](const Row& r, int v) { return r.row < v; });
    if (it->row == row) return *it;
    return *pending.insert(it, Row{row, {}});
  }

  static void setCell(Row& r, Cell cell) {
    if (r.cells.empty() || r.cells.back().column < cell.column) {
      r.cells.push_back(std::move(cell));
      return;
    }
    auto it = std::lower_bound(r.cells.begin(), r.cells.end(), cell.column,
                               [](const Cell& c, int v) { return c.column < v; });
    if (it->column == cell.column) *it = std::move(cell);
    else r.cells.insert(it, std::move(cell));
  }

  RangeKind requireRange() const {
    if (range == RangeKind::None) Misuse("no range has been taken");
    return range;
  }

  // Closes the library's workbook, if any, and removes the temporary file.
  void discard() noexcept {
    if (workbook) {
      workbook_close(workbook);  // frees it and its temporary files on every path
      workbook = nullptr;
      sheet = nullptr;
    }
    if (!tempPath.empty()) {
      std::error_code ec;
      fs::remove(fs::u8path(tempPath), ec);
      tempPath.clear();
    }
    open = false;
  }
};

XlsxWriter::XlsxWriter(std::string tempDir, int sheetRowLimit) : s_(std::make_unique<State>()) {
  if (sheetRowLimit < kFirstDataRow || sheetRowLimit > kMaxRows)
    Misuse("a sheet of " + std::to_string(sheetRowLimit) + " rows is not supported");
  s_->tempDir = std::move(tempDir);
  s_->rowLimit = sheetRowLimit;
}

XlsxWriter::~XlsxWriter() { s_->discard(); }

void XlsxWriter::setVisible(bool) {}  // there is no window to show

void XlsxWriter::addWorkbook() {
  if (s_->open) Misuse("a workbook is already open; this writer holds one at a time");
  State fresh;
  fresh.tempDir = s_->tempDir;
  fresh.rowLimit = s_->rowLimit;
  *s_ = std::move(fresh);
  State& s = *s_;

  fs::path dir;
  if (s.tempDir.empty()) {
    std::error_code ec;
    dir = fs::temp_directory_path(ec);
    if (ec) Fail(FormatText(UiText("XlsxNoTempFolder", "no temporary folder: {1}"), {ec.message()}));
  } else {
    dir = fs::u8path(s.tempDir);
  }
  s.tempPath = (dir / MakeTempName()).u8string();

  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  // The library opens its scratch files through narrow-character paths, which on Windows
  // are in the ANSI code page: a folder name that is not plain ASCII is left to its own
  // choice of folder (TMP, TEMP, ...), our workbook file still goes to `tempDir`.
  bool narrowSafe = true;
#ifdef _WIN32
  for (unsigned char c : s.tempDir) narrowSafe = narrowSafe && c < 0x80;
#endif
  options.tmpdir = s.tempDir.empty() || !narrowSafe ? nullptr : s.tempDir.data();
  s.workbook = workbook_new_opt(s.tempPath.c_str(), &options);
  if (!s.workbook) {
    s.discard();
    Fail(UiText("XlsxCannotCreateWorkbook", "cannot create a workbook"));
  }
  s.open = true;
  s.sheet = workbook_add_worksheet(s.workbook, nullptr);
  if (!s.sheet) {
    s.discard();
    Fail(UiText("XlsxCannotCreateSheet", "cannot create a worksheet (no temporary file could be created)"));
  }
  s.sheets = 1;
  s.widths.assign(kExportColumns + 1, 0);
}

void XlsxWriter::addSheetAfterLast() {
  State& s = *s_;
  s.requireSheet();
  s.completeBefore(std::max(s.lastRow, s.streamRow) + 1);
  lxw_worksheet* next = workbook_add_worksheet(s.workbook, nullptr);
  if (!next)
    Fail(UiText("XlsxCannotAddSheet", "cannot add a worksheet (no temporary file could be created)"));
  // The workbook and its formats carry over; everything of the sheet starts afresh.
  State fresh;
  fresh.tempDir = std::move(s.tempDir);
  fresh.rowLimit = s.rowLimit;
  fresh.tempPath = std::move(s.tempPath);
  fresh.workbook = s.workbook;
  fresh.open = true;
  fresh.formatsByNumberFormat = std::move(s.formatsByNumberFormat);
  fresh.sheets = s.sheets + 1;
  fresh.sheet = next;
  fresh.widths.assign(kExportColumns + 1, 0);
  s = std::move(fresh);
}

int XlsxWriter::sheetRowLimit() const { return s_->rowLimit; }

void XlsxWriter::activateWorkbook(int index) {
  if (!s_->open || index != 1) Misuse("workbook " + std::to_string(index) + " does not exist");
}

// Only the active sheet (the last added) can be written: the earlier ones are complete.
void XlsxWriter::activateSheet(int index) {
  if (!s_->open || index != s_->sheets) Misuse("sheet " + std::to_string(index) + " cannot be activated");
}

void XlsxWriter::putCellText(int row, int column, const std::string& text) {
  if (text.size() > 32767 && Utf8ToUtf16(text).size() > 32767)
    Fail(FormatText(UiText("XlsxTextTooLong", "the text for cell {1} is longer than {2} characters"),
                    {CellName(row, column), "32767"}));
  s_->put(row, column, false, 0, text);
}

void XlsxWriter::putCellInteger(int row, int column, int value) {
  static const std::string kNoText;
  s_->put(row, column, true, value, kNoText);
}

void XlsxWriter::setColumnNumberFormat(int column, const std::string& format) {
  State& s = *s_;
  s.requireSheet();
  s.checkCell(1, column);
  if (s.writtenThrough > 0 || s.streamRow)
    Misuse("the number format of column " + std::to_string(column) +
           " must be set before the rows are written");
  if (column >= int(s.numberFormats.size())) s.numberFormats.resize(column + 1);
  s.numberFormats[column] = format == "General" ? std::string() : format;
  if (column < int(s.columnFormats.size())) s.columnFormats[column] = nullptr;
  const lxw_error err =
      worksheet_set_column(s.sheet, column - 1, column - 1, kDefaultColumnWidth, s.formatsOf(column).plain);
  if (err != LXW_NO_ERROR)
    Fail(FormatText(UiText("XlsxCannotFormatColumn", "cannot format column {1}: {2}"),
                    {std::to_string(column), lxw_strerror(err)}));
}

void XlsxWriter::takeRange(int r1, int c1, int r2, int c2) {
  State& s = *s_;
  s.requireSheet();
  s.checkCell(r1, c1);
  s.checkCell(r2, c2);
  if (r1 > r2 || c1 > c2) Misuse("range " + RangeName(r1, c1, r2, c2) + " is reversed");
  if (r1 == kTitleRow && r2 == kTitleRow) {
    if (s.writtenThrough >= kTitleRow || s.streamRow) Misuse("the title row was already written");
    s.haveTitle = true;
    s.titleFirst = c1;
    s.titleLast = c2;
    s.range = RangeKind::Title;
  } else if (r1 == kHeadingRow && c1 == 1 && c2 == kExportColumns) {
    const int last = std::max(s.lastRow, kHeadingRow);
    if (r2 != last)
      Misuse("the table range " + RangeName(r1, c1, r2, c2) + " does not end at the last row " +
             std::to_string(last) + " that was written");
    s.completeBefore(r2 + 1);
    s.range = RangeKind::Table;
  } else {
    Misuse("range " + RangeName(r1, c1, r2, c2) + " is neither the title nor the table range");
  }
  s.rangeFirstColumn = c1;
  s.rangeLastColumn = c2;
}

void XlsxWriter::mergeRange() {
  if (s_->requireRange() != RangeKind::Title) Misuse("only the title range can be merged");
  s_->titleMerged = true;
}

void XlsxWriter::setRangeAlignment(int horizontal, int vertical) {
  State& s = *s_;
  auto supported = [](int a) { return a == kAlignCentre || a == kAlignGeneral; };
  if (s.requireRange() == RangeKind::Title) {
    if (!supported(horizontal) || !supported(vertical))
      Misuse("alignment " + std::to_string(horizontal) + ", " + std::to_string(vertical) +
             " is not supported");
    s.titleHorizontal = horizontal;
    s.titleVertical = vertical;
  } else if (horizontal != kAlignCentre || vertical != kAlignCentre) {
    Misuse("the table is written centred; other alignments are not supported");
  }
}

void XlsxWriter::setRangeFontSize(double points) {
  State& s = *s_;
  if (s.requireRange() != RangeKind::Title) Misuse("only the title's font size can be set");
  if (!(points >= 1 && points <= 409)) Misuse("font size " + std::to_string(points) + " is invalid");
  s.titleFontSize = points;
}

void XlsxWriter::setRangeRowHeight(double points) {
  State& s = *s_;
  if (!(points >= 0 && points <= kMaxRowHeight))
    Misuse("row height " + std::to_string(points) + " is invalid");
  if (s.requireRange() == RangeKind::Title) s.titleRowHeight = points;
  else if (points != kTableRowHeight)
    Misuse("the table rows are written 20 points high; other heights are not supported");
}

void XlsxWriter::selectRange() { s_->requireRange(); }

void XlsxWriter::selectRangeCells() { s_->requireRange(); }

void XlsxWriter::setRangeBorderLineStyle(int style) {
  if (s_->requireRange() != RangeKind::Table || style != kLineContinuous)
    Misuse("only continuous borders of the table are supported");
}

void XlsxWriter::autoFitRangeColumns() {
  State& s = *s_;
  if (s.requireRange() != RangeKind::Table) Misuse("only the table's columns can be fitted");
  for (int c = s.rangeFirstColumn; c <= s.rangeLastColumn; ++c) {
    const double width = s.widths[c] > 0 ? FittedColumnWidth(s.widths[c]) : kDefaultColumnWidth;
    const lxw_error err = worksheet_set_column(s.sheet, c - 1, c - 1, width, s.formatsOf(c).plain);
    if (err != LXW_NO_ERROR)
      Fail(FormatText(UiText("XlsxCannotFitColumn", "cannot fit column {1}: {2}"),
                      {std::to_string(c), lxw_strerror(err)}));
  }
}

void XlsxWriter::saveActiveWorkbookAs(const std::string& fileName) {
  State& s = *s_;
  s.requireSheet();
  if (IsBlank(fileName))
    throw Error(ErrorKind::Io, UiText("XlsxNoFileName", "Cannot save the spreadsheet: no file name"));
  s.completeBefore(std::max(s.lastRow, s.streamRow) + 1);
  const lxw_error err = workbook_close(s.workbook);
  s.workbook = nullptr;
  s.sheet = nullptr;
  if (err != LXW_NO_ERROR) {
    s.discard();
    throw Error(ErrorKind::Io,
                FormatText(UiText("XlsxCannotWriteFile", "Cannot write the spreadsheet file \"{1}\": {2}"),
                           {fileName, lxw_strerror(err)}));
  }
  const fs::path from = fs::u8path(s.tempPath);
  const fs::path to = fs::u8path(fileName);
  std::error_code ec;
  if (!MoveFileReplacing(from, to, ec)) {
    s.discard();
    throw Error(ErrorKind::Io,
                FormatText(UiText("XlsxCannotSaveFile", "Cannot save the spreadsheet file \"{1}\": {2}"),
                           {fileName, ec.message()}));
  }
  s.tempPath.clear();
  s.saved = true;
}

void XlsxWriter::closeActiveWorkbook() {
  if (!s_->open) Misuse("no workbook is open");
  s_->discard();  // an unsaved workbook is dropped, a saved one is already in place
}

void XlsxWriter::quit() { s_->discard(); }

void XlsxWriter::abandon() noexcept { s_->discard(); }

int TextDisplayWidth(std::string_view utf8) {
  int width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      ++width;
      ++i;
      continue;
    }
    const Utf8Char ch = DecodeUtf8(utf8, i);
    i += ch.valid ? ch.length : 1;
    width += IsWide(ch.cp) ? 2 : 1;
  }
  return width;
}

double FittedColumnWidth(int displayWidth) { return std::min(kMaxColumnWidth, displayWidth + 2.0); }

}  // namespace kw
