// Page layout beyond fixed bands: groups kept with their rows or together, started on new
// pages and reprinted; memos that grow, shrink and split at a page's foot; highlighting.
// Small templates made for each (tests/report/templates/), positions worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/error.h"
#include "report/design/edit.h"
#include "report/model/template_file.h"
#include "report/pages/canvas.h"
#include "report/prepare/prepare.h"
#include "report/script/script_error.h"
#include "tests/report/test_util.h"

namespace kw::report {
namespace {

using testing::ReadText;
using testing::SourcePath;

Template Load(const std::string& name) {
  return LoadTemplateFromText(ReadText(SourcePath("tests/report/templates/" + name)));
}

PreparedReport Prepare(const Template& t, MemoryDataset& ds) {
  PrepareOptions opt;
  opt.datasets = {{"D", &ds}};
  opt.runStart = EncodeDateTime({2024, 5, 17, 9, 30, 0, 0});
  return PrepareReport(t, opt);
}

// "page:top text" of every memo, pages numbered from 1, tops rounded to whole units.
std::vector<std::string> Placed(const PreparedReport& r) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < r.pages.size(); ++i)
    for (const auto& o : r.pages[i].objects)
      out.push_back(std::to_string(i + 1) + ":" + std::to_string(static_cast<int>(o.top + 0.5)) + " " +
                    o.text.str());
  return out;
}

MemoryDataset Keys(std::vector<std::string> keys) {
  MemoryDataset ds({"K"});
  for (const auto& k : keys) ds.addTextRow({k});
  return ds;
}

Band& GroupHeader(Template& t) { return *t.findBand("G"); }

// The page holds 950 units below its 50-unit header; group headers are 100, rows 250.
using Lines = std::vector<std::string>;

TEST(LayoutGroups, HeaderIsKeptWithItsFirstRow) {
  // Three rows of A end at 900: B's header fits (900-1000), its row does not. Both go on.
  MemoryDataset ds = Keys({"A", "A", "A", "B"});
  PreparedReport r = Prepare(Load("groups.fr3"), ds);
  EXPECT_EQ(Placed(r), (Lines{"1:0 page 1", "1:50 group A", "1:150 row A1", "1:400 row A2", "1:650 row A3",
                              "2:0 page 2", "2:50 group B", "2:150 row B4"}));
  ASSERT_EQ(r.outline.size(), 2u);
  EXPECT_EQ(r.outline[1].page, 1u);
  EXPECT_NEAR(r.outline[1].top, 50, 1e-3);
}

