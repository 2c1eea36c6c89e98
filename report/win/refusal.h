// The designer's checked edits: a value the document refuses shows where it was typed, in
// our own words (a lack of memory as our "not enough memory" text, never the library's).
#pragma once

#include <new>
#include <optional>
#include <string>

#include "base/error.h"

namespace kw::report {

// Runs `edit`; the text of its refusal, or nothing when it went through. Other faults go
// on to the window's error boundary.
template <typename Edit>
std::optional<std::string> Refusal(Edit&& edit) {
  try {
    edit();
  } catch (const Error&) {
    return ErrorText(std::current_exception());
  } catch (const std::bad_alloc&) {
    return ErrorText(std::current_exception());
  }
  return std::nullopt;
}

}  // namespace kw::report
