// The engine's drawn objects and page forms: barcodes (Code 128 symbols worked out by hand,
// bars laid out as rectangles), pictures (our PNG and BMP decoder, kept once per prepared
// report, missing ones as empty frames), overlay bands, columns, and their template and
// prepared-file forms.
#include <gtest/gtest.h>
#include <zlib.h>

#include <malloc.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/error.h"
#include "base/ui_text.h"
#include "report/model/template_file.h"
#include "report/objects/barcode.h"
#include "report/objects/picture.h"
#include "report/pages/canvas.h"
#include "report/pages/prepared_file.h"
#include "report/prepare/prepare.h"
#include "tests/report/test_util.h"

namespace kw::report {
namespace {

using testing::ExpectMatchesFile;
using testing::ReadText;
using testing::SourcePath;
using Lines = std::vector<std::string>;

Template Load(const std::string& name) {
  return LoadTemplateFromText(ReadText(SourcePath("tests/report/templates/" + name)));
}

PreparedReport Prepare(const Template& t, MemoryDataset& ds, const std::string& folder = "") {
  PrepareOptions opt;
  opt.datasets = {{"D", &ds}};
  opt.runStart = EncodeDateTime({2024, 5, 17, 9, 30, 0, 0});
  opt.folder = folder;
  return PrepareReport(t, opt);
}

MemoryDataset Keys(std::vector<std::string> keys) {
  MemoryDataset ds({"K"});
  for (const auto& k : keys) ds.addTextRow({k});
  return ds;
}

// ---------------------------------------------------------------- Code 128

// Symbol values worked out by hand: start, data (with code set changes), check symbol
// (start + sum of position * value, modulo 103), stop.
TEST(Code128, SymbolsWithAutomaticCodeSets) {
  struct Case {
    const char* data;
    std::vector<int> symbols;
  } cases[] = {
      {"ABC", {104, 33, 34, 35, 1, 106}},                          // B: 104+33+68+105 = 310 = 3*103+1
      {"1234", {105, 12, 34, 82, 106}},                            // all digits, even: C; 105+12+68 = 185
      {"12345", {104, 17, 99, 23, 45, 53, 106}},                   // odd run: one digit in B, then C
      {"12AB", {104, 17, 18, 33, 34, 83, 106}},                    // two digits are not worth C
      {"AB123456", {104, 33, 34, 99, 12, 34, 56, 26, 106}},        // six digits at the end: C
      {"a\tb", {104, 65, 98, 73, 66, 24, 106}},  // one control character: a shift; 848 = 8*103+24
      {"a\t\rb", {104, 65, 101, 73, 77, 98, 66, 33, 106}},  // two: A, then b by a shift; 1784 = 17*103+33
      {"\x01" "a" "\x02", {103, 65, 98, 65, 66, 102, 106}},  // a lower-case letter in A: shift; 823 = 7*103+102
      {"\x01" "A", {103, 65, 33, 28, 106}},  // a control character first: start A; 103+65+66 = 234
  };
  for (const auto& c : cases) EXPECT_EQ(Code128Symbols(c.data), c.symbols) << c.data;
  EXPECT_TRUE(Code128Symbols("").empty());
  EXPECT_THROW(Code128Symbols("caf\xC3\xA9"), Error);
}

TEST(Code128, WidthsOfStartDataCheckAndStop) {
  // "ABC": start B 211214, A 111323, B 131123, C 131321, check 1 222122, stop 2331112.
  std::vector<int> w = Code128Widths("ABC");
  std::vector<int> want = {2, 1, 1, 2, 1, 4, 1, 1, 1, 3, 2, 3, 1, 3, 1, 1, 2, 3, 1, 3, 1, 3, 2, 1,
                           2, 2, 2, 1, 2, 2, 2, 3, 3, 1, 1, 1, 2};
  EXPECT_EQ(w, want);
  int modules = 0;
  for (int x : w) modules += x;
  EXPECT_EQ(modules, 5 * 11 + 13);
}

// A Code 128 object 88 units wide holds 68 modules and two quiet zones of 10: one unit a
// module, so the bars sit at whole units.
TEST(Barcodes, PreparedAsRectanglesInTheObject) {
  MemoryDataset ds = Keys({"ABC"});
  PreparedReport r = Prepare(Load("objects.fr3"), ds);
  std::vector<std::string> bars;
  for (const auto& o : r.pages[0].objects)
    if (r.styleOf(o).name == "Bar")
      bars.push_back(std::to_string(static_cast<int>(o.left)) + "+" + std::to_string(static_cast<int>(o.width)));
  ASSERT_EQ(bars.size(), 19u);  // three bars a symbol, four in the stop
  EXPECT_EQ((Lines{bars[0], bars[1], bars[2]}), (Lines{"10+2", "13+1", "16+1"}));
  EXPECT_EQ(bars.back(), "76+2");  // 10 + 68 - 2
  for (const auto& o : r.pages[0].objects) {
    const PreparedStyle& s = r.styleOf(o);
    if (s.name != "Bar") continue;
    EXPECT_EQ(s.kind, ObjectKind::Rectangle);
    EXPECT_EQ(s.fill, kBlack);
    EXPECT_EQ(o.height, 40);
  }
}

TEST(Barcodes, GoldenDump) {
  MemoryDataset ds = Keys({"ABC", "12345678"});
  PreparedReport r = Prepare(Load("objects.fr3"), ds);
  ExpectMatchesFile("tests/report/golden/objects.txt", DumpPreparedReport(r));
}

TEST(Barcodes, DataThatCannotBeEncodedNamesTheObject) {
  MemoryDataset ds = Keys({"\xE7\x8F\xAD"});
  try {
    Prepare(Load("objects.fr3"), ds);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Bar"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("ASCII"), std::string::npos) << e.what();
  }
}

// Digits alone go in numeric mode, upper-case letters, digits and " $%*+-./:" in
// alphanumeric mode, anything else in bytes: each set's capacity at the edge of a version.
TEST(QrCode, SmallestVersionForTheDataAndLevel) {
  struct Case {
    std::size_t count;
    char fill;
    QrLevel level;
    int version;
  } cases[] = {
      {17, 'x', QrLevel::L, 1},   {18, 'x', QrLevel::L, 2},   {14, 'x', QrLevel::M, 1},
      {15, 'x', QrLevel::M, 2},   {7, 'x', QrLevel::H, 1},    {8, 'x', QrLevel::H, 2},
      {2953, 'x', QrLevel::L, 40}, {41, '7', QrLevel::L, 1},  {42, '7', QrLevel::L, 2},
      {34, '7', QrLevel::M, 1},   {35, '7', QrLevel::M, 2},   {7089, '7', QrLevel::L, 40},
      {25, 'X', QrLevel::L, 1},   {26, 'X', QrLevel::L, 2},   {10, '/', QrLevel::H, 1},
      {11, '/', QrLevel::H, 2},   {4296, 'X', QrLevel::L, 40},
  };
  for (const auto& c : cases) {
    QrSymbol q = EncodeQr(std::string(c.count, c.fill), c.level);
    EXPECT_EQ(q.version, c.version) << c.count << " of " << c.fill;
    EXPECT_EQ(q.size, 17 + 4 * c.version);
  }
  EXPECT_THROW(EncodeQr(std::string(2954, 'x'), QrLevel::L), Error);
  EXPECT_THROW(EncodeQr(std::string(4297, 'X'), QrLevel::L), Error);
  EXPECT_THROW(EncodeQr(std::string(7090, '7'), QrLevel::L), Error);
  EXPECT_THROW(EncodeQr(std::string(1300, 'x'), QrLevel::H), Error);
  EXPECT_THROW(EncodeQr(std::string(100000, '7'), QrLevel::L), Error);
}

// ---------------------------------------------------------------- overlays and columns

TEST(Overlay, PrintedFirstOnEveryPageAndTakesNoRoom) {
  Template t = Load("groups.fr3");
  Band overlay;
  overlay.name = "Mark";
  overlay.kind = BandKind::Overlay;
  ReportObject draft = t.findObject("PageNo") ? *t.findObject("PageNo") : ReportObject{};
  draft.name = "Draft";
  draft.top = 30;
  draft.text = "DRAFT";
  overlay.objects.push_back(draft);
  t.pages[0].bands.push_back(overlay);
  MemoryDataset ds = Keys({"A", "A", "A", "B"});
  PreparedReport r = Prepare(t, ds);
  ASSERT_EQ(r.pages.size(), 2u);
  for (const auto& p : r.pages) {
    ASSERT_GE(p.objects.size(), 2u);
    EXPECT_EQ(p.objects[0].text, "DRAFT");
    EXPECT_EQ(p.objects[0].top, 30);
    EXPECT_EQ(p.objects[1].top, 0);  // the page header where it was
  }
}

// "page:left:top text" of every memo.
Lines PlacedAcross(const PreparedReport& r) {
  Lines out;
  for (std::size_t i = 0; i < r.pages.size(); ++i)
    for (const auto& o : r.pages[i].objects)
      out.push_back(std::to_string(i + 1) + ":" + std::to_string(static_cast<int>(o.left + 0.5)) + ":" +
                    std::to_string(static_cast<int>(o.top + 0.5)) + " " + o.text.str());
  return out;
}

// groups.fr3 on a page 1000 units wide in two columns of 500: 950 units below the header
// per column, group headers 100, rows 250.
Template TwoColumns() {
  Template t = Load("groups.fr3");
  t.pages[0].paperWidth = 264.5833333333333;
  t.pages[0].columns = 2;
  return t;
}

TEST(Columns, DataFlowsDownEachColumnThenANewPage) {
  // B's header fits under A3 in column 1 but its row does not: both go to column 2's top.
  // B7 finds no room in column 2 and starts page 2 in column 1.
  MemoryDataset ds = Keys({"A", "A", "A", "B", "B", "B", "B"});
  PreparedReport r = Prepare(TwoColumns(), ds);
  EXPECT_EQ(PlacedAcross(r), (Lines{"1:0:0 page 1", "1:0:50 group A", "1:0:150 row A1", "1:0:400 row A2",
                                    "1:0:650 row A3", "1:500:50 group B", "1:500:150 row B4",
                                    "1:500:400 row B5", "1:500:650 row B6", "2:0:0 page 2", "2:0:50 row B7"}));
  ASSERT_EQ(r.outline.size(), 2u);
  EXPECT_EQ(r.outline[1].top, 50);
}

TEST(Columns, HeaderKeptWithItsRowMovesFromTheLastColumnToTheNextPagesFirst) {
  MemoryDataset ds = Keys({"A", "A", "A", "B", "B", "B", "C"});
  PreparedReport r = Prepare(TwoColumns(), ds);
  Lines placed = PlacedAcross(r);
  EXPECT_EQ(Lines(placed.end() - 3, placed.end()), (Lines{"2:0:0 page 2", "2:0:50 group C", "2:0:150 row C7"}));
}

TEST(Columns, GroupStartingANewPageDoesNotTakeTheNextColumn) {
  Template t = TwoColumns();
  t.findBand("G")->startNewPage = true;
  MemoryDataset ds = Keys({"A", "B"});
  PreparedReport r = Prepare(t, ds);
  EXPECT_EQ(PlacedAcross(r), (Lines{"1:0:0 page 1", "1:0:50 group A", "1:0:150 row A1", "2:0:0 page 2",
                                    "2:0:50 group B", "2:0:150 row B2"}));
}

TEST(Columns, SummarySpansThePageBelowTheLowestColumn) {
  Template t = TwoColumns();
  Band summary;
  summary.name = "S";
  summary.kind = BandKind::ReportSummary;
  summary.height = 50;
  ReportObject end = *t.findObject("PageNo");
  end.name = "End";
  end.text = "end";
  summary.objects.push_back(end);
  t.pages[0].bands.push_back(summary);
  MemoryDataset ds = Keys({"A", "A", "A", "B"});
  PreparedReport r = Prepare(t, ds);
  EXPECT_EQ(PlacedAcross(r).back(), "1:0:900 end");  // column 1 ends at 900, column 2 at 400
}

TEST(Columns, GivenWidthAndGap) {
  Template t = TwoColumns();
  t.pages[0].columnWidth = 100;  // mm: 377.95 units, then 50 mm of gap
  t.pages[0].columnGap = 50;
  MemoryDataset ds = Keys({"A", "A", "A", "A"});
  PreparedReport r = Prepare(t, ds);
  EXPECT_EQ(PlacedAcross(r)[5], "1:567:50 row A4");  // 150 mm = 566.9 units
}

// ---------------------------------------------------------------- pictures

std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  return Be32(static_cast<std::uint32_t>(data.size())) + body +
         Be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

// A PNG of `rows` (each with its filter byte first) at 8 bits per sample.
std::string Png(int w, int h, int type, const std::string& rows, const std::string& extra = "",
                int depth = 8, int interlace = 0) {
  std::string ihdr = Be32(static_cast<std::uint32_t>(w)) + Be32(static_cast<std::uint32_t>(h));
  ihdr += static_cast<char>(depth);
  ihdr += static_cast<char>(type);
  ihdr += std::string(2, '\0');
  ihdr += static_cast<char>(interlace);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  z.resize(size);
  return std::string("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", ihdr) + extra + Chunk("IDAT", z) + Chunk("IEND", "");
}

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

std::string Le32(std::uint32_t v) { return Bytes({int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), int(v >> 24)}); }

// A BMP of 2 x 2 pixels; rows bottom up unless `top_down`; 24-bit rows padded to 4 bytes.
std::string Bmp(int bpp, bool top_down, const std::string& pixels) {
  std::string s = "BM" + Le32(static_cast<std::uint32_t>(54 + pixels.size())) + Le32(0) + Le32(54);
  s += Le32(40) + Le32(2) + Le32(top_down ? static_cast<std::uint32_t>(-2) : 2u);
  s += Bytes({1, 0, bpp, 0}) + Le32(0) + Le32(static_cast<std::uint32_t>(pixels.size())) + Le32(0) + Le32(0) +
       Le32(0) + Le32(0);
  return s + pixels;
}

std::string Rgba(const Picture& p) {
  std::string s;
  char buf[16];
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    std::snprintf(buf, sizeof buf, "%s%02X%02X%02X%02X", i ? " " : "", p.rgba[i], p.rgba[i + 1], p.rgba[i + 2],
                  p.rgba[i + 3]);
    s += buf;
  }
  return s;
}

