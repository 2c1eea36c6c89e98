/*
 * Checks how forms, field lists and message lookups take their texts from two language files,
 * where the program's own file is asked before the common one. The tests write those files into a
 * temporary installation root, build a form or field list in memory, call TranslateObject,
 * GetMessageText or UiText, and compare the captions, hints, labels, fonts or returned texts. Both
 * the root path and the program id are globals that the fixture sets before a test and restores
 * afterwards. Nothing is carried over between lookups, so a test may rewrite a file and simply ask
 * again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ui_text.h"
#include "data/field_labels.h"
#include "session/context.h"
#include "session/lang.h"
#include "test_files.h"
#include "ui/component.h"

namespace kw {
namespace {

using ui::Component;
using ui::Form;

// The condition window's translated part and some of what translation must skip.
std::unique_ptr<Form> MakeMainWindow() {
  // The type list starts with the object's own class, followed by its ancestors.
  auto form = std::make_unique<Form>(nullptr, "frmMain", std::vector<std::string>{"TfrmMain", "TForm"});
  form->setCaption("frmMain");
  // Size 12 is also what a missing Size key gives, so tests that must see the size change set 9
  // first.
  form->setFont({"新宋体", 134, 12});
  auto add = [&](const char* name, std::vector<std::string> types, const char* text) {
    // No pointer is kept here: the component is reached later through the form passed as its first
    // argument.
    auto* c = new Component(form.get(), name, std::move(types));
    c->setCaption(text);
  };
  const std::vector<std::string> bitBtn{"TBitBtn", "TButton", "TWinControl"};
  add("tsBaseOption", {"TTabSheet", "TWinControl"}, "基本選項");
  add("GroupBox1", {"TGroupBox", "TWinControl"}, "2.選擇部門 :");
  add("Label1", {"TLabel", "TControl"}, "起:");
  add("SpeedButton1", {"TSpeedButton", "TControl"}, "");
  add("Me1a", {"TMaskEdit", "TWinControl"}, "");
  add("btClose", bitBtn, "Quit");
  add("btDesign", bitBtn, "格式設計");
  add("btPreview", bitBtn, "預覽列印");
  add("btDataBring", bitBtn, "資料產生");
  return form;
}

// The result of findComponent is used unchecked, so the name must be one the form holds.
std::string CaptionOf(const Form& f, const char* name) { return f.findComponent(name)->caption(); }

// A field list as a dataset would hand it over.
class Fields : public FieldLabels {
 public:
  // The labels are copied from the member, since the parameter has been moved from by then.
  // Starting out equal to the names, a label that is not translated still shows its field name.
  explicit Fields(std::vector<std::string> names) : names_(std::move(names)) { labels_ = names_; }
  size_t fieldCount() const override { return names_.size(); }
  std::string fieldFullName(size_t i) const override { return names_[i]; }
  void setDisplayLabel(size_t i, const std::string& label) override { labels_[i] = label; }
  std::vector<std::string> names_, labels_;
};

class Translation : public test::InstallRoot {};

// Each key falls back by itself, not the file as a whole: the empty Close in the program file
// yields "Close C", while Generate P still comes from the program file. The font is mixed the same
// way, its name from one file and its charset from the other.
TEST_F(Translation, WorkedExample) {
  writeProgram(
      "[formcharset]\nfrmMain=Window title P\nClose=\nDataBring=Generate P\nMH001=Code P\n"
      "\n[font]\nName=Face P\n");
  writeCommon(
      "[formcharset]\nfrmMain=Window title C\nClose=Close C\nPreview=Preview C\n"
      "MH001=Code C\n\n[font]\nCharset=1\nSize=\n\n[message]\nID0016=Message C\n");
  auto form = MakeMainWindow();
  EXPECT_EQ(TranslateObject(form.get(), "", "formcharset"), "");
  EXPECT_EQ(form->caption(), "Window title P");
  EXPECT_EQ(CaptionOf(*form, "btClose"), "Close C");
  EXPECT_EQ(CaptionOf(*form, "btDataBring"), "Generate P");
  EXPECT_EQ(CaptionOf(*form, "btPreview"), "Preview C");
  // There is no Design key in either file, so the designed caption stays.
  EXPECT_EQ(CaptionOf(*form, "btDesign"), "格式設計");
  EXPECT_EQ(form->font().charset, 1);
  EXPECT_EQ(form->font().name, "Face P");
  // Size is present but empty in the common file, which keeps the designed size.
  EXPECT_EQ(form->font().sizePoints, 12);

  Fields fields({"MH001", "MH002"});
  EXPECT_EQ(TranslateObject(fields, "", "formcharset"), "");
  EXPECT_EQ(fields.labels_, (std::vector<std::string>{"Code P", "MH002"}));

  EXPECT_EQ(GetMessageText("ID0016"), "Message C");
  EXPECT_EQ(GetMessageText("ID9999"), "");
}

// The quoted rows matter because quotes preserve blanks: the value is then not empty but made of
// blanks only, and it must still count as no answer. A value with some text in it is returned with
// its blanks, unlike the texts put on controls, which are trimmed.
TEST_F(Translation, LookupRule) {
  struct Case {
    const char* what;
    const char* program;  // line in [message] of the program file, or ""
    const char* common;   // line in [message] of the common file, or ""
    const char* result;
  } cases[] = {
      {"program first", "K=P", "K=C", "P"},
      {"empty in program falls back", "K=", "K=C", "C"},
      {"blank in program falls back", "K=\" \t \"", "K=C", "C"},
      {"missing in program falls back", "", "K=C", "C"},
      {"names without case", "k=P", "", "P"},
      {"value as read, untrimmed", "K=\" P \"", "K=C", " P "},
      {"blank in both", "K=\"  \"", "K=\" \"", ""},
      {"in neither", "", "", ""},
  };
  for (const auto& c : cases) {
    // An empty entry still leaves a file with a [message] header, so this tests a missing key
    // rather than a missing file.
    writeProgram(std::string("[message]\n") + c.program + "\n");
    writeCommon(std::string("[message]\n") + c.common + "\n");
    EXPECT_EQ(GetMessageText("K"), c.result) << c.what;
    // A null object turns TranslateObject into a plain lookup, which must agree with
    // GetMessageText.
    EXPECT_EQ(TranslateObject(nullptr, "K", "message"), c.result) << c.what;
  }
}

// The key is the component name, less its first two characters when these are a known prefix:
// btClose asks for Close, and btnOK for nOK. Whether a component is translated depends on its own
// class, the first in the list; an ancestor does not count. That class name is searched for inside
// a list of types, so "GroupBox" passes as part of a longer entry while "TMyBitBtn" does not.
TEST_F(Translation, WhichControlsTakeWhichKey) {
  struct Case {
    const char* what;
    const char* name;
    std::vector<std::string> types;
    const char* caption;  // after translation
    const char* hint;
  } cases[] = {
      {"prefix bt dropped", "btClose", {"TBitBtn", "TButton"}, "Close text", ""},
      {"two characters dropped", "btnOK", {"TButton"}, "nOK text", ""},
      {"ts is no prefix", "tsBaseOption", {"TTabSheet"}, "tsBaseOption text", ""},
      {"prefix test is case-sensitive", "BtOK", {"TButton"}, "BtOK text", ""},
      {"lb prefix", "lbTitle", {"TLabel"}, "Title text", ""},
      {"speed button never", "SpeedButton1", {"TSpeedButton"}, "designed", ""},
      {"masked edit never", "Me1a", {"TMaskEdit"}, "designed", ""},
      {"descendant type not in the list", "btMine", {"TMyBitBtn", "TBitBtn"}, "designed", ""},
      {"type test is case-sensitive", "btClose", {"TBITBTN"}, "designed", ""},
      {"type test is a substring test", "btClose", {"GroupBox"}, "Close text", ""},
      {"tool-bar button gets a hint", "tbSave", {"TToolButton"}, "designed", "Save text"},
      {"menu item gets a caption", "miFile", {"TMenuItem"}, "File text", ""},
      {"radio group", "rgKind", {"TRadioGroup"}, "Kind text", ""},
      {"no key for it", "btNone", {"TBitBtn"}, "designed", ""},
      {"value trimmed for controls", "btPad", {"TBitBtn"}, "Pad text", ""},
      {"blank value skips", "btBlank", {"TBitBtn"}, "designed", ""},
      {"one-letter name in the prefix list", "b", {"TButton"}, "designed", ""},
  };
  // Keys exist for the excluded controls too, such as SpeedButton1, Me1a and Mine, so an unchanged
  // caption proves that the type was refused and not that the text was missing. The entry b=b text
  // shows likewise that a name consisting of one prefix letter is not used as its own key.
  writeProgram(
      "[formcharset]\nClose=Close text\nnOK=nOK text\ntsBaseOption=tsBaseOption text\n"
      "BtOK=BtOK text\nTitle=Title text\nSpeedButton1=Speed text\nMe1a=Edit text\n"
      "Mine=Mine text\nSave=Save text\nFile=File text\nKind=Kind text\n"
      "Pad=\"  Pad text\t\"\nBlank=\"   \"\nb=b text\n");
  // A new form for each case keeps names apart, as btClose occurs more than once. Caption and hint
  // are both compared, so a text that lands in the wrong one of the two is noticed.
  for (const auto& c : cases) {
    Form form(nullptr, "frm", {"TForm"});
    auto* comp = new Component(&form, c.name, c.types);
    comp->setCaption("designed");
    TranslateObject(&form, "", "formcharset");
    EXPECT_EQ(comp->caption(), c.caption) << c.what;
    EXPECT_EQ(comp->hint(), c.hint) << c.what;
  }
}

TEST_F(Translation, WithoutLanguageFilesOnlyTheFontSizeChanges) {
  auto form = MakeMainWindow();
  // Designed at 9, the form shows that the default of 12 is really applied when no file gives a
  // size.
  form->setFont({"新宋体", 134, 9});
  auto before = MakeMainWindow();
  TranslateObject(form.get(), "", "formcharset");
  EXPECT_EQ(form->caption(), "frmMain");
  // Both forms come from the same function, so equal indexes mean the same component.
  for (size_t i = 0; i < form->components().size(); ++i)
    EXPECT_EQ(form->components()[i]->caption(), before->components()[i]->caption());
  EXPECT_EQ(form->font().name, "新宋体");
  EXPECT_EQ(form->font().charset, 134);
  EXPECT_EQ(form->font().sizePoints, 12);
  EXPECT_EQ(GetMessageText("ID0016"), "");
}

// A missing Size and a blank one differ, and the common file decides. With "Size=" in the program
// file and nothing in the common file the result is the default 12; with "Size=" in the common
// file the designed 9 stays. Blanks around a number and a leading plus sign are accepted.
TEST_F(Translation, FontSize) {
  struct Case {
    const char* program;  // [font] line of the program file, or ""
    const char* common;   // [font] line of the common file, or ""
    int size;             // designed size is 9
  } cases[] = {
      {"Size=10", "Size=20", 10}, {"", "Size=14", 14}, {"Size=", "Size=14", 14}, {"", "", 12},
      {"Size=", "", 12},          {"", "Size=", 9},    {"Size=", "Size=", 9},    {"Size=\" 11 \"", "", 11},
      {"Size=+8", "", 8},
  };
  for (const auto& c : cases) {
    writeProgram(std::string("[font]\n") + c.program + "\n");
    writeCommon(std::string("[font]\n") + c.common + "\n");
    Form form(nullptr, "frm", {"TForm"});
    form.setFont({"Arial", 1, 9});
    TranslateObject(&form, "", "formcharset");
    EXPECT_EQ(form.font().sizePoints, c.size) << c.program << " | " << c.common;
  }
}

// Fixes the order of the steps: form caption, charset, font name, font size, then the components.
// An error stops at its step without undoing the earlier ones, so with Charset=abc the title is
// already changed while the font name and btClose are not.
TEST_F(Translation, NonNumericFontValuesFailAfterEarlierSteps) {
  writeProgram("[formcharset]\nfrmMain=Title\nClose=Close P\n[font]\nCharset=abc\nName=Face\n");
  auto form = MakeMainWindow();
  try {
    TranslateObject(form.get(), "", "formcharset");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Conversion);
    EXPECT_NE(std::string(e.what()).find("abc"), std::string::npos);
  }
  EXPECT_EQ(form->caption(), "Title");
  EXPECT_EQ(form->font().charset, 134);
  EXPECT_EQ(form->font().name, "新宋体");  // a later step: not done
  EXPECT_EQ(CaptionOf(*form, "btClose"), "Quit");

  // Fractions, trailing letters, hexadecimal forms, a lone sign, inner blanks and a number too
  // large for 32 bits are all refused. Here a bad number throws, whereas ProfileFile::readInt
  // would return its default.
  const char* bad[] = {"12.5", "1x", "$10", "0x10", "99999999999", "-", "1 2"};
  for (const char* size : bad) {
    writeProgram(std::string("[font]\nCharset=136\nName=Face\nSize=") + size + "\n");
    auto f = MakeMainWindow();
    EXPECT_THROW(TranslateObject(f.get(), "", "formcharset"), Error) << size;
    // Charset and name come before the size and therefore stay applied.
    EXPECT_EQ(f->font().charset, 136) << size;
    EXPECT_EQ(f->font().name, "Face") << size;
    EXPECT_EQ(f->font().sizePoints, 12) << size;
  }
  // The files are not held: a corrected file works at the next call.
  writeProgram("[font]\nCharset=0\nSize=13\n");
  auto f = MakeMainWindow();
  TranslateObject(f.get(), "", "formcharset");
  // Zero is an ordinary charset value and is not taken for a missing one.
  EXPECT_EQ(f->font().charset, 0);
  EXPECT_EQ(f->font().sizePoints, 13);
}

// Field names are used whole, dot included, without dropping a prefix. MH002 is blank in the
// program file and gets the common text, NC009 is blank where it is found, and NC008 stands only
// in another section, so the last two keep their names.
TEST_F(Translation, FieldLabelsByFullName) {
  writeProgram("[formcharset]\nMH001=Code\nADDR.CITY=City\nMH002=\n");
  writeCommon("[formcharset]\nMH002=Name C\nNC009=\"  \"\n[other]\nNC008=Wrong\n");
  Fields fields({"MH001", "ADDR.CITY", "MH002", "NC009", "NC008"});
  TranslateObject(fields, "ignored", "formcharset");
  EXPECT_EQ(fields.labels_, (std::vector<std::string>{"Code", "City", "Name C", "NC009", "NC008"}));
}

TEST_F(Translation, OtherObjectsAreLeftAlone) {
  writeProgram("[formcharset]\nbtX=Text\nK=V\n");
  // This type would be translated inside a form, but a component passed by itself is not, and the
  // key K is not looked up for it either.
  Component plain(nullptr, "btX", {"TBitBtn"});
  plain.setCaption("designed");
  EXPECT_EQ(TranslateObject(&plain, "K", "formcharset"), "");
  EXPECT_EQ(plain.caption(), "designed");
  // A window ignores the key; only "nothing" looks it up.
  Form form(nullptr, "frm", {"TForm"});
  EXPECT_EQ(TranslateObject(&form, "K", "formcharset"), "");
  EXPECT_EQ(TranslateObject(nullptr, "K", "formcharset"), "V");
}

TEST_F(Translation, AChangedFileTakesEffectAtTheNextLookup) {
  writeProgram("[message]\nID0017=first\n");
  EXPECT_EQ(GetMessageText("ID0017"), "first");
  writeProgram("[message]\nID0017=second\n");
  EXPECT_EQ(GetMessageText("ID0017"), "second");
  // An empty text removes the file, so the last lookup meets a missing file and not an old value.
  writeProgram("");
  EXPECT_EQ(GetMessageText("ID0017"), "");
}

// Texts of our own windows: section [ui] by the same rule, the program file first; a key in
// neither file, or blank in both, keeps the built-in text; a text from [message] is not one.
TEST_F(Translation, TextsOfOurOwnWindowsComeFromSectionUi) {
  writeProgram("[ui]\nPreviewPrint=列印\nPreviewFind= \n[message]\nPreviewClose=wrong section\n");
  writeCommon("[ui]\nPreviewFind=尋找\nPreviewSave=\n");
  // UiText reads the language files only through this source, which stays installed beyond the
  // test unless it is replaced.
  InstallUiTextSource();
  struct Case {
    const char* key;
    const char* builtin;
    const char* expected;
  } cases[] = {
      {"PreviewPrint", "Print", "列印"},   // the program file
      {"PreviewFind", "Find", "尋找"},     // blank there: the common file
      {"PreviewSave", "Save", "Save"},     // blank in both: built in
      {"PreviewClose", "Close", "Close"},  // another section only: built in
      {"PreviewOpen", "Open", "Open"},     // nowhere: built in
  };
  for (const Case& c : cases) EXPECT_EQ(UiText(c.key, c.builtin), c.expected) << c.key;
  // The files of the program named at the time of the lookup: a picker library's own.
  sProgramId = "FindWindow";
  EXPECT_EQ(UiText("PreviewPrint", "Print"), "Print");
  EXPECT_EQ(UiText("PreviewFind", "Find"), "尋找") << "the common file still answers";
  // The id is set back before the source is removed. With KWTD08 named again the file would answer
  // "列印", so the built-in "Print" below proves that the source is gone.
  sProgramId = "KWTD08";
  SetUiTextSource({});
  EXPECT_EQ(UiText("PreviewPrint", "Print"), "Print");
}

TEST_F(Translation, LongValuesAreCut) {
  // Only the common file is written, so the cut is seen on a value reached by fallback.
  writeCommon("[message]\nLong=" + std::string(5000, 'x') + "\n");
  EXPECT_EQ(GetMessageText("Long"), std::string(2047, 'x'));
}

TEST_F(Translation, EveryEncodingReadsTheSameChineseTexts) {
  const std::string text =
      "[formcharset]\r\nfrmMain=員工排班報表\r\nClose=離開\r\n[font]\r\nName=新細明體\r\n"
      "[message]\r\nID0017=查無資料\r\n";
  // The same file in code page 950, written out byte by byte.
  const std::string big5 =
      "[formcharset]\r\nfrmMain=\xAD\xFB\xA4\x75\xB1\xC6\xAF\x5A\xB3\xF8\xAA\xED\r\n"
      "Close=\xC2\xF7\xB6\x7D\r\n[font]\r\nName=\xB7\x73\xB2\xD3\xA9\xFA\xC5\xE9\r\n"
      "[message]\r\nID0017=\xAC\x64\xB5\x4C\xB8\xEA\xAE\xC6\r\n";
  // Cleared so that a setting in the caller's environment cannot change how the file without a
  // byte-order mark is read.
  unsetenv("KW_ANSI_CODEPAGE");
  const std::string files[] = {test::Utf16File(text), "\xEF\xBB\xBF" + text, big5};
  for (const std::string& bytes : files) {
    // The bytes are written as they are, because writeProgram would convert them to UTF-16.
    WriteBytes(programPath(), bytes);
    auto form = MakeMainWindow();
    TranslateObject(form.get(), "", "formcharset");
    EXPECT_EQ(form->caption(), "員工排班報表");
    EXPECT_EQ(CaptionOf(*form, "btClose"), "離開");
    EXPECT_EQ(form->font().name, "新細明體");
    EXPECT_EQ(GetMessageText("ID0017"), "查無資料");
  }
}

}  // namespace
}  // namespace kw
