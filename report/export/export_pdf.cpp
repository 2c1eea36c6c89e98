#include "report/export/export_pdf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/file_replace.h"
#include "base/error.h"
#include "base/ui_text.h"
#include "report/export/export_error.h"
#include "base/text.h"
#include "report/export/font_face.h"
#include "report/export/pdf_objects.h"
#include "report/export/text_layout.h"

namespace kw::report {
namespace {

constexpr double kPointsPerUnit = 72.0 / 96.0;

// A number given in units of 10^-decimals, written with no exponent and no trailing zeros.
// Content streams are mostly numbers: this runs once per coordinate.
void Scaled(std::string& s, long long m, int decimals) {
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  bool negative = m < 0;
  unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(m)
                                  : static_cast<unsigned long long>(m);
  bool fraction = false;
  for (int d = 0; d < decimals; ++d) {
    auto digit = static_cast<char>(u % 10);
    u /= 10;
    if (digit || fraction) {
      *--p = static_cast<char>('0' + digit);
      fraction = true;
    }
  }
  if (fraction) *--p = '.';
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (negative) *--p = '-';
  s.append(p, static_cast<std::size_t>(end - p));
}

// `v` in units of 10^-decimals, rounded half away from zero.
long long Round(double v, int decimals) {
  static const double kPow[] = {1, 10, 100, 1000, 10000};
  double x = v * kPow[decimals];
  return static_cast<long long>(x < 0 ? x - 0.5 : x + 0.5);
}

// A number with at most `decimals` decimals, no exponent and no trailing zeros.
void Num(std::string& s, double v, int decimals = 2) { Scaled(s, Round(v, decimals), decimals); }

std::string Ref(int id) { return std::to_string(id) + " 0 R"; }

void Hex4(std::string& s, unsigned v) {
  static const char kHex[] = "0123456789ABCDEF";
  s += kHex[(v >> 12) & 15];
  s += kHex[(v >> 8) & 15];
  s += kHex[(v >> 4) & 15];
  s += kHex[v & 15];
}

// A text string as UTF-16BE with its byte order mark, in hex.
std::string TextString(const std::string& utf8) {
  std::string s = "<FEFF";
  for (char16_t c : Utf8ToUtf16(utf8)) Hex4(s, c);
  return s + ">";
}

void Utf16Hex(std::string& s, char32_t cp) {
  std::u16string units;
  AppendUtf16(units, cp);
  for (char16_t c : units) Hex4(s, c);
}

// One embedded face: its objects are numbered at first use and written after the pages.
struct EmbeddedFont {
  FontFace* face = nullptr;
  std::string resource;  // "F1", ...
  int type0 = 0;
  std::map<std::uint32_t, char32_t> glyphs;  // used glyphs and the character each shows
  // Per glyph id: the width table's entry (thousandths of the size), kUnused before the
  // glyph is first shown. Read for every glyph drawn, so kept in an array.
  static constexpr int kUnused = -1;
  std::vector<int> widths;

