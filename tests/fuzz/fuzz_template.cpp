// libFuzzer target: the report template loader, and the writer's promise that what loads
// saves and loads back to an equal model with the same canonical text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "report/model/template_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kw::report::Template loaded;
  try {
    loaded = kw::report::LoadTemplateFromText(bytes);
  } catch (const kw::Error&) {
    return 0;
  }
  std::string saved = kw::report::SaveTemplateToText(loaded);
  kw::report::Template again = kw::report::LoadTemplateFromText(saved);  // must not throw
  if (again != loaded) __builtin_trap();
  if (kw::report::SaveTemplateToText(again) != saved) __builtin_trap();
  return 0;
}
