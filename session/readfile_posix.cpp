#include <cstdio>

#include "session/readfile.h"

namespace kw {

bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string* bytes) {
  bytes->clear();
  std::string native = path;
  for (char& c : native)
    if (c == '\\') c = '/';
  std::FILE* f = std::fopen(native.c_str(), "rb");
  if (!f) return false;
  // Read up to one byte past the limit, so a file that grows while we read still counts
  // as too large instead of being cut.
  std::string data;
  char buf[65536];
  bool ok = true;
  while (true) {
    size_t n = std::fread(buf, 1, sizeof buf, f);
    data.append(buf, n);
    if (data.size() > maxBytes) {
      ok = false;
      break;
    }
    if (n < sizeof buf) {
      ok = !std::ferror(f);
      break;
    }
  }
  std::fclose(f);
  if (!ok) return false;
  *bytes = std::move(data);
  return true;
}

}  // namespace kw
