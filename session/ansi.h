// Conversion between UTF-8 and the system's ANSI code page, for files and libraries that
// speak the code page (language files without a byte-order mark, picker libraries).
// Windows uses the process's ANSI code page; natively the code page comes from the
// environment variable KW_ANSI_CODEPAGE (an iconv name), "CP950" when it is unset.
#pragma once

#include <string>
#include <string_view>

namespace kw {

// Bytes that form no character of the code page become '?'. Never throws.
std::string AnsiToUtf8(std::string_view ansi);
// Characters that the code page cannot hold (and invalid UTF-8) become '?'. Never throws.
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace kw
