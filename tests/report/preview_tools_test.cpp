// The preview's portable tools: find with its options and in both directions, the memo
// under the mouse for editing, and the settings kept between previews.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "report/model/paper.h"
#include "report/preview/preview_model.h"
#include "report/preview/preview_settings.h"

namespace kw::report {
namespace {

// Pages of memos with the given texts; a line in front of each page's memos.
PreparedReport Pages(const std::vector<std::vector<std::string>>& texts) {
  PreparedReport r;
  PreparedStyle memo, line;
  line.kind = ObjectKind::Line;
  r.styles = {memo, line};
  for (const auto& page : texts) {
    PreparedPage p;
    p.width = 800;
    p.height = 1100;
    p.objects.push_back({1, 0, 0, 800, 0, ""});
    float top = 10;
    for (const std::string& t : page) {
      p.objects.push_back({0, 10, top, 200, 20, t});
      top += 30;
    }
    r.pages.push_back(p);
  }
  return r;
}

std::string Where(const FindHit& h) { return std::to_string(h.page) + "/" + std::to_string(h.object); }

TEST(PreviewFind, OptionsAndDirections) {
  PreparedReport r = Pages({{"Order 12", "order12", "ORDER"}, {"reorder", "夜班 Order"}, {"夜班"}});
  PreviewModel m(&r);
  struct Case {
    const char* text;
    FindOptions options;
    const char* from;  // "page/object" or "" for none
    const char* hit;   // "" when nothing matches
  } cases[] = {
      {"order", {}, "", "0/1"},
      {"order", {}, "0/1", "0/2"},
      {"order", {}, "1/2", "0/1"},                    // wraps round
      {"order", {true, false, false}, "", "0/2"},     // case: not "Order 12"
      {"Order", {false, true, false}, "", "0/1"},     // whole word: not "order12"
      {"Order", {false, true, false}, "0/3", "1/2"},  // nor "reorder"; the space ends a word
      {"ORDER", {true, true, false}, "0/3", "0/3"},   // itself again after a full round
      {"order", {false, false, true}, "", "1/2"},     // backward from the end
      {"order", {false, false, true}, "1/1", "0/3"},  // the previous page's last
      {"order", {false, false, true}, "0/1", "1/2"},  // wraps round backward
      {"Order", {false, true, true}, "0/1", "1/2"},   // backward, whole word
      {"夜班", {}, "1/2", "2/1"},
      {"夜班", {false, false, true}, "2/1", "1/2"},
      {"nothing", {}, "", ""},
      {"", {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + c.from);
    FindHit from, hit;
    bool hasFrom = *c.from;
    if (hasFrom) {
      std::string f = c.from;
      from.page = std::stoul(f.substr(0, f.find('/')));
      from.object = std::stoul(f.substr(f.find('/') + 1));
    }
    bool found = m.find(c.text, hasFrom ? &from : nullptr, &hit, c.options);
    EXPECT_EQ(found ? Where(hit) : "", c.hit);
  }
}

// Words of a spaced script end where a letter or digit meets anything else; scripts
// written without spaces mark no word edges, so next to their characters every edge counts.
TEST(PreviewFind, WholeWordsInSpacedAndCjkScripts) {
  struct Case {
    const char* memo;
    const char* text;
    bool found;
  } cases[] = {
      {"今天夜班人員到齊", "夜班", true},  // a Chinese word inside a sentence
      {"夜班", "夜班", true},
      {"夜班。", "夜班", true},              // CJK punctuation
      {"（夜班）", "夜班", true},            // full-width brackets
      {"やかんシフト", "シフト", true},      // kana
      {"야간근무자", "근무", true},          // Hangul
      {"夜班Order表", "Order", true},       // Latin between CJK characters
      {"Order夜班", "Order", true},
      {"ＡＢＣ", "Ｂ", true},                // full-width letters are CJK forms
      {"夜班x", "班x", true},               // a word may start with a CJK character
      {"夜班xy", "班x", false},             // ... but not end inside a Latin word
      {"reorder 夜班", "order", false},     // Latin words keep their edges
      {"order12", "order", false},
      {"order_", "order", false},
      {"order-12", "order", true},
      {"«order»", "order", true},           // Latin-1 punctuation
      {"café", "caf", false},               // accented letters belong to words
      {"naïve", "na", false},
      {"Ελλάδα", "Ελλ", false},             // so do Greek ...
      {"Привет мир", "мир", true},         // ... and Cyrillic ones
      {"Привет", "Прив", false},
      {"x—y", "x", true},                   // a dash from general punctuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + c.memo);
    PreparedReport r = Pages({{c.memo}});
    PreviewModel m(&r);
    FindHit hit;
    EXPECT_EQ(m.find(c.text, nullptr, &hit, {false, true, false}), c.found);
    EXPECT_TRUE(m.find(c.text, nullptr, &hit, {false, false, false})) << "a match at all";
  }
}

TEST(PreviewFind, BackwardVisitsEveryMatchOnceInReverse) {
  PreparedReport r = Pages({{"a x", "x"}, {"x", "y", "x"}, {}, {"x"}});
  PreviewModel m(&r);
  std::vector<std::string> seen;
  FindHit hit;
  const FindHit* from = nullptr;
  FindHit last;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(m.find("x", from, &hit, {false, false, true}));
    seen.push_back(Where(hit));
    last = hit;
    from = &last;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"3/1", "1/3", "1/1", "0/2", "0/1", "3/1"}));
}

