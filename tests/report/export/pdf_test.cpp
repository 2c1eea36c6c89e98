#include "report/export/export_pdf.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "report/export/font_map.h"

#include "base/error.h"
#include "report/export/export_image.h"
#include "report/export/pdf_objects.h"
#include "report/objects/chart.h"
#include "tests/report/export/export_fixture.h"

namespace kw::report {
namespace {

using testing::RunTool;

// A report of hand-made pages: each entry a page size and memos on it.
PreparedReport OneMemoPage(double width, double height, const std::string& text, RectF box,
                           bool wrap = true) {
  PreparedReport r;
  PreparedStyle s;
  s.name = "Memo1";
  s.font.name = "宋体";
  s.font.height = 16;
  s.wordWrap = wrap;
  s.frame.left = s.frame.top = s.frame.right = s.frame.bottom = true;
  r.styles.push_back(s);
  PreparedPage p;
  p.width = width;
  p.height = height;
  PreparedObject o;
  o.left = static_cast<float>(box.left);
  o.top = static_cast<float>(box.top);
  o.width = static_cast<float>(box.width);
  o.height = static_cast<float>(box.height);
  o.text = text;
  p.objects.push_back(o);
  r.pages.push_back(p);
  return r;
}

TEST(PdfExport, DefaultTemplateReadsBackWithTextFontsAndInfo) {
  testing::TempDir dir;
  PreparedReport r = testing::SampleReport();
  ASSERT_GE(r.pages.size(), 2u);
  FileFontSource fonts(testing::kFixtureFont);
  PdfInfo info;
  info.title = "員工班別報表";
  std::string pdf = dir / "report.pdf";
  WritePdfFile(r, fonts, info, pdf);

  std::string text = RunTool("pdftotext -enc UTF-8 -f 1 -l 1 " + pdf + " -");
  for (const char* want : {"公司", "王小明", "E001", "生產部", "作業員", "2024/05/17", "夜間巡檢"})
    EXPECT_NE(text.find(want), std::string::npos) << want << " not in page 1:\n" << text;
  EXPECT_EQ(text.find("李美玲"), std::string::npos) << "page 2's employee on page 1";

  std::string pdfinfo = RunTool("pdfinfo -enc UTF-8 " + pdf);
  EXPECT_NE(pdfinfo.find("Pages:           " + std::to_string(r.pages.size()) + "\n"), std::string::npos)
      << pdfinfo;
  EXPECT_NE(pdfinfo.find("Title:           員工班別報表"), std::string::npos) << pdfinfo;
  EXPECT_NE(pdfinfo.find("Creator:         KWTD08"), std::string::npos) << pdfinfo;
  EXPECT_NE(pdfinfo.find("Page size:       595.28 x 841.89 pts (A4)"), std::string::npos) << pdfinfo;

  // name, type, encoding, embedded, subset, unicode map: the font appears once, as an
  // embedded subset ("ABCDEF+" prefix) with a ToUnicode map.
  std::string fontsOut = RunTool("pdffonts " + pdf);
  std::istringstream lines(fontsOut);
  std::string line;
  int fontLines = 0;
  while (std::getline(lines, line)) {
    if (line.find("CID TrueType") == std::string::npos) continue;
    ++fontLines;
    EXPECT_EQ(line[6], '+') << line;
    EXPECT_NE(line.find("Identity-H       yes yes yes"), std::string::npos) << line;
  }
  EXPECT_EQ(fontLines, 1) << fontsOut;
}

// The file holds only the glyphs used: far smaller than the font it came from.
TEST(PdfExport, EmbedsASubsetNotTheWholeFont) {
  std::ostringstream out;
  FileFontSource fonts(testing::kFixtureFont);
  WritePdf(testing::SampleReport(), fonts, PdfInfo{}, out);
  std::size_t fontSize = std::filesystem::file_size(testing::kFixtureFont);
  EXPECT_LT(out.str().size() * 20, fontSize) << out.str().size() << " bytes";
}

// Inked pixels of one image that have no ink within a pixel in the other, over all pixels
// inked in either: rasterisers differ only in anti-aliasing at the glyphs' edges.
struct InkDifference {
  long inked = 0, differ = 0;
};
InkDifference CompareInk(const Image& a, const Image& b) {
  InkDifference d;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      bool ia = !testing::IsWhite(a.at(x, y)), ib = !testing::IsWhite(b.at(x, y));
      d.inked += ia || ib;
      if (ia == ib) continue;
      const Image& other = ia ? b : a;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= a.width || ny >= a.height) continue;
          near = !testing::IsWhite(other.at(nx, ny));
        }
      d.differ += !near;
    }
  return d;
}

