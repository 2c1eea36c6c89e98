// The generated rows and host values the report benchmarks prepare the default template
// over: groups of three rows per employee, CJK texts as the real data has them.
#pragma once

#include <string>

#include "report/prepare/dataset.h"
#include "report/prepare/prepare.h"
#include "report/script/value.h"

namespace kw::report {

inline MemoryDataset MakeRows(int n) {
  MemoryDataset ds(
      {"MH001", "MH002", "MH003", "MH011", "MH013", "MD002", "NC002", "NC008", "NC004", "NC005", "NC009"});
  for (int i = 0; i < n; ++i) {
    std::string id = "E" + std::to_string(10000 + i / 3);  // groups of three rows
    ds.addTextRow({id, "王小明", i % 2 ? "W" : "M", "20190301", "生產部", "作業員", "20240501",
                   i % 3 ? "D" : " N ", "0800", "1700", "備註 " + std::to_string(i)});
  }
  return ds;
}

inline bool BenchHostValue(const std::string& name, Value& out) {
  if (name != "Company") return false;
  out = Value::Text("公司");
  return true;
}

}  // namespace kw::report
