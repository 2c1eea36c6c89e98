// Reading and writing report templates in our text format (described in FORMAT.md beside
// this file). The writer's text is canonical: loading it and saving again gives the same
// bytes, and saving a model and loading it gives an equal model.
#pragma once

#include <string>
#include <string_view>

#include "report/model/model.h"

namespace kw::report {

// Upper bounds that a template must keep; a larger one is rejected as malformed.
constexpr std::size_t kMaxTemplateBytes = 16u << 20;
constexpr std::size_t kMaxPages = 64;
constexpr std::size_t kMaxBandsPerPage = 256;
constexpr std::size_t kMaxObjectsPerContainer = 10000;
constexpr std::size_t kMaxListEntries = 1000;  // datasets, variables
constexpr double kMaxCoordinate = 1e6;         // units or millimetres, either sign

// Parses a template. Throws kw::Error(ErrorKind::Template, "line N: ...") on malformed
// input; never crashes on any bytes.
Template LoadTemplateFromText(std::string_view text);

// The words of the file format for alignments and display-format kinds ("center",
// "date-time", ...) are declared in model.h (HAlignName, ParseHAlign, FormatKindName, ...):
// the designer's property list shows the same words.

// The canonical text of a template.
std::string SaveTemplateToText(const Template& tpl);

// File forms of the above; file errors are ErrorKind::Io and name the path.
Template LoadTemplateFromFile(const std::string& path);
void SaveTemplateToFile(const Template& tpl, const std::string& path);

}  // namespace kw::report
