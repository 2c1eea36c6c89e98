// Every text that a user reads in our Windows sources is a key lookup: the texts handed to
// captions, control texts, message boxes, status lines, menus and file dialogs are either
// UiText(...) results, designed texts that the window's translation replaces by key, or
// texts that are no words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "session/profile.h"
#include "test_files.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::SourceRoot;

// Texts that may stand as written, and why.
const std::set<std::string> kAllowed = {
    "Brow",               // the status bar's first panel, the same in every language
    "frmMain",            // the condition window's design caption, replaced by its key
    "輸出到Excel中....",  // the export panel's design caption, replaced by the progress text
    "Excel",              // the spreadsheet program's name in the save dialog's filter
};

// The sources scanned: the Windows code of our windows.

struct Finding {
  std::string where;
  std::string text;
};

// A word: a letter of the Latin alphabet or any character beyond ASCII.
bool IsWord(const std::string& text) {
  for (unsigned char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80) return true;
  return false;
}

// The argument text of the call whose "(" is at `open`, up to its matching ")".
std::string Arguments(const std::string& src, size_t open) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < src.size(); ++i) {
    char c = src[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '(') ++depth;
    else if (c == ')' && --depth == 0) return src.substr(open + 1, i - open - 1);
  }
  return src.substr(open + 1);
}

// `text` less every lookup, UiText(...) or GetMessageText(...), whose literals are a key and
// a built-in text, and less the details of every FormatText(pattern, {details}), which are
// data (names, numbers) put into a translated text.
std::string WithoutLookups(std::string text) {
  for (const std::string call : {"UiText(", "GetMessageText("})
    for (size_t at; (at = text.find(call)) != std::string::npos;) {
      size_t open = at + call.size() - 1;
      text.erase(at, call.size() + Arguments(text, open).size() + 1);
    }
  for (size_t at; (at = text.find("FormatText(")) != std::string::npos;) {
    size_t open = at + 10;
    std::string args = Arguments(text, open);
    size_t details = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < args.size() && details == std::string::npos; ++i) {
      if (quoted && args[i] == '\\') ++i;
      else if (args[i] == '"') quoted = !quoted;
      else if (!quoted && args[i] == '{') details = i;
    }
    text.replace(at, 11 + args.size() + 1, "Formatted(" + args.substr(0, details) + ")");
  }
  return text;
}

