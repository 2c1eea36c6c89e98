#include "report/export/font_source.h"

#include <filesystem>
#include <fstream>
#include <tuple>

#include "base/error.h"
#include "base/text.h"
#include "report/export/font_face.h"

namespace kw::report {

FileFontSource::FileFontSource(std::string default_path, unsigned face_index)
    : default_{std::move(default_path), face_index} {}

void FileFontSource::Map(const std::string& name, std::string path, unsigned face_index) {
  std::lock_guard<std::mutex> lock(mutex_);
  names_[AsciiLower(name)] = Entry{std::move(path), face_index};
}

FontFileData FileFontSource::Load(const Entry& e) {
  auto it = loaded_.find(e.path);
  if (it == loaded_.end()) {
    // UTF-8 paths, as everywhere: on Windows a narrow path would be taken in the code page.
    std::ifstream in(std::filesystem::u8path(e.path), std::ios::binary | std::ios::ate);
    if (!in) throw Error(ErrorKind::Io, "cannot open the font file " + e.path);
    std::streamoff size = in.tellg();
    if (size <= 0) throw Error(ErrorKind::Io, "the font file " + e.path + " is empty");
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size))
      throw Error(ErrorKind::Io, "cannot read the font file " + e.path);
    it = loaded_.emplace(e.path, std::move(bytes)).first;
  }
  return FontFileData{it->second, e.index};
}

FontFileData FileFontSource::FileFor(const Font& font) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = names_.find(AsciiLower(font.name));
  FontFileData data = Load(it != names_.end() ? it->second : default_);
  data.embolden = font.bold;
  data.slant = font.italic;
  return data;
}

FontCache::FontCache(FontSource& source) : source_(source) {}
FontCache::~FontCache() = default;

FontCache::Resolved FontCache::Resolve(const Font& font) {
  auto key = std::make_tuple(font.name, font.bold, font.italic);
  auto it = by_font_.find(key);
  if (it != by_font_.end()) return it->second;
  FontFileData data = source_.FileFor(font);
  FontFace* face = nullptr;
  for (const auto& f : faces_)
    if (f->data().bytes == data.bytes && f->data().face_index == data.face_index) face = f.get();
  if (!face) {
    faces_.push_back(std::make_unique<FontFace>(data));
    face = faces_.back().get();
  }
  Resolved r{face, data.embolden, data.slant};
  by_font_.emplace(key, r);
  return r;
}

std::vector<FontFace*> FontCache::Faces() const {
  std::vector<FontFace*> out;
  for (const auto& f : faces_) out.push_back(f.get());
  return out;
}

}  // namespace kw::report