// The outline reads what the header shows: its first memo (top, then left), one showing a
// data field before captions; the group's key when the header shows no text; the header's
// outline text, where the template gives one, before all of these.
TEST(LayoutGroups, OutlineTakesTheHeadersText) {
  auto memo = [](const char* name, double left, double top, const char* text, const char* field = "") {
    ReportObject o;
    o.name = name;
    o.left = left;
    o.top = top;
    o.width = 40;
    o.height = 20;
    o.text = text;
    o.font = {"A", 10};
    if (*field) {
      o.dataset = "D";
      o.field = field;
    }
    return o;
  };
  struct Case {
    const char* what;
    std::vector<ReportObject> objects;  // of the header
    std::vector<std::string> outline;
    const char* outlineText = "";
  } cases[] = {
      {"a caption", {memo("GH", 0, 0, "group [<D.\"K\">]")}, {"group A", "group B"}},
      {"top, then left, not the order of the objects",
       {memo("GH", 50, 0, "right"), memo("Below", 0, 40, "below"), memo("Left", 0, 0, "left [<D.\"K\">]")},
       {"left A", "left B"}},
      {"a data field before captions above it",
       {memo("Caption", 0, 0, "Employee"), memo("Name", 0, 40, "[<D.\"K\">]x", "K")},
       {"Ax", "Bx"}},
      {"blank texts: the key", {memo("GH", 0, 0, " "), memo("Empty", 0, 40, "")}, {"A", "B"}},
      {"lines joined", {memo("GH", 0, 0, "one\ntwo [<D.\"K\">] ")}, {"one two A", "one two B"}},
      {"the outline text",
       {memo("Name", 0, 0, "[<D.\"K\">]", "K")},
       {"key A, page 1", "key B, page 1"},
       "key [<D.\"K\">], page [Page]"},
      {"the outline text on one line", {}, {"A first", "B first"}, " [<D.\"K\">]\r\nfirst "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Template t = Load("groups.fr3");
    GroupHeader(t).objects = c.objects;
    GroupHeader(t).outlineText = c.outlineText;
    MemoryDataset ds = Keys({"A", "B"});
    PreparedReport r = Prepare(t, ds);
    std::vector<std::string> outline;
    for (const OutlineEntry& e : r.outline) outline.push_back(e.text);
    EXPECT_EQ(outline, c.outline);
  }
}

TEST(LayoutGroups, FaultyOutlineTextNamesItsBand) {
  Template t = Load("groups.fr3");
  GroupHeader(t).outlineText = "[<D.\"Nowhere\">]";
  MemoryDataset ds = Keys({"A"});
  try {
    Prepare(t, ds);
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    ASSERT_FALSE(e.places().empty());
    EXPECT_EQ(e.places().back().scope, ScriptScope::OutlineText);
    EXPECT_EQ(e.places().back().name, "G");
    EXPECT_NE(std::string(e.what()).find("outline text of band 'G'"), std::string::npos) << e.what();
  }
}

TEST(LayoutGroups, HeaderAtThePageTopIsNotMovedAgain) {
  // A header that already starts its page stays there, even when its row must break.
  Template t = Load("groups.fr3");
  t.findBand("M")->height = 900;  // header 100 + row 900 > 950
  MemoryDataset ds = Keys({"A"});
  PreparedReport r = Prepare(t, ds);
  EXPECT_EQ(Placed(r), (Lines{"1:0 page 1", "1:50 group A", "2:0 page 2", "2:50 row A1"}));
}

TEST(LayoutGroups, ReprintedHeaderOnEachPageOfItsGroup) {
  Template t = Load("groups.fr3");
  GroupHeader(t).reprintOnNewPage = true;
  MemoryDataset ds = Keys({"A", "A", "A", "A", "B"});
  PreparedReport r = Prepare(t, ds);
  EXPECT_EQ(Placed(r),
            (Lines{"1:0 page 1", "1:50 group A", "1:150 row A1", "1:400 row A2", "1:650 row A3", "2:0 page 2",
                   "2:50 group A", "2:150 row A4", "2:400 group B", "2:500 row B5"}));
  EXPECT_EQ(r.outline.size(), 2u);  // a reprint is no new group
}

TEST(LayoutGroups, EachGroupStartsANewPage) {
  Template t = Load("groups.fr3");
  GroupHeader(t).startNewPage = true;
  MemoryDataset ds = Keys({"A", "B", "B"});
  PreparedReport r = Prepare(t, ds);
  // The first group is at the top already: no empty first page.
  EXPECT_EQ(Placed(r), (Lines{"1:0 page 1", "1:50 group A", "1:150 row A1", "2:0 page 2", "2:50 group B",
                              "2:150 row B2", "2:400 row B3"}));
}

TEST(LayoutGroups, GroupKeptTogetherMovesWhole) {
  Template t = Load("groups.fr3");
  MemoryDataset plain_rows = Keys({"A", "A", "B", "B"});
  // Without keeping together, B's second row breaks the group.
  EXPECT_EQ(Placed(Prepare(t, plain_rows)),
            (Lines{"1:0 page 1", "1:50 group A", "1:150 row A1", "1:400 row A2", "1:650 group B",
                   "1:750 row B3", "2:0 page 2", "2:50 row B4"}));
  GroupHeader(t).keepTogether = true;
  MemoryDataset ds = Keys({"A", "A", "B", "B"});
  EXPECT_EQ(Placed(Prepare(t, ds)), (Lines{"1:0 page 1", "1:50 group A", "1:150 row A1", "1:400 row A2",
                                           "2:0 page 2", "2:50 group B", "2:150 row B3", "2:400 row B4"}));
  // A group longer than a page moves once, then breaks as usual.
  MemoryDataset long_group = Keys({"A", "B", "B", "B", "B"});
  EXPECT_EQ(Placed(Prepare(t, long_group)),
            (Lines{"1:0 page 1", "1:50 group A", "1:150 row A1", "2:0 page 2", "2:50 group B", "2:150 row B2",
                   "2:400 row B3", "2:650 row B4", "3:0 page 3", "3:50 row B5"}));
}

MemoryDataset Texts(std::vector<std::string> texts) {
  MemoryDataset ds({"T"});
  for (const auto& s : texts) ds.addTextRow({s});
  return ds;
}

// Note: 100 wide, font 20 (10 per Latin character, 10 characters a line, 20 a line high),
// growing and shrinking; Side beside it; Below under it. The band is 40 high.
TEST(LayoutGrowing, MemoGrowsAndObjectsBelowMove) {
  MemoryDataset ds = Texts({"aaaa bbbb cccc", "short"});
  PreparedReport r = Prepare(Load("growing.fr3"), ds);
  // Two lines ("aaaa bbbb", "cccc"): Note 40 high, Below from 20 down to 40, the band 60
  // high; the second row starts at 60 with one line, as designed. Renderers wrap the text.
  EXPECT_EQ(Placed(r),
            (Lines{"1:0 aaaa bbbb cccc", "1:0 side", "1:40 below", "1:60 short", "1:60 side", "1:80 below"}));
  EXPECT_FLOAT_EQ(r.pages[0].objects[0].height, 40);
  EXPECT_FLOAT_EQ(r.pages[0].objects[3].height, 20);
}

TEST(LayoutGrowing, EmptyMemoShrinksAndTheBandWithIt) {
  MemoryDataset ds = Texts({"", "x"});
  PreparedReport r = Prepare(Load("growing.fr3"), ds);
  // Empty: Note 0 high; Below moves up to 0 (Side ends above it but beside it, so does
  // not hold it); the band is as tall as Side and Below, 20.
  EXPECT_EQ(Placed(r), (Lines{"1:0 ", "1:0 side", "1:0 below", "1:20 x", "1:20 side", "1:40 below"}));
  EXPECT_FLOAT_EQ(r.pages[0].objects[0].height, 0);
}

TEST(LayoutGrowing, LongTextSplitsBetweenLinesAtThePageFoot) {
  // 600 characters: 60 lines, 1200 high; the page takes 50 lines (1000), the next the
  // other 10 and Below under them.
  std::string text(600, 'x');
  MemoryDataset ds = Texts({text, "after"});
  PreparedReport r = Prepare(Load("growing.fr3"), ds);
  ASSERT_EQ(r.pages.size(), 2u);
  const auto& p1 = r.pages[0].objects;
  const auto& p2 = r.pages[1].objects;
  ASSERT_EQ(p1.size(), 2u);  // Note's head and Side
  EXPECT_EQ(p1[0].text.str(), [] {
    std::string s;
    for (int i = 0; i < 50; ++i) s += (i ? "\n" : "") + std::string(10, 'x');
    return s;
  }());
  EXPECT_FLOAT_EQ(p1[0].height, 1000);
  ASSERT_EQ(p2.size(), 5u);
  EXPECT_FLOAT_EQ(p2[0].top, 0);
  EXPECT_FLOAT_EQ(p2[0].height, 200);
  EXPECT_EQ(std::count(p2[0].text.str().begin(), p2[0].text.str().end(), '\n'), 9);
  EXPECT_EQ(p2[1].text.str(), "below");
  EXPECT_FLOAT_EQ(p2[1].top, 200);
  EXPECT_EQ(p2[2].text.str(), "after");  // the next row after the split band's 220
  EXPECT_FLOAT_EQ(p2[2].top, 220);
}

TEST(LayoutGrowing, SplitMemoGoesOnInTheNextColumn) {
  // Two columns: the column takes 50 lines, the next column the other 10 and Below, from
  // the column's top and one column step to the right.
  Template t = Load("growing.fr3");
  t.pages[0].columns = 2;
  MemoryDataset ds = Texts({std::string(600, 'x')});
  PreparedReport r = Prepare(t, ds);
  ASSERT_EQ(r.pages.size(), 1u);
  const auto& objects = r.pages[0].objects;
  ASSERT_EQ(objects.size(), 4u);  // Note's head and Side; Note's rest and Below
  const float step = static_cast<float>(t.pages[0].columnStepUnits());
  EXPECT_FLOAT_EQ(objects[0].left, 0);
  EXPECT_FLOAT_EQ(objects[0].height, 1000);
  EXPECT_FLOAT_EQ(objects[2].left, step);
  EXPECT_FLOAT_EQ(objects[2].top, 0);
  EXPECT_FLOAT_EQ(objects[2].height, 200);
  EXPECT_EQ(objects[3].text.str(), "below");
  EXPECT_FLOAT_EQ(objects[3].left, step);
  EXPECT_FLOAT_EQ(objects[3].top, 200);
}

TEST(LayoutHighlight, FontAndFillChangeWhileTheConditionHolds) {
  MemoryDataset ds = Texts({"", "x", ""});
  PreparedReport r = Prepare(Load("growing.fr3"), ds);
  std::vector<const PreparedStyle*> below;
  for (const auto& o : r.pages[0].objects)
    if (r.styleOf(o).name == "Below") below.push_back(&r.styleOf(o));
  ASSERT_EQ(below.size(), 3u);
  EXPECT_EQ(below[0]->font.color, Rgb(255, 0, 0));
  EXPECT_TRUE(below[0]->font.bold);
  EXPECT_EQ(below[0]->fill, Rgb(255, 255, 0));
  EXPECT_EQ(below[1]->font.color, kBlack);
  EXPECT_FALSE(below[1]->font.bold);
  EXPECT_EQ(below[1]->fill, kNoColor);
  EXPECT_EQ(below[2], below[0]);  // one shared style per look
}

TEST(LayoutHighlight, BadConditionNamesTheObject) {
  Template t = Load("growing.fr3");
  t.findObject("Below")->highlight.condition = "<D.\"Nope\"> = 1";
  MemoryDataset ds = Texts({"x"});
  try {
    Prepare(t, ds);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Script);
    EXPECT_NE(std::string(e.what()).find("highlight of object 'Below'"), std::string::npos) << e.what();
  }
}

