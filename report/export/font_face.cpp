/*
 * Opens font bytes through HarfBuzz and answers measurements, outlines and subsets from the opened
 * face. The constructor reads the fixed metrics and names once; glyph lookups are made on demand
 * and remembered. FontCache stands in front: it turns a font request into a face, opening one only
 * when no face it holds has the same bytes and index. FaceIndexInCollection uses no HarfBuzz and
 * walks the raw collection bytes itself.
 */
#include "report/export/font_face.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cstdlib>

#include "base/error.h"
#include "base/ui_text.h"
#include "report/export/export_error.h"

namespace kw::report {
namespace {

// Goes through unsigned char so that a byte above 0x7F is not sign-extended, then takes the sum as
// signed 16 bits: FF 38 gives 65336, which becomes -200.
int BigEndian16(const char* p) {
  return static_cast<std::int16_t>((static_cast<unsigned char>(p[0]) << 8) |
                                   static_cast<unsigned char>(p[1]));
}

// Drops other characters rather than escaping them: "My Font 2" becomes "MyFont2". A name wholly
// outside ASCII becomes empty, which makes the constructor try its next choice.
std::string PdfNameChars(const std::string& s) {
  std::string out;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.';
    if (ok) out += c;
  }
  return out;
}

// `len` goes in as the buffer size and comes back as the length written. A name longer than the
// buffer is cut to 127 bytes, leaving room for the terminator; a missing entry gives an empty
// string.
std::string NameEntry(hb_face_t* face, hb_ot_name_id_t id) {
  char buf[128];
  unsigned len = sizeof buf;
  if (hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &len, buf) == 0) return "";
  return std::string(buf, std::min<std::size_t>(len, sizeof buf - 1));
}

// Outline callbacks: HarfBuzz hands the sink back as draw_data.
OutlineSink& Sink(void* data) { return *static_cast<OutlineSink*>(data); }
void OnMove(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) { Sink(d).moveTo(x, y); }
void OnLine(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) { Sink(d).lineTo(x, y); }
void OnQuad(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
  Sink(d).quadTo(cx, cy, x, y);
}
void OnCubic(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
             float y, void*) {
  Sink(d).cubicTo(c1x, c1y, c2x, c2y, x, y);
}
void OnClose(hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) { Sink(d).close(); }

// Built on the first call and shared by all faces for the life of the process. It can be shared
// because it holds no sink: that travels with each draw call.
hb_draw_funcs_t* DrawFuncs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, OnMove, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, OnLine, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, OnQuad, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, OnCubic, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, OnClose, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

FontFace::FontFace(FontFileData data) : data_(std::move(data)) {
  if (!data_.bytes || data_.bytes->empty())
    throw Error(ErrorKind::Io, UiText("ExportFontFileEmpty", "empty font file"));
  // The blob refers to the bytes without copying them and has no release callback, so `data_` must
  // keep them unchanged as long as the blob lives.
  blob_ = hb_blob_create(reinterpret_cast<const char*>(data_.bytes->data()),
                         static_cast<unsigned>(data_.bytes->size()), HB_MEMORY_MODE_READONLY, nullptr,
                         nullptr);
  face_ = hb_face_create(blob_, data_.faceIndex);
  // HarfBuzz returns an empty face, not null, for unusable data, so the glyph count is the test.
  // The destructor does not run for a constructor that throws, hence the release by hand.
  if (hb_face_get_glyph_count(face_) == 0) {
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
    throw Error(ErrorKind::Io,
                FormatText(UiText("ExportFontNoFace", "the font file holds no usable face {1}"),
                           {std::to_string(data_.faceIndex)}));
  }
  font_ = hb_font_create(face_);
  upem_ = hb_face_get_upem(face_);
  // A scale equal to the units per em makes positions come out in font units: with 2048 units,
  // half an em reads 1024.
  hb_font_set_scale(font_, static_cast<int>(upem_), static_cast<int>(upem_));

  hb_position_t pos = 0;
  // A zero ascent counts as absent and leads to the general font extents. Descents can come with a
  // minus sign, so the absolute value is taken.
  if (hb_ot_metrics_get_position(font_, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT, &pos) && pos != 0) {
    ascent_ = std::abs(pos);
    hb_ot_metrics_get_position(font_, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT, &pos);
    descent_ = std::abs(pos);
  } else {
    hb_font_extents_t ext{};
    hb_font_get_h_extents(font_, &ext);
    ascent_ = std::abs(ext.ascender);
    descent_ = std::abs(ext.descender);
  }
  // Keeps the line height of a face without metrics from being zero.
  if (ascent_ + descent_ == 0) ascent_ = static_cast<int>(upem_);
  capHeight_ = ascent_;
  if (hb_ot_metrics_get_position(font_, HB_OT_METRICS_TAG_CAP_HEIGHT, &pos) && pos > 0) capHeight_ = pos;

  hb_blob_t* head = hb_face_reference_table(face_, HB_TAG('h', 'e', 'a', 'd'));
  unsigned len = 0;
  const char* h = hb_blob_get_data(head, &len);
  // The box is four 16-bit numbers at bytes 36, 38, 40 and 42, so the table must reach byte 44;
  // with a shorter one the box stays zero.
  if (h && len >= 44)
    for (int i = 0; i < 4; ++i) bbox_[i] = BigEndian16(h + 36 + 2 * i);
  hb_blob_destroy(head);

  hb_blob_t* cff = hb_face_reference_table(face_, HB_TAG('C', 'F', 'F', ' '));
  cff_ = hb_blob_get_length(cff) > 0;
  hb_blob_destroy(cff);

  psName_ = PdfNameChars(NameEntry(face_, HB_OT_NAME_ID_POSTSCRIPT_NAME));
  if (psName_.empty()) psName_ = PdfNameChars(NameEntry(face_, HB_OT_NAME_ID_FONT_FAMILY));
  if (psName_.empty()) psName_ = "Font";
}

