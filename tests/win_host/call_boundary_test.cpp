// How an entry point's call ends: the clean-up runs for an error of any type, the error
// keeps its kind through it, and the host always receives a text for an error.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "base/error.h"
#include "host/call_boundary.h"

namespace kw {
namespace {

// An error is an error even with an empty message: the host sees its code, never success,
// whether or not a text comes with it.
TEST(CallBoundary, AnErrorWithAnEmptyMessageIsStillAnError) {
  struct Case {
    std::function<int32_t()> work;
    const char* text;  // nullptr: the work succeeds with 7
  } cases[] = {
      {[]() -> int32_t { return 7; }, nullptr},
      {[]() -> int32_t { throw Error(ErrorKind::Server, ""); },
       "The application server reported an error without a text."},
      {[]() -> int32_t { throw Error(ErrorKind::Conversion, ""); }, "An error without a text (conversion)."},
      {[]() -> int32_t { throw Error(ErrorKind::Io, "cannot connect to 127.0.0.1:211"); },
       "cannot connect to 127.0.0.1:211"},
      {[]() -> int32_t { throw std::runtime_error(""); }, "An error without a text."},
      {[]() -> int32_t { throw 42; }, "Unexpected error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "success");
    int32_t result = 0;
    std::string error;
    bool ok = RunEntryWork(c.work, &result, &error);
    if (!c.text) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(result, 7);
      EXPECT_EQ(error, "");
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.text);
    }
  }
}

// The clean-up (release of the data module, the closing notification) runs after an error
// of any type, not only a standard exception, and the error passes through it unchanged.
TEST(CallBoundary, CleanupRunsForAnyErrorWhichKeepsItsKind) {
  int cleanups = 0;
  try {
    CallCleanup cleanup([&] { ++cleanups; });
    throw 42;
  } catch (int) {
  }
  EXPECT_EQ(cleanups, 1);

  try {
    CallCleanup cleanup([&] { ++cleanups; });
    throw Error(ErrorKind::Server, "SQL error");
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Server) << "not turned into an internal error";
    EXPECT_STREQ(e.what(), "SQL error");
  }
  EXPECT_EQ(cleanups, 2);

  {
    CallCleanup cleanup([&] { ++cleanups; });
  }
  EXPECT_EQ(cleanups, 3);
}

}  // namespace
}  // namespace kw
