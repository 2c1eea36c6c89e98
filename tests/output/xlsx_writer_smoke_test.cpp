// The built-in writer in every build (under Wine for Windows): a whole export lands under
// a name with Chinese characters and blanks, as a zip package, with no temporary file left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "output/export.h"
#include "output/xlsx_writer.h"
#include "tests/output/recording_target.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

TEST(XlsxWriterSmoke, ExportLandsUnderAUnicodeNameWithNoTemporaryFileLeft) {
  const fs::path dir = fs::temp_directory_path() / fs::u8path("kw-xlsx-smoke-員工");
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 500; ++i)
    rows.push_back({std::to_string(i), "陳大文", "早班", "P", "生產部", "王", "20240105", "08:00",
                    i % 7 ? "A" : "", "", "備註"});
  test::VectorSource source(rows);
  const fs::path file = dir / fs::u8path(" 報表 1.xlsx");
  std::string shown;
  {
    XlsxWriter writer((dir / "tmp").u8string());
    ExportHooks hooks;
    hooks.showClosingMessage = [&](const std::string& t) { shown = t; };
    ExportToSpreadsheet(
        source, writer, file.u8string(), [](const std::string& k) { return k; }, hooks);
  }
  EXPECT_EQ(shown, "ID0025" + file.u8string());
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), std::string("PK\x03\x04", 4));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  in.close();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kw
