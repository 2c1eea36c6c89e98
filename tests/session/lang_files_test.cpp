// The installed language sets: every key the plug-in reads has a text in each set, and the
// files are in the platform's normal form.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/text.h"
#include "report/design/edit.h"
#include "report/model/model.h"
#include "session/context.h"
#include "session/lang.h"
#include "test_files.h"
#include "ui/component.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

struct Key {
  const char* section;
  const char* key;
};
const Key kKeys[] = {
    {"font", "Charset"},
    {"font", "Name"},
    {"font", "Size"},
    {"formcharset", "frmMain"},
    {"formcharset", "GroupBox1"},
    {"formcharset", "GroupBox2"},
    {"formcharset", "GroupBox3"},
    {"formcharset", "Label1"},
    {"formcharset", "Label2"},
    {"formcharset", "Label3"},
    {"formcharset", "Label4"},
    {"formcharset", "Label5"},
    {"formcharset", "Label6"},
    {"formcharset", "tsBaseOption"},
    {"formcharset", "tsAdvancedOption"},
    {"formcharset", "DataBring"},
    {"formcharset", "Preview"},
    {"formcharset", "Design"},
    {"formcharset", "Close"},
    {"formcharset", "ExportExcel"},
    {"formcharset", "MH001"},
    {"formcharset", "MH002"},
    {"formcharset", "MH003"},
    {"formcharset", "MH011"},
    {"formcharset", "MH013"},
    {"formcharset", "MD002"},
    {"formcharset", "NC002"},
    {"formcharset", "NC008"},
    {"formcharset", "NC004"},
    {"formcharset", "NC005"},
    {"formcharset", "NC009"},
};

using test::ReadFile;
using test::SourceRoot;

// The message keys the plug-in reads, collected from its sources so that a key added there
// is checked here: the literal argument of every GetMessageText(...) or lookup(...) call;
// where a call takes its key from a table, the literals of every brace list of texts in
// that file; and the bare [Name]s of the shipped template that the engine does not answer
// itself (those reach the language files through the report's value callback).
std::set<std::string> MessageKeysReadBySources() {
  std::set<std::string> keys;
  const std::regex call(R"re((?:[^.\w>:])(?:GetMessageText|lookup)\(\s*("([^"]*)")?)re");
  const std::regex textList(R"re(\{\s*"[^"]*"(?:\s*,\s*"[^"]*")*\s*,?\s*\})re");
  const std::regex literal(R"re("([^"]*)")re");
  for (const char* area : {"host", "mainwindow", "output", "server", "session", "report", "ui", "pickers"}) {
    fs::path dir = SourceRoot() / area;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::string text = ReadFile(entry.path());
      bool fromTable = false;
      for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
        if ((*m)[1].matched) keys.insert((*m)[2].str());
        else if (text.compare(m->position() + m->length(), 1, ")") != 0 &&
                 text.find('[', m->position() + m->length()) < text.find(')', m->position() + m->length()))
          fromTable = true;  // GetMessageText(table[i])
      }
      if (!fromTable) continue;
      for (std::sregex_iterator l(text.begin(), text.end(), textList), end; l != end; ++l) {
        std::string list = l->str();
        for (std::sregex_iterator t(list.begin(), list.end(), literal); t != end; ++t)
          keys.insert((*t)[1].str());
      }
    }
  }
  const std::set<std::string> answeredByEngine = {"date", "time", "page", "totalpages", "line"};
  std::string tpl = ReadFile(SourceRoot() / "report" / "model" / "templates" / "default.fr3");
  const std::regex name(R"re(\[([A-Za-z_][A-Za-z0-9_]*)\])re");
  for (std::sregex_iterator n(tpl.begin(), tpl.end(), name), end; n != end; ++n)
    if (!answeredByEngine.count(AsciiLower((*n)[1].str()))) keys.insert((*n)[1].str());
  return keys;
}

// The programs whose language files hold texts of our own windows (section "ui"): the
// plug-in, and each picker library for the keys its own source reads.
const char* const kUiPrograms[] = {"KWTD08", "FindWindow", "DateWindow"};

const char* ProgramOfSource(const fs::path& file) {
  std::string name = file.filename().string();
  if (name == "find_window.cpp") return "FindWindow";
  if (name == "date_window.cpp" || name == "calendar.cpp") return "DateWindow";
  return "KWTD08";
}

const char* const kSourceAreas[] = {"base", "host",    "mainwindow", "output", "server", "session",
                                    "report", "ui",     "pickers",    "data",   "wire",   "kwreport"};

// The built-in English text of each key the sources name with a literal one, by program:
// UiText("Key", "English" ...) calls, the tables of keys that are looked up when an
// error is raised (return {"Key", "English"};), the picture decoder's reasons, looked up
// when one is read (Bad("Key", "English" ...)), and the rows of a toolbar's table
// ({"btName", "Key", "English", ...}); the first where a key has two.
std::map<std::string, std::map<std::string, std::string>> BuiltInTextsOfSources() {
  std::map<std::string, std::map<std::string, std::string>> texts;
  const std::regex call(R"re((?:\bUiText\(|\breturn \{|\bBad\(|\{\s*"bt\w+",)\s*"(\w+)",\s*((?:"(?:[^"\\]|\\.)*"\s*)+)[)},])re");
  const std::regex piece(R"re("((?:[^"\\]|\\.)*)")re");
  for (const char* area : kSourceAreas) {
    fs::path dir = SourceRoot() / area;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::string src = ReadFile(entry.path());
      for (std::sregex_iterator m(src.begin(), src.end(), call), end; m != end; ++m) {
        std::string literals = (*m)[2].str(), english;
        for (std::sregex_iterator p(literals.begin(), literals.end(), piece); p != end; ++p) {
          std::string raw = (*p)[1].str();
          for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
              ++i;
              english += raw[i] == 'n' ? '\n' : raw[i];
            } else {
              english += raw[i];
            }
          }
        }
        texts[ProgramOfSource(entry.path())].emplace((*m)[1].str(), english);
      }
    }
  }
  return texts;
}

