// The built-in writer's files, read back with Debian's Python and openpyxl through
// dump_xlsx.py, and checked cell by cell and format by format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "base/error.h"
#include "output/export.h"
#include "output/xlsx_writer.h"
#include "tests/output/recording_target.h"

namespace kw {
namespace {

namespace fs = std::filesystem;
using test::VectorSource;

// Every property is kept as the text the script prints, so the tests compare strings such as
// "20.0" or "center"; a value of "-" stands for an empty cell.
struct CellInfo {
  std::string type, value, numberFormat, horizontal, vertical, fontSize, borders;
};

struct Sheet {
  int sheets = 0;  // in the workbook
  int maxRow = 0, maxColumn = 0;
  std::vector<std::string> merges;
  std::map<int, std::string> rowHeights;
  std::map<std::string, double> widths;  // fitted columns only
  std::map<std::string, std::string> columnFormats;
  std::map<std::string, CellInfo> cells;
};

// An empty field between two tabs is kept, but nothing is added for one after the last tab,
// because getline then finds no more input.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream ss(line);
  std::string p;
  while (std::getline(ss, p, '\t')) parts.push_back(p);
  return parts;
}

// Sheet `number` (from 1) of the workbook.
Sheet ReadBack(const fs::path& file, int number = 1) {
  const std::string script = KW_DUMP_XLSX_SCRIPT;
  // The quotes keep names with blanks in one argument, and 2>&1 puts Python's error output into
  // the text read here.
  const std::string cmd =
      "/usr/bin/python3 '" + script + "' '" + file.string() + "' " + std::to_string(number) + " 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // The exit status is checked before parsing, so a traceback is not taken for sheet data but goes
  // into the exception's message.
  if (pclose(pipe) != 0) throw std::runtime_error("reading back failed: " + out);
  Sheet sheet;
  std::stringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    auto p = Split(line);
    // The first field names the kind of line and decides how the others are read; lines of another
    // kind are passed over.
    if (p[0] == "sheets") {
      sheet.sheets = std::stoi(p[1]);
    } else if (p[0] == "dims") {
      sheet.maxRow = std::stoi(p[1]);
      sheet.maxColumn = std::stoi(p[2]);
    } else if (p[0] == "merge") {
      sheet.merges.push_back(p[1]);
    } else if (p[0] == "row") {
      sheet.rowHeights[std::stoi(p[1])] = p[2];
    } else if (p[0] == "col") {
      // A "-" means the column has no fitted width. It gets no entry, so a test asking for that
      // width with at() fails by exception instead of comparing with zero.
      if (p[2] != "-") sheet.widths[p[1]] = std::stod(p[2]);
      sheet.columnFormats[p[1]] = p[3];
    } else if (p[0] == "cell") {
      // The key is the cell's reference, such as B3.
      sheet.cells[p[1]] = CellInfo{p[2], p[3], p[4], p[5], p[6], p[7], p[8]};
    }
  }
  return sheet;
}

// The prefix shows that a heading came through the lookup: MYID001 has to appear in the sheet as
// H-MYID001. The title is Chinese, so text outside ASCII is checked as well.
std::string Lookup(const std::string& key) {
  if (key == "TitleName1") return "員工班別明細表";
  return "H-" + key;
}

class XlsxWriterFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, which keeps tests running side by side out of each
    // other's folder. Anything left there by an interrupted run is removed first.
    dir_ = fs::temp_directory_path() /
           ("kw-xlsx-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the whole export with the built-in writer; the workbook is assembled in tmp/.
  fs::path Export(std::vector<std::vector<std::string>> rows, const std::string& name,
                  int sheetRowLimit = kSheetRowLimit, const ExportHooks& hooks = {}) {
    VectorSource source(std::move(rows));
    // The writer lives only as long as this call, so the tests look at the folders after it has
    // been destroyed, also when the export throws.
    XlsxWriter writer((dir_ / "tmp").string(), sheetRowLimit);
    const fs::path file = dir_ / name;
    ExportToSpreadsheet(source, writer, file.string(), Lookup, hooks);
    return file;
  }

  // True when the writer left nothing in its working folder; checked after success, cancel and
  // failure alike.
  bool TempEmpty() const { return fs::is_empty(dir_ / "tmp"); }

  fs::path dir_;
};