TEST(PictureDecoder, PngKindsAndFilters) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* pixels;  // RGBA, left to right, top to bottom
  } cases[] = {
      {"gray, no filter", Png(2, 1, 0, Bytes({0, 0x10, 0xF0})), "101010FF F0F0F0FF"},
      {"gray+alpha", Png(1, 1, 4, Bytes({0, 0x80, 0x40})), "80808040"},
      // Sub: the second pixel adds the first; Up: the second row adds the first.
      {"RGB, sub and up", Png(2, 2, 2, Bytes({1, 10, 20, 30, 1, 1, 1, 2, 5, 5, 5, 1, 1, 1})),
       "0A141EFF 0B151FFF 0F1923FF 0C1620FF"},
      // Average: (left + above) / 2; Paeth picks the nearest of left, above, upper left.
      {"RGBA, average and paeth",
       Png(2, 3, 6,
           Bytes({0, 100, 0, 0, 255, 50, 0, 0, 255,  //
                  3, 0, 0, 0, 128, 1, 0, 0, 0,      // 0+(0+100)/2, 128+(0+255)/2; 1+(50+50)/2
                  4, 3, 0, 0, 0, 4, 0, 0, 0})),     // 3+above; 4+left (53: nearest to 53+51-50)
       "640000FF 320000FF 320000FF 330000FF 350000FF 390000FF"},
      {"palette with transparency",
       Png(2, 1, 3, Bytes({0, 1, 0}), Chunk("PLTE", Bytes({255, 0, 0, 0, 0, 255})) + Chunk("tRNS", Bytes({0}))),
       "0000FFFF FF000000"},
  };
  for (const auto& c : cases) {
    Picture p = DecodePicture(c.bytes);
    EXPECT_EQ(Rgba(p), c.pixels) << c.what;
  }
}

