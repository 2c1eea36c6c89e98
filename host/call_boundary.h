// How a call of an entry point ends: its clean-up runs however its work ends, and an error
// of any type leaves as one text for the host error, never an empty one.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "base/error.h"

namespace kw {

// Runs `cleanup` when the scope ends, on the normal path and while an error of any type
// unwinds through it; that error then passes on unchanged, with its own kind. The clean-up
// itself must not throw.
template <typename Cleanup>
class CallCleanup {
 public:
  explicit CallCleanup(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ~CallCleanup() { cleanup_(); }
  CallCleanup(const CallCleanup&) = delete;
  CallCleanup& operator=(const CallCleanup&) = delete;

 private:
  Cleanup cleanup_;
};

// Runs an entry point's work: true with its result, or false with the text that the host
// receives for whatever ended it. The error itself decides, never whether its text is empty.
template <typename Work>
bool RunEntryWork(Work&& work, int32_t* result, std::string* error) {
  std::exception_ptr failure;
  try {
    *result = work();
    return true;
  } catch (...) {
    failure = std::current_exception();
  }
  *error = ErrorText(failure);
  return false;
}

}  // namespace kw
