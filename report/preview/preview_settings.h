// What the preview keeps between runs for the user (zoom, window place, outline shown, the
// last export's format and folder) and the export formats' names and file names. Settings
// are stored as named texts (the Windows layer puts them under the user's registry key);
// reading them back ignores any value that is missing or malformed, so a damaged store
// only brings back that setting's default.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "report/preview/export_format.h"
#include "report/preview/preview_model.h"

namespace kw::report {

// The folder part of a path ("" without one); both kinds of separator count.
std::string FolderOf(const std::string& path);
// A file name from the report's caption: characters that a file name cannot hold become
// "_", blanks at the ends go; "Report" when nothing is left.
std::string FileStemOf(const std::string& caption);
// The file that a quick export writes in `folder`: "<stem>.<ext>", else "<stem> (2).<ext>",
// ... the first for which `exists` is false. For images the first page's file
// ("<stem>-1.png") is what must not exist.
template <typename Exists>
std::string FreeExportPath(const std::string& folder, const std::string& stem, ExportFormat format,
                           Exists exists);

struct PreviewSettings {
  double zoom = 1.0;
  ZoomMode zoomMode = ZoomMode::Custom;
  // The window's outer rectangle in screen pixels; unset until a preview closed once.
  bool hasPlace = false;
  int left = 0, top = 0, width = 0, height = 0;
  bool maximized = false;
  bool outlineVisible = false;
  // Set by the first export; quick export needs it.
  bool hasExport = false;
  ExportFormat exportFormat = ExportFormat::Pdf;
  std::string exportFolder;
};

std::map<std::string, std::string> SettingsToValues(const PreviewSettings& settings);
PreviewSettings SettingsFromValues(const std::map<std::string, std::string>& values);

// ---- implementation of the template ----

std::string ExportFileName(const std::string& folder, const std::string& name);

template <typename Exists>
std::string FreeExportPath(const std::string& folder, const std::string& stem, ExportFormat format,
                           Exists exists) {
  std::string ext = ExportFormatName(format);
  for (int n = 1;; ++n) {
    std::string base = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
    std::string path = ExportFileName(folder, base + "." + ext);
    std::string probe = format == ExportFormat::Png ? ExportFileName(folder, base + "-1.png") : path;
    if (!exists(probe) || n >= 10000) return path;
  }
}

}  // namespace kw::report
