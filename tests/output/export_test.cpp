/*
 * Checks ExportToSpreadsheet by the exact order of its calls. The recording target and the hooks
 * write into one log, so the spreadsheet's side and the window's side are compared as a single
 * sequence. Opening and Closing supply the expected calls before and after the records, and the
 * tests build the record rows between them. The failure and cancel tests look at the end of the
 * log instead, where abandoning the workbook must come before the clean-up hook.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "base/error.h"
#include "output/export.h"
#include "tests/output/recording_target.h"

namespace kw {
namespace {

using test::RecordingTarget;
using test::VectorSource;
using Log = std::vector<std::string>;

// A record of eleven fields; NC004 and NC005 (positions 8, 9) as given.
std::vector<std::string> Record(const std::string& id, const std::string& nc004, const std::string& nc005) {
  return {id, "name" + id, "c", "d", "e", "f", "20240105", "g", nc004, nc005, "h"};
}

// Everything up to the first record: creating the workbook and WriteSheetHeader.
Log Opening() {
  // Row 1 takes the title, merged over twelve columns, and row 2 the twelve headings, so records
  // start at row 3. Columns 1, 2, 5 and 11 get the text format before a record is written.
  return {"setVisible(0)",
          "addWorkbook",
          "activateWorkbook(1)",
          "activateSheet(1)",
          "text(1,1,<TitleName1>)",
          "text(2,1,<MYID020>)",
          "text(2,2,<MYID001>)",
          "text(2,3,<MYID002>)",
          "text(2,4,<MYID006>)",
          "text(2,5,<MYID008>)",
          "text(2,6,<MYID004>)",
          "text(2,7,<MYID005>)",
          "text(2,8,<MYID007>)",
          "text(2,9,<MYID021>)",
          "text(2,10,<MYID022>)",
          "text(2,11,<MYID023>)",
          "text(2,12,<MYID010>)",
          "columnFormat(1,@)",
          "columnFormat(2,@)",
          "columnFormat(5,@)",
          "columnFormat(11,@)",
          "range(1,1,1,12)",
          "merge",
          "align(-4108,-4108)",
          "fontSize(20)",
          "rowHeight(30)"};
}

// The table range starts at the heading row, so lastRow is 2 when no record was written. The first
// seven entries format the table and are also expected alone when a sheet is full; the rest happen
// once per export.
Log Closing(int lastRow, const std::string& file) {
  return {"range(2,1," + std::to_string(lastRow) + ",12)",
          "select",
          "align(-4108,-4108)",
          "selectCells",
          "borders(1)",
          "autoFit",
          "rowHeight(20)",
          "saveAs(" + file + ")",
          "close",
          "quit",
          "cleanUp",
          "closing(<ID0025>" + file + ")"};
}

void Append(Log& log, const Log& more) { log.insert(log.end(), more.begin(), more.end()); }

// The keys looked up are kept out of the log, so that a lookup does not disturb the compared
// sequence of calls.
struct ExportRun {
  Log log;
  std::vector<std::string> lookedUp;
};

// Runs one export with the hooks and the lookup writing into the same log as the target.
void Export(ExportRun& run, VectorSource& source, RecordingTarget& target, const std::string& file) {
  ExportHooks hooks;
  hooks.setProgressCaption = [&](const std::string& t) { run.log.push_back("progress(" + t + ")"); };
  hooks.processMessages = [&] { run.log.push_back("pump"); };
  hooks.cleanUp = [&] { run.log.push_back("cleanUp"); };
  hooks.showClosingMessage = [&](const std::string& t) { run.log.push_back("closing(" + t + ")"); };
  // The brackets show in the log which words came through the lookup: ID0025 with the file f.xlsx
  // is logged as closing(<ID0025>f.xlsx).
  auto lookup = [&](const std::string& key) {
    run.lookedUp.push_back(key);
    return "<" + key + ">";
  };
  ExportToSpreadsheet(source, target, file, lookup, hooks);
}

TEST(Export, TenRecordsWithThreeSkippedGiveRowsThreeToNine) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<int> skipped = {2, 5, 9};  // 0-based record indexes
  for (int i = 0; i < 10; ++i) {
    const bool skip = std::find(skipped.begin(), skipped.end(), i) != skipped.end();
    // A skipped record holds a blank and a tab rather than two empty texts, so the rule has to
    // trim to skip it.
    rows.push_back(Record("R" + std::to_string(i), skip ? " " : "in", skip ? "\t" : ""));
  }
  VectorSource source(rows);
  ExportRun run;
  RecordingTarget target(run.log);
  const std::string file = "  /tmp/out name.xlsx ";  // used untrimmed
  Export(run, source, target, file);

  Log expected = Opening();
  int row = 3;
  for (int i = 0; i < 10; ++i) {
    if (std::find(skipped.begin(), skipped.end(), i) == skipped.end()) {
      // The running number counts exported records, while the total after the slash stays at all
      // ten: record 3 follows the skipped record 2, lands in row 5 and shows 3/10.
      const int n = row - 2;
      expected.push_back("progress(<ID0024>" + std::to_string(n) + "/10)");
      expected.push_back("int(" + std::to_string(row) + ",1," + std::to_string(n) + ")");
      // Column 1 holds the running number, so field f goes to column f + 2: field 0 to column 2
      // and field 10 to column 12.
      for (int f = 0; f < 11; ++f)
        expected.push_back("text(" + std::to_string(row) + "," + std::to_string(f + 2) + "," + rows[i][f] +
                           ")");
      ++row;
    }
    // Messages are pumped after skipped records too, so the window stays responsive through a long
    // run of them.
    expected.push_back("pump");
  }
  // Seven exported records fill rows 3 to 9.
  Append(expected, Closing(9, file));
  EXPECT_EQ(run.log, expected);
  EXPECT_EQ(row, 10);
  // The progress prefix is looked up once, not per record.
  EXPECT_EQ(std::count(run.lookedUp.begin(), run.lookedUp.end(), "ID0024"), 1);
}

// A sheet of 5 rows holds three data rows: seven records fill three sheets, each below the
// same title and headings, the running number going on; the closing message says so.
TEST(Export, RowsPastTheSheetLimitContinueOnSheetsAfterTheLast) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 8; ++i) rows.push_back(Record("R" + std::to_string(i), i == 4 ? "" : "in", ""));
  VectorSource source(rows);
  ExportRun run;
  RecordingTarget target(run.log);
  target.setSheetRowLimit(5);
  Export(run, source, target, "big.xlsx");

  // The file name is left empty because only the formatting entries of this log are used, not the
  // saving.
  const Log opening = Opening(), table = Closing(5, "");
  // The four entries passed over make and activate the workbook, which a further sheet does not
  // repeat.
  const Log header(opening.begin() + 4, opening.end());  // from the title on, without activating
  Log expected = opening;
  int row = 3, number = 0;
  for (int i = 0; i < 8; ++i) {
    if (i != 4) {
      // A sheet is added only when a record needs a row past the limit. Records 0 to 2 fill the
      // first sheet, 3, 5 and 6 the second, and 7 opens the third.
      if (row > 5) {
        // The full sheet is formatted before the next one is added, since the range calls work on
        // the sheet in use.
        expected.insert(expected.end(), table.begin(), table.begin() + 7);  // up to the saving
        expected.push_back("addSheet");
        Append(expected, header);
        row = 3;
      }
      ++number;
      expected.push_back("progress(<ID0024>" + std::to_string(number) + "/8)");
      expected.push_back("int(" + std::to_string(row) + ",1," + std::to_string(number) + ")");
      for (int f = 0; f < 11; ++f)
        expected.push_back("text(" + std::to_string(row) + "," + std::to_string(f + 2) + "," + rows[i][f] +
                           ")");
      ++row;
    }
    expected.push_back("pump");
  }
  // The last sheet holds record 7 alone, in row 3, so its table range ends there.
  Log closing = Closing(3, "big.xlsx");
  // The message counts data rows: five rows less the title and the headings leave three.
  closing.back() = "closing(<ID0025>big.xlsx\nThe rows fill 3 sheets of at most 3 rows each.)";
  Append(expected, closing);
  EXPECT_EQ(run.log, expected);
}

// Exactly a sheetful needs no second sheet.
TEST(Export, ASheetfulStaysOnOneSheet) {
  // Three records take rows 3 to 5, the last allowed row. Adding a sheet as soon as one is full,
  // rather than when a fourth record comes, would leave an empty sheet here.
  VectorSource source({Record("A", "x", ""), Record("B", "x", ""), Record("C", "x", "")});
  ExportRun run;
  RecordingTarget target(run.log);
  target.setSheetRowLimit(5);
  Export(run, source, target, "f.xlsx");
  EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "addSheet"), 0);
  EXPECT_EQ(run.log.back(), "closing(<ID0025>f.xlsx)");
}

TEST(Export, CancelAbandonsTheWorkbookUnsaved) {
  VectorSource source({Record("A", "x", ""), Record("B", "", ""), Record("C", "x", ""), Record("D", "x", "")});
  ExportRun run;
  RecordingTarget target(run.log);
  // The progress caption hook stays unset, so this also shows that a hook may be left out.
  ExportHooks hooks;
  int pumped = 0;
  hooks.processMessages = [&] { ++pumped; };
  // The pump has run three times after record C, so the cancel takes effect before D is written.
  hooks.cancelRequested = [&] { return pumped == 3; };
  hooks.cleanUp = [&] { run.log.push_back("cleanUp"); };
  // Set although no message is expected: if one were shown, it would be logged and the check of
  // the last entry would fail.
  hooks.showClosingMessage = [&](const std::string& t) { run.log.push_back("closing(" + t + ")"); };
  try {
    ExportToSpreadsheet(source, target, "f.xlsx", [](const std::string& k) { return k; }, hooks);
    ADD_FAILURE() << "not cancelled";
  } catch (const ExportCancelled& c) {
    // A and C count as exported; B was handled but skipped.
    EXPECT_EQ(c.exported, 2);
  }
  // C is in row 4 because the skipped B took no row; column 12 holds its last field.
  EXPECT_EQ(run.log[run.log.size() - 3], "text(4,12,h)");  // record C was the last one written
  EXPECT_EQ(run.log[run.log.size() - 2], "abandon");
  EXPECT_EQ(run.log.back(), "cleanUp");
}

TEST(Export, EmptyDatasetWritesHeaderAndFormatsHeadingRowAlone) {
  VectorSource source(std::vector<std::vector<std::string>>{});
  ExportRun run;
  RecordingTarget target(run.log);
  Export(run, source, target, "e.xlsx");
  Log expected = Opening();
  Append(expected, Closing(2, "e.xlsx"));
  EXPECT_EQ(run.log, expected);  // no progress text: Panel2 keeps its caption
  EXPECT_EQ(std::count(run.lookedUp.begin(), run.lookedUp.end(), "ID0024"), 0);
}

TEST(Export, SkipRuleTrimsBothFieldsByCodeAtMost32) {
  struct Case {
    const char* nc004;
    const char* nc005;
    bool exported;
  } cases[] = {
      {"", "x", true},             // NC004 blank, NC005 one character
      {"", "   ", false},          // NC005 blanks only
      {" \t", "\r\n", false},      // control characters count as blanks
      {"a", "", true},             // NC004 alone suffices
      {"", "\xE3\x80\x80", true},  // the ideographic space is no blank
  };
  for (const Case& c : cases) {
    VectorSource source({Record("A", c.nc004, c.nc005)});
    ExportRun run;
    RecordingTarget target(run.log);
    Export(run, source, target, "f");
    // This entry is the running number of a first exported record, so it is logged only if the
    // record was not skipped.
    const bool wrote = std::find(run.log.begin(), run.log.end(), "int(3,1,1)") != run.log.end();
    EXPECT_EQ(wrote, c.exported) << "NC004 '" << c.nc004 << "' NC005 '" << c.nc005 << "'";
    // A skipped record leaves the table at its heading row, so the range ends at row 2 instead of
    // 3.
    const std::string tableRange = c.exported ? "range(2,1,3,12)" : "range(2,1,2,12)";
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), tableRange), run.log.end());
  }
}

TEST(Export, FailingCallAbandonsTheApplicationAndShowsNoClosingMessage) {
  // Each failing call: the clean-up closes without saving and quits, then releases; the
  // error reaches the caller unchanged.
  for (const char* failing : {"saveAs", "setVisible", "text(3,5", "autoFit", "close"}) {
    VectorSource source({Record("A", "x", ""), Record("B", "y", "")});
    ExportRun run;
    RecordingTarget target(run.log);
    target.failAt(failing);
    try {
      Export(run, source, target, "f.xlsx");
      ADD_FAILURE() << "no error for a failing " << failing;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Automation);
      EXPECT_STREQ(e.what(), "injected failure");
    }
    // An assertion that ends the test, since the indexes below count back from the end and would
    // wrap on a shorter log.
    ASSERT_GE(run.log.size(), 3u);
    // The target logs a call before it throws, so the failing call itself stands just before
    // abandon.
    EXPECT_EQ(run.log[run.log.size() - 3].rfind(failing, 0), 0u) << failing;
    EXPECT_EQ(run.log[run.log.size() - 2], "abandon") << failing;
    EXPECT_EQ(run.log.back(), "cleanUp") << failing;
    EXPECT_EQ(std::count(run.lookedUp.begin(), run.lookedUp.end(), "ID0025"), 0);
  }
}

TEST(Export, SourceErrorAndFailingProgressHookAlsoAbandon) {
  {
    // A dataset too narrow for the skip rule fails while reading the record.
    VectorSource source(std::vector<std::vector<std::string>>{{"only", "two"}});
    ExportRun run;
    RecordingTarget target(run.log);
    // The skip rule needs positions 8 and 9, and the source throws an Index error for a row of two
    // fields.
    EXPECT_THROW(Export(run, source, target, "f"), Error);
    EXPECT_EQ(run.log.back(), "cleanUp");
    EXPECT_EQ(run.log[run.log.size() - 2], "abandon");
  }
  {
    VectorSource source({Record("A", "x", "")});
    Log log;
    RecordingTarget target(log);
    ExportHooks hooks;
    // This is no kw::Error, so the test fails if the export abandons the workbook only for its own
    // error type.
    hooks.setProgressCaption = [](const std::string&) { throw std::runtime_error("paint"); };
    hooks.cleanUp = [&] { log.push_back("cleanUp"); };
    EXPECT_THROW(ExportToSpreadsheet(
                     source, target, "f", [](const std::string&) { return ""; }, hooks),
                 std::runtime_error);
    EXPECT_EQ(log.back(), "cleanUp");
    EXPECT_EQ(log[log.size() - 2], "abandon");
  }
}

TEST(Export, FailingCleanUpDoesNotHideTheFirstError) {
  VectorSource source(std::vector<std::vector<std::string>>{});
  Log log;
  RecordingTarget target(log);
  target.failAt("saveAs");
  ExportHooks hooks;
  // Thrown while the saveAs error is being handled. If it replaced that error, the catch for Error
  // below would not match and the test would fail.
  hooks.cleanUp = [] { throw std::runtime_error("clean-up"); };
  try {
    ExportToSpreadsheet(
        source, target, "f", [](const std::string&) { return ""; }, hooks);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Automation);
  }
}

}  // namespace
}  // namespace kw
