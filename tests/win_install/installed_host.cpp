// The reference host on an installed root, as a user starts it: waits for the condition
// window, generates the report's data through the data button, and prints the window's
// caption and the outcome's text (UTF-8) for the install test to check.
//   kwinstalledhost ROOT_WINDOWS_PATH
#include <cstdio>
#include <string>

#include "driver.h"

using namespace kwtest;

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kwinstalledhost ROOT\n");
    return 2;
  }
  InstallTreeAt tree(argv[1]);
  Host host(tree, L"");
  HWND form = host.waitForForm(30000);
  if (!form) {
    std::fprintf(stderr, "installed host: the condition window did not open; host log:\n%s\n", host.log().c_str());
    return 1;
  }
  std::printf("caption: %s\n", Utf8(TextOf(form)).c_str());
  std::printf("outcome: %s\n", Utf8(GenerateData(host, form)).c_str());
  PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
  int code = host.wait();
  std::printf("host exit: %d\n", code);
  return code == 0 ? 0 : 1;
}
