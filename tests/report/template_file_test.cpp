/*
 * Tests the template text format in both directions: a model is saved and loaded back, and bad
 * text must end in an error that names its line. The stock files on disk are held against a
 * template built in code and against their own re-saved text, which pins one canonical spelling.
 * One densely filled model feeds the round-trip, comparison and damage tests, so a field added to
 * the format is covered once it is set there. Files are found through SourcePath, and a
 * regenerating run writes the default files before it reads them.
 */
#include "report/model/template_file.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/report/default_template_model.h"
#include "tests/report/test_util.h"

namespace kw::report {
namespace {

using testing::BuildDefaultTemplate;
using testing::ReadText;
using testing::SourcePath;

// Both paths are relative to the source root, which SourcePath takes from KW_SOURCE_DIR or, if
// that is unset, from the current directory.
const char* const kDefaultFile = "report/model/templates/default.fr3";
const char* const kInstalledFile = "install/c_rpt/KWTD08.fr3";

TEST(DefaultTemplateFile, HoldsTheDescribedTemplate) {
  Template built = BuildDefaultTemplate();
  // Writing comes before reading, so a regenerating run checks the text it has just written. Both
  // files get the same text because the last check below compares them byte for byte.
  if (testing::Regenerating()) {
    testing::WriteText(SourcePath(kDefaultFile), SaveTemplateToText(built));
    testing::WriteText(SourcePath(kInstalledFile), SaveTemplateToText(built));
  }
  std::string text = ReadText(SourcePath(kDefaultFile));
  Template loaded = LoadTemplateFromText(text);
  EXPECT_TRUE(loaded == built) << "the file differs from the description";
  // The model check alone would accept a file that is spelled differently but loads to an equal
  // model. Saving the loaded model again and comparing the text catches that.
  EXPECT_EQ(SaveTemplateToText(loaded), text) << "the file is not in canonical form";
  EXPECT_EQ(ReadText(SourcePath(kInstalledFile)), text) << "the installed template must be the embedded one";
}

// The second sample template loads, is in canonical form and has its cross-tab and chart.
TEST(SampleTemplateFiles, MonthlySummaryLoadsInCanonicalForm) {
  std::string text = ReadText(SourcePath("report/model/templates/monthly-summary.fr3"));
  Template t = LoadTemplateFromText(text);
  EXPECT_EQ(SaveTemplateToText(t), text) << "the file is not in canonical form";
  int tables = 0, charts = 0;
  for (const auto& b : t.pages.at(0).bands)
    for (const auto& o : b.objects) {
      // A comparison adds 1 when true and 0 when false, so these two lines count the kinds without
      // branches.
      tables += o.kind == ObjectKind::CrossTab;
      charts += o.kind == ObjectKind::Chart;
    }
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(charts, 1);
}

TEST(DefaultTemplateFile, CountsAndKeySettings) {
  Template t = LoadTemplateFromText(ReadText(SourcePath(kDefaultFile)));
  ASSERT_EQ(t.pages.size(), 1u);
  const ReportPage& p = t.pages[0];
  EXPECT_EQ(p.paperSize, 256);
  // The width is stored in units and converted back to millimetres, so the check allows the tiny
  // rounding error of a double.
  EXPECT_DOUBLE_EQ(UnitsToMm(p.bandWidthUnits()), 195.0);
  int boxes = 0;
  // Counts only what lies in bands. Objects placed directly on the page are in p.objects and are
  // checked separately below.
  for (const auto& b : p.bands)
    for (const auto& o : b.objects)
      if (o.text == "MYDID007") ++boxes;
  EXPECT_EQ(boxes, 33);
  ASSERT_EQ(p.objects.size(), 1u);
  EXPECT_EQ(p.objects[0].text, "[Company]");
}

// Builds the model the other tests share, with values that are easy to lose in text: quotes inside
// names and expressions, an empty variable, fractions, negative numbers and flags turned off. Each
// call returns a fresh, equal model, so a test may change its own and use another as the
// reference.
Template RichTemplate() {
  Template t;
  t.name = "Rich \"one\"";
  t.scriptLanguage = "PascalScript";
  t.script = "begin\n  x := 'a';  \n\nend.\n";  // trailing blanks and a final newline
  t.datasets = {"A", "B"};
  t.variables = {{"V1", "'x' + <A.\"F\">"}, {"V2", ""}};
  t.dataPage = "Data";
  ReportPage p;
  p.name = "P";
  p.paperWidth = 297.5;
  p.paperHeight = 210;
  p.orientation = Orientation::Landscape;
  p.marginLeft = 0.1;
  ReportObject m;
  m.name = "M1";
  m.left = MmToUnits(12.3);
  m.top = -0.5;
  m.width = 1e-3;
  m.height = 1234.5;
  // Covers what quoted text must escape or carry through: a line break, a tab, quotes, a
  // backslash, a control character and characters outside ASCII. The blank after \x01 ends the hex
  // escape; a hex digit there would become part of it.
  m.text = "line1\nline2\t\"q\" \\ [x] \x01 漢字";
  m.font = {"Courier New", 11.5, Rgb(255, 0, 16), true, true};
  m.fill = Rgb(1, 2, 3);
  m.halign = HAlign::Justify;
  m.valign = VAlign::Bottom;
  m.wordWrap = false;
  m.displayFormat = {FormatKind::Number, "#,##0.00"};
  m.dataset = "A";
  m.field = "F";
  m.visible = false;
  // One side is off while the others are on, so a writer that treats the frame as all or nothing
  // fails the round trip.
  m.frame = {true, false, true, true, 2.5, Rgb(9, 9, 9)};
  p.objects.push_back(m);
  ReportObject line;
  line.kind = ObjectKind::Line;
  line.name = "L1";
  line.width = 100;
  // A line may have a negative height, and the sign has to survive saving.
  line.height = -3;
  line.frame.width = 3;
  p.objects.push_back(line);
  Band b;
  b.name = "B1";
  b.kind = BandKind::PageFooter;
  b.top = 10;
  b.height = 20;
  b.visible = false;
  b.dataset = "A";
  b.rowCount = 7;
  b.condition = "<A.\"F\">";
  b.onBeforePrint = "X";
  b.onAfterPrint = "Y";
  m.name = "M2";  // names are unique across bands and objects
  b.objects.push_back(m);
  p.bands.push_back(b);
  t.pages.push_back(p);
  // A second page with nothing set checks that defaults, an empty page name among them, come back
  // as they were.
  t.pages.push_back(ReportPage{});
  return t;
}

TEST(TemplateFile, SaveThenLoadGivesAnEqualModel) {
  Template t = RichTemplate();
  std::string text = SaveTemplateToText(t);
  Template back = LoadTemplateFromText(text);
  EXPECT_TRUE(back == t) << text;
  // Saving the loaded model must give the same text again, so opening and saving a file without
  // edits leaves it unchanged.
  EXPECT_EQ(SaveTemplateToText(back), text);
}

TEST(TemplateFile, EmptyScriptAndEmptyTemplateRoundTrip) {
  Template t;
  EXPECT_TRUE(LoadTemplateFromText(SaveTemplateToText(t)) == t);
  // A script of a single line break is not the same as no script, and loading must keep the two
  // apart.
  t.script = "\n";
  EXPECT_TRUE(LoadTemplateFromText(SaveTemplateToText(t)) == t);
}

TEST(TemplateFile, AcceptsCrLfCommentsAndBlankLines) {
  std::string text =
      "kw-report-template 1\r\n# a comment\r\nreport \"R\"\r\n\r\n  page \"P\"\r\n"
      "    # another\r\n    paper: 100 200\r\n";
  Template t = LoadTemplateFromText(text);
  ASSERT_EQ(t.pages.size(), 1u);
  // The last value on a CR LF line reads as 200, so the CR before the line break is not taken as
  // part of the number.
  EXPECT_EQ(t.pages[0].paperHeight, 200);
}

TEST(TemplateFile, ScriptLinesEndingInCarriageReturnRoundTrip) {
  // A CR at the end of a script line stands just where a CR LF ending would have its own, so it is
  // easily dropped on loading. The cases put it at the end of the script, before a line break,
  // doubled, alone, and in the middle of a line.
  const char* const scripts[] = {"a\r", "a\r\nb", "\r", "x\r\r", "\r\n\r\n", "a\rb\r\n  c  \r"};
  for (const char* script : scripts) {
    Template t;
    t.script = script;
    std::string text = SaveTemplateToText(t);
    Template back = LoadTemplateFromText(text);
    EXPECT_EQ(back.script, t.script) << text;
    EXPECT_EQ(SaveTemplateToText(back), text);
  }
}

TEST(TemplateFile, CrLfFileKeepsOnlyTheScriptsOwnCarriageReturns) {
  // In a CR LF file the last CR of each line is its ending; one more belongs to the script.
  std::string text = "kw-report-template 1\r\nreport \"R\"\r\n  script:\r\n    |begin\r\r\n    |end.\r\n";
  Template t = LoadTemplateFromText(text);
  // The first script line ends in CR CR LF: one CR goes with the line ending and the other stays,
  // giving "begin\r". The second has only its ending, giving "end.". Joined by a line break and
  // without the leading bars, they make this text.
  EXPECT_EQ(t.script, "begin\r\nend.");
  EXPECT_EQ(LoadTemplateFromText(SaveTemplateToText(t)).script, t.script);
}

TEST(TemplateFile, ModelsCompareByContent) {
  Template a = RichTemplate(), b = RichTemplate();
  EXPECT_TRUE(a == b);
  // The change sits deep in the model, in the font of an object inside a band, so equality has to
  // compare every level down to it.
  b.pages[0].bands[0].objects[0].font.bold = false;
  EXPECT_FALSE(a == b);
  Template c = a;  // copies are independent snapshots, as undo needs
  // The lookup ignores case: "m1" finds the object named "M1".
  c.findObject("m1")->text = "changed";
  EXPECT_EQ(a.findObject("M1")->text, RichTemplate().findObject("M1")->text);
}

struct Malformed {
  const char* text;
  const char* message;  // expected start of the error text
};

TEST(TemplateFile, MalformedInputGivesLineNumberedErrors) {
  const Malformed cases[] = {
      {"", "line 1: not a report template"},
      {"kw-report-template 2\n", "line 1: unsupported template version '2'"},
      {"kw-report-template 1\n", "line 1: the \"report\" block is missing"},
      {"kw-report-template 1\npage \"P\"\n", "line 2: expected \"report\""},
      {"kw-report-template 1\nreport R\n", "line 2: expected one quoted name"},
      {"\n\nkw-report-template 1\nreport \"R\"\n  colour: 1\n",
       "line 5: unknown report attribute \"colour\""},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    paper: 210\n",
       "line 4: \"paper\" expects 2 values, found 1"},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    paper: 210 abc\n",
       "line 4: \"paper\" expects a number"},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    paper: 210 1e400\n",
       "line 4: \"paper\" expects a number"},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    margins: 0 0 0 999999\n",
       "line 4: page \"P\": the margins leave no room"},
      {"kw-report-template 1\nreport \"R\"\n   page \"P\"\n", "line 3: indentation must be a multiple"},
      {"kw-report-template 1\nreport \"R\"\n\tpage \"P\"\n", "line 3: tabs are not allowed"},
      {"kw-report-template 1\nreport \"R\"\n    page \"P\"\n", "line 3: unexpected indentation"},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    band \"B\" sidebar\n",
       "line 4: unknown band kind \"sidebar\""},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    memo \"M\"\n      text: \"x\"\n",
       "line 4: memo \"M\" has no \"rect\""},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    memo \"M\"\n      rect: 0 0 1 1\n      text: "
       "\"open\n",
       "line 6: quoted text is not closed"},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    memo \"M\"\n      rect: 0 0 1 1\n      text: "
       "\"a\\q\"\n",
       "line 6: unknown escape \\q"},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    memo \"M\"\n      rect: 0 0 1 1\n      rect: 0 "
       "0 1 1\n",
       "line 6: \"rect\" is given twice"},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    line \"L\"\n      rect: 0 0 1 1\n      text: "
       "\"x\"\n",
       "line 6: \"text\" is not an attribute of a line"},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    memo \"M\"\n      rect: 0 0 1 1\n      font: "
       "\"A\" 12 #12345G\n",
       "line 6: expected a colour"},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    memo \"M\"\n      rect: 0 0 1 1\n      align: "
       "middle top\n",
       "line 6: unknown horizontal alignment"},
      {"kw-report-template 1\nreport \"R\"\n  script:\n  page \"P\"\n",
       "line 3: \"script:\" must be followed"},
      {"kw-report-template 1\nreport \"R\"\nreport \"S\"\n", "line 3: unexpected text after the report"},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    memo \"M\"\n      rect: 0 0 1 1\n    band "
       "\"m\" page-header\n",
       "line 6: the name \"m\" is used twice"},
      {"kw-report-template 1\nreport \"R\"\n  page \"P\"\n    line \"\"\n      rect: 0 0 1 1\n",
       "line 4: a band or object needs a name"},
  };
  for (const auto& c : cases) {
    try {
      LoadTemplateFromText(c.text);
      // Reached only when the load did not throw. It records the failure without leaving the test,
      // so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Template);
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test and the rest of the message may change freely.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u)
          << "got: " << e.what() << "\nwanted: " << c.message;
    }
  }
}

