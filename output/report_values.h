// The values the plug-in gives the report's variables, for every place that prepares the
// report (the condition window, the command-line program).
#pragma once

#include <optional>
#include <string>

namespace kw {

// "CompanyName": the session's company name; "TitleNane": its message text, even when
// blank; any other name: its message text when that is not blank. nullopt leaves the
// variable for the engine to resolve.
std::optional<std::string> ReportVariableText(const std::string& name);

}  // namespace kw
