// The error texts that several exporters share, in the installation's language. A reason
// given by the system or a library (an error code's message, the workbook writer's error
// string) goes in as a detail, as it comes.
#pragma once

#include <string>
#include <string_view>

namespace kw::report {

// "cannot write <path>: <reason>".
std::string CannotWriteText(std::string_view path, std::string_view reason);

// A fault of ours that the user cannot cause (compression or subsetting failed): one
// translated frame, the component and its technical reason as details, for the developer
// the user passes it on to.
std::string InternalErrorText(std::string_view where, std::string_view what);

}  // namespace kw::report