  int use(std::uint32_t gid, char32_t cp) {
    if (gid >= widths.size()) widths.resize(gid + 1, kUnused);
    int& w = widths[gid];
    if (w == kUnused) {
      glyphs.emplace(gid, cp);
      w = static_cast<int>(std::lround(face->advance(gid) * (1000.0 / face->unitsPerEm())));
    }
    return w;
  }
};

// A text laid out in its rectangle, relative to the rectangle's top left corner.
struct LaidText {
  std::vector<LaidLine> lines;
  // Per line its glyphs as the content shows them ("<...> Tj" or "[<...> n <...>] TJ"),
  // made at the first draw: they depend only on what the cache's key holds.
  std::vector<std::string> shown;
  bool shows = false;  // some line has glyphs
  // All ink lies well inside the rectangle: clipping would change nothing, so none is
  // written (most memos of a report are such).
  bool inside = false;
};

// Laid-out texts by what decides their layout: a report repeats the same texts in the
// same boxes on every page.
class LayoutCache {
 public:
  LaidText& get(FontFace& face, double height, const RectF& r, const std::string& text, HAlign h, VAlign v,
                bool word_wrap) {
    key_.face = &face;
    key_.height = height;
    key_.width = r.width;
    key_.boxHeight = r.height;
    key_.align = static_cast<int>(h) * 16 + static_cast<int>(v) * 2 + (word_wrap ? 1 : 0);
    key_.text.assign(text);
    auto it = texts_.find(key_);
    if (it != texts_.end()) return it->second;
    if (texts_.size() >= kMaxEntries) texts_.clear();  // a bound for reports of unique texts
    LaidText t;
    t.lines = LayoutText(face, height, {0, 0, r.width, r.height}, text, h, v, word_wrap);
    t.inside = true;
    double scale = height / face.unitsPerEm();
    for (const auto& l : t.lines)
      for (const auto& g : l.glyphs) {
        t.shows = true;
        FontFace::InkBox ink = face.ink(g.gid);
        if (ink.xMin == ink.xMax || ink.yMin == ink.yMax) continue;
        double x = l.x + g.x;
        // A margin against rounding of positions and anti-aliasing at the clip's edge.
        t.inside = t.inside && x + ink.xMin * scale >= kMargin && x + ink.xMax * scale <= r.width - kMargin &&
                   l.baseline - ink.yMax * scale >= kMargin &&
                   l.baseline - ink.yMin * scale <= r.height - kMargin;
      }
    return texts_.emplace(key_, std::move(t)).first->second;
  }

 private:
  static constexpr std::size_t kMaxEntries = 4096;
  static constexpr double kMargin = 1;  // device units (points)
  struct Key {
    FontFace* face;
    double height, width, boxHeight;
    int align;
    std::string text;
    bool operator==(const Key& o) const {
      return face == o.face && height == o.height && width == o.width && boxHeight == o.boxHeight &&
             align == o.align && text == o.text;
    }
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = std::hash<std::string>()(k.text);
      for (double d : {k.height, k.width, k.boxHeight}) h = h * 31 + std::hash<double>()(d);
      return h * 31 + static_cast<std::size_t>(k.align) + reinterpret_cast<std::uintptr_t>(k.face);
    }
  };
  Key key_{};
  std::unordered_map<Key, LaidText, Hash> texts_;
};

// Makes `laid.shown`: each line's glyphs in `ef` at `size`, marking them used. The viewer
// advances by the width table; where a glyph's laid advance differs (a tab is wider than
// its glyph) the run says by how much.
void Show(LaidText& laid, EmbeddedFont& ef, double size) {
  laid.shown.reserve(laid.lines.size());
  for (const auto& l : laid.lines) {
    std::string s = "[<";
    bool adjusted = false;
    for (const auto& g : l.glyphs) {
      Hex4(s, g.gid);
      double shown = ef.use(g.gid, g.cp == '\t' ? U' ' : g.cp) * size / 1000.0;
      double diff = g.advance - shown;
      if (std::fabs(diff) > 0.01) {
        s += "> ";
        Num(s, -diff * 1000.0 / size, 1);
        s += " <";
        adjusted = true;
      }
    }
    if (adjusted) {
      s += ">] TJ\n";
    } else {
      s.erase(0, 1);
      s += "> Tj\n";
    }
    laid.shown.push_back(std::move(s));
  }
}

class PdfCanvas : public Canvas {
 public:
  PdfCanvas(FontCache& fonts, PdfObjectWriter& w) : fonts_(fonts), w_(w) {}

  void beginPage(double height) {
    content_.clear();
    height_ = height;
    fill_ = stroke_ = kNoColor;
    lineWidth_ = -1;
    font_ = nullptr;
    fontSize_ = -1;
    content_ += "2 J\n";
  }
  // The page's content, handed over whole; the next page is drawn into a buffer the writer
  // is done with.
  std::string takeContent() {
    std::string next = w_.recycled();
    // Room for a page like this one: growing a page's buffer step by step costs more than
    // drawing it.
    next.reserve(content_.size() + content_.size() / 4);
    next.swap(content_);
    return next;
  }
  // The file's pictures as resource entries (" /Im0 12 0 R ...").
  const std::string& pictureEntries() const { return pictureEntries_; }

