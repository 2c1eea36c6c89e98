// What kwreport needs of its platform, once per platform (platform_posix.cpp,
// platform_win.cpp): its arguments in UTF-8, whether stderr shows a progress line, and
// where the PDF's fonts come from by default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/export/font_source.h"

namespace kw::kwreport {

// The run's hold on the console: while it lives, the console may be set up for the run
// (Windows: the UTF-8 output code page, line-rewriting sequences on stderr); what was
// changed is put back when it ends, and also when the run is ended by Ctrl+C, Ctrl+Break
// or the console window closing. One per process, in main.
class ConsoleScope {
 public:
  ConsoleScope();
  ~ConsoleScope();
  ConsoleScope(const ConsoleScope&) = delete;
  ConsoleScope& operator=(const ConsoleScope&) = delete;
};

// The command line's arguments in UTF-8 (Windows: from the wide command line, whatever
// the code page); also sets the console up for UTF-8 output where it needs that.
std::vector<std::string> Arguments(int argc, char** argv);

// stderr is a terminal that takes a line rewritten in place ("\r", "\033[K"); on Windows
// the console is switched to take them where it can.
bool StderrIsTerminal();

// The process's peak resident memory so far, in bytes (Windows: the peak working set); 0
// where the platform does not say.
std::uint64_t PeakMemoryBytes();

// The characters that end a folder name in a path.
extern const char* const kPathSeparators;

// The PDF's fonts when --font is not given, for the installation root `root`.
std::unique_ptr<report::FontSource> DefaultFonts(const std::string& root);

}  // namespace kw::kwreport
