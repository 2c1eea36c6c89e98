// libFuzzer target: the reference server's configuration file reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "appserver/config.h"
#include "base/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    kw::appserver::ParseConfig(text, "/srv/kw");
  } catch (const kw::Error&) {
  }
  return 0;
}
