// libFuzzer target: the expression parser and the memo text splitter, and the evaluation
// of what parses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "report/script/script.h"
#include "tests/fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kw::fuzz::Host host;
  // The engine is built around a program, so a lone expression gets one parsed from an empty
  // script.
  kw::report::ScriptProgram empty = kw::report::ParseScript("");
  kw::report::ScriptEngine engine(empty, host, 40778.5, kw::fuzz::kFuzzStepLimit, kw::fuzz::kFuzzTextLimit);
  // This try ends before the memo pass, so text the expression parser refuses still reaches the
  // memo splitter.
  try {
    engine.evaluate(kw::report::ParseExpression(text)).asText();
  } catch (const kw::Error&) {
  }
  try {
    kw::report::MemoText memo = kw::report::ParseMemoText(text);
    for (const auto& part : memo.parts)
      if (!part.expression.empty()) {
        // An error is caught per part, so the later parts are still evaluated.
        try {
          engine.evaluate(part.expression).asText();
        } catch (const kw::Error&) {
        }
      }
  } catch (const kw::Error&) {
  }
  return 0;
}
