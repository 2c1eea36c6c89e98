// libFuzzer target: the reference server's rewriting of the plug-in's SQL dialect, with
// two configured databases.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "appserver/sql_dialect.h"
#include "base/error.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view sql(reinterpret_cast<const char*>(data), size);
  auto schemaOf = [](std::string_view name) -> std::string {
    std::string lower = kw::AsciiLower(name);
    if (lower == "kwdemo") return "db_kwdemo";
    if (lower == "dtest") return "db_dtest";
    return "";
  };
  try {
    kw::appserver::RewriteDialect(sql, schemaOf);
  } catch (const kw::Error&) {
  }
  return 0;
}