std::vector<std::string> Literals(const std::string& text) {
  std::vector<std::string> out;
  const std::regex literal(R"re(L?"((?:[^"\\]|\\.)*)")re");
  for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m)
    out.push_back((*m)[1].str());
  return out;
}

// The key under which the window's translation looks a control up: its name less a prefix
// of the prefix list.
std::string ControlKey(const std::string& name) {
  static const std::set<std::string> prefixes = {"cb", "rg", "mi", "tb", "lb", "bt", "rb"};
  return name.size() > 2 && prefixes.count(name.substr(0, 2)) ? name.substr(2) : name;
}

// Literal user-visible texts of one source. `translatedByKey` says whether a control's
// designed text is replaced by the window's translation from the language files.
std::vector<Finding> UserVisibleLiterals(const std::string& file, const std::string& src,
                                         const std::function<bool(const std::string&)>& translatedByKey) {
  std::vector<Finding> found;
  auto report = [&](size_t at, const std::string& text) {
    if (!IsWord(text) || kAllowed.count(text)) return;
    size_t line = 1 + static_cast<size_t>(std::count(src.begin(), src.begin() + static_cast<long>(at), '\n'));
    found.push_back({file + ":" + std::to_string(line), text});
  };
  // Calls whose arguments are shown to the user.
  const std::regex shown(
      R"re(\b(?:messageBox|MessageBoxW|showError|ShowErrorBox|ShowPickerError|status|setCaption|SetWindowTextW|SetDlgItemTextW|SetItemText|setPanelText|AppendMenuW|InsertMenuW|ShowPreview|setTabs|setTextAt)\s*\()re");
  for (std::sregex_iterator m(src.begin(), src.end(), shown), end; m != end; ++m) {
    size_t open = static_cast<size_t>(m->position() + m->length() - 1);
    for (const std::string& t : Literals(WithoutLookups(Arguments(src, open)))) report(open, t);
  }
  // Texts of controls made from their argument struct: At("name", {bounds}, text, ...).
  const std::regex at(R"re(\bAt\(\s*"(\w+)"\s*,\s*\{[^}]*\}\s*,)re");
  for (std::sregex_iterator m(src.begin(), src.end(), at), end; m != end; ++m) {
    size_t open = static_cast<size_t>(m->position()) + 2;
    std::string args = Arguments(src, open);
    size_t text = args.find('}');
    std::string rest = WithoutLookups(args.substr(text + 1));
    size_t first = rest.find_first_not_of(" ,\n");
    if (first == std::string::npos || (rest[first] != '"' && rest.compare(first, 2, "L\"") != 0)) continue;
    if (translatedByKey(ControlKey((*m)[1].str()))) continue;
    report(open, Literals(rest.substr(first)).front());
  }
  // Captions, titles and column texts assigned to a struct.
  const std::regex assigned(R"re(\b(?:caption|lpstrTitle|pszText|lpszCaption|lpstrFilter)\s*=\s*([^;]*);)re");
  for (std::sregex_iterator m(src.begin(), src.end(), assigned), end; m != end; ++m)
    for (const std::string& t : Literals(WithoutLookups((*m)[1].str())))
      report(static_cast<size_t>(m->position()), t);
  // Filters of the file dialogs: "Name\0*.ext\0...".
  const std::regex filter(R"re(Filter\[\]\s*=\s*L"([^"]*)")re");
  for (std::sregex_iterator m(src.begin(), src.end(), filter), end; m != end; ++m) {
    std::string names = (*m)[1].str();
    std::vector<std::string> parts;
    for (size_t b = 0, e; b <= names.size(); b = e + 2) {
      e = names.find("\\0", b);
      if (e == std::string::npos) e = names.size();
      parts.push_back(names.substr(b, e - b));
    }
    for (size_t i = 0; i < parts.size(); i += 2) report(static_cast<size_t>(m->position()), parts[i]);
  }
  return found;
}

// The [formcharset] keys of both shipped sets (program file or common file): a control
// looked up under one of them shows its translation, never its designed text.
std::function<bool(const std::string&)> TranslatedInBothSets() {
  std::vector<ProfileFile> files;
  for (const char* dir : {"", "en/"})
    for (const char* name : {"KWTD08_set.ini", "Language.ini"})
      files.push_back(
          ProfileFile::Parse(ReadFile(SourceRoot() / "install" / "Language" / (std::string(dir) + name))));
  return [files](const std::string& key) {
    for (size_t set = 0; set < files.size(); set += 2)
      if (files[set].read("formcharset", key).empty() && files[set + 1].read("formcharset", key).empty())
        return false;
    return true;
  };
}

TEST(UserVisibleLiterals, FindsEachKindOfShownText) {
  struct Case {
    const char* source;
    size_t findings;
  };
  const Case cases[] = {
      {R"c(app.messageBox("Save the changes?", MB_YESNO);)c", 1},
      {R"c(app.messageBox(UiText("SaveChanges", "Save the changes?"), MB_YESNO);)c", 0},
      {R"c(status(FormatText(UiText("Copied", "Copied {1} item(s)"), {std::to_string(n)}));)c", 0},
      {R"c(status("Copied " + std::to_string(n) + " item(s)");)c", 2},
      {R"c(setCaption(title + " (" + std::to_string(percent) + "%)");)c", 0},
      {R"c(SetWindowTextW(dialog, L"Find");)c", 1},
      {R"c(AppendMenuW(menu, MF_STRING, 1, L"Insert");)c", 1},
      {R"c(new BitBtn(this, this, At("btApply", {0, 0, 60, 24}, "Apply"), nullptr, 0);)c", 1},
      {R"c(new BitBtn(this, this, At("btApply", {0, 0, 60, 24}, UiText("Apply", "Apply")), nullptr, 0);)c",
       0},
      {R"c(new BitBtn(this, this, At("btClose", {363, 7, 95, 35}, "Quit", 3), nullptr, 0);)c", 0},
      {R"c(new Label(this, this, At("lbStatus", {0, 0, 400, 16}));)c", 0},
      {R"c(button("btZoomIn", {"+"}, x, [this] { zoomBy(1.25); });)c", 0},
      {R"c(a.caption = "Report designer";)c", 1},
      {R"c(of.lpstrTitle = L"Save as";)c", 1},
      {R"c(const wchar_t kFilter[] = L"Report template (*.fr3)\0*.fr3\0All files (*.*)\0*.*\0";)c", 2},
      {R"c(setPanelText(0, "Brow");)c", 0},
      {R"c(ShowPickerError(FormatText(UiText("PickerLoadFailed", "{1} Load Faild!"), {"FindWindow"}));)c", 0},
      {R"c(ShowPickerError(FormatText("{1} Load Faild!", {"FindWindow"}));)c", 1},
      {R"c(app.messageBox(GetMessageText("ID0016"), MB_ICONQUESTION | MB_YESNO);)c", 0},
  };
  auto closeOnly = [](const std::string& key) { return key == "Close"; };
  for (const Case& c : cases)
    EXPECT_EQ(UserVisibleLiterals("case", c.source, closeOnly).size(), c.findings) << c.source;
}

TEST(UserVisibleLiterals, WindowsSourcesShowOnlyKeyLookups) {
  auto translated = TranslatedInBothSets();
  size_t files = 0;
  for (const char* area : {"ui/win", "report/win", "mainwindow", "pickers", "host"}) {
    for (const auto& entry : fs::recursive_directory_iterator(SourceRoot() / area)) {
      if (entry.path().extension() != ".cpp") continue;
      ++files;
      std::string rel = fs::relative(entry.path(), SourceRoot()).string();
      for (const Finding& f : UserVisibleLiterals(rel, ReadFile(entry.path()), translated))
        ADD_FAILURE() << f.where << ": \"" << f.text << "\" is shown as written; ask for it with UiText";
    }
  }
  EXPECT_GT(files, 10u) << "the Windows sources were not found under " << SourceRoot();
}

// The literal texts that an error raised in `src` carries: the message of every
// Error(ErrorKind::..., message), of every template reader's Fail(line, message) and of
// every spreadsheet writer's or prepared-report reader's Fail(message) or fail(message),
// less its key lookups. A broken invariant (ErrorKind::Internal) or a call against the
// writer's contract (Misuse) is a fault of ours, written for its developer.
std::vector<Finding> ErrorLiterals(const std::string& file, const std::string& src) {
  std::vector<Finding> found;
  const std::regex raised(
      R"re(\b(?:Error\(\s*ErrorKind::(\w+)\s*,|[Ff]ail\(\s*(?=(?:FormatText\(|UiText\(|L?"))|[Ff]ail\(\s*[^,()"]*(?:\([^()]*\))?[^,()]*,))re");
  for (std::sregex_iterator m(src.begin(), src.end(), raised), end; m != end; ++m) {
    if ((*m)[1].matched && (*m)[1].str() == "Internal") continue;
    size_t open = src.find('(', static_cast<size_t>(m->position()));
    std::string args = Arguments(src, open);
    std::string message =
        args.substr(std::min(args.size(), static_cast<size_t>(m->length()) - (open - m->position()) - 1));
    for (const std::string& t : Literals(WithoutLookups(message))) {
      if (!IsWord(t)) continue;
      size_t line = 1 + static_cast<size_t>(std::count(src.begin(), src.begin() + m->position(), '\n'));
      found.push_back({file + ":" + std::to_string(line), t});
    }
  }
  return found;
}

TEST(ErrorLiterals, FindsMessagesBuiltInCode) {
  struct Case {
    const char* source;
    size_t findings;
  };
  const Case cases[] = {
      {R"c(Fail(l.number, "unknown page attribute \"" + key + "\"");)c", 1},
      {R"c(Fail(l.number, FormatText(UiText("TemplateUnknownAttribute", "unknown {1} attribute \"{2}\""), {"page", key}));)c",
       0},
      {R"c(Fail(lines_[pos_ - 1].number, "page \"" + page.name + "\": the margins leave no room");)c", 2},
      {R"c(throw Error(ErrorKind::Script, "unknown dataset '" + dataset + "'");)c", 1},
      {R"c(throw Error(ErrorKind::Script, UiText("ReportSizeRange", "size out of range"));)c", 0},
      {R"c(throw Error(ErrorKind::Internal, "binary expression without a binary operator");)c", 0},
      {R"c(return Error(ErrorKind::Io, FormatText(UiText("TemplateCannotWrite", "cannot write \"{1}\""), {path}));)c",
       0},
      {R"c(if (ec) Fail("no temporary folder: " + ec.message());)c", 1},
      {R"c(if (hex.size() % 2 != 0) r.fail("bad picture bytes");)c", 1},
      {R"c(if (hex.size() % 2 != 0) r.fail(UiText("PreparedBadPictureBytes", "bad picture bytes"));)c", 0},
      {R"c(if (ec) Fail(FormatText(UiText("XlsxNoTempFolder", "no temporary folder: {1}"), {ec.message()}));)c",
       0},
      {R"c(Misuse("alignment " + std::to_string(horizontal) + ", " + std::to_string(vertical) + " is not supported");)c",
       0},
      {R"c(throw Error(ErrorKind::Index, std::string("The ") + what_ + " has no element " + std::to_string(index));)c",
       2},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorLiterals("case", c.source).size(), c.findings) << c.source;
}