// One entry for each of a cell's four sides.
const std::string kTableBorders = "thin,thin,thin,thin";

std::vector<std::string> Record(const std::string& mh001, const std::string& mh002, const std::string& nc004,
                                const std::string& nc005) {
  // The date and the time are digits that a spreadsheet could turn into numbers, which makes them
  // useful for checking that fields stay texts.
  return {mh001, mh002, "早班", "PRD-01", "生產部門", "王小明", "20240105", "08:00", nc004, nc005, "備註"};
}

TEST_F(XlsxWriterFile, ExportedSheetMatchesTheAutomationSheet) {
  const fs::path file = Export(
      {
          Record("0001", "陳大文", "A", ""),
          Record("0002", "skip me", " ", "\t"),  // skipped
          Record("0003", "Li", "", "x"),
          Record("0004", "中文名字很長很長的員工", "B", "C"),
      },
      "報表 2024.xlsx");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(TempEmpty());
  const Sheet s = ReadBack(file);

  // Four records less the skipped one, below two heading rows, end at row 5.
  EXPECT_EQ(s.maxRow, 5);  // title, headings, three exported records
  EXPECT_EQ(s.maxColumn, 12);
  EXPECT_EQ(s.merges, std::vector<std::string>{"A1:L1"});

  // Title: merged, centred both ways, 20 points, row 30 points high.
  const CellInfo& a1 = s.cells.at("A1");
  EXPECT_EQ(a1.value, "員工班別明細表");
  EXPECT_EQ(a1.horizontal, "center");
  EXPECT_EQ(a1.vertical, "center");
  EXPECT_EQ(a1.fontSize, "20.0");
  EXPECT_EQ(s.rowHeights.at(1), "30.0");

  // Every table row, headings included, is 20 points high.
  for (int r = 2; r <= 5; ++r) EXPECT_EQ(s.rowHeights.at(r), "20.0") << r;

  const char* headings[] = {"MYID020", "MYID001", "MYID002", "MYID006", "MYID008", "MYID004",
                            "MYID005", "MYID007", "MYID021", "MYID022", "MYID023", "MYID010"};
  const std::string letters = "ABCDEFGHIJKL";
  for (int c = 0; c < 12; ++c) {
    const std::string col(1, letters[c]);
    // These are columns 1, 2, 5 and 11, the ones the export gives the text format.
    const bool text = col == "A" || col == "B" || col == "E" || col == "K";
    EXPECT_EQ(s.columnFormats.at(col), text ? "@" : "General") << col;
    EXPECT_EQ(s.cells.at(col + "2").value, std::string("H-") + headings[c]);
    // Starts at row 2 because the headings belong to the formatted table; the title in row 1 has
    // its own look.
    for (int r = 2; r <= 5; ++r) {
      const std::string ref = col + std::to_string(r);
      const CellInfo& cell = s.cells.at(ref);
      EXPECT_EQ(cell.numberFormat, text ? "@" : "General") << ref;
      EXPECT_EQ(cell.horizontal, "center") << ref;
      EXPECT_EQ(cell.vertical, "center") << ref;
      EXPECT_EQ(cell.borders, kTableBorders) << ref;
      EXPECT_EQ(cell.fontSize, "11.0") << ref;
    }
  }

  // Running numbers are numbers; fields are texts, leading zeros and digits kept.
  for (int r = 3; r <= 5; ++r) {
    const CellInfo& a = s.cells.at("A" + std::to_string(r));
    EXPECT_EQ(a.type, "n");
    // Row 3 carries number 1, so the number is the row less two.
    EXPECT_EQ(a.value, std::to_string(r - 2));
  }
  EXPECT_EQ(s.cells.at("B3").type, "s");
  EXPECT_EQ(s.cells.at("B3").value, "0001");
  EXPECT_EQ(s.cells.at("B4").value, "0003");  // the skipped record took no row
  EXPECT_EQ(s.cells.at("C5").value, "中文名字很長很長的員工");
  // Column H has the General format, so the digits stay a text only because the cell itself is
  // stored as one.
  EXPECT_EQ(s.cells.at("H3").type, "s");
  EXPECT_EQ(s.cells.at("H3").value, "20240105");
  EXPECT_EQ(s.cells.at("J4").value, "-");  // blank NC004 is written as an empty cell
  EXPECT_EQ(s.cells.at("K4").value, "x");

  // Fitted widths follow the widest text, wide characters counting double; the headings
  // count too.
  EXPECT_GT(s.widths.at("C"), s.widths.at("B"));
  // Each wide character counts two, so the long name in C5 measures 22, and the fitted width must
  // leave some room beyond that.
  EXPECT_GT(s.widths.at("C"), 22.0);  // eleven wide characters
  // The heading has nine characters and the numbers below it one, so a fit that ignored headings
  // would be too narrow.
  EXPECT_GE(s.widths.at("A"), 9.0);   // "H-MYID020" is wider than the running numbers
}

