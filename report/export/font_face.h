// One opened font face: glyph lookup, advances, vertical metrics, outlines for the raster
// exporter and subsets for embedding. Backed by HarfBuzz (its subsetter makes the
// subsets). Lookups are cached; a face is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "report/export/font_source.h"

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace kw::report {

// Receives a glyph outline in font units, y up. Contours are closed by close().
class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  virtual void moveTo(double x, double y) = 0;
  virtual void lineTo(double x, double y) = 0;
  virtual void quadTo(double cx, double cy, double x, double y) = 0;
  virtual void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
  virtual void close() = 0;
};

struct FontSubset {
  std::vector<std::uint8_t> bytes;                // a TrueType file with only those glyphs
  std::map<std::uint32_t, std::uint32_t> newGid;  // glyph ids of the face -> of the subset
};

class FontFace {
 public:
  // Throws an Io error when the bytes hold no face at that index.
  explicit FontFace(FontFileData data);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const FontFileData& data() const { return data_; }
  unsigned unitsPerEm() const { return upem_; }
  // Distances above and below the baseline (both positive) that Windows uses for the
  // line height of this face: the OS/2 table's Windows metrics, else the hhea ones.
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  int capHeight() const { return capHeight_; }
  // xMin, yMin, xMax, yMax of the head table.
  const int* bBox() const { return bbox_; }
  // The PostScript name (name id 6), or a name made of the family when there is none;
  // only characters a PDF name may hold.
  const std::string& postScriptName() const { return psName_; }
  // The outlines are PostScript (a CFF table, as in most .otf files), not TrueType: such a
  // face is embedded as an OpenType font program, and its subsets keep the glyph ids.
  bool cff() const { return cff_; }

  // Glyph for a code point (0, the missing glyph, when the face has none) and its advance
  // in font units.
  struct GlyphInfo {
    std::uint32_t gid = 0;
    int advance = 0;
  };
  GlyphInfo glyph(char32_t cp);
  int advance(std::uint32_t gid);

  // The box of a glyph's ink in font units, y up, from its origin; all zero for a glyph
  // without ink (a space).
  struct InkBox {
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  };
  InkBox ink(std::uint32_t gid);

  void outline(std::uint32_t gid, OutlineSink& sink);
  // A subset holding the missing glyph and `gids`, without hinting or layout tables; a CFF
  // face's subset keeps every glyph's id (the others left empty). Throws an Internal error
  // when the subsetter fails.
  FontSubset subset(const std::set<std::uint32_t>& gids);

 private:
  FontFileData data_;
  hb_blob_t* blob_ = nullptr;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  unsigned upem_ = 1000;
  int ascent_ = 0, descent_ = 0, capHeight_ = 0;
  int bbox_[4] = {0, 0, 0, 0};
  std::string psName_;
  bool cff_ = false;
  std::unordered_map<char32_t, GlyphInfo> glyphs_;
};

// The face in a font collection (.ttc) whose table of `tag` holds exactly `table`; 0 when
// none does or the bytes are no collection. `tag` as GetFontData takes it (the file's
// bytes read as a little-endian number). The collection may be damaged: every offset is
// checked against its size before it is used.
unsigned FaceIndexInCollection(const std::vector<std::uint8_t>& collection, std::uint32_t tag,
                               const std::vector<std::uint8_t>& table);

// Opened faces, one per distinct file and index, shared by every size and style. Faces
// live as long as the cache.
class FontCache {
 public:
  explicit FontCache(FontSource& source);
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;
  struct Resolved {
    FontFace* face = nullptr;
    bool embolden = false, slant = false;
  };
  // The face for `font`; throws an Io error for bytes that are not a usable font.
  Resolved resolve(const Font& font);
  std::vector<FontFace*> faces() const;

 private:
  FontSource& source_;
  std::map<std::tuple<std::string, bool, bool>, Resolved> byFont_;
  std::vector<std::unique_ptr<FontFace>> faces_;
};

}  // namespace kw::report
