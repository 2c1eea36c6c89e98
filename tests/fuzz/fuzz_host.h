// A script host for the expression and script fuzz targets: a few fields, variables and
// objects with properties, so that evaluation reaches past the first unknown name.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "report/script/script.h"

namespace kw::fuzz {

class Host : public report::ScriptHost {
 public:
  bool getVariable(const std::string& name, report::Value& out) override {
    std::string lower = AsciiLower(name);
    if (lower == "company") return out = report::Value::Text("Company"), true;
    if (lower == "count") return out = report::Value::Int(3), true;
    return false;
  }
  report::Value getField(const std::string& dataset, const std::string& field) override {
    if (AsciiLower(dataset) != "frxdbdataset1") throw Error(ErrorKind::Script, "unknown dataset");
    std::string lower = AsciiLower(field);
    if (lower == "nc008") return report::Value::Text(" N ");
    if (lower == "mh003") return report::Value::Text("W");
    if (lower == "nc002") return report::Value::Text("20110823");
    throw Error(ErrorKind::Script, "unknown field");
  }
  bool getProperty(const std::vector<std::string>& path, report::Value& out) override {
    auto it = texts_.find(AsciiLower(path[0]));
    if (it == texts_.end()) return false;
    out = report::Value::Text(it->second);
    return true;
  }
  bool setProperty(const std::vector<std::string>& path, const report::Value& v) override {
    auto it = texts_.find(AsciiLower(path[0]));
    if (it == texts_.end()) return false;
    it->second = v.asText();
    return true;
  }

 private:
  std::map<std::string, std::string> texts_{{"memo3", ""}, {"memo4", ""}};
};

// A short leash: a fuzz input that loops must end well inside the one-second budget.
constexpr long kFuzzStepLimit = 20000;
// Texts of a few MiB take most of a second under the sanitizers; the limit's rule is the same.
constexpr std::size_t kFuzzTextLimit = std::size_t{1} << 20;

}  // namespace kw::fuzz