TEST(PictureDecoder, Bmp24And32) {
  // Bottom-up 24-bit: the first row in the file is the picture's last; rows padded to 8.
  Picture p = DecodePicture(Bmp(24, false, Bytes({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 1, 2, 3, 0, 0})));
  EXPECT_EQ(Rgba(p), "0000FFFF 030201FF FF0000FF 00FF00FF");
  Picture q = DecodePicture(Bmp(32, true, Bytes({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0})));
  EXPECT_EQ(Rgba(q), "030201FF 060504FF 090807FF 0C0B0AFF");
}

TEST(PictureDecoder, FaultyAndUnsupportedFilesAreErrors) {
  std::string good = Png(1, 1, 0, Bytes({0, 7}));
  std::string bad_crc = good;
  bad_crc[30] ^= 1;  // inside IHDR's CRC
  std::string huge = Png(100000, 1, 0, Bytes({0}));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not an image", "GIF89a"},
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 5)},
      {"damaged chunk", bad_crc},
      {"16 bits", Png(1, 1, 0, Bytes({0, 7, 7}), "", 16)},
      {"interlaced", Png(1, 1, 0, Bytes({0, 7}), "", 8, 1)},
      {"too wide", huge},
      {"short image data", Png(2, 2, 0, Bytes({0, 1, 2}))},
      {"unknown filter", Png(1, 1, 0, Bytes({9, 7}))},
      {"palette index beyond", Png(1, 1, 3, Bytes({0, 5}), Chunk("PLTE", Bytes({1, 2, 3})))},
      {"BMP 8 bits", Bmp(8, false, std::string(8, '\0'))},
      {"BMP pixels missing", Bmp(24, false, std::string(4, '\0'))},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(DecodePicture(c.bytes), Error) << c.what;
    Picture p;
    EXPECT_FALSE(TryDecodePicture(c.bytes, &p)) << c.what;
  }
  EXPECT_NO_THROW(DecodePicture(good));
}

