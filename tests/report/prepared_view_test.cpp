// The preview's portable parts: the prepared-report file and the page model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/error.h"
#include "report/model/template_file.h"
#include "report/pages/prepared_file.h"
#include "report/prepare/prepare.h"
#include "report/preview/preview_model.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/ui_texts.h"

namespace kw::report {
namespace {

// Exercises the text form of prepared reports, the preview's page model and the choice of paper.
// The file tests save what Sample builds, then load it back for ExpectSame or damage one spot with
// Replaced and pass the result to ExpectRefused. Several tests rest on Sample's fixed layout: page
// 1 is 500 high and the others 1122.5197, a page holds a memo, a line and a memo in that order,
// and the mixed-case search text is on page 2 alone. Changing it shifts expected line numbers,
// page tops and hits.
PreparedReport Sample(int pages) {
  PreparedReport r;
  PreparedStyle memo;
  memo.name = "Memo\t1";
  memo.font.name = "宋体";
  memo.font.height = 16;
  memo.frame.left = memo.frame.top = true;
  memo.halign = HAlign::Center;
  memo.valign = VAlign::Bottom;
  memo.fill = Rgb(1, 2, 3);
  PreparedStyle line;
  line.kind = ObjectKind::Line;
  line.frame.width = 2.5;
  // Objects name their style by its index here, so 0 must stay the memo and 1 the line.
  r.styles = {memo, line};
  for (int i = 0; i < pages; ++i) {
    PreparedPage p;
    p.width = 793.7008;
    p.height = i == 1 ? 500 : 1122.5197;
    // Backslash, newline, tab and carriage return all appear because tabs and line ends separate
    // fields and rows in the saved text; unescaped, they would break the row apart.
    p.objects.push_back({0, 10.25, 20, 75.5906, 45.3543, "夜班 a\\b\nline\ttab\r" + std::to_string(i)});
    p.objects.push_back({1, 0, 0, 100, 0, ""});
    p.objects.push_back({0, 300, 600, 50, 20, i == 2 ? "Find ME here" : "other"});
    r.pages.push_back(p);
  }
  return r;
}

// The ASSERT on each size comes before the loop that indexes both sides, so a shorter `b` is never
// read past its end. A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectSame(const PreparedReport& a, const PreparedReport& b) {
  ASSERT_EQ(a.styles.size(), b.styles.size());
  for (size_t i = 0; i < a.styles.size(); ++i) {
    const PreparedStyle &x = a.styles[i], &y = b.styles[i];
    EXPECT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.font, y.font);
    EXPECT_EQ(x.frame, y.frame);
    EXPECT_EQ(x.fill, y.fill);
    EXPECT_EQ(x.halign, y.halign);
    EXPECT_EQ(x.valign, y.valign);
    EXPECT_EQ(x.wordWrap, y.wordWrap);
  }
  ASSERT_EQ(a.pages.size(), b.pages.size());
  for (size_t i = 0; i < a.pages.size(); ++i) {
    // Sizes may differ by less than 1e-4, so a saved decimal need not restore the exact double.
    EXPECT_NEAR(a.pages[i].width, b.pages[i].width, 1e-4);
    EXPECT_NEAR(a.pages[i].height, b.pages[i].height, 1e-4);
    ASSERT_EQ(a.pages[i].objects.size(), b.pages[i].objects.size());
    for (size_t k = 0; k < a.pages[i].objects.size(); ++k) {
      const PreparedObject &x = a.pages[i].objects[k], &y = b.pages[i].objects[k];
      EXPECT_EQ(x.style, y.style);
      EXPECT_NEAR(x.left, y.left, 1e-4);
      EXPECT_NEAR(x.top, y.top, 1e-4);
      EXPECT_NEAR(x.width, y.width, 1e-4);
      EXPECT_NEAR(x.height, y.height, 1e-4);
      EXPECT_EQ(x.text, y.text);
    }
  }
}

TEST(PreparedFile, RoundTripKeepsStylesPagesAndTextsWithEscapes) {
  PreparedReport r = Sample(3);
  std::string text = SavePreparedToText(r);
  ExpectSame(LoadPreparedFromText(text), r);
  // Compares bytes, which is stricter than ExpectSame: a loaded report must save to exactly the
  // text it came from.
  EXPECT_EQ(SavePreparedToText(LoadPreparedFromText(text)), text) << "saving is canonical";
  ExpectSame(LoadPreparedFromText(SavePreparedToText(PreparedReport())), PreparedReport());
}