// Poppler's rendering of page 1 of the PDF next to the portable renderer's image of it.
InkDifference PopplerAgainstOurs(const PreparedReport& r, const testing::TempDir& dir, FontSource& fonts) {
  WritePdfFile(r, fonts, PdfInfo{}, dir / "r.pdf");
  RunTool("pdftoppm -r 96 -f 1 -l 1 -singlefile " + (dir / "r.pdf") + " " + (dir / "p1"));
  Image poppler = testing::ReadPpm(dir / "p1.ppm");
  Image ours = PageRasterizer(fonts, 96).render(r, 0);
  EXPECT_EQ(poppler.width, ours.width);
  EXPECT_EQ(poppler.height, ours.height);
  if (poppler.width != ours.width || poppler.height != ours.height) return {};
  return CompareInk(poppler, ours);
}
InkDifference PopplerAgainstOurs(const PreparedReport& r, const testing::TempDir& dir) {
  FileFontSource fonts(testing::kFixtureFont);
  return PopplerAgainstOurs(r, dir, fonts);
}

// The lines of pdffonts that describe fonts (after its two heading lines).
std::vector<std::string> FontLines(const std::string& pdf) {
  std::istringstream in(RunTool("pdffonts " + pdf));
  std::vector<std::string> lines;
  std::string line;
  for (int n = 0; std::getline(in, line); ++n)
    if (n >= 2) lines.push_back(line);
  return lines;
}

// The same layout and glyphs: only anti-aliasing may differ.
TEST(PdfExport, RendersLikeThePagesImage) {
  testing::TempDir dir;
  InkDifference d = PopplerAgainstOurs(testing::SampleReport(), dir);
  ASSERT_GT(d.inked, 5000);
  EXPECT_LT(d.differ, d.inked / 100) << d.differ << " of " << d.inked << " inked pixels differ";
}

// A chart's shapes (bars, gridlines, a pie's wedges, labels) come out alike in both, in
// their colours.
TEST(PdfExport, ChartsRenderLikeThePagesImage) {
  ChartData pie;
  pie.type = ChartType::Pie;
  pie.title = "Hours";
  pie.categories = {"Plant", "Office", "Store"};
  pie.series = {{"2026", kNoColor, {20.0, 40.0, 80.0}}};
  ChartData bars = pie;
  bars.type = ChartType::Bars;
  ChartStyle style;
  style.fontHeight = 12;
  style.textWidth = [](const std::string& t) { return 6.0 * static_cast<double>(t.size()); };
  style.valueText = [](double v) { return std::to_string(static_cast<int>(v)); };
  const std::vector<ChartShape> pieShapes = DrawChart(pie, 300, 200, style);
  const std::string a = EncodeChartShapes(pieShapes), b = EncodeChartShapes(DrawChart(bars, 300, 200, style));
  PreparedStyle s;
  s.kind = ObjectKind::Chart;
  s.font.height = 12;
  PreparedReport r = testing::HandMadeReport(s, 640, 260, {{0, 10, 20, 300, 200, a.c_str()}, {0, 330, 20, 300, 200, b.c_str()}});
  testing::TempDir dir;
  InkDifference d = PopplerAgainstOurs(r, dir);
  ASSERT_GT(d.inked, 20000);
  EXPECT_LT(d.differ, d.inked / 100) << d.differ << " of " << d.inked << " inked pixels differ";

  // The largest wedge is in its colour in both, between the centre and its label.
  for (const ChartShape& c : pieShapes) {
    if (c.kind != ChartShape::Kind::Polygon || c.fill != ChartPaletteColor(2)) continue;
    const PointF centre = c.points.front(), arc = c.points[c.points.size() / 2];
    const double x = 10 + centre.x + (arc.x - centre.x) * 0.3, y = 20 + centre.y + (arc.y - centre.y) * 0.3;
    Image ours = PageRasterizer(*std::make_unique<FileFontSource>(testing::kFixtureFont), 96).render(r, 0);
    Image poppler = testing::ReadPpm(dir / "p1.ppm");
    for (const Image* image : {&ours, &poppler}) {
      const std::uint8_t* px = image->at(static_cast<int>(x), static_cast<int>(y));
      EXPECT_NEAR(px[0], ChartPaletteColor(2) & 0xFF, 2);
      EXPECT_NEAR(px[1], (ChartPaletteColor(2) >> 8) & 0xFF, 2);
      EXPECT_NEAR(px[2], (ChartPaletteColor(2) >> 16) & 0xFF, 2);
    }
  }
}

