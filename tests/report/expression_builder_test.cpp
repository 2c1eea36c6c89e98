// The expression builder's lists and check, and the designer's variables.
#include "report/design/expression_builder.h"

#include <gtest/gtest.h>

#include <map>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/design/edit.h"
#include "report/design/edit_view.h"
#include "report/model/template_file.h"
#include "report/script/script.h"
#include "report/script/script_tree.h"
#include "tests/report/test_util.h"

namespace kw::report {
namespace {

// Reads the file anew on each call, so a test may change its copy freely and still compare against
// a fresh one.
Template DefaultTemplate() {
  return LoadTemplateFromText(testing::ReadText(testing::SourcePath("report/model/templates/default.fr3")));
}

// The function's name as a list label writes it, and its number of parameters.
std::string LabelName(const std::string& label) { return label.substr(0, label.find('(')); }
// Counts commas, so "F(a, b)" gives 2 and a label without a bracket gives 0. Empty brackets would
// count as one parameter, so a function without parameters has to be listed without them.
std::size_t LabelArity(const std::string& label) {
  std::size_t open = label.find('(');
  if (open == std::string::npos) return 0;
  std::size_t n = 1;
  for (char c : label) n += c == ',';
  return n;
}

TEST(ExpressionBuilder, EveryBuiltInFunctionIsListedWithItsArityAndADescription) {
  std::vector<BuilderItem> fns = BuilderFunctions(DefaultTemplate());
  // The map points into fns, which must not be changed or resized while it is in use. Its keys are
  // lower case, so the built-in names have to be lower case to be found.
  std::map<std::string, const BuilderItem*> byName;
  for (const auto& f : fns) byName[AsciiLower(LabelName(f.label))] = &f;
  for (const Builtin* b : AllBuiltins()) {
    SCOPED_TRACE(b->name);
    auto it = byName.find(b->name);
    ASSERT_NE(it, byName.end()) << "a built-in function the builder does not list";
    EXPECT_EQ(LabelArity(it->second->label), b->arity) << it->second->label;
    EXPECT_FALSE(Trim(it->second->description).empty());
  }
  for (const char* extra : {"iif", "sum", "count", "avg", "min", "max"})
    EXPECT_EQ(byName.count(extra), 1u) << extra;
  // Every entry, inserted as it is, leaves the caret inside its text and, with its gaps
  // filled, parses.
  for (const auto& f : fns) {
    SCOPED_TRACE(f.label);
    // The caret is a byte offset and may equal the size, which puts it after the last character.
    ASSERT_LE(f.caret, f.insert.size());
    std::string filled = f.insert;
    // Empty brackets get one argument per parameter, so "Copy()" with three becomes "Copy(1, 1,
    // 1)". Otherwise a caret inside the text marks a single gap, and "Sum(, MasterData1)" becomes
    // "Sum(1, MasterData1)". With the caret at the end there is nothing to fill.
    if (filled.find("()") != std::string::npos) {
      std::string args;
      for (std::size_t i = 0; i < LabelArity(f.label); ++i) args += i ? ", 1" : "1";
      filled.insert(f.caret, args);
    } else if (f.caret < filled.size()) {
      filled.insert(f.caret, "1");
    }
    EXPECT_TRUE(CheckExpression(filled, ExpressionUse::Expression).ok) << filled;
  }
}

TEST(ExpressionBuilder, AggregatesNameTheFirstDataBandAndFieldsTheirDataset) {
  std::vector<BuilderItem> fns = BuilderFunctions(DefaultTemplate());
  // Matches the exact case, unlike the lower-case map in the test above. A name that is not listed
  // gives an empty item, so the comparisons fail with a message.
  auto find = [&](const std::string& name) {
    for (const auto& f : fns)
      if (LabelName(f.label) == name) return f;
    return BuilderItem{};
  };
  EXPECT_EQ(find("Sum").insert, "Sum(, MasterData1)");
  // "Sum(" is four bytes long, so the caret stands in the gap before the comma, where the value to
  // add up goes.
  EXPECT_EQ(find("Sum").caret, 4u);
  EXPECT_EQ(find("Count").insert, "Count(MasterData1)");
  EXPECT_EQ(find("Copy").insert, "Copy()");
  EXPECT_EQ(find("Copy").caret, 5u);
  EXPECT_EQ(find("Date").insert, "Date");

  auto fields = BuilderFields("frxDBDataset1", {"MH001", "NC009"});
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1].label, "NC009");
  EXPECT_EQ(fields[1].insert, "<frxDBDataset1.\"NC009\">");
  EXPECT_TRUE(CheckExpression(fields[1].insert, ExpressionUse::Expression).ok);
}