// A file of every style column as earlier versions wrote it reads and saves to its bytes.
TEST(PreparedFile, StyleLinesWrittenBeforeReadAndSaveUnchanged) {
  // The doubled backslashes are C++ escapes: the file holds Memo\t1\\, which loads as Memo, a tab,
  // 1 and one backslash. Colours are decimal with red in the lowest byte, so 197121 = 3*65536 +
  // 2*256 + 1 is Rgb(1, 2, 3). Only the P rows carry the two extra columns that follow the last
  // flag.
  const std::string text =
      "KWPREPARED\t1\nstyles\t4\n"
      "s\tM\tMemo\\t1\\\\\tJ\tB\t0\t460809\t1011\t2.25\t394500\tCourier New\t11.5\t197121\t1\t1\n"
      "s\tL\tL\tL\tT\t1\t536870911\t0000\t0.5\t0\tArial\t13\t0\t0\t0\n"
      "s\tP\tP\tC\tC\t1\t536870911\t0000\t1\t0\tArial\t13\t0\t0\t0\tcenter\t-\n"
      "s\tP\tP\tR\tC\t1\t536870911\t0000\t1\t0\tArial\t13\t0\t0\t0\tstretch\t-\n"
      "pages\t1\np\t100\t200\t1\no\t0\t1.25\t0\t0\t0\tx\\ty\nend\n";
  PreparedReport r = LoadPreparedFromText(text);
  ASSERT_EQ(r.styles.size(), 4u);
  const PreparedStyle& m = r.styles[0];
  EXPECT_EQ(m.name, "Memo\t1\\");
  EXPECT_EQ(m.halign, HAlign::Justify);
  EXPECT_EQ(m.valign, VAlign::Bottom);
  EXPECT_FALSE(m.wordWrap);
  EXPECT_TRUE(m.frame == (Frame{true, false, true, true, 2.25, Rgb(4, 5, 6)}));
  EXPECT_TRUE(m.font == (Font{"Courier New", 11.5, Rgb(1, 2, 3), true, true}));
  EXPECT_EQ(r.styles[3].fit, PictureFit::Stretch);
  // Also covers the columns not checked one by one above, such as the fill and the object's
  // position.
  EXPECT_EQ(SavePreparedToText(r), text);
}

// `text` with its first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Only the first match changes, so `from` must be specific enough to hit the intended field. A
  // missing `from` fails the test and returns the text as it was, instead of letting a case pass
  // or fail for an unrelated reason.
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Texts the loader must refuse, each with a part of the message it must give.
struct Refused {
  std::string text;
  std::string message;
};

