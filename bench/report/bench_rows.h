// The generated rows and host values the report benchmarks prepare the default template
// over: groups of three rows per employee, CJK texts as the real data has them.
#pragma once

#include <cstdio>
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

// Rows for the monthly summary: 300 employees in 6 departments, shifts across a year, day
// shifts of 9 hours and some night shifts over midnight.
inline MemoryDataset MakeSummaryRows(int n) {
  MemoryDataset ds(
      {"MH001", "MH002", "MH003", "MH011", "MH013", "MD002", "NC002", "NC008", "NC004", "NC005", "NC009"});
  const char* const departments[] = {"生產部", "品管部", "業務部", "管理部", "倉儲部", "研發部"};
  for (int i = 0; i < n; ++i) {
    int employee = i % 300;
    std::string id = "E" + std::to_string(10000 + employee);
    char day[16];
    std::snprintf(day, sizeof day, "2024%02d%02d", 1 + (i / 300) % 12, 1 + (i / 3600) % 28);
    bool night = i % 5 == 0;
    ds.addTextRow({id, "員工" + std::to_string(employee), "M", "20190301", departments[employee % 6],
                   "作業員", day, night ? "N" : "D", night ? "20:00" : "08:00", night ? "05:00" : "17:00",
                   ""});
  }
  return ds;
}

inline bool BenchHostValue(const std::string& name, Value& out) {
  if (name != "Company") return false;
  out = Value::Text("公司");
  return true;
}

}  // namespace kw::report