  // Each picture is written once per file, at its first use, as an image XObject (with a
  // soft mask when it has transparent pixels); pages refer to it.
  void drawPicture(const RectF& dest, const RectF& clip, const Picture& picture, std::uint32_t id) override {
    if (picture.width <= 0 || picture.height <= 0 || dest.width <= 0 || dest.height <= 0) return;
    auto it = pictures_.find(id);
    std::string name = "Im" + std::to_string(id);
    if (it == pictures_.end()) {
      it = pictures_.emplace(id, writePicture(picture)).first;
      pictureEntries_ += " /" + name + " " + Ref(it->second);
    }
    content_ += "q ";
    rect(clip);
    content_ += "W n ";
    Num(content_, dest.width);
    content_ += " 0 0 ";
    Num(content_, dest.height);
    content_ += ' ';
    Num(content_, dest.left);
    content_ += ' ';
    Num(content_, height_ - dest.top - dest.height);
    content_ += " cm /" + name + " Do Q\n";
  }
  std::vector<std::unique_ptr<EmbeddedFont>>& fonts() { return embedded_; }

  void fillRect(const RectF& r, Color color) override {
    if (color == kNoColor || r.width <= 0 || r.height <= 0) return;
    setFill(color);
    rect(r);
    content_ += "f\n";
  }

  void drawLine(double x1, double y1, double x2, double y2, double width, Color color) override {
    setStroke(color);
    setLineWidth(width > 0 ? width : kPointsPerUnit);
    Num(content_, x1);
    content_ += ' ';
    Num(content_, height_ - y1);
    content_ += " m ";
    Num(content_, x2);
    content_ += ' ';
    Num(content_, height_ - y2);
    content_ += " l S\n";
  }

  void drawPolygon(const std::vector<PointF>& points, Color fill, double width, Color stroke) override {
    if (points.size() < 3 || (fill == kNoColor && stroke == kNoColor)) return;
    if (fill != kNoColor) setFill(fill);
    if (stroke != kNoColor) {
      setStroke(stroke);
      setLineWidth(width > 0 ? width : kPointsPerUnit);
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
      Num(content_, points[i].x);
      content_ += ' ';
      Num(content_, height_ - points[i].y);
      content_ += i == 0 ? " m " : " l ";
    }
    content_ += fill == kNoColor ? "s\n" : stroke == kNoColor ? "h f\n" : "b\n";
  }

  void drawText(const RectF& r, const std::string& text, const Font& font, HAlign h, VAlign v,
                bool word_wrap) override {
    if (r.width <= 0 || r.height <= 0 || text.empty() || font.height <= 0) return;
    FontCache::Resolved f = resolve(font);
    LaidText& laid = layouts_.get(*f.face, font.height, r, text, h, v, word_wrap);
    if (!laid.shows) return;
    EmbeddedFont& ef = embed(*f.face);
    double size = font.height;
    if (laid.shown.empty()) Show(laid, ef, size);
    // Font and colour are set outside the clip's q ... Q, so that they last from one memo to
    // the next and are written only when they change.
    setFont(ef, size);
    setFill(font.color);
    // Simulated styles draw beyond the outlines: always clipped.
    bool clip = !laid.inside || f.embolden || f.slant;
    if (clip) {
      content_ += "q ";
      rect(r);
      content_ += "W n\n";
    }
    content_ += "BT";
    if (f.embolden) {
      content_ += " 2 Tr ";
      RgbOp(content_, font.color, "RG");
      content_ += ' ';
      Num(content_, size / 30);
      content_ += " w";
    }
    content_ += '\n';
    long long atX = 0, atY = 0;  // the line matrix's origin, in hundredths
    for (const auto& l : laid.lines) {
      if (l.glyphs.empty()) continue;
      long long x = Round(r.left + l.x, 2), y = Round(height_ - (r.top + l.baseline), 2);
      if (f.slant) {
        content_ += "1 0 ";
        Num(content_, kSimulatedSlant, 3);
        content_ += " 1 ";
        Scaled(content_, x, 2);
        content_ += ' ';
        Scaled(content_, y, 2);
        content_ += " Tm ";
      } else {
        // Each line from the previous one's start: the same places as absolute positions.
        Scaled(content_, x - atX, 2);
        content_ += ' ';
        Scaled(content_, y - atY, 2);
        content_ += " Td ";
        atX = x;
        atY = y;
      }
      content_ += laid.shown[static_cast<std::size_t>(&l - laid.lines.data())];
    }
    content_ += clip ? "ET Q\n" : "ET\n";
  }

