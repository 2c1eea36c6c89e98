// The spooled page store: the same pages as preparation into memory, in any reading order,
// within its cache bound, while growing, after a cancel, and an error for damaged records.
#include "report/pages/page_store.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/datetime.h"
#include "base/error.h"
#include "report/model/template_file.h"
#include "report/prepare/prepare.h"
#include "report/preview/preview_model.h"
#include "tests/report/test_util.h"

namespace kw::report {
namespace {

using testing::ReadText;
using testing::SourcePath;

// Column order matters, because rows are filled by position: ShiftRows passes eleven values in
// this order and leaves NC004 and NC005 blank.
const std::vector<std::string> kColumns = {"MH001", "MH002", "MH003", "MH011", "MH013", "MD002",
                                           "NC002", "NC008", "NC004", "NC005", "NC009"};

// Rows of a few employees over several days: groups change every few rows.
MemoryDataset ShiftRows(int count) {
  MemoryDataset ds(kColumns);
  for (int i = 0; i < count; ++i) {
    // Integer division keeps one employee for seven rows: rows 0 to 6 are E100, rows 7 to 13 are
    // E101, and 60 rows end with E108.
    std::string emp = "E" + std::to_string(100 + i / 7);
    std::string day = "202405" + std::to_string(10 + i % 3);
    ds.addTextRow({emp, "員工" + std::to_string(i / 7), i % 2 ? "W" : "M", "20190301", "生產部", "作業員", day,
                   i % 4 ? "D" : "N", "", "", "備註 " + std::to_string(i)});
  }
  return ds;
}

// Long texts that grow their memos across page feet.
MemoryDataset LongTexts(int count) {
  MemoryDataset ds({"T"});
  for (int i = 0; i < count; ++i) {
    std::string t;
    // Row 0 gets 20 words and each later row 15 more, so the sixth row of LongTexts(6) has 95 and
    // needs a much taller memo than the first.
    for (int w = 0; w < 20 + 15 * i; ++w) t += "word" + std::to_string(w) + " ";
    ds.addTextRow({t});
  }
  return ds;
}

MemoryDataset Keys(int count) {
  MemoryDataset ds({"K"});
  // Three rows share a key. Keys(20) gives k0 to k5 with three rows each and k6 with the two that
  // remain.
  for (int i = 0; i < count; ++i) ds.addTextRow({"k" + std::to_string(i / 3)});
  return ds;
}

// Holds its rows by value, while the options built from it keep only a pointer to them. A fixture
// must therefore outlive its options and stay where it is in the vector until the run has ended.
struct Fixture {
  const char* name;
  Template tpl;
  MemoryDataset rows;
  std::string datasetName;
};

// The order is part of the contract: tests below pick the default template as element 0 and the
// TotalPages one as element 2, so new fixtures belong at the end.
std::vector<Fixture> Fixtures() {
  std::vector<Fixture> out;
  out.push_back({"default template", LoadTemplateFromText(ReadText(SourcePath("report/model/templates/default.fr3"))),
                 ShiftRows(60), "frxDBDataset1"});
  // Kept groups move output onto the next page, outline entries with it.
  Template kept = LoadTemplateFromText(ReadText(SourcePath("tests/report/templates/groups.fr3")));
  kept.findBand("G")->keepTogether = true;
  out.push_back({"groups kept together", kept, Keys(20), "D"});
  // TotalPages: a counting pass first, then the pages.
  std::string text = ReadText(SourcePath("tests/report/templates/groups.fr3"));
  // The phrase must occur in groups.fr3. If the template's wording changes, find returns npos and
  // replace throws std::out_of_range instead of quietly testing a report without TotalPages.
  std::size_t at = text.find("page [Page]");
  text.replace(at, std::strlen("page [Page]"), "page [Page] of [TotalPages]");
  out.push_back({"total pages", LoadTemplateFromText(text), Keys(20), "D"});
  out.push_back({"growing memos", LoadTemplateFromText(ReadText(SourcePath("tests/report/templates/growing.fr3"))),
                 LongTexts(6), "D"});
  return out;
}

// Takes the fixture by non-const reference because the options store the address of its rows; a
// copy made here would leave that pointer dangling on return.
PrepareOptions OptionsFor(Fixture& f) {
  PrepareOptions opt;
  opt.datasets = {{f.datasetName, &f.rows}};
  // A fixed start time keeps two preparations of one fixture comparable, since neither depends on
  // the clock.
  opt.runStart = EncodeDateTime({2024, 5, 17, 9, 30, 0, 0});
  opt.getValue = [](const std::string& name, Value& out) {
    if (name != "Company") return false;
    out = Value::Text("公司");
    return true;
  };
  return opt;
}

// Accepts any PageSource, so the same code dumps the spooled store and the in-memory report. The
// top is cut to a whole number, which means differences in the fraction do not show here.
std::string DumpOutline(const PageSource& s) {
  std::string out;
  for (std::size_t i = 0; i < s.outlineCount(); ++i) {
    OutlineEntry e = s.outlineEntry(i);
    out += std::to_string(e.level) + " " + e.text + " @" + std::to_string(e.page) + ":" +
           std::to_string(static_cast<int>(e.top)) + "\n";
  }
  return out;
}

TEST(PageStore, SamePagesStylesAndOutlineAsInMemory) {
  for (Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    PrepareOptions opt = OptionsFor(f);
    PreparedReport memory = PrepareReport(f.tpl, opt);
    ASSERT_GT(memory.pages.size(), 2u);
    // The bound of four cached pages is passed explicitly, and the dump below has to fetch the
    // pages back through the store.
    PageStore store(4);
    PrepareReport(f.tpl, opt, store);
    EXPECT_TRUE(store.complete());
    ASSERT_EQ(store.pageCount(), memory.pages.size());
    EXPECT_EQ(DumpPreparedReport(store), DumpPreparedReport(memory));
    EXPECT_EQ(DumpOutline(store), DumpOutline(memory));
    ASSERT_EQ(store.styleCount(), memory.styles.size());
    // Compared index by index, since objects refer to their style by number: the same styles in
    // another order would give pages the wrong look.
    for (std::uint32_t i = 0; i < memory.styles.size(); ++i) EXPECT_EQ(store.style(i).name, memory.styles[i].name);
  }
}

TEST(PageStore, TotalPagesCountsFirstThenShowsTheTotal) {
  std::vector<Fixture> all = Fixtures();
  // A reference into the vector, not a copy: the options point at this element's rows, so `all`
  // has to live until the run is over.
  Fixture& f = all[2];
  PageStore store;
  PrepareProgress progress;
  PrepareOptions opt = OptionsFor(f);
  opt.progress = &progress;
  PrepareReport(f.tpl, opt, store);
  std::string total = std::to_string(store.pageCount());
  // One pass counts the pages and the second produces them. The row and page counters describe a
  // single pass, so the 20 rows are reported as 20 and not as 40.
  EXPECT_EQ(progress.passes.load(), 2);
  EXPECT_EQ(progress.pass.load(), 2);
  EXPECT_EQ(progress.rows.load(), 20u);
  EXPECT_EQ(progress.pages.load(), store.pageCount());
  // Both ends are checked: the first page can only name the total if the counting pass ran before
  // it was built, and the last page must carry that same number.
  EXPECT_EQ(store.page(0)->objects.front().text.str(), "page 1 of " + total);
  EXPECT_EQ(store.page(store.pageCount() - 1)->objects.front().text.str(), "page " + total + " of " + total);
}

// A page's dump with the store's own page numbering left out.
std::string PageDump(const PageSource& s, std::size_t i) {
  // Styles enter as numbers only, so two dumps agree when geometry, text and style numbering
  // agree. The page is fetched once and held in `p` while its objects are read.
  std::string out;
  auto p = s.page(i);
  for (const auto& o : p->objects)
    out += std::to_string(o.style) + " " + std::to_string(o.left) + "," + std::to_string(o.top) + " " +
           std::to_string(o.width) + "x" + std::to_string(o.height) + " " + o.text.str() + "\n";
  return out;
}

TEST(PageStore, AnyReadingOrderGivesThePagesOfPreparingInOrder) {
  std::vector<Fixture> all = Fixtures();
  Fixture& f = all[0];
  PrepareOptions opt = OptionsFor(f);
  PreparedReport memory = PrepareReport(f.tpl, opt);
  PageStore store(3);
  PrepareReport(f.tpl, opt, store);
  std::size_t last = store.pageCount() - 1;
  // The last page, then the first, then every page twice, beyond the cache's bound.
  EXPECT_EQ(PageDump(store, last), PageDump(memory, last));
  EXPECT_EQ(PageDump(store, 0), PageDump(memory, 0));
  // One index climbs while the other falls. With ten pages the reads go 0, 9, 0, then 1, 8, 1, so
  // a page is usually read again after one from the far end has come between.
  for (std::size_t i = 0; i <= last; ++i) {
    std::string once = PageDump(store, i);
    EXPECT_EQ(PageDump(store, last - i), PageDump(memory, last - i));
    EXPECT_EQ(PageDump(store, i), once) << "page " << i + 1 << " read twice";
    EXPECT_LE(store.cachedPages(), 3u);
  }
  // Page indexes start at zero, so last + 1 equals the page count and is the first index out of
  // range.
  EXPECT_THROW(store.page(last + 1), Error);
}

// Hands each page on to the store, and asks the run to stop after a few.
class CancellingSink : public PageSink {
 public:
  CancellingSink(PageStore& store, std::atomic<bool>& cancel, std::size_t after)
      : store_(store), cancel_(cancel), after_(after) {}
  void addPicture(PreparedPicture&& p) override { store_.addPicture(std::move(p)); }
  void addStyle(const PreparedStyle& s) override { store_.addStyle(s); }
  void addPage(PreparedPage&& p) override {
    // The page goes to the store before the count is compared, so `after_` includes the page that
    // triggers the stop. The count rises by one per page and thus meets the value exactly once.
    store_.addPage(std::move(p));
    if (store_.pageCount() == after_) cancel_ = true;
  }
  void addOutline(const OutlineEntry& e) override { store_.addOutline(e); }
  void finish() override { store_.finish(); }

