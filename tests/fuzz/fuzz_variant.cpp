// libFuzzer target: the variant decoder, its conversions and its round trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "wire/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    kw::Variant v = kw::DecodeVariant(bytes);
    // Values are compared, not bytes: re-encoding may differ from the input but must decode to an
    // equal value.
    if (!(kw::DecodeVariant(kw::EncodeVariant(v)) == v)) __builtin_trap();
    // Caught separately, so a refused text conversion does not skip toInt64 and debugString.
    try {
      v.toText();
    } catch (const kw::Error&) {
    }
    try {
      v.toInt64();
    } catch (const kw::Error&) {
    }
    v.debugString();
  } catch (const kw::Error&) {
  }
  return 0;
}