 private:
  FontCache& fonts_;
  PdfObjectWriter& w_;
  LayoutCache layouts_;
  std::string content_;
  double height_ = 0;
  Color fill_ = kNoColor, stroke_ = kNoColor;
  double lineWidth_ = -1;
  EmbeddedFont* font_ = nullptr;
  double fontSize_ = -1;
  std::vector<std::unique_ptr<EmbeddedFont>> embedded_;
  std::map<std::uint32_t, int> pictures_;  // picture id -> image object
  std::string pictureEntries_;

  int writePicture(const Picture& p) {
    std::string rgb, alpha;
    rgb.reserve(static_cast<std::size_t>(p.width) * p.height * 3);
    bool opaque = true;
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
      rgb.append(reinterpret_cast<const char*>(&p.rgba[i]), 3);
      alpha += static_cast<char>(p.rgba[i + 3]);
      opaque = opaque && p.rgba[i + 3] == 255;
    }
    std::string size = " /Width " + std::to_string(p.width) + " /Height " + std::to_string(p.height) +
                       " /BitsPerComponent 8";
    std::string mask;
    if (!opaque) {
      int id = w_.reserve();
      w_.stream(id, std::move(alpha), " /Type /XObject /Subtype /Image /ColorSpace /DeviceGray" + size);
      mask = " /SMask " + Ref(id);
    }
    int id = w_.reserve();
    w_.stream(id, std::move(rgb), " /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB" + size + mask);
    return id;
  }

  // The last font resolved: memos mostly share one.
  Font lastFont_;
  FontCache::Resolved lastResolved_{};

  FontCache::Resolved resolve(const Font& font) {
    if (!lastResolved_.face || font.name != lastFont_.name || font.bold != lastFont_.bold ||
        font.italic != lastFont_.italic) {
      lastResolved_ = fonts_.resolve(font);
      lastFont_ = font;
    }
    return lastResolved_;
  }
  static void RgbOp(std::string& s, Color c, const char* op) {
    Num(s, (c & 0xFF) / 255.0, 3);
    s += ' ';
    Num(s, ((c >> 8) & 0xFF) / 255.0, 3);
    s += ' ';
    Num(s, ((c >> 16) & 0xFF) / 255.0, 3);
    s += ' ';
    s += op;
  }
  void setFill(Color c) {
    if (c == fill_) return;
    fill_ = c;
    RgbOp(content_, c, "rg\n");
  }
  void setStroke(Color c) {
    if (c == stroke_) return;
    stroke_ = c;
    RgbOp(content_, c, "RG\n");
  }
  void setLineWidth(double w) {
    if (w == lineWidth_) return;
    lineWidth_ = w;
    Num(content_, w);
    content_ += " w\n";
  }
  // Text state may be set outside text objects and lasts until changed (or a Q).
  void setFont(EmbeddedFont& ef, double size) {
    if (&ef == font_ && size == fontSize_) return;
    font_ = &ef;
    fontSize_ = size;
    content_ += '/';
    content_ += ef.resource;
    content_ += ' ';
    Num(content_, size);
    content_ += " Tf\n";
  }
  void rect(const RectF& r) {
    Num(content_, r.left);
    content_ += ' ';
    Num(content_, height_ - r.top - r.height);
    content_ += ' ';
    Num(content_, r.width);
    content_ += ' ';
    Num(content_, r.height);
    content_ += " re ";
  }
  EmbeddedFont& embed(FontFace& face) {
    EmbeddedFont* found = nullptr;
    for (const auto& e : embedded_)
      if (e->face == &face) found = e.get();
    if (!found) {
      embedded_.push_back(std::make_unique<EmbeddedFont>());
      found = embedded_.back().get();
      found->face = &face;
      found->resource = "F" + std::to_string(embedded_.size());
      found->type0 = w_.reserve();
    }
    return *found;
  }
};