TEST(ExpressionBuilder, VariablesListTheSystemTheReportsAndTheProgramsNames) {
  Template t = DefaultTemplate();
  t.variables.push_back({"Shift", "<frxDBDataset1.\"NC008\">"});
  // The program's "page" is dropped because it matches the system's Page in another case, and its
  // "Shift" because the report already defines one. Only CompanyName is left to follow the
  // system's and the report's names.
  auto vars = BuilderVariables(t, {"CompanyName", "page", "Shift"});
  std::vector<std::string> names;
  for (const auto& v : vars) names.push_back(v.insert);
  EXPECT_EQ(names, (std::vector<std::string>{"Page", "TotalPages", "Line", "Shift", "CompanyName"}));
  EXPECT_NE(vars[3].description.find("<frxDBDataset1.\"NC008\">"), std::string::npos) << vars[3].description;
}

TEST(ExpressionBuilder, CheckSaysRightOrGivesTheErrorsPlace) {
  struct Case {
    const char* text;
    ExpressionUse use;
    bool ok;
    int line, column;
    // Lines and columns count from 1 and the offset from 0, so they drift apart after CJK text. In
    // "'夜班' + )" the bracket is the eighth character, but 11 bytes come before it, since 夜 and 班
    // take three each.
    std::size_t offset;  // byte of the text at the error
  } cases[] = {
      {"Copy(<D.\"F\">, 1, 2) + 'x'", ExpressionUse::Expression, true, 0, 0, 0},
      {"Sum(<D.\"H\">, MasterData1)", ExpressionUse::Expression, true, 0, 0, 0},
      {"(<D.\"K\"> = 'N') and", ExpressionUse::Expression, false, 1, 20, 19},
      {"1 +\n  * 2", ExpressionUse::Expression, false, 2, 3, 6},
      {"'夜班' + )", ExpressionUse::Expression, false, 1, 8, 11},  // columns count characters
      {"Total: [Sum(<D.\"H\">, MasterData1)]", ExpressionUse::MemoText, true, 0, 0, 0},
      {"班 [1 + ] 人", ExpressionUse::MemoText, false, 1, 8, 9},  // counted from the text's start
      {"a\n[1] [2 3]", ExpressionUse::MemoText, false, 2, 8, 9},
      {"班 [Date", ExpressionUse::MemoText, false, 1, 3, 4},  // the bracket left open
      {"", ExpressionUse::Expression, false, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ExpressionCheck r = CheckExpression(c.text, c.use);
    EXPECT_EQ(r.ok, c.ok) << r.message;
    // A successful check has a message as well, so callers must look at ok and not at whether the
    // message is empty.
    EXPECT_FALSE(r.message.empty());
    if (c.ok) continue;
    if (c.line == 0) continue;  // the error has no place of its own
    EXPECT_EQ(r.line, c.line) << r.message;
    EXPECT_EQ(r.column, c.column) << r.message;
    EXPECT_EQ(r.offset, c.offset);
  }
}

TEST(ExpressionBuilder, AFieldRowTakesOneFieldReferenceAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    const char* dataset;
    const char* field;
  } cases[] = {
      {"<frxDBDataset1.\"MH001\">", true, "frxDBDataset1", "MH001"},
      {" frxDBDataset1.\"NC009\" ", true, "frxDBDataset1", "NC009"},
      {"Trim(<frxDBDataset1.\"MH001\">)", false, "", ""},
      {"<frxDBDataset1.\"MH001\"> + 'x'", false, "", ""},
      {"Page", false, "", ""},
      {"<frxDBDataset1.\"MH001\"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ExpressionCheck r = CheckExpression(c.text, ExpressionUse::Field);
    EXPECT_EQ(r.ok, c.ok) << r.message;
    // Both strings start empty and must still be empty after a refusal, so a caller does not pick
    // up half a reference. The answer must also agree with what CheckExpression says for the Field
    // use.
    std::string dataset, field;
    EXPECT_EQ(FieldOfExpression(c.text, &dataset, &field), c.ok);
    EXPECT_EQ(dataset, c.dataset);
    EXPECT_EQ(field, c.field);
  }
}

TEST(ExpressionBuilder, OffsetOfPlaceCountsCharactersAndStopsAtTheLinesEnd) {
  // "ab" and its line break take 3 bytes, 夜班 takes 6, and x with its break 2, so z starts at byte
  // 11.
  const std::string text = "ab\n夜班x\nz";
  EXPECT_EQ(OffsetOfPlace(text, 1, 1), 0u);
  EXPECT_EQ(OffsetOfPlace(text, 2, 3), 9u);  // after two three-byte characters
  EXPECT_EQ(OffsetOfPlace(text, 1, 9), 2u);  // past the line's end: its end
  EXPECT_EQ(OffsetOfPlace(text, 3, 1), 11u);
  // A line past the last one gives the end of the text, here 12.
  EXPECT_EQ(OffsetOfPlace(text, 9, 1), text.size());
}

// ---- the report's variables in the designer

TEST(EditVariables, EachChangeIsCheckedAndOneUndoStep) {
  Document doc(DefaultTemplate());
  // A copy, not a reference, because the undo loop at the end compares against the state before
  // the first change.
  const Template original = doc.model();
  // The blanks around the name and the expression are trimmed before they are stored.
  doc.addVariable(" Shift ", " <frxDBDataset1.\"NC008\"> ");
  doc.addVariable("Hours", "8");
  ASSERT_EQ(doc.model().variables.size(), 2u);
  EXPECT_EQ(doc.model().variables[0], (Variable{"Shift", "<frxDBDataset1.\"NC008\">"}));
  // The variable to change is looked up without regard to case, while the new name is stored as
  // written.
  doc.changeVariable("shift", "NightShift", "<frxDBDataset1.\"NC008\">");
  doc.changeVariable("HOURS", "Hours", "8 * 2");
  doc.deleteVariable("NightShift");
  ASSERT_EQ(doc.model().variables.size(), 1u);
  EXPECT_EQ(doc.model().variables[0], (Variable{"Hours", "8 * 2"}));
  // A variable may change only the case of its own name.
  doc.changeVariable("Hours", "HOURS", "8 * 2");
  EXPECT_EQ(doc.model().variables[0].name, "HOURS");

  // The actions share one document and run in table order, so what an earlier row leaves behind is
  // there for the later ones. The error is a fragment that must occur in the message.
  struct Bad {
    const char* what;
    std::function<void()> run;
    const char* error;
  } bad[] = {
      {"invalid name", [&] { doc.addVariable("2nd", "1"); }, "not a valid name"},
      {"blank name", [&] { doc.addVariable(" ", "1"); }, "not a valid name"},
      {"taken, other case", [&] { doc.addVariable("hours", "1"); }, "already"},
      {"system name", [&] { doc.addVariable("page", "1"); }, "report run"},
      {"bad expression", [&] { doc.addVariable("X", "1 +"); }, "X: "},
      {"empty expression", [&] { doc.addVariable("X", ""); }, "X: "},
      {"rename onto another",
       [&] {
         doc.addVariable("Other", "1");
         doc.changeVariable("Other", "hours", "1");
       },
       "already"},
      {"unknown", [&] { doc.changeVariable("Nothing", "Y", "1"); }, "no variable"},
      {"bad new expression", [&] { doc.changeVariable("Hours", "Hours", "(1"); }, "Hours: "},
      {"bad new name", [&] { doc.changeVariable("Hours", "Line", "1"); }, "report run"},
      {"unknown delete", [&] { doc.deleteVariable("Nothing"); }, "no variable"},
  };
  for (auto& b : bad) {
    SCOPED_TRACE(b.what);
    Template before = doc.model();
    // In this row the add succeeds and only the rename is refused, so the expected state has to
    // include Other.
    if (std::string(b.what) == "rename onto another") before.variables.push_back({"Other", "1"});
    try {
      b.run();
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Template);
      EXPECT_NE(std::string(e.what()).find(b.error), std::string::npos) << e.what();
    }
    // A refused change must leave the model as it was, with nothing half applied.
    EXPECT_TRUE(doc.model() == before);
  }
  doc.deleteVariable("Other");

  // Every step undoes alone, back to the template as opened; redo replays them.
  std::vector<Template> states;
  while (doc.canUndo()) {
    // The state is stored before each undo, so the list runs from newest to oldest. Going through
    // it backwards below gives the order in which redo brings the states back.
    states.push_back(doc.model());
    doc.undo();
  }
  EXPECT_TRUE(doc.model() == original);
  // Only accepted changes count. If a refused one left an undo step behind, the number would be
  // higher than 8.
  EXPECT_EQ(states.size(), 8u) << "two adds, two changes, a delete, a case change, add and delete Other";
  for (auto it = states.rbegin(); it != states.rend(); ++it) {
    doc.redo();
    EXPECT_TRUE(doc.model() == *it);
  }
  // Saved and loaded, the variables come back.
  EXPECT_TRUE(LoadTemplateFromText(SaveTemplateToText(doc.model())) == doc.model());
}

