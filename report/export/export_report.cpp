/*
 * Routes the prepared pages to the chosen format's writer and returns the paths written; a
 * writer's exceptions reach the caller unchanged.
 */
#include "report/export/export_report.h"

#include "report/export/export_image.h"
#include "report/export/export_pdf.h"
#include "report/export/export_sheet.h"
#include "report/export/export_text.h"

namespace kw::report {

std::vector<std::string> ExportReport(const PageSource& report, ExportFormat format, const std::string& path,
                                      FontSource& fonts, const std::string& title,
                                      const PageProgress& progress) {
  switch (format) {
    case ExportFormat::Pdf: {
      PdfInfo info;
      info.title = title;
      WritePdfFile(report, fonts, info, path, progress);
      return {path};
    }
    case ExportFormat::Sheet: WriteSheetFile(report, fonts, title, path, progress); return {path};
    // Writes numbered files, not `path` itself, so the writer's own list is returned.
    case ExportFormat::Png: return WritePngFiles(report, fonts, kExportImageDpi, path, progress);
    case ExportFormat::Text: WriteTextFile(report, path); return {path};
  }
  // A format without a case above writes nothing and yields an empty list.
  return {};
}

}  // namespace kw::report