// Bold and italic that the face lacks are simulated alike in both outputs.
TEST(PdfExport, SimulatedStylesRenderAlike) {
  struct Case {
    bool bold, italic;
    Color color;
  };
  const Case cases[] = {{true, false, kBlack}, {false, true, Rgb(200, 0, 0)}, {true, true, kBlack}};
  for (const Case& c : cases) {
    PreparedStyle s;
    s.font.height = 24;
    s.font.bold = c.bold;
    s.font.italic = c.italic;
    s.font.color = c.color;
    PreparedReport r = testing::HandMadeReport(
        s, 400, 200, {{0, 20, 20, 360, 160, "粗體斜體 Bold Italic 測試文字 wrapped words here"}});
    testing::TempDir dir;
    InkDifference d = PopplerAgainstOurs(r, dir);
    ASSERT_GT(d.inked, 1000);
    EXPECT_LT(d.differ, d.inked / 50) << c.bold << c.italic << ": " << d.differ << " of " << d.inked;
  }
}

TEST(PdfExport, PageSizeAndOrientationPerPage) {
  PreparedReport r = OneMemoPage(MmToUnits(210), MmToUnits(297), "縱向", {40, 40, 200, 30});
  PreparedReport landscape = OneMemoPage(MmToUnits(297), MmToUnits(210), "橫向", {40, 40, 200, 30});
  r.pages.push_back(landscape.pages[0]);
  testing::TempDir dir;
  FileFontSource fonts(testing::kFixtureFont);
  WritePdfFile(r, fonts, PdfInfo{}, dir / "r.pdf");
  std::string info = RunTool("pdfinfo -f 1 -l 2 " + (dir / "r.pdf"));
  EXPECT_NE(info.find("Page    1 size:  595.28 x 841.89 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  841.89 x 595.28 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(RunTool("pdftotext -enc UTF-8 -f 2 -l 2 " + (dir / "r.pdf") + " -").find("橫向"),
            std::string::npos);
}

// Text that does not fit stays inside its object: nothing is drawn beyond the box, and
// the lines that are outside are not in the page's text either.
TEST(PdfExport, ClipsTextToTheObject) {
  const RectF box{96, 96, 120, 40};  // at 96 dpi: pixels 96..216 x 96..136
  PreparedReport r = OneMemoPage(
      400, 300, "第一行文字很長很長很長很長很長很長很長很長\n第二行\n第三行\n第四行\n看不見", box);
  r.styles[0].frame = Frame{};  // no frame: any ink outside is text
  testing::TempDir dir;
  FileFontSource fonts(testing::kFixtureFont);
  WritePdfFile(r, fonts, PdfInfo{}, dir / "r.pdf");
  RunTool("pdftoppm -r 96 -singlefile " + (dir / "r.pdf") + " " + (dir / "p"));
  Image img = testing::ReadPpm(dir / "p.ppm");
  ASSERT_EQ(img.width, 400);
  int inside = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      bool in = x >= 96 && x < 216 && y >= 96 && y < 136;
      if (in) inside += !testing::IsWhite(img.at(x, y));
      else EXPECT_TRUE(testing::IsWhite(img.at(x, y))) << "ink at " << x << "," << y;
    }
  EXPECT_GT(inside, 100);
}

