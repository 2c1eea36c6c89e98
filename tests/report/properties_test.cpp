// The property table's files: each row's write reads back through the template reader to the
// same object, on every kind that has the row, and is refused on the others; each styled
// property comes back from a prepared report.
#include "report/model/properties.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "report/model/template_file.h"
#include "report/pages/prepared_file.h"

namespace kw::report {
namespace {

// Both the round-trip test and the frame test walk this list, so a kind left out of it is
// exercised by neither.
constexpr ObjectKind kKinds[] = {ObjectKind::Memo,    ObjectKind::Line,     ObjectKind::Rectangle,
                                 ObjectKind::Barcode, ObjectKind::Picture,  ObjectKind::CrossTab,
                                 ObjectKind::Chart};

// What a cross-tab or chart needs to load at all.
void Complete(ReportObject& o) {
  if (o.kind != ObjectKind::CrossTab && o.kind != ObjectKind::Chart) return;
  // The loader refuses a cross-tab without a dataset, a row and a cell, and a chart without a
  // dataset, a category and a series; SummariesRoundTrip holds the messages.
  o.dataset = "D";
  if (o.kind == ObjectKind::CrossTab) {
    o.crossTab.rows = {{"<D.\"Name\">", ValueOrder::Ascending}};
    o.crossTab.cells = {{SummaryFunction::Sum, "<D.\"Hours\">"}};
  } else {
    o.chart.category = {"<D.\"Dept\">", ValueOrder::None};
    // Count takes an empty expression, where sum with one is refused.
    o.chart.series = {{SummaryFunction::Count, ""}};
  }
}

// A valid value other than the default, by the property's type.
bool Changed(bool v) { return !v; }
// The added half puts a fraction into a whole number, so the written text has to keep decimals: 10
// becomes 12.5.
double Changed(double v) { return v + 2.5; }
// The quotes and the newline force the writer to escape: a raw newline would split the attribute
// over two lines of the template.
std::string Changed(const std::string& v) { return v + "x \"q\"\n"; }
// Two candidates, so that the result differs even from a field that already holds Rgb(1, 2, 3).
Color Changed(Color v) { return v == Rgb(1, 2, 3) ? Rgb(4, 5, 6) : Rgb(1, 2, 3); }
// This and the other enum overloads ignore their argument, so they change something only while the
// value they return is not the property's default. Were Justify the default, the round trip would
// pass without testing anything.
HAlign Changed(HAlign) { return HAlign::Justify; }
VAlign Changed(VAlign) { return VAlign::Bottom; }
FormatKind Changed(FormatKind) { return FormatKind::Number; }
BarcodeKind Changed(BarcodeKind) { return BarcodeKind::Qr; }
QrLevel Changed(QrLevel) { return QrLevel::H; }
PictureFit Changed(PictureFit) { return PictureFit::Center; }
ChartType Changed(ChartType) { return ChartType::Pie; }
// Flips two of the four sides and leaves the other two, so a reader or a writer that alone took
// left for top gives a different frame.
Frame Changed(Frame f) {
  f.left = !f.left;
  f.bottom = !f.bottom;
  return f;
}

const char* const kPageHead = "kw-report-template 1\nreport \"R\"\n  page \"P\"\n";

// The attributes must bring their own six-space indent and closing newline; only the object's line
// is built here.
std::string ObjectText(ObjectKind kind, const std::string& attributes) {
  return std::string(kPageHead) + "    " + ObjectKindName(kind) + " \"X\"\n" + attributes;
}

TEST(PropertyTable, EveryAttributeRoundTripsOnItsKindsAndIsRefusedOnTheOthers) {
  // A row may carry several fields, hence the pack: each one is changed before the row is written,
  // and overload resolution picks the Changed that fits the field's type.
  ForEachPropertyRow([&](auto, const ObjectAttribute& a, auto... shown) {
    if (!a.key || !a.write) return;  // repeated rows: SummariesRoundTrip
    for (ObjectKind kind : kKinds) {
      SCOPED_TRACE(std::string(a.key) + " on a " + ObjectKindName(kind));
      ReportObject o;
      o.kind = kind;
      o.name = "X";
      // Has to run before the change below: after it, a changed dataset would be set back to "D"
      // and the round trip would no longer test it.
      Complete(o);
      ((shown.field(o) = Changed(shown.field(o))), ...);
      // The row's own writer makes the line for the refused kinds too, so the value is well formed
      // and the error can only be about the key.
      std::string line = std::string(a.key) + ": " + a.write(o);
      // A key may have a row per group of kinds (a memo's "data" names a field, a cross-tab's
      // only the dataset): refused where no row of the key has the kind.
      bool keyHasKind = false;
      ForEachPropertyRow([&](auto, const ObjectAttribute& other, auto...) {
        // The null check comes first because a std::string cannot be made from a null key; the
        // conversion makes this a comparison of characters, not of pointers.
        keyHasKind = keyHasKind || (other.key && std::string(other.key) == a.key && other.has(kind));
      });
      // Another row of this key takes the kind, so the key itself is no error here. That row
      // covers the kind on its own turn of the outer walk.
      if (!a.has(kind) && keyHasKind) continue;
      if (!a.has(kind)) {
        try {
          LoadTemplateFromText(ObjectText(kind, "      rect: 0 0 1 1\n      " + line + "\n"));
          ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), ("line 6: \"" + std::string(a.key) + "\" is not an attribute of a " +
                                  ObjectKindName(kind))
                                     .c_str());
        }
        continue;
      }
      Template t;
      t.pages.emplace_back().objects.push_back(o);
      std::string text = SaveTemplateToText(t);
      // The newline and the indent in front tie the match to the start of a line: without them
      // "font: ..." could be found inside "header-font: ...".
      EXPECT_NE(text.find("\n      " + line + "\n"), std::string::npos) << text;
      Template back = LoadTemplateFromText(text);
      // The whole object is compared, not just the changed field, so an attribute that disturbs
      // another one fails here as well.
      EXPECT_TRUE(back.pages[0].objects[0] == o) << text;
    }
  });
}