TEST(EditVariables, ExpressionRowsAreTheOnesTheBuilderOpensFrom) {
  Document doc(DefaultTemplate());
  EXPECT_EQ(doc.expressionUse("Memo4", "Text"), ExpressionUse::MemoText);
  EXPECT_EQ(doc.expressionUse("Memo4", "Highlight.Condition"), ExpressionUse::Expression);
  // The kind of object decides as well as the property's name: Condition is an expression on a
  // group header but not on the master data band below. An unknown object gives None and no error.
  EXPECT_EQ(doc.expressionUse("GroupHeader1", "Condition"), ExpressionUse::Expression);
  EXPECT_EQ(doc.expressionUse("Memo4", "Left"), ExpressionUse::None);
  EXPECT_EQ(doc.expressionUse("MasterData1", "Condition"), ExpressionUse::None);
  EXPECT_EQ(doc.expressionUse("NoSuchThing", "Text"), ExpressionUse::None);
  EXPECT_EQ(doc.expressionUse("frxDBDataset1MH001", "DataField"), ExpressionUse::Field);

  // A field from the builder binds DataSet and DataField in one step; a bad one changes
  // nothing.
  doc.setField("Memo4", "frxdbdataset1", "MH003");
  // The cast only serves to call findObject on a const model. The object is read through the
  // pointer before the next edit and must not be changed through it, as that would bypass undo.
  const ReportObject* memo = const_cast<Template&>(doc.model()).findObject("Memo4");
  EXPECT_EQ(memo->dataset, "frxDBDataset1");
  EXPECT_EQ(memo->field, "MH003");
  const Template bound = doc.model();
  EXPECT_THROW(doc.setField("Memo4", "Other", "MH001"), Error);
  EXPECT_TRUE(doc.model() == bound);
  // A single undo must take back both DataSet and DataField, and the refused call must not have
  // added a step.
  doc.undo();
  EXPECT_TRUE(doc.model() == DefaultTemplate());
}