// The reason reads in the installation's language, the limits put in by position; a report
// that skips a bad picture quietly looks no text up.
TEST(PictureDecoder, ReasonsComeFromTheLanguageTexts) {
  int lookups = 0;
  SetUiTextSource([&](const std::string& key) -> std::string {
    ++lookups;
    if (key == "PictureError") return "圖片：{1}";
    if (key == "PictureTooLarge") return "共超過 {2} 像素或每邊超過 {1} 像素";
    return "";
  });
  std::string huge = Png(100000, 1, 0, Bytes({0}));
  Picture p;
  EXPECT_FALSE(TryDecodePicture(huge, &p));
  EXPECT_EQ(lookups, 0);
  try {
    DecodePicture(huge);
    ADD_FAILURE() << "decoded";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Conversion);
    EXPECT_EQ(std::string(e.what()), "圖片：共超過 16777216 像素或每邊超過 16384 像素");
  }
  SetUiTextSource({});
}

class PictureFiles : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "kw_objects_pictures";
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    testing::WriteText((dir / "dot.bmp").string(), Bmp(24, false, std::string(16, '\x7F')));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(PictureFiles, FileRelativeToTheTemplateKeptOnceForAllPrints) {
  MemoryDataset ds = Keys({"A", "B", "C"});
  PreparedReport r = Prepare(Load("objects.fr3"), ds, dir.string());
  ASSERT_EQ(r.pictures.size(), 1u);
  EXPECT_EQ(r.pictures[0].image.width, 2);
  int shown = 0;
  for (const auto& page : r.pages)
    for (const auto& o : page.objects)
      if (r.styleOf(o).kind == ObjectKind::Picture) {
        EXPECT_EQ(r.styleOf(o).picture, 0u);
        ++shown;
      }
  EXPECT_EQ(shown, 3);
  RecordingCanvas c;
  RenderPage(r, 0, c);
  Lines pictures;
  for (const auto& call : c.calls)
    if (call.rfind("picture", 0) == 0) pictures.push_back(call);
  EXPECT_EQ(pictures.front(), "picture 0 2x2 at 250.0,0.0 40.0x20.0 clip 250.0,0.0 40.0x20.0");
}