// The bytes outlive the blob, as members are destroyed after this body has run.
FontFace::~FontFace() {
  hb_font_destroy(font_);
  hb_face_destroy(face_);
  hb_blob_destroy(blob_);
}

FontFace::GlyphInfo FontFace::glyph(char32_t cp) {
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return it->second;
  GlyphInfo g;
  hb_codepoint_t gid = 0;
  if (hb_font_get_nominal_glyph(font_, cp, &gid)) g.gid = gid;
  g.advance = advance(g.gid);
  // Misses are kept too: an unmapped code point is stored as glyph 0 with that glyph's advance.
  glyphs_.emplace(cp, g);
  return g;
}

int FontFace::advance(std::uint32_t gid) { return hb_font_get_glyph_h_advance(font_, gid); }

FontFace::InkBox FontFace::ink(std::uint32_t gid) {
  hb_glyph_extents_t e{};
  InkBox box;
  if (!hb_font_get_glyph_extents(font_, gid, &e)) return box;
  // HarfBuzz measures y up with a negative height.
  box.xMin = std::min(e.x_bearing, e.x_bearing + e.width);
  box.xMax = std::max(e.x_bearing, e.x_bearing + e.width);
  // A bearing of 700 with a height of -710 gives yMin -10 and yMax 700.
  box.yMin = std::min(e.y_bearing, e.y_bearing + e.height);
  box.yMax = std::max(e.y_bearing, e.y_bearing + e.height);
  return box;
}

void FontFace::outline(std::uint32_t gid, OutlineSink& sink) {
  hb_font_get_glyph_shape(font_, gid, DrawFuncs(), &sink);
}

FontSubset FontFace::subset(const std::set<std::uint32_t>& gids) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) throw Error(ErrorKind::Internal, InternalErrorText("font subsetter", "out of memory"));
  hb_set_t* glyphs = hb_subset_input_glyph_set(input);
  hb_set_add(glyphs, 0);
  for (std::uint32_t g : gids) hb_set_add(glyphs, g);
  // Layout and vertical tables would pull in alternates the pages never show.
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* t : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "vhea", "vmtx", "VORG", "kern",
                        "DSIG", "gasp", "hdmx", "LTSH", "VDMX", "PCLT", "morx", "kerx"})
    hb_set_add(drop, hb_tag_from_string(t, 4));
  // A CFF font program in a PDF has no map from character ids to glyphs of its own (that
  // map is TrueType's): the glyphs stay where the pages, written first, name them.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | (cff_ ? HB_SUBSET_FLAGS_RETAIN_GIDS : 0));

  FontSubset out;
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face_, input);
  hb_subset_input_destroy(input);
  if (!plan) throw Error(ErrorKind::Internal, InternalErrorText("font subsetter", "cannot plan the subset"));
  const hb_map_t* map = hb_subset_plan_old_to_new_glyph_mapping(plan);
  // TrueType glyphs are renumbered without gaps: asking for 5 and 9, neither composite, maps them
  // to 1 and 2 after the missing glyph. In a CFF face they stay 5 and 9. The map belongs to the
  // plan, so it is read before the plan is destroyed.
  for (std::uint32_t g : gids) {
    hb_codepoint_t n = hb_map_get(map, g);
    if (n != HB_MAP_VALUE_INVALID) out.newGid[g] = n;
  }
  hb_face_t* sub = hb_subset_plan_execute_or_fail(plan);
  hb_subset_plan_destroy(plan);
  if (!sub) throw Error(ErrorKind::Internal, InternalErrorText("font subsetter", "the subset failed"));
  hb_blob_t* blob = hb_face_reference_blob(sub);
  unsigned len = 0;
  const char* bytes = hb_blob_get_data(blob, &len);
  // Copied because `bytes` points into the blob released next.
  out.bytes.assign(bytes, bytes + len);
  hb_blob_destroy(blob);
  hb_face_destroy(sub);
  if (out.bytes.empty())
    throw Error(ErrorKind::Internal, InternalErrorText("font subsetter", "empty subset"));
  return out;
}

