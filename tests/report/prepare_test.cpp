/*
 * Prepares reports from the default template and from small templates written in the code, then
 * checks the pages, outline, styles and texts that come out. A typical test fills a MemoryDataset,
 * enters its address in PrepareOptions under the name the template uses, fixes the start time and
 * calls PrepareReport. Printed objects are then found by the name of their style. The options hold
 * pointers to the datasets, so these must live until the run returns. Tests for errors check the
 * kind and the part of the message that names the place.
 */
#include "report/prepare/prepare.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "base/datetime.h"
#include "base/error.h"
#include "report/model/template_file.h"
#include "tests/report/test_util.h"

namespace kw::report {
namespace {

using testing::ReadText;
using testing::SourcePath;

// Rows are matched to these eleven names by position, in SmallDataset as well as in the hand-made
// rows of the group test, so reordering the list changes what each value means.
const std::vector<std::string> kColumns = {"MH001", "MH002", "MH003", "MH011", "MH013", "MD002",
                                           "NC002", "NC008", "NC004", "NC005", "NC009"};

// Objects keep single-precision geometry: within 1e-4 mm, far below a printer dot.
constexpr double kObjectMm = 1e-4;

// A constant instead of the clock, so that expected texts such as 2024/05/17 and 09:30 can be
// written out.
double RunDate() { return EncodeDateTime({2024, 5, 17, 9, 30, 0, 0}); }

// Loads the template anew on each call, so a test may alter its own copy without touching
// another's.
Template DefaultTemplate() {
  return LoadTemplateFromText(ReadText(SourcePath("report/model/templates/default.fr3")));
}

// The plug-in's rule for names other than CompanyName/TitleNane: the message text when
// it is not blank.
bool Messages(const std::string& name, Value& out) {
  // Returning true means the name was answered and `out` is set; returning false declines it and
  // leaves the name to whatever is asked next.
  if (name == "Company") {
    out = Value::Text("公司");
    return true;
  }
  return false;
}

// The result points into the pages of `r`, in page order and then object order. It is valid only
// while that report lives and its pages are not changed.
std::vector<const PreparedObject*> Named(const PreparedReport& r, const std::string& name) {
  std::vector<const PreparedObject*> out;
  for (const auto& p : r.pages)
    for (const auto& o : p.objects)
      if (r.styleOf(o).name == name) out.push_back(&o);
  return out;
}

// The rows stray from the plain form on purpose: a shift code padded with blanks, a "W " with a
// trailing one, dates cut to a year or a month, and empty dates.
MemoryDataset SmallDataset() {
  MemoryDataset ds(kColumns);
  ds.addTextRow(
      {"E001", "王小明", "M", "20190301", "生產部", "作業員", "20240501", " N ", "", "", "夜間巡檢"});
  ds.addTextRow({"E001", "王小明", "W ", "20190301", "生產部", "作業員", "20240501", "D", "", "", "交接"});
  ds.addTextRow({"E002", "李美玲", "W", "2020", "品管部", "檢驗員", "202405", "N", "", "", ""});
  ds.addTextRow({"E003", "陳大文", "M", "", "業務部", "專員", "", "", "", "", "出差"});
  return ds;
}

TEST(PrepareDefaultTemplate, GoldenDump) {
  MemoryDataset ds = SmallDataset();
  PrepareOptions opt;
  opt.datasets = {{"frxDBDataset1", &ds}};
  opt.getValue = Messages;
  opt.runStart = RunDate();
  PreparedReport r = PrepareReport(DefaultTemplate(), opt);
  testing::ExpectMatchesFile("tests/report/golden/default_template.txt", DumpPreparedReport(r));
}

// The outline as the preview lists it: level, page, top and the text a user reads.
TEST(PrepareDefaultTemplate, OutlineGolden) {
  MemoryDataset ds = SmallDataset();
  PrepareOptions opt;
  opt.datasets = {{"frxDBDataset1", &ds}};
  opt.getValue = Messages;
  opt.runStart = RunDate();
  PreparedReport r = PrepareReport(DefaultTemplate(), opt);
  std::string dump;
  char line[64];
  for (const OutlineEntry& e : r.outline) {
    // Pages are stored from zero and shown from one. Only the numbers go through the fixed buffer;
    // the text is appended as a string, so a long entry is not cut.
    std::snprintf(line, sizeof line, "%d page %zu at %.1f: ", e.level, e.page + 1, e.top);
    dump += line + e.text + "\n";
  }
  testing::ExpectMatchesFile("tests/report/golden/default_outline.txt", dump);
}

TEST(PrepareDefaultTemplate, RowRulesAndDateColumns) {
  MemoryDataset ds = SmallDataset();
  PrepareOptions opt;
  opt.datasets = {{"frxDBDataset1", &ds}};
  opt.getValue = Messages;
  opt.runStart = RunDate();
  PreparedReport r = PrepareReport(DefaultTemplate(), opt);

  // Collects the texts of one template object over the whole report in printing order, so the
  // position in each list below tells which row or header it came from.
  auto texts = [&](const char* name) {
    std::vector<std::string> out;
    for (auto* o : Named(r, name)) out.push_back(o->text);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(texts("Memo3"), (V{"夜班", "白班", "夜班", "白班"}));  // NC008 " N " is night
  EXPECT_EQ(texts("Memo4"), (V{"男", "男", "女", "男"}));          // "W " is not "W"
  // The slashes are kept whichever parts of the date are missing: "202405" has no day and gives
  // "2024/05/", and an empty value leaves just "//".
  EXPECT_EQ(texts("frxDBDataset1NC002"), (V{"2024/05/01", "2024/05/01", "2024/05/", "//"}));
  EXPECT_EQ(texts("Memo2"), (V{"2019/03/01", "2019/03/01", "2020//", "//"}));
  // One group header for the first two rows (same MH001 and NC002), then one per row.
  EXPECT_EQ(texts("frxDBDataset1MH001"), (V{"E001", "E002", "E003"}));
  EXPECT_EQ(texts("Memo1"), (V{"2024/05/17", "2024/05/17", "2024/05/17"}));
  // The company box is a variable answered by the callback, on every page.
  auto company = Named(r, "Memo5");
  ASSERT_EQ(company.size(), r.pages.size());
  for (auto* o : company) EXPECT_EQ(o->text, "公司");
  // The page is 210 x 297 mm; bands start at the left margin of 10 mm.
  EXPECT_NEAR(UnitsToMm(r.pages[0].width), 210, 1e-9);
  EXPECT_NEAR(UnitsToMm(Named(r, "Memo13")[0]->left), 10, kObjectMm);
}

TEST(PrepareDefaultTemplate, UnknownVariableWithoutCallbackIsAnError) {
  MemoryDataset ds = SmallDataset();
  PrepareOptions opt;
  opt.datasets = {{"frxDBDataset1", &ds}};
  opt.runStart = RunDate();
  try {
    // The options leave getValue unset, so nothing answers the name Company that Memo5 uses. The
    // error has to give both the object and the name.
    PrepareReport(DefaultTemplate(), opt);
    // FAIL records the failure and returns from the test; it does not throw, so the handler below
    // sees only errors from the preparation.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Script);
    EXPECT_NE(std::string(e.what()).find("Memo5"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("unknown name 'Company'"), std::string::npos) << e.what();
  }
}

// A small page: 100 mm high without margins, a 10 mm header, 20 mm rows, a 15 mm footer.
Template SmallPages(const std::string& footer_text) {
  // Heights are in units of 1/96 inch: 37.795 is 10 mm, 75.59 is 20 mm and 56.69 is 15 mm, while
  // the paper is given in mm. The footer text is pasted between quotes unescaped, so callers must
  // pass it in the form the template format expects. Later tests reach the bands by index: 0 is
  // the header, 1 the row, 2 the footer.
  std::string text =
      "kw-report-template 1\n"
      "report \"T\"\n"
      "  dataset: \"D\"\n"
      "  page \"P\"\n"
      "    paper: 100 100\n"
      "    margins: 0 0 0 0\n"
      "    memo \"OnPage\"\n"
      "      rect: 0 0 10 10\n"
      "      text: \"[Page]\"\n"
      "      font: \"A\" 10\n"
      "    band \"Head\" page-header\n"
      "      top: 0\n"
      "      height: 37.79527559055118\n"
      "    band \"Row\" master-data\n"
      "      top: 40\n"
      "      height: 75.59055118110236\n"
      "      data: \"D\"\n"
      "      memo \"Cell\"\n"
      "        rect: 0 0 50 10\n"
      "        text: \"[Line]:[<D.\\\"K\\\">]\"\n"
      "        font: \"A\" 10\n"
      "    band \"Foot\" page-footer\n"
      "      top: 200\n"
      "      height: 56.69291338582677\n"
      "      memo \"Num\"\n"
      "        rect: 0 0 50 10\n"
      "        text: \"" +
      footer_text +
      "\"\n"
      "        font: \"A\" 10\n";
  return LoadTemplateFromText(text);
}

MemoryDataset Rows(int n) {
  MemoryDataset ds({"K"});
  // Keys count from r1, like the Line variable, so the fourth row prints as "4:r4".
  for (int i = 0; i < n; ++i) ds.addTextRow({"r" + std::to_string(i + 1)});
  return ds;
}

TEST(PreparePages, BreaksWhenARowDoesNotFitAndCountsPages) {
  // (100 - 10 - 15) / 20 = 3 rows a page.
  struct Case {
    int rows;
    std::size_t pages;
  };
  // The counts sit around the page breaks: no rows still give a page, six rows fill two without
  // leaving an empty third, and ten need four pages as 3 + 3 + 3 + 1.
  const Case cases[] = {{0, 1}, {1, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 3}, {10, 4}};
  for (const auto& c : cases) {
    MemoryDataset ds = Rows(c.rows);
    PrepareOptions opt;
    opt.datasets = {{"D", &ds}};
    opt.runStart = RunDate();
    PreparedReport r = PrepareReport(SmallPages("[Page]"), opt);
    EXPECT_EQ(r.pages.size(), c.pages) << c.rows << " rows";
    // The memo placed directly on the page and the one in the footer must appear once per page,
    // even on the page of a report without rows.
    EXPECT_EQ(Named(r, "OnPage").size(), c.pages);
    EXPECT_EQ(Named(r, "Num").size(), c.pages);
    EXPECT_EQ(Named(r, "Cell").size(), static_cast<std::size_t>(c.rows));
  }
}

TEST(PreparePages, RowPositionsHeaderAndFooter) {
  MemoryDataset ds = Rows(4);
  PrepareOptions opt;
  opt.datasets = {{"D", &ds}};
  opt.runStart = RunDate();
  PreparedReport r = PrepareReport(SmallPages("[Page] of [TotalPages]"), opt);
  ASSERT_EQ(r.pages.size(), 2u);
  auto cells = Named(r, "Cell");
  ASSERT_EQ(cells.size(), 4u);
  // Rows follow the header directly, whatever `top` the band has in the template. They start at
  // 10, 30 and 50 mm; a fourth would span 70 to 90 and run into the footer at 85, so it opens page
  // 2 at 10 mm.
  EXPECT_NEAR(UnitsToMm(cells[0]->top), 10, kObjectMm);
  EXPECT_NEAR(UnitsToMm(cells[2]->top), 50, kObjectMm);
  EXPECT_NEAR(UnitsToMm(cells[3]->top), 10, kObjectMm);  // first row of page 2
  EXPECT_EQ(cells[3]->text, "4:r4");
  auto footers = Named(r, "Num");
  // The footer is set from the foot of the page, 100 - 15 = 85 mm, and not below the last row,
  // which ends at 70 mm.
  EXPECT_NEAR(UnitsToMm(footers[0]->top), 85, kObjectMm);
  EXPECT_EQ(footers[0]->text, "1 of 2");  // TotalPages known on the first page
  EXPECT_EQ(footers[1]->text, "2 of 2");
}

TEST(PreparePages, TooManyPagesIsAnErrorNotExhaustion) {
  MemoryDataset ds = Rows(100);
  PrepareOptions opt;
  opt.datasets = {{"D", &ds}};
  opt.runStart = RunDate();
  // A hundred rows at three a page would need 34 pages, far over this limit.
  opt.maxPages = 5;
  EXPECT_THROW(PrepareReport(SmallPages("x"), opt), Error);
}

TEST(PreparePages, BandTallerThanThePagePrintsOnceAndGoesOn) {
  Template t = SmallPages("x");
  // Makes each row 500 mm high on a page of 100 mm. Such a row can never fit, so breaking until it
  // does would not end; it is printed where it stands, and three rows give three pages.
  t.pages[0].bands[1].height = MmToUnits(500);
  MemoryDataset ds = Rows(3);
  PrepareOptions opt;
  opt.datasets = {{"D", &ds}};
  opt.runStart = RunDate();
  PreparedReport r = PrepareReport(t, opt);
  EXPECT_EQ(r.pages.size(), 3u);
  EXPECT_EQ(Named(r, "Cell").size(), 3u);
}

TEST(PreparePages, MissingDatasetIsATemplateError) {
  PrepareOptions opt;
  opt.runStart = RunDate();
  // The dataset list is left empty while the template's row band asks for "D". This counts as a
  // Template error, not a Script one, and the message must name the dataset.
  try {
    PrepareReport(SmallPages("x"), opt);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Template);
    EXPECT_NE(std::string(e.what()).find("'D'"), std::string::npos);
  }
}

TEST(PrepareGroups, NewHeaderWhenTheJoinedTextChanges) {
  Template t = DefaultTemplate();
  MemoryDataset ds(kColumns);
  // Sets only the code and the date, the two fields the group condition joins, and leaves the
  // other nine columns blank.
  auto row = [&](const char* mh001, const char* nc002) {
    ds.addTextRow({mh001, "", "", "", "", "", nc002, "", "", "", ""});
  };
  row("A1", "2");  // "A12"
  row("A", "12");  // "A12" again: different pair, same text, same group
  row("A", "13");  // "A13": new group
  row("A", "13");
  row("B", "13");  // new group
  row("A", "13");  // back to a previous value: a new group all the same
  PrepareOptions opt;
  opt.datasets = {{"frxDBDataset1", &ds}};
  opt.getValue = Messages;
  opt.runStart = RunDate();
  PreparedReport r = PrepareReport(t, opt);
  std::vector<std::string> headers;
  for (auto* o : Named(r, "frxDBDataset1MH001")) headers.push_back(o->text);
  EXPECT_EQ(headers, (std::vector<std::string>{"A1", "A", "B", "A"}));
  // Regrouping affects only the headers: the six rows still print one detail each.
  EXPECT_EQ(Named(r, "Memo21").size(), 6u);

  // One outline entry per printed header: the header's first field shown (the name is
  // blank here, the code next to it), then what the code leaves of the joined key (the
  // header does not show NC002), where the header sits.
  std::vector<std::string> outline;
  for (const OutlineEntry& e : r.outline) outline.push_back(e.text);
  // Each entry is the code, then the joined key without it: "A12" less "A1" leaves "2", so the
  // entry reads "A1 2", while "A13" less "A" gives "A 13".
  EXPECT_EQ(outline, (std::vector<std::string>{"A1 2", "A 13", "B 13", "A 13"}));
  // The header's memo is on the entry's page, at the same offset below each entry's top.
  auto memos = Named(r, "frxDBDataset1MH001");
  ASSERT_EQ(memos.size(), r.outline.size());
  // The first header sets the expected distance between an entry's top and its memo; the rest must
  // repeat it, whatever their position on the page.
  double offset = memos[0]->top - r.outline[0].top;
  EXPECT_GE(offset, 0);
  for (std::size_t i = 0; i < r.outline.size(); ++i) {
    EXPECT_EQ(r.outline[i].level, 0);
    const auto& objects = r.pages.at(r.outline[i].page).objects;
    // Compares addresses to show that the memo is an element of that very page's object list. This
    // works because `memos` points into `r` itself and not into a copy.
    EXPECT_TRUE(memos[i] >= objects.data() && memos[i] < objects.data() + objects.size()) << i;
    EXPECT_NEAR(memos[i]->top - r.outline[i].top, offset, 1e-3) << i;
  }
}

TEST(PrepareGroups, FootersCloseGroupsAndSummaryEndsTheReport) {
  // The paper is 1000 mm high, so the whole report fits on one page and the first page's objects
  // show the complete printing order.
  Template t = LoadTemplateFromText(
      "kw-report-template 1\nreport \"T\"\n  page \"P\"\n    paper: 100 1000\n"
      "    band \"G\" group-header\n      top: 0\n      height: 10\n"
      "      condition: \"<D.\\\"K\\\">\"\n"
      "      memo \"GH\"\n        rect: 0 0 1 1\n        text: \"h[<D.\\\"K\\\">]\"\n"
      "        font: \"A\" 10\n"
      "    band \"M\" master-data\n      top: 20\n      height: 10\n      data: \"D\"\n"
      "      memo \"R\"\n        rect: 0 0 1 1\n        text: \"[<D.\\\"K\\\">]\"\n"
      "        font: \"A\" 10\n"
      "    band \"F\" group-footer\n      top: 30\n      height: 10\n"
      "      memo \"GF\"\n        rect: 0 0 1 1\n        text: \"f[<D.\\\"K\\\">][K]\"\n        font: \"A\" 10\n"
      "    band \"S\" report-summary\n      top: 40\n      height: 10\n"
      "      memo \"Sum\"\n        rect: 0 0 1 1\n        text: \"end\"\n        font: \"A\" 10\n");
  MemoryDataset ds({"K"});
  for (const char* k : {"a", "a", "b"}) ds.addTextRow({k});
  PrepareOptions opt;
  opt.datasets = {{"D", &ds}};
  opt.runStart = RunDate();
  PreparedReport r = PrepareReport(t, opt);
  std::string seq;
  // Objects are stored as they are printed, so joining their texts gives the sequence of bands.
  // The footer for key a reads "faa": its letter, then the key once as a dataset field and once as
  // a bare name.
  for (const auto& o : r.pages[0].objects) seq += o.text + " ";
  // A footer prints once the next row is current (or the rows have ended), yet its fields
  // are those of the group it closes, whichever way they are named.
  EXPECT_EQ(seq, "ha a a faa hb b fbb end ");
}

TEST(PreparePages, TitleThenHeaderOnTheFirstPageOnly) {
  Template t = SmallPages("x");
  Band title;
  title.name = "Title";
  title.kind = BandKind::ReportTitle;
  title.height = MmToUnits(5);
  // Copies the row's memo to get a complete object with a font. Being a copy, it stays valid when
  // the band list grows below.
  ReportObject m = t.pages[0].bands[1].objects[0];
  m.name = "TitleText";
  m.text = "title";
  title.objects.push_back(m);
  // The title is appended after the other bands and still has to print first, so the band's kind
  // decides the order and not its place in the list.
  t.pages[0].bands.push_back(title);
  t.pages[0].bands[0].objects.push_back(m);
  // Renamed after the copy, because Named finds objects by name and the title's memo would
  // otherwise be counted with the header's.
  t.pages[0].bands[0].objects.back().name = "HeadText";
  MemoryDataset ds = Rows(4);
  PrepareOptions opt;
  opt.datasets = {{"D", &ds}};
  opt.runStart = RunDate();
  PreparedReport r = PrepareReport(t, opt);
  ASSERT_EQ(Named(r, "TitleText").size(), 1u);
  ASSERT_EQ(Named(r, "HeadText").size(), r.pages.size());
  // The title takes 0 to 5 mm of the first page and pushes the header to 5. With 70 mm left for
  // rows three still fit, so the fourth opens page 2, where the header is back at 0.
  EXPECT_NEAR(UnitsToMm(Named(r, "TitleText")[0]->top), 0, kObjectMm);
  EXPECT_NEAR(UnitsToMm(Named(r, "HeadText")[0]->top), 5, kObjectMm);
  EXPECT_NEAR(UnitsToMm(Named(r, "HeadText")[1]->top), 0, kObjectMm);
}

TEST(PrepareDisplayFormats, AppliedToValuesOfTheirKind) {
  struct Case {
    FormatKind kind;
    const char* format;
    const char* text;
    const char* expected;
  };
  // A format applies only where the value suits it: "r1" is no date and "n/a" no number, so both
  // print unchanged, whereas ' 12 ' reads as a number and becomes 12.0. Text outside the brackets,
  // such as "at ", is kept as it is.
  const Case cases[] = {
      {FormatKind::DateTime, "yyyy/mm/dd", "[Date]", "2024/05/17"},
      {FormatKind::DateTime, "yyyy/mm/dd", "[<D.\"K\">]", "r1"},  // texts stay texts
      {FormatKind::DateTime, "hh:nn", "at [Now]", "at 09:30"},
      {FormatKind::Number, "#,##0.00", "[1234.5]", "1,234.50"},
      {FormatKind::Number, "0.0", "[' 12 ']", "12.0"},  // a text that reads as a number
      {FormatKind::Number, "0.0", "['n/a']", "n/a"},
      {FormatKind::Text, "", "[1.5]", "1.5"},
      {FormatKind::None, "", "[7 / 2]", "3.5"},
  };
  for (const auto& c : cases) {
    Template t = SmallPages("x");
    auto& cell = t.pages[0].bands[1].objects[0];
    cell.text = c.text;
    cell.displayFormat = {c.kind, c.format};
    MemoryDataset ds = Rows(1);
    PrepareOptions opt;
    opt.datasets = {{"D", &ds}};
    opt.runStart = RunDate();
    // The report is a temporary and Named returns pointers into it. They hold here because it
    // lives until the comparison has been made; keeping the list for a later statement would leave
    // it dangling.
    EXPECT_EQ(Named(PrepareReport(t, opt), "Cell")[0]->text, c.expected) << c.text;
  }
}

// Name resolution: dataset fields, system variables, the host callback, then the
// template's own variables.
TEST(PrepareNames, ResolutionOrder) {
  struct Case {
    const char* text;
    bool callback_answers;
    const char* expected;
  };
  const Case cases[] = {
      {"[K]", true, "field"},         // a field beats the callback's "K"
      {"[Page]", true, "1"},          // a system variable beats the callback
      {"[Both]", true, "callback"},   // the callback is asked before the template
      {"[Both]", false, "template"},  // a declining callback lets the template answer
      {"[Own]", true, "own value"},  {"[Date]", true, "2024/05/17"},
  };
  for (const auto& c : cases) {
    Template t = SmallPages("x");
    // A template variable holds an expression, not plain text: the inner quotes make a string, and
    // Own is evaluated to "own value".
    t.variables = {{"Both", "'template'"}, {"Own", "'own ' + 'value'"}};
    auto& cell = t.pages[0].bands[1].objects[0];
    cell.text = c.text;
    // The format is set for this case alone, so that the date has a known text to compare with.
    if (std::string(c.text) == "[Date]") cell.displayFormat = {FormatKind::DateTime, "yyyy/mm/dd"};
    MemoryDataset ds({"K"});
    ds.addTextRow({"field"});
    std::vector<std::string> asked;
    PrepareOptions opt;
    opt.datasets = {{"D", &ds}};
    opt.runStart = RunDate();
    opt.getValue = [&](const std::string& name, Value& out) {
      asked.push_back(name);
      // The callback would also answer K, with a text of its own. If it were asked before the
      // dataset, the first case would print "callback K" instead of "field".
      if (!c.callback_answers || (name != "Both" && name != "K")) return false;
      out = Value::Text(name == "K" ? "callback K" : "callback");
      return true;
    };
    PreparedReport r = PrepareReport(t, opt);
    EXPECT_EQ(Named(r, "Cell")[0]->text, c.expected) << c.text;
  }
}

// A memo asks the report's names (fields, system variables, the host callback, template
// variables) before the script's globals; in the script's own code a variable that the
// script declares shadows them all. Memos never see the script's globals first.
TEST(PrepareNames, ScriptVariablesShadowOtherNamesOnlyInTheScriptsOwnCode) {
  Template t = SmallPages("x");
  // Both exists as a template variable, a callback name and a script variable, and Tpl in the
  // template and the script, so the text printed shows which source won.
  t.variables = {{"Both", "'template'"}, {"Tpl", "'template only'"}};
  // The main block gives the globals their values, and the row handler later finds them set, so
  // the block has run before the first row prints. The handler writes them to the footer's memo.
  t.script =
      "var Both, K, Page, Tpl, OnlyScript: String;\n"
      "procedure RowBefore(Sender: TfrxComponent);\n"
      "begin\n"
      "  Num.Text := Both + '|' + K + '|' + Page + '|' + Tpl;\n"
      "end;\n"
      "begin Both := 'script'; K := 'script K'; Page := 'script page'; Tpl := 'script tpl';\n"
      "  OnlyScript := 'only' end.";
  t.pages[0].bands[1].onBeforePrint = "RowBefore";
  // OnlyScript is known to no other source, so it shows that a memo does reach the script's
  // globals once the other names have been tried.
  t.pages[0].bands[1].objects[0].text = "[Both]|[K]|[Page]|[Tpl]|[OnlyScript]";
  MemoryDataset ds({"K"});
  ds.addTextRow({"field"});
  PrepareOptions opt;
  opt.datasets = {{"D", &ds}};
  opt.runStart = RunDate();
  opt.getValue = [](const std::string& name, Value& out) {
    if (name != "Both") return false;
    out = Value::Text("callback");
    return true;
  };
  PreparedReport r = PrepareReport(t, opt);
  EXPECT_EQ(Named(r, "Cell")[0]->text, "callback|field|1|template only|only");
  // The footer prints after the row, so it shows the text the handler assigned. Here the script's
  // values win for all four names, unlike in the memo above.
  EXPECT_EQ(Named(r, "Num")[0]->text, "script|script K|script page|script tpl");
}

TEST(PrepareScript, ChangesPersistUntilChangedAgain) {
  Template t = SmallPages("x");
  // Row r2 hides the cell, and no statement shows it again for r3, so both are missing. The colour
  // set during r3 is kept although the cell is hidden, and appears when r4 makes it visible.
  t.script =
      "procedure RowBefore(Sender: TfrxComponent);\n"
      "begin\n"
      "  if <D.\"K\"> = 'r2' then Cell.Visible := False;\n"
      "  if <D.\"K\"> = 'r4' then Cell.Visible := True;\n"
      "  if <D.\"K\"> = 'r3' then Cell.Font.Color := clRed;\n"
      "end;\n"
      "begin end.";
  t.pages[0].bands[1].onBeforePrint = "RowBefore";
  MemoryDataset ds = Rows(5);
  PrepareOptions opt;
  opt.datasets = {{"D", &ds}};
  opt.runStart = RunDate();
  PreparedReport r = PrepareReport(t, opt);
  std::vector<std::string> shown;
  for (auto* o : Named(r, "Cell")) shown.push_back(o->text);
  EXPECT_EQ(shown, (std::vector<std::string>{"1:r1", "4:r4", "5:r5"}));
  // Element 1 is row r4, the first one shown after the colour changed. Red sits in the lowest
  // byte, so clRed is 0x0000FF.
  EXPECT_EQ(r.styleOf(*Named(r, "Cell")[1]).font.color, 0x0000FFu);
  EXPECT_EQ(r.styleOf(*Named(r, "Cell")[0]).font.color, 0u);
}

TEST(PrepareScript, EqualTextsAndStylesAreStoredOnce) {
  // The script switches the cell between two colours and two texts: however many rows,
  // the report holds two styles and two text buffers for it.
  Template t = SmallPages("[Line]");
  t.script =
      "procedure RowBefore(Sender: TfrxComponent);\n"
      "begin\n"
      "  if <Line> mod 2 = 0 then begin Cell.Font.Color := clRed; Cell.Text := 'even' end\n"
      "  else begin Cell.Font.Color := clBlack; Cell.Text := 'odd' end;\n"
      "end;\n"
      "begin end.";
  t.pages[0].bands[1].onBeforePrint = "RowBefore";
  MemoryDataset ds = Rows(40);
  PrepareOptions opt;
  opt.datasets = {{"D", &ds}};
  opt.runStart = RunDate();
  PreparedReport r = PrepareReport(t, opt);
  auto cells = Named(r, "Cell");
  ASSERT_EQ(cells.size(), 40u);
  std::set<std::uint32_t> styles;
  // The index starts at zero and Line at one, so element 0 is the odd row 1. Elements 0 and 1 hold
  // the first use of each text, and cells[i % 2] picks the one that element i must share its
  // buffer with.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    styles.insert(cells[i]->style);
    bool even = (i + 1) % 2 == 0;
    EXPECT_EQ(cells[i]->text, even ? "even" : "odd") << i;
    EXPECT_EQ(r.styleOf(*cells[i]).font.color, even ? 0x0000FFu : 0u) << i;
    EXPECT_TRUE(cells[i]->text.sharesWith(cells[i % 2]->text)) << i;
  }
  EXPECT_EQ(styles.size(), 2u);
  EXPECT_FALSE(cells[0]->text.sharesWith(cells[1]->text));

  // A copied report keeps its texts; the empty text is empty.
  PreparedReport copy = r;
  // Clearing the source after the copy shows that the copy's texts do not depend on the first
  // report being alive. Element 39 is row 40, an even one.
  r = PreparedReport();
  EXPECT_EQ(Named(copy, "Cell")[39]->text, "even");
  EXPECT_TRUE(PreparedText().empty());
  EXPECT_TRUE(PreparedText(std::string()).empty());
  EXPECT_EQ(PreparedText("x") + "y", "xy");
}

TEST(PrepareScript, ErrorsNameTheirPlace) {
  struct Case {
    const char* script;
    const char* text;
    const char* fragment;
  };
  // Positions count from one. The x in "begin x" is at column 7, "[1 +]" fails at column 4, just
  // past its three characters, and a missing semicolon is reported at the token that follows it.
  // Lines count from the start of the script, not of the procedure.
  const Case cases[] = {
      {"begin x := 1 end.", "[Line]", "script, main block: line 1, column 7: unknown variable 'x'"},
      {"procedure RowBefore(S: String);\nbegin\n  Cell.Nope := 1;\nend;\nbegin end.", "[Line]",
       "script, RowBefore: line 3, column 3: 'Cell' has no property 'Nope'"},
      {"procedure RowBefore(S: String);\nbegin\nend;\nbegin end.", "[1 +]",
       "object 'Cell': in [1 +]: line 1, column 4"},
      {"procedure RowBefore(S: String);\nbegin\nend;\nbegin end.", "[<D.\"Nope\">]",
       "object 'Cell': dataset 'D' has no field 'Nope'"},
      {"procedure RowBefore(S: String)\nbegin end;", "x", "script: line 2, column 1: expected ';'"},
  };
  for (const auto& c : cases) {
    Template t = SmallPages("x");
    t.script = c.script;
    // The handler is set for the first case too, although its script has no such procedure: the
    // main block must fail first and give the message expected.
    t.pages[0].bands[1].onBeforePrint = "RowBefore";
    t.pages[0].bands[1].objects[0].text = c.text;
    MemoryDataset ds = Rows(1);
    PrepareOptions opt;
    opt.datasets = {{"D", &ds}};
    opt.runStart = RunDate();
    try {
      PrepareReport(t, opt);
      // ADD_FAILURE does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.script;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Script);
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

TEST(PrepareScript, PropertyValuesOutsideTheirRangeAreErrors) {
  // The last alignment of each kind is taken; one past it, a negative colour, a position
  // beyond the bound of coordinates and a font of no size are Script errors.
  struct Case {
    const char* statement;
    const char* fragment;  // empty: taken
  };
  // The first case takes the highest value of each alignment, 3 and 2, and must pass; the others
  // step outside a limit, two of them just past those values.
  const Case cases[] = {
      {"Cell.HAlign := 3; Cell.VAlign := 2", ""},
      {"Cell.HAlign := 4", "HAlign out of range"},
      {"Cell.HAlign := -1", "HAlign out of range"},
      {"Cell.VAlign := 3", "VAlign out of range"},
      {"Cell.Font.Color := -1", "colour out of range"},
      {"Cell.Left := 10000000", "position or size out of range"},
      {"Cell.Font.Size := 0", "size out of range"},
  };
  for (const auto& c : cases) {
    Template t = SmallPages("x");
    t.script = std::string("procedure RowBefore(S: String);\nbegin\n  ") + c.statement +
               ";\nend;\nbegin end.";
    t.pages[0].bands[1].onBeforePrint = "RowBefore";
    MemoryDataset ds = Rows(1);
    PrepareOptions opt;
    opt.datasets = {{"D", &ds}};
    opt.runStart = RunDate();
    try {
      PreparedReport r = PrepareReport(t, opt);
      if (*c.fragment) {
        ADD_FAILURE() << c.statement << " was taken";
        continue;
      }
      const PreparedStyle& style = r.styleOf(*Named(r, "Cell").at(0));
      // The script's number is the value of the enumerator, so 3 and 2 must arrive in the style
      // unchanged.
      EXPECT_EQ(style.halign, static_cast<HAlign>(3)) << c.statement;
      EXPECT_EQ(style.valign, static_cast<VAlign>(2)) << c.statement;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Script);
      // Catches an error in the case that should have been taken. The search below could not, as
      // an empty fragment is found in any message.
      EXPECT_NE(std::string(c.fragment), "") << c.statement << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kw::report
