#include <sys/resource.h>
#include <unistd.h>

#include "kwreport/platform.h"
#include "report/export/font_map.h"

namespace kw::kwreport {

// Nothing of the terminal is changed.
ConsoleScope::ConsoleScope() = default;
ConsoleScope::~ConsoleScope() = default;

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

bool StderrIsTerminal() { return isatty(STDERR_FILENO); }

std::uint64_t PeakMemoryBytes() {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) return 0;
#ifdef __APPLE__
  return static_cast<std::uint64_t>(ru.ru_maxrss);  // bytes there
#else
  return static_cast<std::uint64_t>(ru.ru_maxrss) * 1024;  // KiB on Linux and the BSDs
#endif
}

const char* const kPathSeparators = "/";

// Each face name of the template by its stand-in from Debian's fonts, metrics alike.
std::unique_ptr<report::FontSource> DefaultFonts(const std::string&) { return report::MappedFontSource(); }

}  // namespace kw::kwreport