// Compares table contents face by face; the first match wins, also when several faces share the
// table. The byte order of `tag` is reversed first: for "head" 0x64616568 becomes 0x68656164, as
// be32 reads it.
unsigned FaceIndexInCollection(const std::vector<std::uint8_t>& c, std::uint32_t tag,
                               const std::vector<std::uint8_t>& table) {
  auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(c[at]) << 24 | static_cast<std::uint32_t>(c[at + 1]) << 16 |
           static_cast<std::uint32_t>(c[at + 2]) << 8 | c[at + 3];
  };
  // `n` bytes at `at` lie inside the file. Offsets come from the file and may be near
  // 2^32: compared without adding, which wraps where size_t has 32 bits.
  auto fits = [&](std::size_t at, std::size_t n) { return at <= c.size() && n <= c.size() - at; };
  if (c.size() < 12 || c[0] != 't' || c[1] != 't' || c[2] != 'c' || c[3] != 'f') return 0;
  // The tag as it is written in the file.
  std::uint32_t fileTag = (tag & 0xFF) << 24 | (tag >> 8 & 0xFF) << 16 | (tag >> 16 & 0xFF) << 8 | tag >> 24;
  std::uint32_t faces = be32(8);
  // The face count comes from the file, so the loop also ends where the offset list leaves it: 20
  // bytes have room for two offsets, whatever the count says.
  for (std::uint32_t i = 0; i < faces && fits(12, 4 * (static_cast<std::size_t>(i) + 1)); ++i) {
    std::size_t face = be32(12 + 4 * static_cast<std::size_t>(i));
    if (!fits(face, 12)) continue;
    unsigned tables = static_cast<unsigned>(c[face + 4] << 8 | c[face + 5]);
    // Cannot wrap, since the check above ensures 12 bytes at `face`. With 100 bytes and a face at
    // 20, 68 remain, enough for 4 records.
    std::size_t room = (c.size() - face - 12) / 16;  // table records the file can hold
    for (unsigned t = 0; t < tables && t < room; ++t) {
      std::size_t entry = face + 12 + 16 * static_cast<std::size_t>(t);
      if (be32(entry) != fileTag) continue;
      std::size_t offset = be32(entry + 8), length = be32(entry + 12);
      // The equal length must be tested first: std::equal reads as many bytes from the file as
      // `table` has. Offsets count from the start of the file, not of the face.
      if (length == table.size() && fits(offset, length) &&
          std::equal(table.begin(), table.end(), c.begin() + static_cast<std::ptrdiff_t>(offset)))
        return i;
    }
  }
  return 0;
}

FontCache::FontCache(FontSource& source) : source_(source) {}
FontCache::~FontCache() = default;

// The size is not in the key, as a face measures in font units. If opening the face throws,
// nothing is stored and the next call tries again.
FontCache::Resolved FontCache::resolve(const Font& font) {
  auto key = std::make_tuple(font.name, font.bold, font.italic);
  auto it = byFont_.find(key);
  if (it != byFont_.end()) return it->second;
  FontFileData data = source_.fileFor(font);
  FontFace* face = nullptr;
  for (const auto& f : faces_)
    if (f->data().bytes == data.bytes && f->data().faceIndex == data.faceIndex) face = f.get();
  if (!face) {
    faces_.push_back(std::make_unique<FontFace>(data));
    face = faces_.back().get();
  }
  // Embolden and slant stay with the request, not the face, so a regular and an imitated bold can
  // share one face. The pointer survives growth of `faces_`, which moves only the owning pointers.
  Resolved r{face, data.embolden, data.slant};
  byFont_.emplace(key, r);
  return r;
}

std::vector<FontFace*> FontCache::faces() const {
  std::vector<FontFace*> out;
  for (const auto& f : faces_) out.push_back(f.get());
  return out;
}

}  // namespace kw::report
