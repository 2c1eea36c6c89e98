// The formats a prepared report exports to, as the preview offers them and its settings
// remember them.
#pragma once

#include <string>
#include <string_view>

namespace kw::report {

enum class ExportFormat { Pdf, Sheet, Png, Text };
constexpr ExportFormat kExportFormats[] = {ExportFormat::Pdf, ExportFormat::Sheet, ExportFormat::Png,
                                           ExportFormat::Text};

// The stored name of a format, which is also its file extension without the dot
// ("pdf", "xlsx", "png", "txt").
const char* ExportFormatName(ExportFormat format);
// Case-insensitive; false for an unknown name.
bool ParseExportFormat(std::string_view name, ExportFormat* format);

// `path` with the format's extension: kept when it has it (in any letter case), else added.
std::string WithExportExtension(const std::string& path, ExportFormat format);

}  // namespace kw::report