// Accepting a text is recorded as a failure without stopping, so the remaining cases still run.
// The message is matched as a part, which lets a case leave out the line number.
void ExpectRefused(const std::vector<Refused>& cases) {
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      LoadPreparedFromText(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Template);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(PreparedFile, MalformedInputIsRefusedWithItsLine) {
  std::string good = SavePreparedToText(Sample(1));
  auto replaced = [&](const std::string& from, const std::string& to) { return Replaced(good, from, to); };
  ExpectRefused({
      {"", "line 0: not a prepared report"},
      {"KWPREPARED\t2\n", "line 1: unsupported version 2"},
      {replaced("styles\t2", "styles\t3"), "\"s\" expected"},
      {replaced("styles\t2", "styles\t99999999"), "above the limit"},
      {replaced("pages\t1", "pages\t2"), "line 10: \"p\" expected"},
      {good.substr(0, good.find("pages")), "unexpected end of file"},
      {replaced("o\t1\t", "o\t7\t"), "style 7 does not exist"},
      {replaced("\t793.7008\t", "\tnan\t"), "is no number"},
      {replaced("\t793.7008\t", "\t1e300\t"), "is no number"},
      {replaced("\t1100\t", "\t11x0\t"), "0 or 1 expected"},
      {replaced("\\\\b", "\\qb"), "unknown escape"},
      {replaced("\nend\n", "\n"), "\"end\" expected"},
      {replaced("p\t793.7008\t1122.5197\t3", "p\t793.7008\t1122.5197"), "\"p\" needs 3 fields"},
      {"KWPREPARED\t1\nstyles\t1\ns\n", "line 3: object kind M, L, R or P expected"},
  });
}

// Counts of ten digits past 2^32 are read whole: a 32-bit reader that wrapped them would
// take "4294967297" for 1 and load the file as if it said so.
TEST(PreparedFile, CountsPastThirtyTwoBitsAreRefusedNotWrapped) {
  std::string good = SavePreparedToText(Sample(1));
  auto replaced = [&](const std::string& from, const std::string& to) { return Replaced(good, from, to); };
  // Most of these wrap to the very count they replace: 4294967298 would become 2, the true number
  // of styles, and 4294967299 would become 3, the page's objects. The style index of an object is
  // bounded in the same way, before it is looked up, hence the count message there.
  ExpectRefused({
      {replaced("pages\t1", "pages\t4294967297"), "count 4294967297 is above the limit"},
      {replaced("styles\t2", "styles\t4294967298"), "count 4294967298 is above the limit"},
      {replaced("styles\t2", "styles\t4294967296"), "count 4294967296 is above the limit"},
      {replaced("o\t1\t", "o\t4294967297\t"), "count 4294967297 is above the limit"},
      {replaced("\t1122.5197\t3", "\t1122.5197\t4294967299"), "count 4294967299 is above the limit"},
      {replaced("pages\t1", "pages\t9999999999"), "count 9999999999 is above the limit"},
  });
}

// A save that fails part way (a full disk) keeps the report saved before, whole, and leaves
// no partial file; it once truncated the earlier file in place.
TEST(PreparedFile, FailedSaveKeepsTheEarlierFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::current_path() / "kw-prepared-save";
  // Leftovers of an interrupted run would upset the count of directory entries at the end.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "week.kwp";
  SavePreparedToFile(Sample(1), file.string());
  const std::string earlier = SavePreparedToText(Sample(1));
  {
    // Set only after the first save, which must succeed. 400 pages of three objects each need far
    // more than 16 KB, so the second save fails while writing.
    testing::ScopedFileSizeLimit full(16 * 1024);
    try {
      SavePreparedToFile(Sample(400), file.string());
      ADD_FAILURE() << "saved past the limit";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Io);
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
  }
  std::ifstream in(file, std::ios::binary);
  // Braces are needed: with parentheses this line would declare a function.
  const std::string kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(kept.size(), earlier.size());
  EXPECT_TRUE(kept == earlier) << "the earlier report changed";
  // One entry means only week.kwp is left; a temporary file under another name would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

// A damaged file read in the preview is explained in the installation's language, the line
// and what was found put in by position, so that a translation may reorder them.
TEST(PreparedFile, ReasonsComeFromTheLanguageTexts) {
  // PreparedFieldCount puts {2} before {1}, so the second case below proves that values go in by
  // number: "p" is {1} and 3 is {2}, whichever comes first in the sentence.
  kw::testing::ScopedUiTexts texts({
      {"PreparedErrorAtLine", "已產生的報表，第 {1} 行：{2}"},
      {"PreparedFieldCount", "需要 {2} 個欄位：「{1}」"},
      {"PreparedUnsupportedVersion", "不支援的版本 {1}"},
      {"PreparedCannotOpen", "無法開啟「{1}」"},
  });
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"KWPREPARED\t7\n", "已產生的報表，第 1 行：不支援的版本 7"},
      {"KWPREPARED\t1\nstyles\t0\npages\t1\np\t10\t10\n", "已產生的報表，第 4 行：需要 3 個欄位：「p」"},
      // A reason the language files lack stays in English inside the translated frame.
      {"KWPREPARED\t1\nstyles\t0\npages\t0\n", "已產生的報表，第 3 行：\"end\" expected"},
  };
  for (const Case& c : cases) {
    try {
      LoadPreparedFromText(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  try {
    // A file that cannot be opened is an Io error, not a Template one, and its message has no line
    // number around it.
    LoadPreparedFromFile("/nonexistent/r.kwp");
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Io);
    EXPECT_EQ(std::string(e.what()), "無法開啟「/nonexistent/r.kwp」");
  }
}

TEST(PreviewModel, LayoutVisiblePagesAndNavigation) {
  PreparedReport r = Sample(3);  // heights 1122.5, 500, 1122.5
  PreviewModel m(&r);
  EXPECT_EQ(m.zoom(), 1.0) << "opens at 100 %";
  EXPECT_EQ(m.pageTop(0), PreviewModel::kGap);
  // At zoom 1 a height of 1122.5197 counts as 1122 whole pixels. One gap lies above the first page
  // and one between pages, so page 2 starts at 1122 + 500 plus three gaps.
  EXPECT_EQ(m.pageTop(1), 1122 + 2 * PreviewModel::kGap);
  EXPECT_EQ(m.pageTop(2), 1622 + 3 * PreviewModel::kGap);
  EXPECT_EQ(m.pageAt(0), 0u);
  EXPECT_EQ(m.pageAt(m.pageTop(1) - 1), 0u) << "the gap belongs to the page above";
  EXPECT_EQ(m.pageAt(m.pageTop(1)), 1u);
  EXPECT_EQ(m.pageAt(1000000), 2u);
  size_t first, last;
  // The view spans 1100 to 1700: the last pixels of page 0, page 1 whole and the start of page 2.
  m.visiblePages(1100, 600, &first, &last);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(last, 2u);
  EXPECT_TRUE(m.setCurrentPage(99));
  EXPECT_EQ(m.currentPage(), 2u) << "clamped to the last page";

  m.zoomIn();
  EXPECT_EQ(m.zoom(), 1.25);
  m.zoomOut();
  m.zoomOut();
  EXPECT_EQ(m.zoom(), 0.75);
  for (int i = 0; i < 30; ++i) m.zoomIn();
  EXPECT_EQ(m.zoom(), PreviewModel::kMaxZoom);
  m.setCurrentPage(0);
  // The smaller ratio wins: the width would allow 800 / 793.7008, just over 1, but the height
  // allows little more than half.
  m.fitWholePage(800 + 2 * PreviewModel::kGap, 600);
  EXPECT_NEAR(m.zoom(), (600.0 - 2 * PreviewModel::kGap) / 1122.5197, 1e-9);
  EXPECT_EQ(m.zoomMode(), ZoomMode::WholePage);
  // Takes only the new view size; the whole-page mode set above is remembered and decides the
  // zoom.
  m.refit(2000, 2000);
  EXPECT_NEAR(m.zoom(), (2000.0 - 2 * PreviewModel::kGap) / 1122.5197, 1e-9) << "refits on resize";
  m.fitPageWidth(1588 + 2 * PreviewModel::kGap);
  EXPECT_NEAR(m.zoom(), 1588 / 793.7008, 1e-9);

  // A model without a report is allowed: it has no height and no page to select.
  PreviewModel empty(nullptr);
  EXPECT_FALSE(empty.setCurrentPage(0));
  EXPECT_EQ(empty.contentHeight(), 0);
}

TEST(PreviewModel, FindGoesForwardWrapsAndIgnoresCase) {
  PreparedReport r = Sample(4);
  PreviewModel m(&r);
  FindHit hit;
  ASSERT_TRUE(m.find("find me", nullptr, &hit));
  // The object index counts every object on the page, the line included, so the second memo is 2.
  EXPECT_EQ(hit.page, 2u);
  EXPECT_EQ(hit.object, 2u);
  FindHit again;
  ASSERT_TRUE(m.find("find me", &hit, &again)) << "wraps round to the same hit";
  EXPECT_EQ(again.page, 2u);
  // The search starts after the given hit. Every page has this text in object 0, but page 2's lies
  // before the hit at object 2, so page 3 is next.
  ASSERT_TRUE(m.find("夜班", &hit, &again));
  EXPECT_EQ(again.page, 3u) << "the next match after the hit";
  EXPECT_FALSE(m.find("absent", nullptr, &again));
  EXPECT_FALSE(m.find("", nullptr, &again));
}

// A paper chosen in the page setup lays the report out anew on it: the prepared pages are
// not kept, so printing never puts them back on their own paper.
TEST(PaperChoice, PreparesThePagesAnewOnTheChosenPaper) {
  Template t = LoadTemplateFromText(
      "kw-report-template 1\n"
      "report \"T\"\n"
      "  page \"P\"\n"
      "    paper: 210 297\n"
      "    margins: 10 10 10 10\n"
      "    band \"Title\" report-title\n"
      "      top: 0\n"
      "      height: 40\n"
      "      memo \"Wide\"\n"
      "        rect: 0 0 100 20\n"
      "        text: \"x\"\n"
      "        font: \"A\" 10\n");
  PaperChoice a4 = PaperOf(t);
  EXPECT_EQ(a4.width, 210);
  EXPECT_EQ(a4.height, 297);
  struct Case {
    PaperChoice paper;
    Orientation orientation;
  } cases[] = {
      {{279.4, 215.9, 1, 5, 6, 7, 8}, Orientation::Landscape},  // Letter, landscape
      {{210, 297, 9, 20, 20, 20, 20}, Orientation::Portrait},   // A4 with wide margins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper.width);
    // A fresh copy for each case, so that one paper's margins don't carry over to the next.
    Template onPaper = t;
    ApplyPaperChoice(onPaper, c.paper);
    const ReportPage& page = onPaper.pages[0];
    // PaperChoice is given no orientation here: 279.4 by 215.9 is wider than high and so becomes
    // landscape.
    EXPECT_EQ(page.orientation, c.orientation);
    EXPECT_EQ(page.paperSize, c.paper.paperSize);
    PreparedReport r = PrepareReport(onPaper, {});
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_NEAR(r.pages[0].width, MmToUnits(c.paper.width), 1e-3);
    EXPECT_NEAR(r.pages[0].height, MmToUnits(c.paper.height), 1e-3);
    ASSERT_FALSE(r.pages[0].objects.empty());
    // The band starts inside the chosen margins.
    EXPECT_NEAR(r.pages[0].objects[0].left, MmToUnits(c.paper.marginLeft), 1e-3);
    // Band top and memo rectangle both start at 0, so the memo's position is the margin itself.
    EXPECT_NEAR(r.pages[0].objects[0].top, MmToUnits(c.paper.marginTop), 1e-3);
    // The bottom margin moves no object in this report, so it is read back from the template
    // instead.
    EXPECT_EQ(PaperOf(onPaper).marginBottom, c.paper.marginBottom);
  }
}

}  // namespace
}  // namespace kw::report