TEST(LayoutTemplateFile, NewAttributesRoundTrip) {
  for (const char* name : {"groups.fr3", "growing.fr3"}) {
    std::string text = ReadText(SourcePath(std::string("tests/report/templates/") + name));
    Template t = LoadTemplateFromText(text);
    EXPECT_EQ(SaveTemplateToText(t), text) << name;
  }
  Template t = Load("groups.fr3");
  Band& g = GroupHeader(t);
  g.startNewPage = g.reprintOnNewPage = g.keepTogether = true;
  ReportObject* r = t.findObject("R");
  r->canGrow = true;
  r->highlight.font.color = Rgb(1, 2, 3);  // a look without a condition is kept as well
  EXPECT_EQ(LoadTemplateFromText(SaveTemplateToText(t)), t);
}

TEST(LayoutTemplateFile, FaultyNewAttributesAreErrors) {
  const std::string head = "kw-report-template 1\nreport \"T\"\n  page \"P\"\n    paper: 100 100\n";
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"    band \"M\" master-data\n      keep-together: true\n",
       "line 6: \"keep-together\" is an attribute of group headers"},
      {"    band \"G\" group-header\n      start-new-page: yes\n",
       "line 6: \"start-new-page\" expects true or false"},
      {"    line \"L\"\n      rect: 0 0 1 1\n      can-grow: true\n",
       "line 7: \"can-grow\" is not an attribute of a line"},
      {"    memo \"M\"\n      rect: 0 0 1 1\n      highlight: \"\"\n",
       "line 7: \"highlight\" expects a condition"},
      {"    memo \"M\"\n      rect: 0 0 1 1\n      highlight-font: \"A\"\n",
       "line 7: \"highlight-font\" expects a quoted name and a height"},
      {"    memo \"M\"\n      rect: 0 0 1 1\n      highlight-fill: red\n", "line 7: expected a colour"},
      {"    memo \"M\"\n      rect: 0 0 1 1\n      can-shrink: true\n      can-shrink: true\n",
       "line 8: \"can-shrink\" is given twice"},
  };
  for (const auto& c : cases) {
    try {
      LoadTemplateFromText(head + c.body);
      ADD_FAILURE() << c.body;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kw::report

namespace kw::report {
namespace {

TEST(LayoutShapes, RectangleFillsThenFramesAndSystemTextsFormat) {
  std::string text = ReadText(SourcePath("tests/report/templates/shapes.fr3"));
  Template t = LoadTemplateFromText(text);
  EXPECT_EQ(SaveTemplateToText(t), text);
  PrepareOptions opt;
  opt.runStart = EncodeDateTime({2024, 5, 17, 9, 30, 0, 0});
  PreparedReport r = PrepareReport(t, opt);
  EXPECT_EQ(DumpPreparedReport(r),
            "page 1 378.0x378.0\n"
            "  rectangle Box 10.0,20.0 30.0x40.0\n"
            "  memo PageOf 0.0,0.0 100.0x20.0 \"1 / 1\"\n"
            "  memo Stamp 0.0,100.0 100.0x20.0 \"2024-05-17 00:00 1899-12-30 09:30\"\n"
            "  memo Number 0.0,150.0 100.0x20.0 \"001\"\n");
  RecordingCanvas c;
  RenderPage(r, 0, c);
  ASSERT_GE(c.calls.size(), 6u);
  EXPECT_EQ(c.calls[1], "fill 10.0,20.0 30.0x40.0 #FFFF00");
  EXPECT_EQ(c.calls[2], "line 10.0,20.0 10.0,60.0 2.0 #0000FF");
  EXPECT_EQ(c.calls[5], "line 10.0,60.0 40.0,60.0 2.0 #0000FF");
}

TEST(LayoutShapes, RectangleHasFillAndFrameButNoText) {
  Document doc(NewReport({}));
  std::string name = doc.insertRectangle("", RectF{0, 0, 10, 10});
  EXPECT_EQ(name, "Rectangle1");
  doc.setProperty(name, "Fill", "#00FF00");
  EXPECT_THROW(doc.setProperty(name, "Text", "x"), Error);
  EXPECT_THROW(doc.setProperty(name, "Width", "-1"), Error);
  std::vector<std::string> keys;
  for (const auto& row : doc.properties(name)) keys.push_back(row.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Name", "Left", "Top", "Width", "Height", "Visible", "Locked",
                                            "Fill", "Frame", "Frame.Width", "Frame.Color"}));
  EXPECT_EQ(LoadTemplateFromText(SaveTemplateToText(doc.model())), doc.model());
}

}  // namespace
}  // namespace kw::report