// The keys of our own windows by program: the literal key of every UiText("Key", ...) call
// in the sources and of the key tables of errors; the designer's keys built from the
// model's words (property names, band kinds), taken from the model itself; and the
// preview's agreed keys.
std::map<std::string, std::set<std::string>> UiKeysReadBySources() {
  std::map<std::string, std::set<std::string>> keys;
  const std::regex call(R"re(\bUiText\(\s*"([^"]*)")re");
  for (const char* area : kSourceAreas) {
    fs::path dir = SourceRoot() / area;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::string text = ReadFile(entry.path());
      for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m)
        keys[ProgramOfSource(entry.path())].insert((*m)[1].str());
    }
  }
  for (const auto& [program, texts] : BuiltInTextsOfSources())
    for (const auto& [key, english] : texts)
      if (!key.empty()) keys[program].insert(key);
  // The designer asks for "DesignerProperty" + the property name in words, "DesignerBandKind"
  // + the kind in words ("Font.Name": FontName, "page-header": PageHeader).
  auto words = [](const std::string& prefix, const std::string& name) {
    std::string key = prefix;
    bool upper = true;
    for (char c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) {
        upper = true;
        continue;
      }
      key += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
    return key;
  };
  using report::BandKind;
  for (BandKind kind :
       {BandKind::ReportTitle, BandKind::PageHeader, BandKind::GroupHeader, BandKind::MasterData,
        BandKind::GroupFooter, BandKind::ReportSummary, BandKind::PageFooter})
    keys["KWTD08"].insert(words("DesignerBandKind", report::BandKindName(kind)));
  report::Document doc(report::NewReport({"frxDBDataset1"}));
  doc.insertBand(BandKind::GroupHeader, 20);
  std::vector<report::PropertyRow> rows = doc.pageProperties();
  std::string first = doc.page().bands.front().name;
  doc.insertMemo(first, {0, 0, 20, 5});
  doc.insertLine(first, {0, 0, 20, 0});
  for (const report::Band& band : doc.page().bands)
    for (const auto& r : doc.properties(band.name)) rows.push_back(r);
  for (const report::Band& band : doc.page().bands)
    for (const auto& o : band.objects)
      for (const auto& r : doc.properties(o.name)) rows.push_back(r);
  for (const auto& r : rows) keys["KWTD08"].insert(words("DesignerProperty", r.key));
  for (const char* k :
       {"PreviewCaption", "PreviewPrint", "PreviewSetup", "PreviewPage", "PreviewWidth", "PreviewFind",
        "PreviewSave", "PreviewOpen", "PreviewClose", "PreviewPageOf", "PreviewTextNotFound", "PreviewExport",
        "PreviewQuickExport", "PreviewOutline", "PreviewTools", "PreviewEdit"})
    keys["KWTD08"].insert(k);
  return keys;
}

TEST(UiKeysReadBySources, SeesCallsOfEachProgramAndTheDesignersWords) {
  auto keys = UiKeysReadBySources();
  for (const auto& [program, key] :
       std::vector<std::pair<std::string, std::string>>{{"KWTD08", "DesignerSaveChanges"},
                                                        {"KWTD08", "ServerUnreachable"},
                                                        {"KWTD08", "DesignerPropertyFontName"},
                                                        {"KWTD08", "DesignerPropertyOnBeforePrint"},
                                                        {"KWTD08", "DesignerPropertyMarginLeft"},
                                                        {"KWTD08", "DesignerBandKindPageHeader"},
                                                        {"KWTD08", "TemplateBadNumber"},
                                                        {"KWTD08", "ScriptCommentNotClosed"},
                                                        {"KWTD08", "ScriptNounEndOfText"},
                                                        {"KWTD08", "ReportUnknownField"},
                                                        {"KWTD08", "OutOfMemoryFor"},
                                                        {"KWTD08", "KwreportRows"},
                                                        {"FindWindow", "FindFilter"},
                                                        {"DateWindow", "DateToday"}})
    EXPECT_TRUE(keys[program].count(key)) << program << " " << key;
  EXPECT_FALSE(keys["KWTD08"].count("FindFilter")) << "a picker's key belongs to its own file";
}

