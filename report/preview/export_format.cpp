/*
 * Ties each export format to one string that serves both as its stored name and as its file
 * extension, so parsing and completing a path both go through ExportFormatName().
 */
#include "report/preview/export_format.h"

#include "base/text.h"

namespace kw::report {

const char* ExportFormatName(ExportFormat format) {
  switch (format) {
    case ExportFormat::Pdf: return "pdf";
    case ExportFormat::Sheet: return "xlsx";
    case ExportFormat::Png: return "png";
    case ExportFormat::Text: return "txt";
  }
  return "pdf";
}

bool ParseExportFormat(std::string_view name, ExportFormat* format) {
  for (ExportFormat f : kExportFormats)
    if (EqualsNoCase(name, ExportFormatName(f))) {
      *format = f;
      return true;
    }
  return false;
}

std::string WithExportExtension(const std::string& path, ExportFormat format) {
  std::string ext = std::string(".") + ExportFormatName(format);
  // A path no longer than the extension counts as having none, so ".pdf" becomes ".pdf.pdf"; the
  // size test also keeps the subtraction from wrapping.
  if (path.size() > ext.size() && EqualsNoCase(std::string_view(path).substr(path.size() - ext.size()), ext))
    return path;
  return path + ext;
}

}  // namespace kw::report
