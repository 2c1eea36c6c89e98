// kwgensample --rows N [--employees N] (--out FILE | --postgres URL): writes the
// deterministic sample company database with N shift records (WYTNC) spread over the given
// number of ordinary employees, into a SQLite file or a PostgreSQL server database; the
// edge employees and edge shift rows are always there.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "appserver/sampledb.h"

int main(int argc, char** argv) {
  kw::appserver::SampleOptions options;
  std::string out, url;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--rows") {
      char* end = nullptr;
      long long n = std::strtoll(argv[i + 1], &end, 10);
      if (*end || n < 0 || n > 100000000) {
        std::fprintf(stderr, "kwgensample: --rows needs a number from 0 to 100000000\n");
        return 2;
      }
      options.shiftRows = static_cast<size_t>(n);
    } else if (a == "--employees") {
      char* end = nullptr;
      long long n = std::strtoll(argv[i + 1], &end, 10);
      if (*end || n < 0 || n > 10000000) {
        std::fprintf(stderr, "kwgensample: --employees needs a number from 0 to 10000000\n");
        return 2;
      }
      options.employees = static_cast<size_t>(n);
    } else if (a == "--out") {
      out = argv[i + 1];
    } else if (a == "--postgres") {
      url = argv[i + 1];
    } else {
      break;
    }
  }
  if (out.empty() == url.empty() || argc % 2 == 0) {
    std::fprintf(stderr, "usage: kwgensample --rows N [--employees N] (--out FILE | --postgres URL)\n");
    return 2;
  }
  try {
    if (url.empty()) kw::appserver::GenerateSampleDatabase(out, options);
    else kw::appserver::GenerateSampleDatabaseOnServer(url, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kwgensample: %s\n", e.what());
    return 1;
  }
  return 0;
}