namespace kw::report {
namespace {

TEST(LayoutGroups, ColumnHeaderAboveTheRowsAgainOnEachPageAndFooterBelow) {
  Template t = Load("groups.fr3");
  auto band = [&](const char* name, BandKind kind, const char* text) {
    Band b;
    b.name = name;
    b.kind = kind;
    b.height = 50;
    ReportObject m = t.findObject("GH") ? *t.findObject("GH") : ReportObject{};
    m.name = std::string(name) + "Text";
    m.text = text;
    b.objects.push_back(m);
    t.pages[0].bands.push_back(b);
  };
  band("Cols", BandKind::ColumnHeader, "cols");
  band("ColsEnd", BandKind::ColumnFooter, "end");
  MemoryDataset once = Keys({"A", "A", "A", "A"});
  EXPECT_EQ(Placed(Prepare(t, once)),
            (Lines{"1:0 page 1", "1:50 cols", "1:100 group A", "1:200 row A1", "1:450 row A2", "1:700 row A3",
                   "2:0 page 2", "2:50 row A4", "2:300 end"}));
  t.findBand("Cols")->reprintOnNewPage = true;
  EXPECT_EQ(LoadTemplateFromText(SaveTemplateToText(t)), t);
  MemoryDataset again = Keys({"A", "A", "A", "A"});
  EXPECT_EQ(Placed(Prepare(t, again)),
            (Lines{"1:0 page 1", "1:50 cols", "1:100 group A", "1:200 row A1", "1:450 row A2", "1:700 row A3",
                   "2:0 page 2", "2:50 cols", "2:100 row A4", "2:350 end"}));
}

}  // namespace
}  // namespace kw::report

