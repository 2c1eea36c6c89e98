/*
 * Builds the error texts shared by exporters, putting the caller's details into a frame looked up
 * by key, with English wording alongside.
 */
#include "report/export/export_error.h"

#include "base/ui_text.h"

namespace kw::report {

std::string CannotWriteText(std::string_view path, std::string_view reason) {
  return FormatText(UiText("ExportCannotWriteReason", "cannot write {1}: {2}"), {path, reason});
}

std::string InternalErrorText(std::string_view where, std::string_view what) {
  return FormatText(UiText("ExportInternalError", "internal error in {1}: {2}"), {where, what});
}

}  // namespace kw::report