// A cross-tab's and a chart's repeated rows and words, each written back as it was read; what
// each needs to print is required.
TEST(PropertyTable, SummariesRoundTrip) {
  // Has to be in the exact form and order the writer uses, since the saved text is searched for it
  // as it stands. The second row has no order word and must be saved without one.
  const std::string crossTab =
      "    crosstab \"Hours\"\n"
      "      rect: 0 0 300 100\n"
      "      font: \"Arial\" 12\n"
      "      align: right center\n"
      "      data: \"D\"\n"
      "      row: \"<D.\\\"Dept\\\">\" none\n"
      "      row: \"<D.\\\"Name\\\">\"\n"
      "      column: \"FormatDateTime('yyyy-mm', <D.\\\"Day\\\">)\" descending\n"
      "      cell: sum \"<D.\\\"Hours\\\">\" \"Hours\" number \"0.0\"\n"
      "      cell: count \"\"\n"
      "      totals: columns\n"
      "      total-text: \"合計\"\n"
      "      header-font: \"Arial\" 13 bold\n"
      "      header-fill: #E0E0E0\n";
  // The first series has all four values, the last a colour, and the second has only the two
  // required ones; neither may gain or lose a value when saved.
  const std::string chart =
      "    chart \"ByDept\"\n"
      "      rect: 0 110 300 200\n"
      "      font: \"Arial\" 12\n"
      "      display-format: number \"0\"\n"
      "      data: \"D\"\n"
      "      chart: horizontal-bars\n"
      "      title: \"Hours [Year]\"\n"
      "      category: \"<D.\\\"Dept\\\">\" descending\n"
      "      series: sum \"<D.\\\"Hours\\\">\" \"Hours\" #1F77B4\n"
      "      series: max \"<D.\\\"Hours\\\">\"\n"
      "      legend: false\n"
      "      axis-titles: \"Department\" \"Hours\"\n";
  Template t = LoadTemplateFromText(std::string(kPageHead) + crossTab + chart);
  const ReportObject& x = t.pages[0].objects[0];
  // An ASSERT, because the next line indexes the vector and would read past its end if the rows
  // were missing.
  ASSERT_EQ(x.crossTab.rows.size(), 2u);
  EXPECT_EQ(x.crossTab.rows[0].order, ValueOrder::None);
  EXPECT_EQ(x.crossTab.columns[0].order, ValueOrder::Descending);
  EXPECT_EQ(x.crossTab.cells[0].format.format, "0.0");
  EXPECT_EQ(x.crossTab.cells[1].function, SummaryFunction::Count);
  // "totals: columns" names one direction, so it has to clear the row totals as well as set the
  // column totals.
  EXPECT_FALSE(x.crossTab.rowTotals);
  EXPECT_TRUE(x.crossTab.columnTotals);
  const ReportObject& c = t.pages[0].objects[1];
  EXPECT_EQ(c.chart.type, ChartType::HorizontalBars);
  EXPECT_EQ(c.chart.series[0].color, Rgb(0x1F, 0x77, 0xB4));
  std::string saved = SaveTemplateToText(t);
  // Searched as one string, so the chart must follow the cross-tab directly, with no extra
  // attribute written in either.
  EXPECT_NE(saved.find(crossTab + chart), std::string::npos) << saved;
  EXPECT_TRUE(LoadTemplateFromText(saved) == t);

  struct Bad {
    const char* block;
    const char* error;
  };
  // The value counts include the function: sum "1" "T" number makes 4, and a format kind calls for
  // a pattern as the fifth. A cell has no colour, so #FF0000 as its third value is read as a
  // format kind.
  for (const Bad& b : std::vector<Bad>{
           {"    crosstab \"X\"\n      rect: 0 0 1 1\n      data: \"D\"\n      row: \"1\"\n",
            "line 4: crosstab \"X\" needs \"data\", a \"row\" and a \"cell\""},
           {"    chart \"X\"\n      rect: 0 0 1 1\n      chart: pie\n      data: \"D\"\n      series: count \"\"\n",
            "line 4: chart \"X\" needs \"data\", a \"category\" and a \"series\""},
           {"    chart \"X\"\n      rect: 0 0 1 1\n      chart: donut\n",
            "line 6: \"chart\" is bars, horizontal-bars, line or pie, not \"donut\""},
           {"    crosstab \"X\"\n      rect: 0 0 1 1\n      row: \"1\" sideways\n",
            "line 6: \"row\" is ascending, descending or none, not \"sideways\""},
           {"    crosstab \"X\"\n      rect: 0 0 1 1\n      row: \"\"\n", "line 6: \"row\" needs an expression"},
           {"    crosstab \"X\"\n      rect: 0 0 1 1\n      cell: total \"1\"\n",
            "line 6: \"cell\" expects sum, count, avg, min or max, then an expression"},
           {"    crosstab \"X\"\n      rect: 0 0 1 1\n      cell: sum \"\"\n", "line 6: \"cell\" needs an expression"},
           {"    crosstab \"X\"\n      rect: 0 0 1 1\n      cell: sum \"1\" \"T\" number\n",
            "line 6: \"cell\" expects 5 values, found 4"},
           {"    crosstab \"X\"\n      rect: 0 0 1 1\n      cell: sum \"1\" #FF0000\n",
            "line 6: unknown display format kind \"#FF0000\""},
           {"    chart \"X\"\n      rect: 0 0 1 1\n      series: sum \"1\" \"T\" #FF0000 x\n",
            "line 6: \"series\" expects 2 to 4 values, found 5"},
           {"    crosstab \"X\"\n      rect: 0 0 1 1\n      totals: rows sideways\n",
            "line 6: \"totals\" is rows, columns, both or none"},
           {"    memo \"X\"\n      rect: 0 0 1 1\n      row: \"1\"\n", "line 6: \"row\" is not an attribute of a memo"},
           {"    chart \"X\"\n      rect: 0 0 1 1\n      data: \"D\" \"F\"\n", "line 6: \"data\" expects 1 value, found 2"},
       }) {
    try {
      LoadTemplateFromText(std::string(kPageHead) + b.block);
      ADD_FAILURE() << "accepted: " << b.block;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), b.error);
    }
  }
  // No more than the bound of levels.
  std::string many = "    crosstab \"X\"\n      rect: 0 0 1 1\n";
  for (std::size_t i = 0; i <= kMaxSummaryItems; ++i) many += "      row: \"1\"\n";
  EXPECT_THROW(LoadTemplateFromText(std::string(kPageHead) + many), Error);
}

