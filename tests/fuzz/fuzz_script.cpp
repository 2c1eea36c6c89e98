// libFuzzer target: the script parser and interpreter, run with a short step limit: the
// main block, then the band event the default template names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "report/script/script.h"
#include "tests/fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kw::report::ScriptProgram program;
  try {
    program = kw::report::ParseScript(text);
  } catch (const kw::Error&) {
    return 0;
  }
  kw::fuzz::Host host;
  kw::report::ScriptEngine engine(program, host, 40778.5, kw::fuzz::kFuzzStepLimit, kw::fuzz::kFuzzTextLimit);
  try {
    engine.runMain();
  } catch (const kw::Error&) {
  }
  if (program.hasRoutine("MasterData1OnBeforePrint")) {
    try {
      engine.callEvent("MasterData1OnBeforePrint", "MasterData1");
    } catch (const kw::Error&) {
    }
  }
  return 0;
}
