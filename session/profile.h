// Read-only INI files by the rules of the Windows profile-string functions, read once into
// memory and then asked any number of times.
//
// Rules: a line whose first non-blank character is '[' opens a section named by the text
// up to the next ']' (or the line's end); other lines hold a key, an '=' and a value. Section
// and key names are matched without regard to ASCII letter case and with surrounding blanks
// ignored. The value is the text behind the first '=', blanks around it removed, then one
// pair of enclosing quotes (both '"' or both '\'') dropped, then cut to 2047 characters
// (UTF-16 code units; a surrogate pair is never split). For a repeated section only the
// first counts; for a repeated key in it the first. Lines starting with ';' are comments;
// a line without '=' holds no key; keys before the first section belong to none. Lines end
// with CR LF, LF or CR.
//
// Encodings: UTF-16LE or UTF-16BE with a byte-order mark, UTF-8 with a byte-order mark,
// otherwise the system ANSI code page (session/ansi.h). A missing or unreadable file, and
// one over kMaxFileBytes, reads as empty: every lookup gives its default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kw {

class ProfileFile {
 public:
  static constexpr size_t kMaxFileBytes = 4u << 20;
  static constexpr size_t kMaxValueChars = 2047;

  ProfileFile() = default;

  // Reads the file at `path` (see session/readfile.h for the path form) and closes it.
  static ProfileFile Load(const std::string& path);
  // Parses the raw bytes of a file, detecting the encoding as described above.
  static ProfileFile Parse(std::string_view bytes);

  // The value of `key` in `section`, or `def` when the section or key is missing.
  std::string read(std::string_view section, std::string_view key, std::string_view def = {}) const;
  // The value, or nothing when the section or key is missing.
  std::optional<std::string> find(std::string_view section, std::string_view key) const;
  // The value as a whole number: decimal with an optional sign, or hexadecimal after "0x",
  // "0X" or "$" (read as 32 bits, so "0xFFFFFFFF" is -1). `def` when the section or key is
  // missing and for anything else: letters, blanks inside, beyond the 32-bit range.
  int32_t readInt(std::string_view section, std::string_view key, int32_t def) const;

 private:
  void parseText(std::string_view utf8);

  // Lower-cased section name -> lower-cased key name -> value.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> sections_;
};

// The raw bytes of a profile file as UTF-8 text, by its byte-order mark or the ANSI code
// page; the mark itself is dropped.
std::string DecodeProfileBytes(std::string_view bytes);

}  // namespace kw