// Framed sides are read on every kind of object, a line's too, and written back as they were.
TEST(PropertyTable, FrameLoadsAndSavesOnEveryKind) {
  for (ObjectKind kind : kKinds) {
    SCOPED_TRACE(ObjectKindName(kind));
    std::string block = "      rect: 0 0 10 10\n      frame: left bottom\n      frame-style: 2 #FF0000\n";
    // The required attributes go after the frame lines, so those keep their places for every kind.
    if (kind == ObjectKind::CrossTab) block += "      data: \"D\"\n      row: \"1\"\n      cell: count \"\"\n";
    if (kind == ObjectKind::Chart) block += "      data: \"D\"\n      category: \"1\"\n      series: count \"\"\n";
    Template t = LoadTemplateFromText(ObjectText(kind, block));
    const Frame& f = t.pages[0].objects[0].frame;
    // The two sides not named are checked as well: a reader that framed all four would pass a test
    // of left and bottom alone.
    EXPECT_TRUE(f.left && f.bottom && !f.top && !f.right);
    EXPECT_EQ(f.width, 2);
    // Both lines are looked for as one piece, so frame-style has to follow frame directly.
    EXPECT_NE(SaveTemplateToText(t).find("\n      frame: left bottom\n      frame-style: 2 #FF0000\n"),
              std::string::npos);
  }
}

