// The one error type of the system: a kind that says what went wrong in general and a
// readable message that says what exactly. Errors that the user sees carry their message
// as the text of the standard error box or of the structured exception to the host.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kw {

enum class ErrorKind {
  Conversion,  // a value has no form of the requested type (Null to text, "abc" to integer)
  Index,       // an array or list index outside its bounds
  Io,          // a file or socket operation failed
  Protocol,    // a frame, variant or data packet is malformed or over a limit
  Server,      // the application server answered with an error
  Template,    // a report template cannot be read or is malformed
  Script,      // a report script or expression cannot be parsed or evaluated
  Automation,  // a spreadsheet automation call failed
  State,       // an operation on an object in the wrong state (closed dataset, ...)
  Internal,    // a broken invariant: a fault of ours, reported rather than crashing
};

// Readable name of the kind, for logs and tests.
const char* ErrorKindName(ErrorKind kind);

// The text by which an error is reported (error box, host): its message, or a text of its
// own for an error that carries none, so that an error is never shown as nothing. An
// allocation failure reads as our own "not enough memory" text, never as the library's
// name for it; `work` (a translated phrase such as "the report of 1000000 rows") names
// what needed the memory, where the catcher knows it.
std::string ErrorText(const std::exception_ptr& error, std::string_view work = {});

// The "not enough memory" text, naming `work` when it is given. Composing it may itself
// fail for want of memory: then the built-in English text is returned.
std::string OutOfMemoryText(std::string_view work = {});

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace kw
