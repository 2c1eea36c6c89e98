#include <unistd.h>

#include "kwreport/platform.h"

namespace kw::kwreport {

// Nothing of the terminal is changed.
ConsoleScope::ConsoleScope() = default;
ConsoleScope::~ConsoleScope() = default;

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

bool StderrIsTerminal() { return isatty(STDERR_FILENO); }

const char* const kPathSeparators = "/";

// Debian's fonts-wqy-microhei: Chinese and Latin glyphs in one collection.
std::string DefaultFontPath(const std::string&) { return "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"; }

}  // namespace kw::kwreport
