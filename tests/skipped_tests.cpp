// Linked into every test program: a skipped test must not pass for a passed one. A program
// whose tests all passed or were skipped, with at least one skipped, ends with
// kSkippedExitCode, which ctest reports as "Skipped" (SKIP_RETURN_CODE); under CI=true it
// ends with 1 instead, a failure naming the skipped tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSkippedExitCode = 77;  // also in cmake/KwCommon.cmake

bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

class SkippedTestsExitCode : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    if (!unit.Passed() || unit.skipped_test_count() == 0) return;
    std::printf("%d test(s) skipped%s:\n", unit.skipped_test_count(),
                UnderCi() ? ", which fails the run under CI=true" : "");
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
      const ::testing::TestSuite* suite = unit.GetTestSuite(s);
      for (int t = 0; t < suite->total_test_count(); ++t) {
        const ::testing::TestInfo* info = suite->GetTestInfo(t);
        if (info->result()->Skipped()) std::printf("  %s.%s\n", suite->name(), info->name());
      }
    }
    std::fflush(stdout);
    std::exit(UnderCi() ? 1 : kSkippedExitCode);
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkippedTestsExitCode);
  return true;
}();

}  // namespace
