/*
 * Resolves a font to a file's bytes and a face index through two maps: the lower-cased name leads
 * to an entry, or to the default one, and the entry's path leads to the cached bytes. As the cache
 * goes by path, names mapped to different faces of one collection share a single buffer. One mutex
 * guards both maps.
 */
#include "report/export/font_source.h"

#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "base/ui_text.h"
#include "base/text.h"

namespace kw::report {

FileFontSource::FileFontSource(std::string default_path, unsigned face_index)
    : default_{std::move(default_path), face_index} {}

void FileFontSource::map(const std::string& name, std::string path, unsigned face_index) {
  std::lock_guard<std::mutex> lock(mutex_);
  names_[AsciiLower(name)] = Entry{std::move(path), face_index};
}

// Call with mutex_ held, as fileFor does; locking it here again would deadlock. A failed read
// throws before the emplace, so nothing is cached and the next request tries the file again.
FontFileData FileFontSource::load(const Entry& e) {
  auto it = loaded_.find(e.path);
  if (it == loaded_.end()) {
    // UTF-8 paths, as everywhere: on Windows a narrow path would be taken in the code page.
    std::ifstream in(std::filesystem::u8path(e.path), std::ios::binary | std::ios::ate);
    if (!in)
      throw Error(ErrorKind::Io,
                  FormatText(UiText("ExportFontCannotOpen", "cannot open the font file {1}"), {e.path}));
    // A folder opens as a stream on some systems and tells an end far past any file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(e.path), ec))
      throw Error(ErrorKind::Io,
                  FormatText(UiText("ExportFontCannotRead", "cannot read the font file {1}"), {e.path}));
    // The stream was opened at its end, so the position is the size; a failed tellg gives -1,
    // which the test below catches too.
    std::streamoff size = in.tellg();
    if (size <= 0)
      throw Error(ErrorKind::Io,
                  FormatText(UiText("ExportFontEmpty", "the font file {1} is empty"), {e.path}));
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size))
      throw Error(ErrorKind::Io,
                  FormatText(UiText("ExportFontCannotRead", "cannot read the font file {1}"), {e.path}));
    it = loaded_.emplace(e.path, std::move(bytes)).first;
  }
  return FontFileData{it->second, e.index};
}

FontFileData FileFontSource::fileFor(const Font& font) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = names_.find(AsciiLower(font.name));
  FontFileData data = load(it != names_.end() ? it->second : default_);
  data.embolden = font.bold;
  data.slant = font.italic;
  return data;
}

}  // namespace kw::report
