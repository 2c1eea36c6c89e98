// Helpers shared by the report tests: source-tree files and golden-file comparison.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace kw::report::testing {

inline std::string SourcePath(const std::string& relative) {
  const char* dir = std::getenv("KW_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/" + relative;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// KW_REGENERATE=1 rewrites golden and generated files instead of comparing with them.
inline bool Regenerating() {
  const char* v = std::getenv("KW_REGENERATE");
  return v && *v && std::string(v) != "0";
}

// Compares `actual` with the checked-in file, or rewrites the file when regenerating.
inline void ExpectMatchesFile(const std::string& relative, const std::string& actual) {
  std::string path = SourcePath(relative);
  if (Regenerating()) {
    WriteText(path, actual);
    return;
  }
  std::string expected = ReadText(path);
  ASSERT_FALSE(expected.empty()) << "missing " << path << " (run with KW_REGENERATE=1)";
  EXPECT_EQ(expected, actual) << "differs from " << path
                              << " (run with KW_REGENERATE=1 to accept the change)";
}

}  // namespace kw::report::testing