TEST(TemplateFile, OversizedInputIsRejectedBeforeParsing) {
  std::string big(kMaxTemplateBytes + 1, '#');
  EXPECT_THROW(LoadTemplateFromText(big), Error);
}

// What a damaged file gives: a model that saves and loads back to itself, or a template
// error that names its line (or the missing header); never another kind of error.
void ExpectModelOrLineError(const std::string& text) {
  // Only Error is caught here. An exception of another type leaves the function and fails the
  // calling test.
  try {
    Template t = LoadTemplateFromText(text);
    std::string saved = SaveTemplateToText(t);
    EXPECT_TRUE(LoadTemplateFromText(saved) == t) << "no round trip for:\n" << text;
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Template) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("line ", 0), 0u) << e.what();
  }
}

TEST(TemplateFile, TruncatedOrFlippedFilesGiveModelsOrLineErrors) {
  std::string text = SaveTemplateToText(RichTemplate());
  // Starts with the empty text and cuts every seventh length, so cuts fall inside words, quotes
  // and indentation as well as between lines.
  for (std::size_t n = 0; n < text.size(); n += 7) ExpectModelOrLineError(text.substr(0, n));
  for (std::size_t i = 0; i < text.size(); i += 11) {
    std::string mutated = text;
    // The mask is not zero, so the byte always changes, and it leaves the top bit alone, so ASCII
    // stays ASCII. A line break (0x0A) becomes 'P' and joins two lines; a blank (0x20) becomes 'z'
    // and breaks indentation. Each round starts from a fresh copy, so one byte is damaged at a
    // time.
    mutated[i] = static_cast<char>(mutated[i] ^ 0x5A);
    ExpectModelOrLineError(mutated);
  }
}

TEST(TemplateFile, FileErrorsNameThePath) {
  try {
    LoadTemplateFromFile("/nonexistent/dir/KWTD08.fr3");
    FAIL();
  } catch (const Error& e) {
    // A file that cannot be read is an Io error, not a Template error, so callers can tell it from
    // bad contents.
    EXPECT_EQ(e.kind(), ErrorKind::Io);
    EXPECT_NE(std::string(e.what()).find("/nonexistent/dir/KWTD08.fr3"), std::string::npos);
  }
}

}  // namespace
}  // namespace kw::report
