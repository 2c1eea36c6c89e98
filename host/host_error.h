// How an error leaves an entry point: as a Windows structured exception with this code.
// Its arguments: [0] the address of the error text (UTF-16, NUL-terminated, valid until
// the next call of an entry point), [1] the text's length in characters. A host catches it
// with its structured-exception mechanism (or an unhandled-exception filter) and shows the
// text; no C++ exception ever crosses the library's boundary.
#pragma once

#define KW_HOST_ERROR_CODE 0xE04B5744u

#ifdef __cplusplus
#include <string>
namespace kw {
// Raises the host error with the text. The exception is not continuable, so a host
// that handles it never comes back here; callers still return normally after it, which
// keeps the stack unwindable at the call.
void RaiseHostError(const std::string& message);
}  // namespace kw
#endif