 private:
  // Both members are references, so the store and the flag must outlive the sink; the test
  // declares them before it for that reason.
  PageStore& store_;
  std::atomic<bool>& cancel_;
  std::size_t after_;
};

TEST(PageStore, ACancelledPreparationKeepsThePagesSoFar) {
  std::vector<Fixture> all = Fixtures();
  Fixture& f = all[0];
  PrepareOptions opt = OptionsFor(f);
  PreparedReport memory = PrepareReport(f.tpl, opt);
  // Stopping after three pages proves something only if the full report is longer, hence the
  // guard.
  ASSERT_GT(memory.pages.size(), 4u);
  std::atomic<bool> cancel{false};
  PrepareProgress progress;
  opt.cancel = &cancel;
  opt.progress = &progress;
  PageStore store;
  CancellingSink sink(store, cancel, 3);
  // The run ends by exception, so the sink's finish() does not mark the store complete, yet the
  // three pages handed on before it stay readable.
  EXPECT_THROW(PrepareReport(f.tpl, opt, sink), Cancelled);
  EXPECT_FALSE(store.complete());
  ASSERT_EQ(store.pageCount(), 3u);
  EXPECT_EQ(progress.pages.load(), 3u);
  EXPECT_LT(progress.rows.load(), f.rows.recordCount());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(PageDump(store, i), PageDump(memory, i));
}

TEST(PageStore, ReadsWhileItGrows) {
  PageStore store(2);
  EXPECT_EQ(store.pageCount(), 0u);
  EXPECT_THROW(store.page(0), Error);
  PreparedStyle s;
  s.name = "M";
  // The style comes first: the pages below refer to it as number 0.
  store.addStyle(s);
  for (int i = 0; i < 5; ++i) {
    PreparedPage p;
    p.width = 100;
    p.height = 200;
    p.objects.push_back({0, 1.5f, float(i), 10, 20, PreparedText("text " + std::to_string(i))});
    store.addPage(std::move(p));
    // Each page is read back straight after it is added, so writing and reading alternate. Five
    // pages pass through a cache of two.
    EXPECT_EQ(store.page(static_cast<std::size_t>(i))->objects[0].text.str(), "text " + std::to_string(i));
  }
  // The entry points at page 4, the last of the five added, counted from zero.
  store.addOutline({"group", 0, 4, 12.5});
  EXPECT_FALSE(store.complete());
  store.finish();
  EXPECT_TRUE(store.complete());
  ASSERT_EQ(store.outlineCount(), 1u);
  EXPECT_EQ(store.outlineEntry(0).text, "group");
  EXPECT_EQ(store.outlineEntry(0).page, 4u);
  EXPECT_GT(store.spoolSize(), 0u);
}

// Builds a page with one object of style 0, so the store needs at least one style before it is
// used. The height varies to let the layout sums be told apart.
PreparedPage TextPage(double height, const std::string& text) {
  PreparedPage p;
  p.width = 300;
  p.height = height;
  p.objects.push_back({0, 10, 10, 100, 20, PreparedText(text)});
  return p;
}

TEST(PageStore, ThePreviewLaysOutPagesAsTheyComeAndEditsStayOverThem) {
  PageStore store;
  PreparedStyle memo;
  memo.name = "M";
  store.addStyle(memo);
  // The layers are stacked by pointer: the model reads the edited pages, which read the store.
  // Declaring them in this order destroys them in reverse, users first.
  EditedPages edited(&store);
  PreviewModel model(&edited);
  EXPECT_EQ(model.pageCount(), 0u);
  EXPECT_FALSE(model.grow());
  store.addPage(TextPage(500, "one"));
  store.addPage(TextPage(700, "two"));
  EXPECT_TRUE(model.grow());
  EXPECT_EQ(model.pageCount(), 2u);
  store.addPage(TextPage(400, "three"));
  // grow() reports whether pages have arrived since the last call, so the repeated call with
  // nothing new returns false.
  EXPECT_TRUE(model.grow());
  EXPECT_FALSE(model.grow());
  ASSERT_EQ(model.pageCount(), 3u);
  // A gap lies above each page, so the third starts after two pages and three gaps. The content
  // height adds the third page's 400 and a closing gap: 1600 plus four gaps.
  EXPECT_EQ(model.pageTop(2), 500 + 700 + 3 * PreviewModel::kGap);
  EXPECT_EQ(model.pageHeightPx(1), 700);
  EXPECT_EQ(model.contentHeight(), 1600 + 4 * PreviewModel::kGap);

  edited.setText(1, 0, "edited");
  EXPECT_EQ(edited.page(1)->objects[0].text.str(), "edited");
  EXPECT_EQ(store.page(1)->objects[0].text.str(), "two") << "the spool keeps the prepared text";
  EXPECT_EQ(edited.page(0), store.page(0)) << "a page without edits is the store's own";
  FindHit hit;
  ASSERT_TRUE(model.find("edited", nullptr, &hit));
  EXPECT_EQ(hit.page, 1u);
  // The search runs over the edited text, so the replaced word is no longer found although the
  // store still holds it.
  EXPECT_FALSE(model.find("two", nullptr, &hit));
  // Page and object indexes are both checked: page 1 has a single object, and there are only three
  // pages.
  EXPECT_THROW(edited.setText(1, 5, "x"), Error);
  EXPECT_THROW(edited.setText(9, 0, "x"), Error);
}

// Reads four bytes, lowest first: 01 02 00 00 gives 0x0201, or 513. The cast to unsigned char
// matters where char is signed, as a byte of 0xFF would otherwise spread ones over the upper bits.
std::uint32_t U32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

void SetU32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A record around `raw` as stored (not deflated), with a matching checksum.
std::string Record(const std::string& raw) {
  // The twelve header bytes are the raw size at 0, a zero at 4 that marks the body as not
  // deflated, and the CRC-32 of the raw bytes at 8.
  std::string r(12, '\0');
  SetU32(r, 0, static_cast<std::uint32_t>(raw.size()));
  SetU32(r, 8, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(raw.data()),
                                                static_cast<uInt>(raw.size()))));
  return r + raw;
}