// Values that the reader takes and the designer never makes still save and load back equal.
TEST(PropertyTable, OddValuesSaveAndLoadBack) {
  // Each block is searched for unchanged in the saved text, so a new one must list its attributes
  // in the writer's order.
  const char* const blocks[] = {
      // A pattern without a kind of format.
      "      rect: 0 0 10 10\n      text: \"\"\n      font: \"Arial\" 13\n      display-format: none \"0.00\"\n",
  };
  for (const char* block : blocks) {
    Template t = LoadTemplateFromText(ObjectText(ObjectKind::Memo, block));
    std::string saved = SaveTemplateToText(t);
    EXPECT_NE(saved.find(block), std::string::npos) << saved;
    EXPECT_TRUE(LoadTemplateFromText(saved) == t) << saved;
  }
}

// A prepared report's style line has a column for every styled property of the table.
TEST(PropertyTable, EveryStyledPropertyComesBackFromAPreparedReport) {
  ForEachObjectProperty([&](auto styled, const PropertyInfo& p, auto field) {
    // A property that is not styled may have no member in PreparedStyle, so its branch must be
    // discarded at compile time; a plain if would still compile field(s) for it.
    if constexpr (decltype(styled)::value) {
      SCOPED_TRACE(p.key);
      PreparedReport r;
      PreparedStyle& s = r.styles.emplace_back();
      s.kind = ObjectKind::Picture;  // the kind that keeps every styled property
      // One property is changed per report, so a failure points at the key in the trace.
      field(s) = Changed(field(s));
      PreparedReport back = LoadPreparedFromText(SavePreparedToText(r));
      // An ASSERT, since the next line reads the first style.
      ASSERT_EQ(back.styles.size(), 1u);
      EXPECT_TRUE(field(back.styles[0]) == field(s));
    }
  });
}

}  // namespace
}  // namespace kw::report
