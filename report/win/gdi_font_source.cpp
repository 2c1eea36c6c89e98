#include "report/win/gdi_font_source.h"

#include "report/win/gdi_canvas.h"  // windows.h, without its DrawText macro

#include <algorithm>
#include <memory>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/export/font_face.h"

namespace kw::report {
namespace {

constexpr std::uint32_t Tag(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// GetFontData takes table tags in file byte order read as a little-endian number.
constexpr std::uint32_t kCollection = Tag('t', 't', 'c', 'f');
constexpr std::uint32_t kNameTable = Tag('n', 'a', 'm', 'e');
constexpr std::uint32_t kOs2Table = Tag('O', 'S', '/', '2');

unsigned Be16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] << 8 | b[at + 1]; }

// The bytes of one table (or of the whole font: tag 0) of the font selected into `dc`.
bool FontData(HDC dc, std::uint32_t tag, std::vector<std::uint8_t>* out) {
  DWORD size = GetFontData(dc, tag, 0, nullptr, 0);
  if (size == GDI_ERROR || size == 0) return false;
  out->resize(size);
  return GetFontData(dc, tag, 0, out->data(), size) == size;
}

struct ScreenDc {
  HDC dc = CreateCompatibleDC(nullptr);
  ~ScreenDc() {
    if (dc) DeleteDC(dc);
  }
};

}  // namespace

FontFileData GdiFontSource::fileFor(const Font& font) {
  auto key = std::make_tuple(font.name, font.bold, font.italic);
  auto it = files_.find(key);
  if (it != files_.end()) return it->second;

  // The font as the canvas creates it; the height does not change the file.
  LOGFONTW lf = {};
  lf.lfHeight = -16;
  lf.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = font.italic ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::u16string face = Utf8ToUtf16(font.name);
  face.resize(std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT hfont = CreateFontIndirectW(&lf);
  ScreenDc screen;
  if (!hfont || !screen.dc) {
    if (hfont) DeleteObject(hfont);
    throw Error(
        ErrorKind::Io,
        FormatText(UiText("ExportFontNotCreated", "The font \"{1}\" cannot be created."), {font.name}));
  }
  HGDIOBJ old = SelectObject(screen.dc, hfont);
  FontFileData data;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  bool ok = false;
  std::vector<std::uint8_t> table;
  if (FontData(screen.dc, kCollection, bytes.get())) {
    // A face of a collection: which one, by its name table.
    ok = true;
    if (FontData(screen.dc, kNameTable, &table))
      data.faceIndex = FaceIndexInCollection(*bytes, kNameTable, table);
  } else {
    ok = FontData(screen.dc, 0, bytes.get());
  }
  // What the face itself offers; the rest is simulated, as the system draws it.
  if (ok && FontData(screen.dc, kOs2Table, &table) && table.size() >= 64) {
    unsigned weight = Be16(table, 4), selection = Be16(table, 62);
    data.embolden = font.bold && weight < 600;
    data.slant = font.italic && !(selection & 1) && !(selection & 0x200);
  } else {
    data.embolden = font.bold;
    data.slant = font.italic;
  }
  SelectObject(screen.dc, old);
  DeleteObject(hfont);
  if (!ok)
    throw Error(ErrorKind::Io,
                FormatText(UiText("ExportFontNoData", "The font \"{1}\" has no TrueType data to embed."),
                           {font.name}));
  data.bytes = std::move(bytes);
  files_.emplace(key, data);
  return data;
}

}  // namespace kw::report