TEST(PageStore, DamagedRecordsAreErrors) {
  PreparedPage page;
  page.width = 800;
  page.height = 1100;
  for (int i = 0; i < 40; ++i)
    page.objects.push_back({static_cast<std::uint32_t>(i % 2), 1, float(i), 2, 3, PreparedText("MYDID007")});
  std::string good = EncodePageRecord(page);
  ASSERT_NE(U32(good, 4), 0u) << "a page of repeated texts is deflated";
  // The forty objects alternate between styles 0 and 1, so two is the smallest style count that
  // decodes; the same record with a count of one is an error case below.
  EXPECT_EQ(DecodePageRecord(good, 2).objects.size(), 40u);

  std::string header(16, '\0');  // width and height
  // A std::string of length one, because appending the literal "\0" would add nothing: it ends at
  // its first character.
  const std::string zero(1, '\0');
  // One object, style number 5, sixteen bytes of geometry and a text of length zero.
  std::string oneObject = header + "\x01" + "\x05" + std::string(16, '\0') + zero;
  struct Case {
    const char* what;
    std::string record;
    std::size_t styles;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 3), 2},
      {"header only", good.substr(0, 8), 2},
      {"a flipped byte", [&] { std::string r = good; r[20] ^= 0x10; return r; }(), 2},
      {"a wrong length", [&] { std::string r = good; SetU32(r, 0, U32(r, 0) + 1); return r; }(), 2},
      {"a wrong raw size", [&] { std::string r = good; SetU32(r, 4, U32(r, 4) + 1); return r; }(), 2},
      {"a style that does not exist", good, 1},
      {"more objects than bytes", Record(header + "\xFF\xFF\x03"), 8},
      {"a text beyond the end", Record(header + "\x01" + zero + std::string(16, '\0') + "\x7F" + "abc"), 8},
      {"an unknown style in a stored page", Record(oneObject), 5},
      {"bytes after the last object", Record(oneObject + "x"), 8},
  };
  // Six styles make number 5 valid, which shows that the cases built on this record fail for the
  // style count of five or the extra byte, and not for a mistake in the hand-made bytes.
  EXPECT_EQ(DecodePageRecord(Record(oneObject), 6).objects.size(), 1u) << "the hand-made record itself is sound";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      DecodePageRecord(c.record, c.styles);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Io) << e.what();
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
    }
  }
}


