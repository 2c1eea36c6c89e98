#include <unistd.h>

#include "kwreport/platform.h"
#include "report/export/font_map.h"

namespace kw::kwreport {

// Nothing of the terminal is changed.
ConsoleScope::ConsoleScope() = default;
ConsoleScope::~ConsoleScope() = default;

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

bool StderrIsTerminal() { return isatty(STDERR_FILENO); }

const char* const kPathSeparators = "/";

// Each face name of the template by its stand-in from Debian's fonts, metrics alike.
std::unique_ptr<report::FontSource> DefaultFonts(const std::string&) { return report::MappedFontSource(); }

}  // namespace kw::kwreport
