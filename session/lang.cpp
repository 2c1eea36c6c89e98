#include "session/lang.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/error.h"
#include "base/ui_text.h"
#include "base/text.h"
#include "session/context.h"
#include "session/profile.h"
#include "ui/component.h"

namespace kw {

LanguageFiles::LanguageFiles()
    : common_(ProfileFile::Load(sAppPath + "Language\\Language.ini")),
      program_(ProfileFile::Load(sAppPath + "Language\\" + sProgramId + "_set.ini")) {}

bool LanguageFiles::lookup(const std::string& section, const std::string& key, std::string* value,
                           std::string_view commonDefault) const {
  *value = program_.read(section, key);
  if (IsBlank(*value)) *value = common_.read(section, key, commonDefault);
  return !IsBlank(*value);
}

std::string LanguageFiles::lookupTrimmed(const std::string& section, const std::string& key) const {
  std::string v = Trim(program_.read(section, key));
  if (v.empty()) v = Trim(common_.read(section, key));
  return v;
}

namespace {

// Entries are matched as substrings of these texts, not as list items; see IsTranslated.
constexpr std::string_view kClassList =
    "TGroupBox;TwwCheckBox;TCheckBox;TDBCheckBox;TToolButton;TMenuItem;TLabel;TBitBtn;"
    "TTabSheet;TButton;TRadioButton;TRadioGroup;TDBRadioGroup;TwwRadioGroup";
constexpr std::string_view kPrefixList = "cb;rg;mi;tb;lb;bt;rb";

// A strict whole number: optional blanks around, an optional sign, decimal digits, within
// the range of int. Blanks are allowed because a quoted value may keep them.
int ToWholeNumber(const std::string& text, const char* what) {
  std::string t = Trim(text);
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  bool digits = i < t.size();
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') digits = false;
  if (digits) {
    errno = 0;
    long long v = std::strtoll(t.c_str(), nullptr, 10);
    if (errno == 0 && v >= INT_MIN && v <= INT_MAX) return static_cast<int>(v);
  }
  throw Error(ErrorKind::Conversion,
              FormatText(UiText("LanguageFontNotWhole",
                                "The language files give the font {1} \"{2}\", which is not a whole number"),
                         {what, text}));
}

// The type name must occur inside the class list; an empty name occurs nowhere.
bool IsTranslated(const ui::Component& c) {
  const std::string& type = c.typeName();
  return !type.empty() && kClassList.find(type) != std::string_view::npos;
}

// The name less its first two characters when those occur inside the prefix list.
std::string ControlKey(const std::string& name) {
  std::string_view head = std::string_view(name).substr(0, 2);
  if (!head.empty() && kPrefixList.find(head) != std::string_view::npos)
    return name.size() > 2 ? name.substr(2) : std::string();
  return name;
}

void TranslateForm(const LanguageFiles& files, ui::Form& form, const std::string& section) {
  std::string value;
  if (files.lookup(section, form.name(), &value)) form.setCaption(value);

  // Each font step takes effect on its own, so a bad later value leaves earlier ones.
  if (files.lookup("font", "Charset", &value)) {
    ui::FontSpec f = form.font();
    f.charset = ToWholeNumber(value, "Charset");
    form.setFont(f);
  }
  if (files.lookup("font", "Name", &value)) {
    ui::FontSpec f = form.font();
    f.name = value;
    form.setFont(f);
  }
  if (files.lookup("font", "Size", &value, "12")) {
    ui::FontSpec f = form.font();
    f.sizePoints = ToWholeNumber(value, "Size");
    form.setFont(f);
  }

  // Copy the list: a caption change must not be able to disturb the iteration.
  const std::vector<ui::Component*> owned = form.components();
  for (ui::Component* c : owned) {
    if (!IsTranslated(*c)) continue;
    std::string key = ControlKey(c->name());
    if (key.empty()) continue;
    std::string text = files.lookupTrimmed(section, key);
    if (text.empty()) continue;
    if (c->inheritsFrom("TToolButton")) c->setHint(text);
    else c->setCaption(text);
  }
}

}  // namespace

std::string TranslateObject(ui::Component* object, const std::string& key, const std::string& section) {
  LanguageFiles files;
  if (!object) {
    std::string value;
    return files.lookup(section, key, &value) ? value : std::string();
  }
  if (auto* form = dynamic_cast<ui::Form*>(object)) TranslateForm(files, *form, section);
  return std::string();
}

std::string GetMessageText(const std::string& key) {
  return TranslateObject(static_cast<ui::Component*>(nullptr), key, "message");
}

std::string GetUiText(const std::string& key) {
  return TranslateObject(static_cast<ui::Component*>(nullptr), key, kUiSection);
}

void InstallUiTextSource() { SetUiTextSource(GetUiText); }

}  // namespace kw