TEST(PdfExport, ErrorsLeaveNoFileBehind) {
  testing::TempDir dir;
  PreparedReport r = testing::SampleReport();
  FileFontSource missing(dir / "no-such-font.ttf");
  EXPECT_THROW(
      {
        try {
          WritePdfFile(r, missing, PdfInfo{}, dir / "r.pdf");
        } catch (const Error& e) {
          EXPECT_EQ(e.kind(), ErrorKind::Io);
          throw;
        }
      },
      Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "r.pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir / "r.pdf.part"));

  // Bytes that are no font: an Io error, not a crash.
  testing::WriteFileForTest(dir / "bad.ttf", "not a font at all");
  FileFontSource bad(dir / "bad.ttf");
  std::ostringstream out;
  EXPECT_THROW(WritePdf(r, bad, PdfInfo{}, out), Error);

  FileFontSource fonts(testing::kFixtureFont);
  EXPECT_THROW(WritePdfFile(r, fonts, PdfInfo{}, dir / "no-such-folder/r.pdf"), Error);
}

// OpenType fonts with PostScript (CFF) outlines, as .otf files bring them (--font): embedded
// as CFF, not declared TrueType, which viewers refuse ("Mismatch between font type and
// embedded font file"). A name-keyed font and a CID-keyed collection face.
TEST(PdfExport, OpenTypeWithCffOutlinesIsEmbeddedAsCff) {
  struct Case {
    const char* path;
    unsigned index;
    const char* text;
  } cases[] = {
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0, "Nimbus Sans MYDID007 0123"},
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 8, "員工班別 MYDID007 夜間巡檢"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::TempDir dir;
    FileFontSource fonts(c.path, c.index);
    PreparedStyle s;
    s.font.height = 24;
    PreparedReport r = testing::HandMadeReport(s, 400, 200, {{0, 20, 20, 360, 160, c.text}});
    InkDifference d = PopplerAgainstOurs(r, dir, fonts);
    ASSERT_GT(d.inked, 500);
    EXPECT_LT(d.differ, d.inked / 100) << d.differ << " of " << d.inked << " inked pixels differ";
    std::string pdf = dir / "r.pdf";
    std::vector<std::string> lines = FontLines(pdf);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("CID Type 0C (OT)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Identity-H       yes yes yes"), std::string::npos) << lines[0];
    // Poppler says nothing on reading it.
    EXPECT_EQ(RunTool("sh -c 'pdftoppm -r 30 " + pdf + " 2>&1 >/dev/null'"), "");
    std::string text = RunTool("pdftotext -enc UTF-8 " + pdf + " -");
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

// Offsets in the cross-reference table have ten digits: the writer refuses to grow a file
// past that (kPdfMaxBytes), with a clear error, before the file is broken. Shown at a
// smaller bound: a file exactly at it is written, one byte less refuses and leaves an
// earlier file as it was.
TEST(PdfExport, RefusesToGrowPastTheOffsetsOfTheCrossReferenceTable) {
  testing::TempDir dir;
  PreparedReport r = testing::SampleReport();
  FileFontSource fonts(testing::kFixtureFont);
  PdfInfo info;
  info.created = 1700000000;
  std::ostringstream whole;
  WritePdf(r, fonts, info, whole);
  const std::uint64_t size = whole.str().size();

  info.maxBytes = size;
  std::ostringstream atBound;
  EXPECT_NO_THROW(WritePdf(r, fonts, info, atBound));
  EXPECT_EQ(atBound.str(), whole.str());

  std::string pdf = dir / "r.pdf";
  testing::WriteFileForTest(pdf, "earlier");
  info.maxBytes = size - 1;
  try {
    WritePdfFile(r, fonts, info, pdf);
    ADD_FAILURE() << "a file past the bound was written";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Io);
    EXPECT_NE(std::string(e.what()).find(std::to_string(size - 1) + " bytes"), std::string::npos) << std::string(e.what());
  }
  EXPECT_EQ(testing::ReadFile(pdf), "earlier");
  EXPECT_FALSE(std::filesystem::exists(pdf + ".part"));
  EXPECT_EQ(kPdfMaxBytes, 9999999999ull);  // the largest offset ten digits write
}