TEST(MessageKeysReadBySources, SeesLiteralCallsKeyTablesAndTheTemplate) {
  // One key from each way of reading: a literal call, the export's heading table, the
  // pickers' title table and the template.
  std::set<std::string> keys = MessageKeysReadBySources();
  for (const char* k : {"ID0007", "MYID020", "MYID003", "Company"}) EXPECT_TRUE(keys.count(k)) << k;
}

class InstalledLanguageSet : public test::InstallRoot, public ::testing::WithParamInterface<const char*> {
 protected:
  fs::path source() const {
    const char* dir = std::getenv("KW_SOURCE_DIR");
    return fs::path(dir ? dir : KW_TEST_SOURCE_DIR) / "install" / "Language" / GetParam();
  }
  void install() {
    for (const char* name : {"Language.ini", "KWTD08_set.ini", "FindWindow_set.ini", "DateWindow_set.ini"})
      fs::copy_file(source() / name, root_ / "Language" / name, fs::copy_options::overwrite_existing);
  }
};

TEST_P(InstalledLanguageSet, EveryKeyHasAText) {
  install();
  for (const Key& k : kKeys)
    EXPECT_FALSE(IsBlank(TranslateObject(nullptr, k.key, k.section)))
        << GetParam() << " [" << k.section << "] " << k.key;
  for (const std::string& key : MessageKeysReadBySources())
    EXPECT_FALSE(IsBlank(GetMessageText(key))) << GetParam() << " [message] " << key;
}

TEST_P(InstalledLanguageSet, EveryKeyOfOurOwnWindowsHasAText) {
  install();
  for (const auto& [program, keys] : UiKeysReadBySources()) {
    sProgramId = program;
    for (const std::string& key : keys)
      EXPECT_FALSE(IsBlank(GetUiText(key))) << GetParam() << " " << program << "_set.ini [ui] " << key;
  }
  sProgramId = "KWTD08";
}

// The English set says what the built-in texts say. A value that begins and ends with the
// same quote loses that pair when read ("'[' ... ']'" read as "[' ... ']"): such a value
// is written inside one more pair of quotes.
TEST(LanguageSets, TheEnglishSetHoldsTheBuiltInTexts) {
  auto texts = BuiltInTextsOfSources();
  EXPECT_EQ(texts["KWTD08"]["ScriptBracketNotClosed"], "'[' at character {1} has no closing ']'");
  EXPECT_EQ(texts["KWTD08"]["TemplateBadNumber"], "\"{1}\" expects a number, found \"{2}\"");
  EXPECT_EQ(texts["KWTD08"]["PreviewQuickExport"], "Quick export");  // a toolbar table's row
  for (const char* program : kUiPrograms) {
    ProfileFile en = ProfileFile::Parse(
        ReadFile(SourceRoot() / "install" / "Language" / "en" / (std::string(program) + "_set.ini")));
    for (const auto& [key, english] : texts[program]) {
      std::string read = en.read(kUiSection, key);
      if (!read.empty()) {
        EXPECT_EQ(read, english) << program << " " << key;
      }
    }
  }
}

// The details a text takes are the same in both sets: a translation that drops "{2}" loses
// the port from the message, one that adds "{3}" shows it raw.
TEST(LanguageSets, TextsOfOurOwnWindowsTakeTheSameDetailsInBothSets) {
  auto keys = UiKeysReadBySources();
  for (const char* program : kUiPrograms) {
    fs::path zh = SourceRoot() / "install" / "Language" / (std::string(program) + "_set.ini");
    fs::path en = SourceRoot() / "install" / "Language" / "en" / (std::string(program) + "_set.ini");
    ProfileFile zhFile = ProfileFile::Parse(ReadFile(zh)), enFile = ProfileFile::Parse(ReadFile(en));
    for (const std::string& key : keys[program]) {
      auto holders = [](const std::string& text) {
        std::multiset<std::string> found;
        const std::regex holder(R"re(\{[0-9]+\})re");
        for (std::sregex_iterator m(text.begin(), text.end(), holder), end; m != end; ++m)
          found.insert(m->str());
        return found;
      };
      EXPECT_EQ(holders(zhFile.read(kUiSection, key)), holders(enFile.read(kUiSection, key)))
          << program << " " << key;
    }
  }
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
  for (const char* name : {"Language.ini", "KWTD08_set.ini", "FindWindow_set.ini", "DateWindow_set.ini"}) {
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
                         [](const auto& info) { return std::string(*info.param ? info.param : "zh_TW"); });

}  // namespace
}  // namespace kw
