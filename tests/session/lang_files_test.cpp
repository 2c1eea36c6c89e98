// The installed language sets: every key the plug-in reads has a text in each set, and the
// files are in the platform's normal form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "session/lang.h"
#include "test_files.h"
#include "ui/component.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

struct Key { const char* section; const char* key; };
const Key kKeys[] = {
    {"font", "Charset"}, {"font", "Name"}, {"font", "Size"},
    {"formcharset", "frmMain"}, {"formcharset", "GroupBox1"}, {"formcharset", "GroupBox2"},
    {"formcharset", "GroupBox3"}, {"formcharset", "Label1"}, {"formcharset", "Label2"},
    {"formcharset", "Label3"}, {"formcharset", "Label4"}, {"formcharset", "Label5"},
    {"formcharset", "Label6"}, {"formcharset", "tsBaseOption"},
    {"formcharset", "tsAdvancedOption"}, {"formcharset", "DataBring"},
    {"formcharset", "Preview"}, {"formcharset", "Design"}, {"formcharset", "Close"},
    {"formcharset", "ExportExcel"},
    {"formcharset", "MH001"}, {"formcharset", "MH002"}, {"formcharset", "MH003"},
    {"formcharset", "MH011"}, {"formcharset", "MH013"}, {"formcharset", "MD002"},
    {"formcharset", "NC002"}, {"formcharset", "NC008"}, {"formcharset", "NC004"},
    {"formcharset", "NC005"}, {"formcharset", "NC009"},
    {"message", "ID0007"}, {"message", "ID0012"}, {"message", "ID0016"},
    {"message", "ID0017"}, {"message", "ID0018"}, {"message", "ID0024"},
    {"message", "ID0025"}, {"message", "MYID001"}, {"message", "MYID002"},
    {"message", "MYID003"}, {"message", "MYID004"}, {"message", "MYID005"},
    {"message", "MYID006"}, {"message", "MYID007"}, {"message", "MYID008"},
    {"message", "MYID010"}, {"message", "MYID020"}, {"message", "MYID021"},
    {"message", "MYID022"}, {"message", "MYID023"}, {"message", "TitleName1"},
    {"message", "TitleNane"}, {"message", "Company"},
};

class InstalledLanguageSet : public test::InstallRoot,
                             public ::testing::WithParamInterface<const char*> {
 protected:
  fs::path source() const {
    const char* dir = std::getenv("KW_SOURCE_DIR");
    return fs::path(dir ? dir : KW_TEST_SOURCE_DIR) / "install" / "Language" / GetParam();
  }
  void install() {
    for (const char* name : {"Language.ini", "KWTD08_set.ini"})
      fs::copy_file(source() / name, root_ / "Language" / name,
                    fs::copy_options::overwrite_existing);
  }
};

TEST_P(InstalledLanguageSet, EveryKeyHasAText) {
  install();
  for (const Key& k : kKeys)
    EXPECT_FALSE(IsBlank(TranslateObject(nullptr, k.key, k.section)))
        << GetParam() << " [" << k.section << "] " << k.key;
}

TEST_P(InstalledLanguageSet, TranslatesTheWindowWithoutError) {
  install();
  ui::Form form(nullptr, "frmMain", {"TfrmMain", "TForm"});
  form.setCaption("frmMain");
  auto* close = new ui::Component(&form, "btClose", {"TBitBtn", "TButton"});
  close->setCaption("Quit");
  ASSERT_NO_THROW(TranslateObject(&form, "", "formcharset"));
  EXPECT_NE(form.caption(), "frmMain");
  EXPECT_NE(close->caption(), "Quit");
  EXPECT_GE(form.font().sizePoints, 8);
  EXPECT_LE(form.font().sizePoints, 12);  // the window is laid out for a 16-pixel font
}

TEST_P(InstalledLanguageSet, FilesAreUtf16WithCrLf) {
  for (const char* name : {"Language.ini", "KWTD08_set.ini"}) {
    std::ifstream f(source() / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string bytes = ss.str();
    ASSERT_GE(bytes.size(), 4u) << name;
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << name;
    ASSERT_EQ(bytes.size() % 2, 0u) << name;
    for (size_t i = 2; i < bytes.size(); i += 2) {
      bool lf = bytes[i] == '\n' && bytes[i + 1] == 0;
      bool afterCr = i >= 4 && bytes[i - 2] == '\r' && bytes[i - 1] == 0;
      if (lf) {
        EXPECT_TRUE(afterCr) << name << " byte " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, InstalledLanguageSet, ::testing::Values("", "en"),
                         [](const auto& info) {
                           return std::string(*info.param ? info.param : "zh_TW");
                         });

}  // namespace
}  // namespace kw