// The errors of the template reader, the script, the report run, the report's datasets and
// pages, the spreadsheet export, the dataset and the host's arrays, the prepared-report
// reader, the exporters of prepared pages, the protocol's codecs, variants and client, and the
// texts of errors without a message of their own, reach the user in the installation's
// language. (The reference server installs no language source: it speaks the built-in
// English of the codecs it shares.)
TEST(ErrorLiterals, TheEnginesErrorsAreKeyLookups) {
  size_t files = 0;
  for (const char* name : {"base/error.cpp",
                           "base/datetime.cpp",
                           "session/lang.cpp",
                           "report/model/template_file.cpp",
                           "report/model/template_values.cpp",
                           "report/model/properties.h",
                           "report/prepare/prepare.cpp",
                           "report/script/script_error.cpp",
                           "report/script/script_lexer.cpp",
                           "report/script/script_parser.cpp",
                           "report/script/script_interpreter.cpp",
                           "report/script/script_builtins.cpp",
                           "report/script/script_aggregates.cpp",
                           "data/dataset.cpp",
                           "data/client_dataset_adapter.cpp",
                           "data/export_source.cpp",
                           "output/export.cpp",
                           "output/xlsx_writer.cpp",
                           "output/automation_win.cpp",
                           "host/host_params.cpp",
                           "report/prepare/dataset.cpp",
                           "report/pages/canvas.cpp",
                           "report/objects/barcode.cpp",
                           "report/objects/picture.cpp",
                           "report/pages/prepared_file.cpp",
                           "report/export/export_error.cpp",
                           "report/export/export_image.cpp",
                           "report/export/export_pdf.cpp",
                           "report/export/export_sheet.cpp",
                           "report/export/export_text.cpp",
                           "report/export/font_face.cpp",
                           "report/export/font_source.cpp",
                           "wire/bytes.cpp",
                           "wire/column.cpp",
                           "wire/frame.cpp",
                           "wire/guid.cpp",
                           "wire/packet.cpp",
                           "wire/variant.cpp",
                           "server/transport.cpp",
                           "server/socket_connection.cpp",
                           "server/socket_win.cpp"}) {
    fs::path path = SourceRoot() / name;
    ASSERT_TRUE(fs::exists(path)) << path;
    ++files;
    for (const Finding& f : ErrorLiterals(name, ReadFile(path)))
      ADD_FAILURE() << f.where << ": \"" << f.text << "\" is raised as written; ask for it with UiText";
  }
  EXPECT_EQ(files, 41u);
}

}  // namespace
}  // namespace kw
