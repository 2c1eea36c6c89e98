#include "session/context.h"

#include "base/text.h"

namespace kw {

std::string sAppPath;
std::string sCompanyName;
std::string sDatabaseName;
std::string sHostParam3;
std::string sHostParam4;
std::string sHostParam5;
std::string sProgramId;

std::string AppPathFromExecutable(const std::string& exePath) {
  // Folder part: up to and including the last backslash or colon; an ordinary folder then
  // loses its closing backslash, a drive root ("C:\") keeps it.
  size_t cut = exePath.find_last_of("\\:");
  std::string folder = cut == std::string::npos ? std::string() : exePath.substr(0, cut + 1);
  if (folder.size() >= 2 && folder.back() == '\\') {
    char before = folder[folder.size() - 2];
    if (before != '\\' && before != ':') folder.pop_back();
  }
  folder = Trim(folder);
  size_t last = folder.find_last_of('\\');
  return last == std::string::npos ? std::string() : folder.substr(0, last + 1);
}

}  // namespace kw
