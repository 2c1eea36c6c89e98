// A temporary installation root for tests of the language files: a fresh folder that is
// removed again, set as sAppPath with sProgramId "KWTD08", and writers for its files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text.h"
#include "session/context.h"

namespace kw::test {

// The source tree, for tests that read the sources or the shipped files.
inline std::filesystem::path SourceRoot() {
  const char* dir = std::getenv("KW_SOURCE_DIR");
  return std::filesystem::path(dir ? dir : KW_TEST_SOURCE_DIR);
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Raw bytes of a file in the platform's normal form: UTF-16LE, byte-order mark, CR LF.
inline std::string Utf16File(const std::string& utf8) {
  std::string crlf;
  for (char c : utf8) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::u16string wide = Utf8ToUtf16(crlf);
  std::string bytes = "\xFF\xFE";
  for (char16_t u : wide) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

class InstallRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kwlangXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(root_ / "Language");
    savedPath_ = sAppPath;
    savedId_ = sProgramId;
    sAppPath = root_.string() + "/";
    sProgramId = "KWTD08";
  }
  void TearDown() override {
    sAppPath = savedPath_;
    sProgramId = savedId_;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path commonPath() const { return root_ / "Language" / "Language.ini"; }
  std::filesystem::path programPath() const { return root_ / "Language" / "KWTD08_set.ini"; }

  static void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  // The files in UTF-16 as installed; an empty text removes the file.
  void writeCommon(const std::string& utf8) { Write(commonPath(), utf8); }
  void writeProgram(const std::string& utf8) { Write(programPath(), utf8); }

  std::filesystem::path root_;

 private:
  static void Write(const std::filesystem::path& p, const std::string& utf8) {
    if (utf8.empty()) std::filesystem::remove(p);
    else WriteBytes(p, Utf16File(utf8));
  }
  std::string savedPath_, savedId_;
};

}  // namespace kw::test