// Six capital letters naming the subset, from the glyphs it holds.
std::string SubsetTag(const std::map<std::uint32_t, char32_t>& glyphs) {
  std::uint32_t h = 2166136261u;
  for (const auto& g : glyphs) h = (h ^ g.first) * 16777619u;
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + h % 26);
    h /= 26;
    if (i == 3) h ^= 0x5bd1e995u;
  }
  return tag;
}

// The CIDToGIDMap stream of a TrueType subset: two bytes per character id up to the last.
std::string CidToGidMap(const EmbeddedFont& ef, const FontSubset& subset) {
  std::uint32_t maxGid = ef.glyphs.empty() ? 0 : ef.glyphs.rbegin()->first;
  std::string map(2 * (static_cast<std::size_t>(maxGid) + 1), '\0');
  for (const auto& g : ef.glyphs) {
    auto it = subset.newGid.find(g.first);
    std::uint32_t n = it == subset.newGid.end() ? 0 : it->second;
    map[2 * g.first] = static_cast<char>(n >> 8);
    map[2 * g.first + 1] = static_cast<char>(n & 0xFF);
  }
  return map;
}

void WriteFont(PdfObjectWriter& w, EmbeddedFont& ef) {
  FontFace& face = *ef.face;
  std::set<std::uint32_t> gids;
  for (const auto& g : ef.glyphs) gids.insert(g.first);
  FontSubset subset = face.subset(gids);
  std::string name = SubsetTag(ef.glyphs) + "+" + face.postScriptName();
  double k = 1000.0 / face.unitsPerEm();

  int cid = w.reserve(), descriptor = w.reserve(), file = w.reserve(), toUnicode = w.reserve();
  // Character ids are the face's glyph ids. A TrueType subset renumbers its glyphs: a map
  // finds them. A CFF subset keeps them in place, and its font type has no such map.
  int cidToGid = face.cff() ? 0 : w.reserve();

  std::string widths = "[";
  std::uint32_t prev = 0;
  bool open = false;
  for (const auto& g : ef.glyphs) {
    if (!open || g.first != prev + 1) {
      if (open) widths += "] ";
      widths += std::to_string(g.first) + " [";
      open = true;
    } else {
      widths += ' ';
    }
    widths += std::to_string(ef.widths[g.first]);
    prev = g.first;
  }
  if (open) widths += ']';
  widths += ']';

  w.object(ef.type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                         " /Encoding /Identity-H /DescendantFonts [" + Ref(cid) + "] /ToUnicode " +
                         Ref(toUnicode) + " >>");
  w.object(cid, std::string("<< /Type /Font /Subtype ") + (face.cff() ? "/CIDFontType0" : "/CIDFontType2") +
                    " /BaseFont /" + name +
                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                    " /FontDescriptor " +
                    Ref(descriptor) + " /DW 1000 /W " + widths +
                    (face.cff() ? "" : " /CIDToGIDMap " + Ref(cidToGid)) + " >>");
  const int* b = face.bBox();
  std::string bbox;
  for (int i = 0; i < 4; ++i) {
    if (i) bbox += ' ';
    bbox += std::to_string(std::lround(b[i] * k));
  }
  w.object(descriptor, "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" + bbox +
                           "] /ItalicAngle 0 /Ascent " + std::to_string(std::lround(face.ascent() * k)) +
                           " /Descent " + std::to_string(-std::lround(face.descent() * k)) + " /CapHeight " +
                           std::to_string(std::lround(face.capHeight() * k)) + " /StemV 80 " +
                           (face.cff() ? "/FontFile3 " : "/FontFile2 ") + Ref(file) + " >>");
  w.stream(
      file, std::string(subset.bytes.begin(), subset.bytes.end()),
      face.cff() ? std::string(" /Subtype /OpenType") : " /Length1 " + std::to_string(subset.bytes.size()));

  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::pair<std::uint32_t, char32_t>> pairs;
  for (const auto& g : ef.glyphs)
    if (g.first != 0) pairs.push_back(g);
  for (std::size_t i = 0; i < pairs.size(); i += 100) {
    std::size_t n = std::min<std::size_t>(100, pairs.size() - i);
    cmap += std::to_string(n) + " beginbfchar\n";
    for (std::size_t j = i; j < i + n; ++j) {
      cmap += '<';
      Hex4(cmap, pairs[j].first);
      cmap += "> <";
      Utf16Hex(cmap, pairs[j].second);
      cmap += ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  w.stream(toUnicode, std::move(cmap));
  if (!face.cff()) w.stream(cidToGid, CidToGidMap(ef, subset));
}

std::string PdfDate(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char buf[64];
  std::snprintf(buf, sizeof buf, "(D:%04d%02d%02d%02d%02d%02dZ)", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

void WritePdf(const PageSource& report, FontSource& fonts, const PdfInfo& info, std::ostream& out,
              const PageProgress& progress) {
  PdfObjectWriter w(out, info.maxBytes, info.secondThread);
  FontCache cache(fonts);
  w.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // One resource dictionary for the file, and the first page's media box, inherited by
  // every page from the page tree: a page names only what differs and its content.
  int catalog = w.reserve(), pages = w.reserve(), infoId = w.reserve(), resources = w.reserve();
  PdfCanvas canvas(cache, w);
  std::vector<int> kids;
  kids.reserve(report.pageCount());
  std::string firstBox, box;
  for (std::size_t i = 0; i < report.pageCount(); ++i) {
    std::shared_ptr<const PreparedPage> kept = report.page(i);
    const PreparedPage& p = *kept;
    double width = p.width * kPointsPerUnit, height = p.height * kPointsPerUnit;
    canvas.beginPage(height);
    RenderPage(report, i, canvas, kPointsPerUnit);
    int page = w.reserve(), content = w.reserve();
    w.stream(content, canvas.takeContent());
    box = "[0 0 ";
    Num(box, width);
    box += ' ';
    Num(box, height);
    box += ']';
    if (i == 0) firstBox = box;
    std::string body = "<< /Type /Page /Parent " + Ref(pages);
    if (box != firstBox) body += " /MediaBox " + box;
    body += " /Contents " + Ref(content) + " >>";
    w.object(page, std::move(body));
    kids.push_back(page);
    if (progress) progress(i + 1);
  }
  for (auto& f : canvas.fonts()) WriteFont(w, *f);
  std::string fontsDict;
  for (auto& f : canvas.fonts()) fontsDict += " /" + f->resource + " " + Ref(f->type0);
  std::string res = "<< /Font <<" + fontsDict + " >>";
  if (!canvas.pictureEntries().empty()) res += " /XObject <<" + canvas.pictureEntries() + " >>";
  w.object(resources, res + " >>");
  std::string list;
  for (int k : kids) list += Ref(k) + " ";
  std::string tree = "<< /Type /Pages /Kids [" + list + "] /Count " + std::to_string(kids.size());
  if (!firstBox.empty()) tree += " /MediaBox " + firstBox;
  w.object(pages, tree + " /Resources " + Ref(resources) + " >>");
  w.object(catalog, "<< /Type /Catalog /Pages " + Ref(pages) + " >>");
  std::string infoDict = "<< /Creator " + TextString(info.creator) + " /Producer " +
                         TextString(info.creator) + " /CreationDate " +
                         PdfDate(info.created ? info.created : std::time(nullptr));
  if (!info.title.empty()) infoDict += " /Title " + TextString(info.title);
  w.object(infoId, infoDict + " >>");
  w.finish(catalog, infoId);
}

void WritePdfFile(const PageSource& report, FontSource& fonts, const PdfInfo& info, const std::string& path,
                  const PageProgress& progress) {
  // Written beside the target and renamed at the end, so that a failure leaves any
  // earlier file as it was.
  std::filesystem::path target = std::filesystem::u8path(path);
  std::filesystem::path part = PartPathOf(target);
  try {
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      if (!out)
        throw Error(ErrorKind::Io, FormatText(UiText("ExportCannotCreate", "cannot create {1}"), {path}));
      WritePdf(report, fonts, info, out, progress);
    }
    std::error_code ec;
    std::filesystem::rename(part, target, ec);
    if (ec) throw Error(ErrorKind::Io, CannotWriteText(path, ec.message()));
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(part, ec);
    throw;
  }
}

}  // namespace kw::report
