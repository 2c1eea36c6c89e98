/*
 * Sorts a caught exception by its type and gives back the text to show for it. ErrorText sends
 * allocation failures to OutOfMemoryText and takes its fallback wording from UiText.
 * OutOfMemoryText swallows whatever its own composing throws and then falls back to a constant.
 */
#include "base/error.h"

#include <new>

#include "base/ui_text.h"

namespace kw {

const char* ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Conversion: return "conversion";
    case ErrorKind::Index: return "index";
    case ErrorKind::Io: return "io";
    case ErrorKind::Protocol: return "protocol";
    case ErrorKind::Server: return "server";
    case ErrorKind::Template: return "template";
    case ErrorKind::Script: return "script";
    case ErrorKind::Automation: return "automation";
    case ErrorKind::State: return "state";
    case ErrorKind::Internal: return "internal";
  }
  // Every enumerator returns above, so only a value cast from outside the enumeration gets here.
  return "unknown";
}

namespace {

constexpr const char* kOutOfMemory =
    "Not enough memory to finish the work. Close other programs or narrow the conditions, then try again.";

}  // namespace

std::string OutOfMemoryText(std::string_view work) {
  try {
    if (work.empty()) return UiText("OutOfMemory", kOutOfMemory);
    return FormatText(UiText("OutOfMemoryFor",
                             "Not enough memory for {1}. Close other programs or narrow the "
                             "conditions, then try again."),
                      {work});
  } catch (...) {
    // Reading the language files needs memory too; a reporter of errors must not fail.
  }
  return kOutOfMemory;
}

std::string ErrorText(const std::exception_ptr& error, std::string_view work) {
  try {
    // Rethrowing exposes the type to the handlers below; the pointer must not be null. Error
    // derives from std::exception, so its handler has to come before the general one.
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryText(work);
  } catch (const Error& e) {
    if (*e.what()) return e.what();
    if (e.kind() == ErrorKind::Server)
      return UiText("ErrorServerWithoutText", "The application server reported an error without a text.");
    return FormatText(UiText("ErrorWithoutText", "An error without a text ({1})."),
                      {ErrorKindName(e.kind())});
  } catch (const std::exception& e) {
    if (*e.what()) return e.what();
    return UiText("ErrorWithoutAnyText", "An error without a text.");
  } catch (...) {
  }
  // Reached through the empty catch-all, for thrown objects that do not derive from
  // std::exception.
  return UiText("ErrorUnexpected", "Unexpected error.");
}

}  // namespace kw