// ---- the designer's texts from the language files, details put in by position

class DesignerTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiTextSource([](const std::string& key) -> std::string {
      // The numbers in braces name the details by position, so a language may reorder them: the
      // band caption here puts the millimetres first and the name last. A key missing from the
      // table returns an empty string, and the built-in wording is used instead.
      static const std::map<std::string, std::string> texts = {
          {"DesignerBandCaption", "{3} 毫米 | {2} | {1}"},
          {"DesignerBandKindMasterData", "主資料"},
          {"DesignerFontName", "新細明體"},
          {"DesignerPropertyLeft", "左"},
          {"DesignerErrNotMillimetres", "「{2}」不是{1}的毫米數"},
          {"DesignerErrMarginsWidth", "{1}：{4} 毫米寬的紙放不下 {2} + {3} 毫米的邊界"},
          {"DesignerErrNoObjectProperty", "{1}沒有屬性 {2}"},
          {"DesignerObjectKindMemo", "文字框"},
          {"DesignerVariableTaken", "已有變數「{1}」"},
      };
      auto it = texts.find(key);
      return it == texts.end() ? std::string() : it->second;
    });
  }
  // The source is set through a free function and outlasts the fixture. Left in place, it would
  // break tests that expect English messages, such as the "already" rows of EditVariables.
  void TearDown() override { SetUiTextSource({}); }

  // When nothing is thrown it returns a marker text, so the comparison fails and shows that the
  // change went through. Exceptions other than Error pass on to the test framework.
  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.what();
    }
    return "(accepted)";
  }
};