TEST_F(PictureFiles, RelativeToTheFolderTheTemplateWasLoadedFrom) {
  SaveTemplateToFile(Load("objects.fr3"), (dir / "objects.fr3").string());
  Template t = LoadTemplateFromFile((dir / "objects.fr3").string());
  MemoryDataset ds = Keys({"A"});
  EXPECT_EQ(Prepare(t, ds).pictures.size(), 1u);
}

TEST_F(PictureFiles, MissingOrBadPicturePrintsAnEmptyFrame) {
  Template t = Load("objects.fr3");
  t.findObject("Logo")->frame = Frame{true, true, true, true, 1, kBlack};
  for (const char* file : {"missing.png", "bad.png"}) {
    testing::WriteText((dir / "bad.png").string(), "\x89PNG\r\n\x1A\nbroken");
    t.findObject("Logo")->picture = file;
    MemoryDataset ds = Keys({"A"});
    PreparedReport r = Prepare(t, ds, dir.string());
    EXPECT_TRUE(r.pictures.empty()) << file;
    RecordingCanvas c;
    RenderPage(r, 0, c);
    int frame_lines = 0;
    for (const auto& call : c.calls) {
      EXPECT_EQ(call.rfind("picture", 0), std::string::npos) << call;
      if (call.find("line 250.0,") == 0 || call.find("line 290.0,") == 0) ++frame_lines;
    }
    EXPECT_GE(frame_lines, 2) << file;
  }
}