namespace kw::report {
namespace {

TEST(LayoutGroups, ChildBandFollowsItsParent) {
  Template t = Load("groups.fr3");
  Band extra;
  extra.name = "Extra";
  extra.kind = BandKind::Child;
  extra.height = 100;
  ReportObject m = *t.findObject("R");
  m.name = "ExtraText";
  m.text = "extra [Line]";
  extra.objects.push_back(m);
  t.pages[0].bands.push_back(extra);
  t.findBand("M")->child = "Extra";
  EXPECT_EQ(LoadTemplateFromText(SaveTemplateToText(t)), t);
  // Row and child: 350 each; the third pair breaks before its row.
  MemoryDataset ds = Keys({"A", "A", "A"});
  EXPECT_EQ(Placed(Prepare(t, ds)),
            (Lines{"1:0 page 1", "1:50 group A", "1:150 row A1", "1:400 extra 1", "1:500 row A2",
                   "1:750 extra 2", "2:0 page 2", "2:50 row A3", "2:300 extra 3"}));
}

TEST(LayoutTemplateFile, ChildMustBeAChildBandAndNotLeadBack) {
  const std::string head = "kw-report-template 1\nreport \"T\"\n  page \"P\"\n    paper: 100 100\n";
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"    band \"M\" master-data\n      child: \"Nope\"\n", "its child \"Nope\" is no child band"},
      {"    band \"M\" master-data\n      child: \"H\"\n    band \"H\" page-header\n",
       "its child \"H\" is no child band"},
      {"    band \"A\" child\n      child: \"B\"\n    band \"B\" child\n      child: \"A\"\n",
       "its children lead back to it"},
  };
  for (const auto& c : cases) {
    try {
      LoadTemplateFromText(head + c.body);
      ADD_FAILURE() << c.body;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kw::report