TEST_F(DesignerTexts, BandCaptionsAndPropertyErrorsComeFromTheLanguageFile) {
  Template t = DefaultTemplate();
  EXPECT_EQ(BandCaption(*t.findBand("MasterData1")), "102.0 毫米 | 主資料 | MasterData1");
  // Drawn on the design page in the language's face, which has the glyphs.
  {
    Document page(t);
    RecordingCanvas canvas;
    RenderDesignPage(page, canvas, DesignViewOptions());
    int captions = 0;
    // Each recorded call is a line of text, and the match includes the font name after the
    // caption, so a caption drawn in another face is not counted.
    for (const auto& call : canvas.calls)
      captions += call.find("\"102.0 毫米 | 主資料 | MasterData1\" 新細明體") != std::string::npos;
    EXPECT_EQ(captions, 1);
  }
  // A kind without a text keeps the model's word.
  EXPECT_EQ(BandCaption(*t.findBand("GroupHeader1")), "41.0 毫米 | group-header | GroupHeader1");
  Document doc(t);
  // The comma makes the number invalid. The property appears as 左 because the table has a text for
  // Left; Margin.Right below has none and keeps its key.
  EXPECT_EQ(ErrorOf([&] { doc.setProperty("Memo4", "Left", "12,5"); }), "「12,5」不是左的毫米數");
  EXPECT_EQ(ErrorOf([&] { doc.setProperty("Memo4", "Kind", "x"); }), "文字框沒有屬性 Kind");
  // The left margin of 10 and the new right one of 200 add up to 210, the full width of the paper,
  // which leaves no room between them.
  EXPECT_EQ(ErrorOf([&] { doc.setPageProperty("Margin.Right", "200"); }),
            "Margin.Right：210 毫米寬的紙放不下 10 + 200 毫米的邊界");
  doc.addVariable("Shift", "1");
  // The message repeats the name as it was typed, not the stored "Shift".
  EXPECT_EQ(ErrorOf([&] { doc.addVariable("SHIFT", "1"); }), "已有變數「SHIFT」");
  // Without the language file's texts, the built-in English ones.
  SetUiTextSource({});
  EXPECT_EQ(BandCaption(*t.findBand("MasterData1")), "MasterData1: master-data, 102.0 mm");
  EXPECT_EQ(ErrorOf([&] { doc.setProperty("Memo4", "Left", "12,5"); }),
            "Left: \"12,5\" is not a number of millimetres");
}

}  // namespace
}  // namespace kw::report