// objects.fr3 with its logo from the field P of each row.
Template LogoFromAField() {
  Template t = Load("objects.fr3");
  ReportObject& logo = *t.findObject("Logo");
  logo.picture.clear();
  logo.dataset = "D";
  logo.field = "P";
  return t;
}

// The picture each printed picture object shows, page by page.
std::vector<std::uint32_t> PictureRefs(const PreparedReport& r) {
  std::vector<std::uint32_t> refs;
  for (const auto& page : r.pages)
    for (const auto& o : page.objects)
      if (r.styleOf(o).kind == ObjectKind::Picture) refs.push_back(r.styleOf(o).picture);
  return refs;
}

TEST(Pictures, FromAFieldEachDistinctPictureOnce) {
  Template t = LogoFromAField();
  t.findObject("Logo")->fit = PictureFit::Aspect;
  MemoryDataset ds({"K", "P"});
  std::string red = Png(1, 1, 2, Bytes({0, 255, 0, 0})), blue = Png(2, 1, 2, Bytes({0, 0, 0, 255, 0, 0, 255}));
  ds.addTextRow({"A", red});
  ds.addTextRow({"B", blue});
  ds.addTextRow({"C", red});
  ds.addTextRow({"D", ""});
  PreparedReport r = Prepare(t, ds);
  ASSERT_EQ(r.pictures.size(), 2u);
  std::vector<std::uint32_t> refs = PictureRefs(r);
  EXPECT_EQ(refs, (std::vector<std::uint32_t>{0, 1, 0, kNoPicture}));
  // Keeping the aspect ratio: 2 x 1 pixels in 40 x 20 units fill it; 1 x 1 is a centred square.
  RecordingCanvas c;
  RenderPage(r, 0, c);
  Lines pictures;
  for (const auto& call : c.calls)
    if (call.rfind("picture", 0) == 0) pictures.push_back(call);
  ASSERT_GE(pictures.size(), 2u);
  EXPECT_EQ(pictures[0], "picture 0 1x1 at 260.0,0.0 20.0x20.0 clip 250.0,0.0 40.0x20.0");
  EXPECT_EQ(pictures[1], "picture 1 2x1 at 250.0,150.0 40.0x20.0 clip 250.0,150.0 40.0x20.0");
}

// A report keeps at most kMaxReportPictures distinct pictures (and their pixels within a
// bound): past it a new picture prints as its empty frame, those kept before still print, and
// the report stays one that a saved prepared file can hold.
TEST(Pictures, PastTheReportsBoundANewPicturePrintsAsItsFrame) {
  Template t = LogoFromAField();
  MemoryDataset ds({"K", "P"});
  auto pixel = [](std::size_t i) {
    return Png(1, 1, 2, Bytes({0, static_cast<int>(i & 255), static_cast<int>((i >> 8) & 255), 7}));
  };
  for (std::size_t i = 0; i <= kMaxReportPictures; ++i) ds.addTextRow({"K", pixel(i)});
  ds.addTextRow({"K", pixel(0)});  // one kept before
  PreparedReport r = Prepare(t, ds);
  EXPECT_EQ(r.pictures.size(), kMaxReportPictures);
  std::vector<std::uint32_t> refs = PictureRefs(r);
  ASSERT_EQ(refs.size(), kMaxReportPictures + 2);
  EXPECT_EQ(refs[kMaxReportPictures - 1], kMaxReportPictures - 1);
  EXPECT_EQ(refs[kMaxReportPictures], kNoPicture);
  EXPECT_EQ(refs.back(), 0u);
}

