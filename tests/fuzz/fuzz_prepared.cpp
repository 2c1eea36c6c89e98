// libFuzzer target: the prepared-report loader and its round trip (the saved text of what
// loads loads again to the same saved text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "report/pages/prepared_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kw::report::PreparedReport loaded;
  try {
    loaded = kw::report::LoadPreparedFromText(bytes);
  } catch (const kw::Error&) {
    return 0;
  }
  std::string saved = kw::report::SavePreparedToText(loaded);
  kw::report::PreparedReport again = kw::report::LoadPreparedFromText(saved);  // must not throw
  if (kw::report::SavePreparedToText(again) != saved) __builtin_trap();
  return 0;
}