// Sheets of six rows: four records on the first, the next two on a second sheet below the
// same title and headings, formatted alike, the running number going on.
TEST_F(XlsxWriterFile, RowsPastTheSheetLimitContinueOnASecondSheet) {
  std::vector<std::vector<std::string>> rows;
  // Record 3 has both deciding fields empty and is skipped, which leaves six of the seven to
  // export.
  for (int i = 1; i <= 7; ++i) rows.push_back(Record("000" + std::to_string(i), "n", i == 3 ? "" : "x", ""));
  std::string closing;
  ExportHooks hooks;
  hooks.showClosingMessage = [&](const std::string& t) { closing = t; };
  // Six rows less the title and the headings leave four records to a sheet.
  const fs::path file = Export(rows, "two.xlsx", 6, hooks);
  EXPECT_TRUE(TempEmpty());
  EXPECT_NE(closing.find("2 sheets of at most 4 rows"), std::string::npos) << closing;

  const Sheet first = ReadBack(file, 1), second = ReadBack(file, 2);
  EXPECT_EQ(first.sheets, 2);
  EXPECT_EQ(first.maxRow, 6);
  // The two records left over take rows 3 and 4.
  EXPECT_EQ(second.maxRow, 4);
  // The zeros and the empty ids only fill the arrays; the loop below stops at the sheet's last row
  // and does not reach them.
  const int numbers[2][4] = {{1, 2, 3, 4}, {5, 6, 0, 0}};
  const char* ids[2][4] = {{"0001", "0002", "0004", "0005"}, {"0006", "0007", "", ""}};
  for (int n = 0; n < 2; ++n) {
    const Sheet& s = n ? second : first;
    EXPECT_EQ(s.merges, std::vector<std::string>{"A1:L1"}) << n;
    EXPECT_EQ(s.cells.at("A1").value, "員工班別明細表") << n;
    EXPECT_EQ(s.cells.at("A1").fontSize, "20.0") << n;
    EXPECT_EQ(s.rowHeights.at(1), "30.0") << n;
    EXPECT_EQ(s.cells.at("L2").value, "H-MYID010") << n;
    EXPECT_EQ(s.columnFormats.at("B"), "@") << n;
    for (int r = 3; r <= s.maxRow; ++r) {
      const std::string row = std::to_string(r);
      EXPECT_EQ(s.cells.at("A" + row).value, std::to_string(numbers[n][r - 3])) << n << row;
      // The skipped 0003 uses up neither a row nor a number, so number 3 stands beside 0004, and
      // the second sheet goes on with number 5 beside 0006.
      EXPECT_EQ(s.cells.at("B" + row).value, ids[n][r - 3]) << n << row;
      EXPECT_EQ(s.cells.at("L" + row).borders, kTableBorders) << n << row;
      EXPECT_EQ(s.rowHeights.at(r), "20.0") << n << row;
    }
    EXPECT_GE(s.widths.at("A"), 9.0) << n;  // fitted on each sheet
  }
}

// Esc during the export: the partial workbook is deleted, and a file that was already
// there under the chosen name is left as it was.
TEST_F(XlsxWriterFile, CancelledExportLeavesNoPartialFile) {
  std::vector<std::vector<std::string>> rows(50, Record("0001", "n", "x", ""));
  // Run without and then with a file under the chosen name: a cancel must neither create that file
  // nor touch it.
  for (const bool existing : {false, true}) {
    const fs::path file = dir_ / "cancelled.xlsx";
    if (existing) {
      std::ofstream(file) << "earlier";
    }
    int pumped = 0;
    ExportHooks hooks;
    hooks.processMessages = [&] { ++pumped; };
    // By the twentieth pump twenty rows have been handed to the writer, so there is a partial
    // workbook to get rid of.
    hooks.cancelRequested = [&] { return pumped == 20; };
    EXPECT_THROW(Export(rows, "cancelled.xlsx", kSheetRowLimit, hooks), ExportCancelled);
    EXPECT_TRUE(TempEmpty());
    EXPECT_EQ(fs::exists(file), existing);
    if (existing) {
      // The length of the word "earlier", so the old content was neither cut nor replaced.
      EXPECT_EQ(fs::file_size(file), 7u);
    }
  }
}

