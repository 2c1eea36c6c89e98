/*
 * Checks that AppPathFromExecutable drops the file name and its folder, keeps the closing
 * backslash, stops at a drive root and gives an empty text for a path without backslashes.
 */
#include <gtest/gtest.h>

#include "session/context.h"

namespace kw {

TEST(SessionContext, InstallationRootIsTheParentOfTheHostFolder) {
  struct Case {
    const char* exe;
    const char* root;
  } cases[] = {
      {R"(C:\A\B\host.exe)", R"(C:\A\)"},
      {R"(C:\A\host.exe)", R"(C:\)"},
      {R"(C:\host.exe)", R"(C:\)"},
      {R"(\\srv\share\app\bin\host.exe)", R"(\\srv\share\app\)"},
      {R"(\\srv\share\host.exe)", R"(\\srv\)"},
      {"host.exe", ""},
      {R"(C:host.exe)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AppPathFromExecutable(c.exe), c.root) << c.exe;
}

}  // namespace kw
