#include "report/export/font_map.h"

#include <filesystem>

#include "report/export/font_face.h"
#include "report/export/text_layout.h"
#include "tests/report/export/export_fixture.h"

namespace kw::report {
namespace {

constexpr const char* kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr const char* kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

TEST(FontMap, FaceNamesToTheFontFileDrawnInTheirPlace) {
  struct Case {
    const char* name;
    const char* path;
    unsigned index;
  } cases[] = {
      {"宋体", kZenHei, 1},          // WenQuanYi Zen Hei Mono: face 1 of the collection
      {"新宋体", kZenHei, 1},
      {"SimSun", kZenHei, 1},
      {"simsun", kZenHei, 1},        // ASCII letters in any case
      {"NSIMSUN", kZenHei, 1},
      {"細明體", kZenHei, 1},
      {"MingLiU", kZenHei, 1},
      {"新細明體", kMicroHei, 0},     // proportional on Windows too
      {"Arial", kSans, 0},
      {"ARIAL", kSans, 0},
      {"Times New Roman", kSerif, 0},
      {"Tahoma", kMicroHei, 0},      // the window faces: a sans with Chinese glyphs,
      {"Microsoft Sans Serif", kMicroHei, 0},  // as Windows links them to one
      {"Unknown Face", kZenHei, 1},  // anything else: the CJK default
      {"", kZenHei, 1},
  };
  for (const Case& c : cases) {
    const FontMapEntry& e = FontMapFor(c.name);
    EXPECT_EQ(e.path, c.path) << c.name;
    EXPECT_EQ(e.faceIndex, c.index) << c.name;
  }
  // The source built on the map hands out the same files.
  auto source = MappedFontSource();
  for (const Case& c : cases) {
    Font f;
    f.name = c.name;
    FontFileData d = source->fileFor(f);
    EXPECT_EQ(d.faceIndex, c.index) << c.name;
    EXPECT_EQ(d.bytes->size(), std::filesystem::file_size(c.path)) << c.name;
  }
}

// Every stand-in is installed (scripts/setup.sh) and opens as the face the map names.
TEST(FontMap, EveryStandInOpensWithItsFamily) {
  auto source = MappedFontSource();
  FontCache cache(*source);
  for (const FontMapEntry& e : FontMap()) {
    ASSERT_TRUE(std::filesystem::is_regular_file(e.path)) << e.name << ": " << e.path;
    Font f;
    f.name = e.name;
    FontFace& face = *cache.resolve(f).face;
    std::string ps = face.postScriptName(), family;
    for (char ch : e.family)
      if (ch != ' ') family += ch;
    EXPECT_EQ(ps.rfind(family, 0), 0u) << e.name << ": " << ps << " is not " << e.family;
  }
}

// The engine measures a growing memo with Latin characters half the font's height wide
// (report/model/FORMAT.md), as the fixed-pitch Chinese faces of Windows draw them: the PDF's and
// the images' stand-in draws them the same width, so "MYDID007" of the default template
// (16 pixels, in a box 20 mm = 75.6 pixels wide) stays on one line.
TEST(FontMap, MeasureAndDrawnWidthOfLatinInTheFixedPitchChineseFacesAgree) {
  auto source = MappedFontSource();
  FontCache cache(*source);
  for (const char* name : {"宋体", "新宋体", "細明體"}) {
    Font f;
    f.name = name;
    FontFace& face = *cache.resolve(f).face;
    std::vector<LaidLine> lines =
        LayoutText(face, 16, {0, 0, MmToUnits(20), MmToUnits(12)}, "MYDID007", HAlign::Left, VAlign::Top, true);
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_NEAR(lines[0].width, 8 * 8.0, 1.0) << name;
    // Every printable ASCII character half a square, a Chinese one a whole square.
    for (char32_t c = 0x21; c < 0x7F; ++c)
      EXPECT_NEAR(face.glyph(c).advance * 16.0 / face.unitsPerEm(), 8.0, 0.5) << name << " U+" << std::hex << c;
    EXPECT_NEAR(face.glyph(U'班').advance * 16.0 / face.unitsPerEm(), 16.0, 0.5) << name;
  }
}

}  // namespace
}  // namespace kw::report