// Streams are deflated and written on a second thread while the next page is drawn: the
// file is the same byte for byte however the threads interleave, and the same as the
// calling thread alone writes it. Many pages (the queue runs full), and a picture first
// drawn midway whose pixel data alone exceeds the queue's bound, so that it is written
// between two pages' streams.
TEST(PdfExport, TheSameBytesWithOrWithoutTheSecondThread) {
  PreparedReport sample = testing::SampleReport();
  PreparedReport r = sample;
  r.pages.clear();
  for (int i = 0; i < 600; ++i)
    r.pages.push_back(sample.pages[static_cast<std::size_t>(i) % sample.pages.size()]);
  PreparedPicture pic;
  pic.image.width = 800;
  pic.image.height = 600;
  std::uint32_t noise = 1;
  for (int i = 0; i < pic.image.width * pic.image.height; ++i) {
    noise = noise * 1664525u + 1013904223u;
    for (int c : {0, 8, 16}) pic.image.rgba.push_back(static_cast<std::uint8_t>(noise >> (c + 8)));
    pic.image.rgba.push_back(i % 7 ? 255 : 128);  // some transparency: a soft mask too
  }
  ASSERT_GT(pic.image.rgba.size() * 3 / 4, kPdfQueueBytes);
  r.pictures.push_back(pic);
  PreparedStyle ps;
  ps.kind = ObjectKind::Picture;
  ps.name = "Picture1";
  ps.picture = 0;
  r.styles.push_back(ps);
  PreparedObject o;
  o.style = static_cast<std::uint32_t>(r.styles.size() - 1);
  o.left = 20;
  o.top = 20;
  o.width = 120;
  o.height = 100;
  for (std::size_t page : {300u, 301u, 599u}) r.pages[page].objects.push_back(o);

  FileFontSource fonts(testing::kFixtureFont);
  PdfInfo info;
  info.created = 1700000000;
  auto write = [&](bool second_thread) {
    info.secondThread = second_thread;
    std::ostringstream out;
    WritePdf(r, fonts, info, out);
    return out.str();
  };
  std::string first = write(true);
  EXPECT_TRUE(first == write(true)) << "two runs with the second thread differ";
  EXPECT_TRUE(first == write(false)) << "the second thread changes the file";

  testing::TempDir dir;
  testing::WriteFileForTest(dir / "r.pdf", first);
  std::string pdfinfo = RunTool("pdfinfo " + (dir / "r.pdf"));
  EXPECT_NE(pdfinfo.find("Pages:           600\n"), std::string::npos) << pdfinfo;
  // Poppler reads every page, the picture's among them, without a word.
  EXPECT_EQ(RunTool("sh -c 'pdftoppm -r 10 -f 299 -l 302 " + (dir / "r.pdf") + " " + (dir / "p") + " 2>&1'"),
            "");
}

// A template mixing faces gets a subset of each face's stand-in, and each text in its own
// face: the map's, as kwreport uses it.
TEST(PdfExport, EachFaceUsedGetsItsOwnSubset) {
  PreparedReport r;
  for (const char* face : {"Arial", "宋体"}) {
    PreparedStyle s;
    s.font.name = face;
    s.font.height = 16;
    r.styles.push_back(s);
  }
  PreparedPage p;
  p.width = 400;
  p.height = 200;
  const char* texts[] = {"Arial memo", "宋体 MYDID007"};
  for (int i = 0; i < 2; ++i) {
    PreparedObject o;
    o.style = static_cast<std::uint32_t>(i);
    o.left = 20;
    o.top = 20 + 60.0f * i;
    o.width = 300;
    o.height = 40;
    o.text = texts[i];
    p.objects.push_back(o);
  }
  r.pages.push_back(p);
  testing::TempDir dir;
  auto fonts = MappedFontSource();
  std::string pdf = dir / "r.pdf";
  WritePdfFile(r, *fonts, PdfInfo{}, pdf);

  std::vector<std::string> lines = FontLines(pdf);
  ASSERT_EQ(lines.size(), 2u);
  std::string all = lines[0] + "\n" + lines[1];
  EXPECT_NE(all.find("+LiberationSans "), std::string::npos) << all;
  EXPECT_NE(all.find("+WenQuanYiZenHeiMono "), std::string::npos) << all;
  for (const auto& l : lines) EXPECT_NE(l.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << l;

  // Each text in its face: the Arial memo's words are as wide as Liberation Sans draws
  // them, narrower than the half-width CJK face would (10 characters x 8 points x 0.75).
  std::string bbox = RunTool("pdftotext -bbox " + pdf + " -");
  auto wordWidth = [&](const std::string& word) {
    std::size_t at = bbox.find(">" + word + "</word>");
    if (at == std::string::npos) return -1.0;
    std::size_t start = bbox.rfind("<word", at);
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::sscanf(bbox.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin, &yMin,
                &xMax, &yMax);
    return xMax - xMin;
  };
  // At 16 units = 12 points: "memo" in Liberation Sans is 0.833+0.556+0.833+0.556 em wide.
  EXPECT_NEAR(wordWidth("memo"), 2.778 * 12, 0.5) << bbox;
  // "MYDID007" in the half-width face: 8 x 6 points.
  EXPECT_NEAR(wordWidth("MYDID007"), 48, 0.5) << bbox;
}

}  // namespace
}  // namespace kw::report
