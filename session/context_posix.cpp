#include <limits.h>
#include <unistd.h>

#include "session/context.h"

namespace kw {

// Natively there is no host: the executable's path with '/' read as '\' gives the same
// rule as on Windows, which keeps tools and tests honest about the layout.
void InitAppPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  for (char& c : path)
    if (c == '/') c = '\\';
  sAppPath = AppPathFromExecutable(path);
}

}  // namespace kw