TEST_F(XlsxWriterFile, EmptyDatasetGivesTitleAndHeadingRowOnly) {
  // The source has no rows to take a width from and reports eleven fields, so the headings come
  // out as usual.
  const Sheet s = ReadBack(Export({}, "empty.xlsx"));
  EXPECT_EQ(s.maxRow, 2);
  EXPECT_EQ(s.merges, std::vector<std::string>{"A1:L1"});
  EXPECT_EQ(s.cells.at("A1").fontSize, "20.0");
  EXPECT_EQ(s.cells.at("L2").value, "H-MYID010");
  EXPECT_EQ(s.cells.at("L2").borders, kTableBorders);
  EXPECT_EQ(s.rowHeights.at(2), "20.0");
  EXPECT_TRUE(TempEmpty());
}

TEST_F(XlsxWriterFile, TextsThatXmlCannotHoldAreEscapedNotCorrupted) {
  // XML 1.0 cannot hold the control character 1, so it is written as _x0001_. A text that already
  // looks like such an escape has its first underscore escaped as _x005F_, or a reader could take
  // _x0041_ for the letter A. The byte FF never occurs in UTF-8 and becomes the replacement
  // character U+FFFD.
  const fs::path file = Export({Record("ctl\x01x", "_x0041_", "bad\xFFutf8", "")}, "escape.xlsx");
  const Sheet s = ReadBack(file);  // loads: the XML stayed well-formed
  EXPECT_EQ(s.cells.at("B3").value, "ctl_x0001_x");
  EXPECT_EQ(s.cells.at("C3").value, "_x005F_x0041_");
  EXPECT_EQ(s.cells.at("J3").value, "bad\xEF\xBF\xBDutf8");
}

TEST_F(XlsxWriterFile, UnwritableFileGivesIoErrorNamingItAndLeavesNothingBehind) {
  // The folder in this path is never created, so the finished workbook cannot be put there.
  const fs::path bad = dir_ / "no such folder" / "out.xlsx";
  VectorSource source({Record("1", "a", "x", "")});
  XlsxWriter writer((dir_ / "tmp").string());
  try {
    ExportToSpreadsheet(source, writer, bad.string(), Lookup, ExportHooks{});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Io);
    // The message must carry the whole path, so that a user can tell which file could not be
    // written.
    EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_TRUE(TempEmpty());
}

// The workbook assembled on another volume (a memory file system here) cannot be renamed
// into place: it is copied beside the earlier file and replaces it whole, leaving nothing
// behind in either folder.
TEST_F(XlsxWriterFile, SavedAcrossVolumesReplacesTheEarlierFileWhole) {
  // This folder lies outside the fixture's own, so TearDown does not reach it and the test removes
  // it itself at the end.
  const fs::path tmp = fs::path("/dev/shm") / dir_.filename();
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  const fs::path file = dir_ / "across.xlsx";
  std::ofstream(file) << "earlier";
  VectorSource source({Record("1", "a", "x", "")});
  XlsxWriter writer(tmp.string());
  ExportToSpreadsheet(source, writer, file.string(), Lookup, ExportHooks{});
  // Reading a cell back shows that the earlier text gave way to a complete workbook.
  EXPECT_EQ(ReadBack(file).cells.at("B3").value, "1");
  EXPECT_TRUE(fs::is_empty(tmp));
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir_)) beside.push_back(e.path().filename().string());
  std::sort(beside.begin(), beside.end());
  // The whole folder is listed, so a copy left beside the target under any name would show up.
  EXPECT_EQ(beside, (std::vector<std::string>{"across.xlsx", "tmp"}));
  fs::remove_all(tmp);
}