TEST(PreviewModel, MemoAtFindsTheUppermostMemoUnderThePoint) {
  PreparedReport r = Pages({{"first", "second"}});
  // A third memo over the first one, drawn later.
  r.pages[0].objects.push_back({0, 100, 15, 50, 10, "over"});
  PreviewModel m(&r);
  std::size_t object = 99;
  EXPECT_TRUE(m.memoAt(0, 20, 15, &object));
  EXPECT_EQ(object, 1u);
  EXPECT_TRUE(m.memoAt(0, 120, 20, &object));
  EXPECT_EQ(object, 3u) << "the memo drawn last is on top";
  EXPECT_TRUE(m.memoAt(0, 10, 40, &object));
  EXPECT_EQ(object, 2u) << "left and top edges belong to the memo";
  EXPECT_FALSE(m.memoAt(0, 210, 15, &object)) << "the right edge does not";
  EXPECT_FALSE(m.memoAt(0, 400, 0, &object)) << "a line is not edited";
  EXPECT_FALSE(m.memoAt(1, 20, 15, &object)) << "no such page";
}

TEST(PreviewSettings, RoundTripOfEverySetting) {
  PreviewSettings s;
  s.zoom = 1.5;
  s.hasPlace = true;
  s.left = -8;
  s.top = 20;
  s.width = 900;
  s.height = 700;
  s.maximized = true;
  s.outlineVisible = true;
  s.hasExport = true;
  s.exportFormat = ExportFormat::Sheet;
  s.exportFolder = "C:\\報表\\out";
  PreviewSettings back = SettingsFromValues(SettingsToValues(s));
  EXPECT_EQ(back.zoom, 1.5);
  EXPECT_EQ(back.zoomMode, ZoomMode::Custom);
  EXPECT_TRUE(back.hasPlace);
  EXPECT_EQ(back.left, -8);
  EXPECT_EQ(back.top, 20);
  EXPECT_EQ(back.width, 900);
  EXPECT_EQ(back.height, 700);
  EXPECT_TRUE(back.maximized);
  EXPECT_TRUE(back.outlineVisible);
  EXPECT_TRUE(back.hasExport);
  EXPECT_EQ(back.exportFormat, ExportFormat::Sheet);
  EXPECT_EQ(back.exportFolder, "C:\\報表\\out");

  for (ZoomMode mode : {ZoomMode::WholePage, ZoomMode::PageWidth}) {
    s.zoomMode = mode;
    EXPECT_EQ(SettingsFromValues(SettingsToValues(s)).zoomMode, mode);
  }
  PreviewSettings none = SettingsFromValues(SettingsToValues(PreviewSettings{}));
  EXPECT_FALSE(none.hasPlace);
  EXPECT_FALSE(none.hasExport);
}

