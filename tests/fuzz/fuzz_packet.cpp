// libFuzzer target: the data-packet decoder and the dataset reading every cell as text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "data/dataset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    kw::ClientDataSet cds("cds");
    cds.appendData(bytes);
    for (cds.first(); !cds.eof(); cds.next())
      for (size_t f = 0; f < cds.fieldCount(); ++f) {
        cds.field(f).asString();
        cds.field(f).value();
      }
  } catch (const kw::Error&) {
  }
  return 0;
}
