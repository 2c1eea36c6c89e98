/*
 * Resolves a report variable's text, testing two fixed names before a general message lookup that
 * can yield nullopt.
 */
#include "output/report_values.h"

#include "base/text.h"
#include "session/context.h"
#include "session/lang.h"

namespace kw {

std::optional<std::string> ReportVariableText(const std::string& name) {
  if (name == "CompanyName") return sCompanyName;
  if (name == "TitleNane") return GetMessageText("TitleNane");
  std::string text = GetMessageText(name);
  // The trimmed copy serves only this test; a non-blank text is returned with its outer spaces.
  if (Trim(text).empty()) return std::nullopt;
  return text;
}

}  // namespace kw
