// libFuzzer target: request and reply frame decoders on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "wire/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    kw::Request r = kw::DecodeRequestFrame(bytes);
    // What decodes must encode back to the same frame.
    if (kw::EncodeRequest(r) != bytes) __builtin_trap();
  } catch (const kw::Error&) {
  }
  try {
    kw::DecodeReplyFrame(bytes);
  } catch (const kw::Error&) {
  }
  return 0;
}