// A damaged store brings back the default of each damaged setting and keeps the others.
TEST(PreviewSettings, MalformedValuesFallBackOneByOne) {
  using Values = std::map<std::string, std::string>;
  const Values good = {{"Zoom", "150"},  {"Left", "10"},          {"Top", "10"},
                       {"Width", "800"}, {"Height", "600"},       {"Maximized", "0"},
                       {"Outline", "1"}, {"ExportFormat", "png"}, {"ExportFolder", "D:\\x"}};
  struct Case {
    const char* name;
    const char* value;  // nullptr: removed
  } cases[] = {{"Zoom", "abc"},
               {"Zoom", "5"},
               {"Zoom", "100000"},
               {"Zoom", "150%"},
               {"Zoom", ""},
               {"Left", "1e9"},
               {"Width", "0"},
               {"Height", "-600"},
               {"Top", nullptr},
               {"Outline", "yes"},
               {"ExportFormat", "doc"},
               {"ExportFolder", nullptr},
               {"Width", "99999999999999999999"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + (c.value ? c.value : "(none)"));
    Values v = good;
    if (c.value) v[c.name] = c.value;
    else v.erase(c.name);
    PreviewSettings s = SettingsFromValues(v);
    std::string n = c.name;
    bool place = n == "Left" || n == "Top" || n == "Width" || n == "Height";
    bool exported = n == "ExportFormat" || n == "ExportFolder";
    EXPECT_EQ(s.zoom, n == "Zoom" ? 1.0 : 1.5);
    EXPECT_EQ(s.hasPlace, !place);
    EXPECT_EQ(s.outlineVisible, n != "Outline");
    EXPECT_EQ(s.hasExport, !exported);
    if (!exported) {
      EXPECT_EQ(s.exportFormat, ExportFormat::Png);
    }
  }
}

TEST(Paper, OneStructReadAndPutOnPages) {
  ReportPage page;
  PaperChoice letter{279.4, 215.9, 1, 5, 6, 7, 8};
  PutOnPaper(page, letter);
  EXPECT_EQ(page.orientation, Orientation::Landscape);
  PaperChoice back = PaperOf(page);
  EXPECT_EQ(back.width, 279.4);
  EXPECT_EQ(back.height, 215.9);
  EXPECT_EQ(back.paperSize, 1);
  EXPECT_EQ(back.marginLeft, 5);
  EXPECT_EQ(back.marginTop, 6);
  EXPECT_EQ(back.marginRight, 7);
  EXPECT_EQ(back.marginBottom, 8);
  PutOnPaper(page, PaperChoice{});
  EXPECT_EQ(page.orientation, Orientation::Portrait);

  struct Case {
    double w, h;
    bool same;
  } cases[] = {
      {210, 297, true}, {297, 210, true}, {210.4, 296.6, true}, {210.6, 297, false}, {215.9, 279.4, false}};
  for (const Case& c : cases) EXPECT_EQ(PaperChoice{}.sameSheet(c.w, c.h), c.same) << c.w << " x " << c.h;
  EXPECT_EQ(PaperOf(Template{}).width, 210) << "a template without pages: the defaults";
}

TEST(ExportNames, ExtensionsFoldersStemsAndFreeNames) {
  EXPECT_EQ(WithExportExtension("C:\\a\\report", ExportFormat::Pdf), "C:\\a\\report.pdf");
  EXPECT_EQ(WithExportExtension("C:\\a\\report.PDF", ExportFormat::Pdf), "C:\\a\\report.PDF");
  EXPECT_EQ(WithExportExtension("report.pdf", ExportFormat::Sheet), "report.pdf.xlsx");
  EXPECT_EQ(WithExportExtension(".txt", ExportFormat::Text), ".txt.txt");
  ExportFormat f;
  EXPECT_TRUE(ParseExportFormat("XLSX", &f));
  EXPECT_EQ(f, ExportFormat::Sheet);
  EXPECT_FALSE(ParseExportFormat("xls", &f));

  EXPECT_EQ(FolderOf("C:\\a\\b.pdf"), "C:\\a");
  EXPECT_EQ(FolderOf("C:\\b.pdf"), "C:\\");
  EXPECT_EQ(FolderOf("/tmp/x/b.pdf"), "/tmp/x");
  EXPECT_EQ(FolderOf("b.pdf"), "");

  EXPECT_EQ(FileStemOf("報表: 班別/日期?"), "報表_ 班別_日期_");
  EXPECT_EQ(FileStemOf("  Report. "), "Report");
  EXPECT_EQ(FileStemOf(" .. "), "Report");

  std::set<std::string> existing = {"C:\\out\\R.pdf", "C:\\out\\R (2).pdf", "C:\\out\\R-1.png"};
  auto exists = [&](const std::string& p) { return existing.count(p) > 0; };
  EXPECT_EQ(FreeExportPath("C:\\out", "R", ExportFormat::Pdf, exists), "C:\\out\\R (3).pdf");
  EXPECT_EQ(FreeExportPath("C:\\out\\", "R", ExportFormat::Text, exists), "C:\\out\\R.txt");
  EXPECT_EQ(FreeExportPath("C:\\out", "R", ExportFormat::Png, exists), "C:\\out\\R (2).png")
      << "images: the first page's file decides";
}

}  // namespace
}  // namespace kw::report