// Rows of photos made as they are read, so that only what the run keeps stays in memory:
// at the last row the memory in use beyond `before` is what preparation holds.
class PhotoRows : public Dataset {
 public:
  PhotoRows(int rows, std::function<std::string(int)> photo) : rows_(rows), photo_(std::move(photo)) {}
  int fieldCount() const override { return 2; }
  std::string fieldName(int index) const override { return index == 0 ? "K" : "P"; }
  Value fieldValue(int index) const override {
    if (index == 0) return Value::Text("K");
    if (at_ == rows_ - 1) heldAtLastRow = InUse() - before;
    return Value::Text(photo_(at_));
  }
  void first() override { at_ = 0; }
  void next() override { ++at_; }
  bool eof() const override { return at_ >= rows_; }
  int recordCount() const override { return rows_; }

  static long long InUse() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
  }
  long long before = InUse();
  mutable long long heldAtLastRow = -1;

 private:
  int rows_;
  int at_ = 0;
  std::function<std::string(int)> photo_;
};

// A photo per row: one that cannot be read (a JPEG) is known again by a digest, not kept;
// one that is kept is held once, by the pages' sink. Both were held whole by the run (a
// copy of every unreadable photo; a second copy of every kept one), which in a 32-bit host
// ended the process for a photo per employee.
TEST(Pictures, PreparationHoldsUnreadablePhotosByDigestAndKeptOnesOnce) {
  constexpr int kRows = 48;
  constexpr std::size_t kSize = 256 * 1024;
  auto unique = [](int row) { return std::string(reinterpret_cast<const char*>(&row), sizeof row); };
  struct Case {
    const char* what;
    std::function<std::string(int)> photo;
    bool kept;
    long long atMost;  // bytes held at the last row
  } cases[] = {
      {"JPEG photos", [&](int row) { return "\xFF\xD8\xFF\xE0" + unique(row) + std::string(kSize, 'j'); }, false,
       static_cast<long long>(kRows * kSize / 4)},
      {"PNG photos kept",
       [&](int row) {
         return Png(1, 1, 2, Bytes({0, 1, 2, 3}), Chunk("tEXt", unique(row) + std::string(kSize, 'p')));
       },
       true, static_cast<long long>(kRows * kSize * 3 / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Template t = LogoFromAField();
    PhotoRows rows(kRows, c.photo);
    PrepareOptions opt;
    opt.datasets = {{"D", &rows}};
    PreparedReport r = PrepareReport(t, opt);
    ASSERT_GT(r.pages.size(), 2u) << "the photos must span pages";
    EXPECT_EQ(r.pictures.size(), c.kept ? static_cast<std::size_t>(kRows) : 0u);
    std::vector<std::uint32_t> refs = PictureRefs(r);
    ASSERT_EQ(refs.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(refs.back(), c.kept ? kRows - 1u : kNoPicture);
    EXPECT_GE(rows.heldAtLastRow, 0);
    EXPECT_LE(rows.heldAtLastRow, c.atMost);
  }
}

TEST(Pictures, FitsWorkedOutByHand) {
  struct Case {
    PictureFit fit;
    int pw, ph;
    PictureBox want;
  } cases[] = {
      {PictureFit::Stretch, 10, 10, {5, 5, 40, 20}},
      {PictureFit::Aspect, 10, 10, {15, 5, 20, 20}},
      {PictureFit::Aspect, 80, 10, {5, 12.5, 40, 5}},
      {PictureFit::Center, 10, 30, {20, 0, 10, 30}},  // its own size, centred (clipped when drawn)
  };
  for (const auto& c : cases) {
    PictureBox b = FitPicture(c.fit, c.pw, c.ph, 5, 5, 40, 20);
    EXPECT_EQ((std::vector<double>{b.left, b.top, b.width, b.height}),
              (std::vector<double>{c.want.left, c.want.top, c.want.width, c.want.height}));
  }
}

// ---------------------------------------------------------------- template and prepared files

TEST(ObjectsFile, RoundTripOfTheNewSettings) {
  Template t = Load("objects.fr3");
  t.pages[0].columns = 3;
  t.pages[0].columnWidth = 20;
  t.pages[0].columnGap = 5;
  t.findObject("Qr")->qrLevel = QrLevel::H;
  t.findObject("Logo")->fit = PictureFit::Center;
  Template groups = Load("groups.fr3");
  t.pages[0].bands.push_back(*groups.findBand("G"));
  t.pages[0].bands.back().outlineText = "[<D.\"K\">] \"x\"";
  std::string text = SaveTemplateToText(t);
  EXPECT_NE(text.find("      outline-text: \"[<D.\\\"K\\\">] \\\"x\\\"\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    columns: 3 20 5\n"), std::string::npos);
  EXPECT_NE(text.find("        barcode: qr H\n"), std::string::npos);
  EXPECT_NE(text.find("    band \"Mark\" overlay\n"), std::string::npos);
  Template back = LoadTemplateFromText(text);
  EXPECT_TRUE(back == t);
  EXPECT_EQ(SaveTemplateToText(back), text);
  std::string canonical = ReadText(SourcePath("tests/report/templates/objects.fr3"));
  EXPECT_EQ(SaveTemplateToText(LoadTemplateFromText(canonical)), canonical);
}

TEST(ObjectsFile, FaultyNewSettingsAreErrorsWithTheirLine) {
  std::string base = ReadText(SourcePath("tests/report/templates/objects.fr3"));
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = base;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {replaced("barcode: code128", "barcode: ean13"), "line 23:"},
      {replaced("barcode: code128", "barcode: code128 M"), "line 23:"},
      {replaced("barcode: qr M", "barcode: qr X"), "line 27:"},
      {replaced("fit: stretch", "fit: zoom"), "line 33:"},
      {replaced("file: \"dot.bmp\"", "text: \"x\""), "line 32:"},
      {replaced("barcode: code128", "file: \"x.png\""), "line 23:"},
      {replaced("margins: 0 0 0 0", "margins: 0 0 0 0\n    columns: 0"), "line 10:"},
      {replaced("margins: 0 0 0 0", "margins: 0 0 0 0\n    columns: 33"), "line 10:"},
      {replaced("margins: 0 0 0 0", "margins: 0 0 0 0\n    columns: 2 60 -1"), "line 10:"},
      {replaced("margins: 0 0 0 0", "margins: 0 0 0 0\n    columns: 2 50 1"), "the columns are wider"},
      {replaced("band \"Mark\" overlay", "band \"Mark\" underlay"), "line 10:"},
      {replaced("data: \"D\"\n", "data: \"D\"\n      outline-text: \"x\"\n"),
       "is an attribute of group headers"},
  };
  for (const auto& c : cases) {
    try {
      LoadTemplateFromText(c.text);
      ADD_FAILURE() << "no error for " << c.error;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(ObjectsFile, PreparedReportKeepsRectanglesPicturesAndBarcodes) {
  Template t = Load("objects.fr3");
  t.findObject("Logo")->picture.clear();
  t.findObject("Logo")->dataset = "D";
  t.findObject("Logo")->field = "K";
  MemoryDataset ds({"K"});
  ds.addTextRow({Png(1, 1, 0, Bytes({0, 9}))});
  t.findObject("Bar")->text = "ABC";
  t.findObject("Qr")->field.clear();
  t.findObject("Qr")->text = "QR";
  PreparedReport r = Prepare(t, ds);
  ASSERT_EQ(r.pictures.size(), 1u);
  std::string text = SavePreparedToText(r);
  PreparedReport back = LoadPreparedFromText(text);
  EXPECT_EQ(DumpPreparedReport(back), DumpPreparedReport(r));
  EXPECT_EQ(SavePreparedToText(back), text);
  ASSERT_EQ(back.pictures.size(), 1u);
  EXPECT_EQ(back.pictures[0].bytes, r.pictures[0].bytes);
  EXPECT_EQ(Rgba(back.pictures[0].image), "090909FF");
  RecordingCanvas a, b;
  RenderPage(r, 0, a);
  RenderPage(back, 0, b);
  EXPECT_EQ(a.calls, b.calls);

  auto broken = [&](const std::string& from, const std::string& to) {
    std::string s = text;
    std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  for (const std::string& bad :
       {broken("pictures\t1", "pictures\t2"), broken("\ni\t89", "\ni\t8"), broken("i\t89504e47", "i\t00504e47"),
        broken("\tstretch\t0\n", "\tstretch\t1\n"), broken("\tstretch\t0\n", "\tzoom\t0\n"),
        broken("s\tR\t", "s\tX\t"), broken("\tstretch\t0\n", "\n")}) {
    EXPECT_THROW(LoadPreparedFromText(bad), Error);
  }
}

}  // namespace
}  // namespace kw::report