// One thread prepares into the store while others read what is there so far, as the preview
// does: every page a reader gets is the finished page, and the outline never runs ahead of
// the pages (the thread-sanitizer stage runs this).
TEST(PageStore, ReadersOnOtherThreadsSeeFinishedPagesWhilePreparing) {
  std::vector<Fixture> all = Fixtures();
  Fixture& f = all[0];
  // The rows are replaced before the reference report is made, so both runs see the same 400 rows.
  // The longer run gives the readers more time to overlap with the writer.
  f.rows = ShiftRows(400);
  PrepareOptions opt = OptionsFor(f);
  PreparedReport memory = PrepareReport(f.tpl, opt);
  PageStore store(3);  // a small cache, so that readers evict each other's pages
  std::thread writer([&] { PrepareReport(f.tpl, opt, store); });
  // Each reader appends to its own vector, so no lock is needed; the test looks at them only after
  // both threads are joined.
  std::vector<std::string> faults[2];
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r)
    readers.emplace_back([&, r] {
      bool done = false;
      while (!done) {
        done = store.complete();  // read before the pages: then every page is there
        std::size_t count = store.pageCount();
        // The readers split the work: the first takes the even pages, the second the odd ones.
        for (std::size_t i = r; i < count; i += 2)
          if (PageDump(store, i) != PageDump(memory, i)) faults[r].push_back("page " + std::to_string(i));
        for (std::size_t i = 0; i < store.outlineCount(); ++i)
          if (store.outlineEntry(i).page >= store.pageCount()) faults[r].push_back("outline " + std::to_string(i));
      }
    });
  writer.join();
  for (auto& t : readers) t.join();
  // front() on an empty vector would be undefined, but the streamed message is evaluated only when
  // the expectation fails, and then there is a first fault.
  EXPECT_TRUE(faults[0].empty()) << faults[0].front();
  EXPECT_TRUE(faults[1].empty()) << faults[1].front();
  EXPECT_EQ(DumpPreparedReport(store), DumpPreparedReport(memory));
  EXPECT_EQ(DumpOutline(store), DumpOutline(memory));
}

}  // namespace
}  // namespace kw::report
