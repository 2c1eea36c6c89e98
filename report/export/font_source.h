// Where the exporters get font files from. A template names fonts ("宋体", "Arial"); a
// FontSource turns such a font into the bytes of a TrueType/OpenType file (or collection)
// and the face index inside it. Natively the bytes come from font files; on Windows they
// can come from the font the canvas selected (GetFontData), so the PDF embeds the very
// glyphs the preview and the printer draw.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "report/model/model.h"

namespace kw::report {

// The bytes of one font file and which face of it to use.
struct FontFileData {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  unsigned faceIndex = 0;  // inside a collection (.ttc); 0 for a single font
  // The face lacks the weight or slant asked for: renderers thicken or slant its glyphs,
  // as the system does for a font without a bold or italic member.
  bool embolden = false;
  bool slant = false;
};

// The simulated italic's slant: horizontal shift per unit of height above the baseline.
constexpr double kSimulatedSlant = 0.2;

class FontSource {
 public:
  virtual ~FontSource() = default;
  // The file for `font` (name, bold, italic; height and colour do not matter). Throws an
  // Io error when no font can be had at all.
  virtual FontFileData fileFor(const Font& font) = 0;
};

// Every template font from one font file (the fixtures use a CJK font with Latin glyphs),
// optionally with other files for given names; bold and italic are simulated. Files are
// read once.
class FileFontSource : public FontSource {
 public:
  explicit FileFontSource(std::string default_path, unsigned face_index = 0);
  // `name` as the template writes it, matched without regard to ASCII case.
  void map(const std::string& name, std::string path, unsigned face_index = 0);
  FontFileData fileFor(const Font& font) override;

 private:
  struct Entry {
    std::string path;
    unsigned index = 0;
  };
  FontFileData load(const Entry& e);
  Entry default_;
  std::map<std::string, Entry> names_;  // lower-case ASCII names
  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> loaded_;
  std::mutex mutex_;
};

}  // namespace kw::report
