/*
 * Builds the failure messages that the POSIX and Windows spool files share: each text is looked up
 * by key with English wording beside it, and the details fill the numbered placeholders.
 */
#include "report/pages/spool_file.h"

#include "base/ui_text.h"

namespace kw::report {

std::string SpoolCannotCreateText(std::string_view folder, std::string_view reason) {
  return FormatText(UiText("SpoolCannotCreate", "cannot create a temporary file in {1}: {2}"),
                    {folder, reason});
}

std::string SpoolCannotWriteText(std::string_view reason) {
  return FormatText(UiText("SpoolCannotWrite", "cannot write the page spool: {1}"), {reason});
}

std::string SpoolDamagedText() {
  return UiText("SpoolDamaged", "the page spool is damaged: cannot read back what was written");
}

}  // namespace kw::report
