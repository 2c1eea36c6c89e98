// libFuzzer target: the picture decoder (PNG and BMP) on any bytes: a picture within the
// limits, or an error, never a crash; decoded pixels fill the picture exactly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "report/objects/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    kw::report::Picture p = kw::report::DecodePicture(bytes);
    if (p.width <= 0 || p.height <= 0 ||
        p.rgba.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4)
      __builtin_trap();
  } catch (const kw::Error&) {
  }
  return 0;
}