TEST_F(XlsxWriterFile, AbandonedWorkbookLeavesNoFile) {
  XlsxWriter writer((dir_ / "tmp").string());
  writer.addWorkbook();
  // A cell is put first, so that abandon has content to discard and not just an empty workbook.
  writer.putCellText(1, 1, "t");
  writer.abandon();
  EXPECT_TRUE(TempEmpty());
  // The writer can start over after abandoning.
  writer.addWorkbook();
  // The second workbook is abandoned with nothing in it, which must leave the folder just as
  // empty.
  writer.abandon();
  EXPECT_TRUE(TempEmpty());
}

TEST_F(XlsxWriterFile, SequencesItCannotReproduceAreRefused) {
  // Each case makes calls the writer must answer with an Automation error rather than write a
  // sheet that differs from what was asked.
  struct Case {
    const char* what;
    std::function<void(XlsxWriter&)> calls;
  } cases[] = {
      {"no workbook", [](XlsxWriter& w) { w.putCellText(1, 1, "x"); }},
      {"rows out of order",
       [](XlsxWriter& w) {
         w.putCellText(3, 1, "x");
         w.putCellText(4, 1, "y");  // row 3 is complete and written
         w.putCellText(3, 2, "z");
       }},
      {"cell outside the sheet", [](XlsxWriter& w) { w.putCellInteger(1, 16385, 1); }},
      {"table range short of the rows",
       [](XlsxWriter& w) {
         w.putCellText(4, 1, "x");
         // Row 4 has a cell but the range ends at row 3, so the table's format would miss the last
         // row.
         w.takeRange(2, 1, 3, 12);
       }},
      {"other range", [](XlsxWriter& w) { w.takeRange(2, 2, 5, 5); }},
      {"table row height",
       [](XlsxWriter& w) {
         w.takeRange(2, 1, 2, 12);
         // The export sets its table rows to 20; another height for the same range is refused.
         w.setRangeRowHeight(25);
       }},
      {"merge the table",
       [](XlsxWriter& w) {
         w.takeRange(2, 1, 2, 12);
         // The range taken is the table's; the export merges only the title's.
         w.mergeRange();
       }},
      {"column format after rows",
       [](XlsxWriter& w) {
         w.putCellText(3, 1, "x");
         w.putCellText(4, 1, "x");
         // Row 3 was complete once row 4 began, so a format set now would come too late for it.
         w.setColumnNumberFormat(3, "@");
       }},
      {"second workbook", [](XlsxWriter& w) { w.addWorkbook(); }},
  };
  for (const Case& c : cases) {
    XlsxWriter writer((dir_ / "tmp").string());
    // One case needs a writer without a workbook. In the others it is open already, which is why a
    // further addWorkbook counts as the second.
    if (std::string(c.what) != "no workbook") writer.addWorkbook();
    try {
      c.calls(writer);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Automation) << c.what;
    }
    // Called after the refusal, and for the case without a workbook too, so the check below covers
    // the clean-up from each of these states.
    writer.abandon();
  }
  EXPECT_TRUE(TempEmpty());
}

TEST(XlsxWriterWidth, WideCharactersCountTwo) {
  struct Case {
    const char* text;
    int width;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"中文", 4},
      {"班別A", 5},
      {"\xEF\xBC\xA1", 2},  // fullwidth A
      {"\xEF\xBD\xB1", 1},  // halfwidth katakana
      {"é", 1},
      {"a\xFF"
       "b",
       3},
      {"한국", 4},
      {"\xF0\xA0\x80\x80", 2},
      // Every invalid byte on its own, as the sheet's text replaces them.
      {"\xC0\x80", 2},  // overlong
      {"\xE4\xB8", 2},  // truncated
  };
  // Width goes by character, not by byte: é takes two bytes but counts one, and 中文 takes six but
  // counts four. Bytes that form no valid character count one each, so FF between a and b gives
  // three.
  for (const Case& c : cases) EXPECT_EQ(TextDisplayWidth(c.text), c.width) << c.text;
  // The exact margin is left open: the fitted width must grow with the text and exceed it.
  EXPECT_LT(FittedColumnWidth(4), FittedColumnWidth(8));
  EXPECT_GT(FittedColumnWidth(4), 4);
  // Excel allows a column no wider than 255 characters, so a very long text has to be capped.
  EXPECT_LE(FittedColumnWidth(100000), 255);
}

}  // namespace
}  // namespace kw
