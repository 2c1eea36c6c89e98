// kwreport: the shift report without a window. Reads an installation root as the plug-in
// does (client settings, language files, the template file when present), asks the
// application server for the rows with the statement the condition window sends, and
// writes the report as PDF, as a sheet laid out like its pages, the export's sheet, or any
// of them together.
//
//   kwreport --root DIR (--pdf FILE | --sheet FILE | --xlsx FILE)... [options]
//
// Exit codes: 0 written, 1 no rows, 2 usage, 3 server, 4 template, 5 output. A failure
// prints one line on stderr, in the installation's language; the usage text and the
// usage faults stay English, as a command-line tool's usage does.
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/datetime.h"
#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "data/client_dataset_adapter.h"
#include "data/export_source.h"
#include "kwreport/platform.h"
#include "output/export.h"
#include "output/report_values.h"
#include "output/xlsx_writer.h"
#include "report/export/export_pdf.h"
#include "report/export/export_sheet.h"
#include "report/export/font_source.h"
#include "report/model/template_file.h"
#include "report/pages/page_store.h"
#include "report/prepare/prepare.h"
#include "server/dm_unit.h"
#include "server/report_query.h"
#include "session/context.h"
#include "session/lang.h"

namespace kw {

// The default template's text, compiled in (default_template.cpp, generated).
std::string_view DefaultTemplateText();

namespace {

enum ExitCode { kWritten = 0, kNoRows = 1, kUsage = 2, kServer = 3, kTemplate = 4, kOutput = 5 };

const char* const kUsageText =
    "usage: kwreport --root DIR [--pdf FILE] [--sheet FILE] [--xlsx FILE] [--company TEXT]\n"
    "                [--database NAME] [--host3 TEXT] [--host4 TEXT] [--user TEXT]\n"
    "                [--font FILE] [--quiet] [--times] [--template FILE]\n"
    "                [--mh001-from X] [--mh001-to X] [--mh013-from X] [--mh013-to X]\n"
    "                [--nc002-from X] [--nc002-to X] [--split-by FIELD]\n";

// The bound options in the order of the condition array.
const char* const kBoundOptions[6] = {"--mh001-from", "--mh001-to",   "--mh013-from",
                                      "--mh013-to",   "--nc002-from", "--nc002-to"};

const char* const kResultFields[] = {"MH001", "MH002", "MH003", "MH011", "MH013", "MD002",
                                     "NC002", "NC008", "NC004", "NC005", "NC009"};

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

struct Options {
  std::string root, pdf, sheet, xlsx, font;  // font: the platform's default when not given
  std::string company, database, host3, host4, host5;
  std::string bounds[6];
  std::string splitBy;       // a result field: one report per value of it
  std::string templatePath;  // a template file instead of the installation's
  bool quiet = false;        // no progress line
  bool times = false;        // each stage's time and peak memory on stderr
};

// The progress line on stderr: only on a terminal, rewritten in place, and cleared before
// anything else is printed there, so that redirected stderr holds only the error line.
class Progress {
 public:
  explicit Progress(bool on) : on_(on) {}
  ~Progress() { clear(); }
  void show(const std::string& text) {
    if (!on_) return;
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool on_;
  bool shown_ = false;
};

// --times: each stage's wall time and the process's peak memory so far, a line each on
// stderr, for whoever sizes the machine that runs the reports.
class StageTimes {
 public:
  StageTimes(bool on, Progress& progress) : on_(on), progress_(progress) {}
  void end(const std::string& stage) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    char seconds[32], mib[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", std::chrono::duration<double>(now - start_).count());
    std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(kwreport::PeakMemoryBytes()) / 1048576.0);
    start_ = now;
    progress_.clear();
    std::fprintf(
        stderr, "%s\n",
        FormatText(UiText("KwreportTime", "{1}: {2} s, peak memory {3} MiB"), {stage, seconds, mib}).c_str());
    std::fflush(stderr);
  }

 private:
  bool on_;
  Progress& progress_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The run's failure: its exit code and its line of text.
struct Failure {
  ExitCode code;
  std::string text;
};

// One line: breaks in a message would split it.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The language file's text for `key`, else `fallback`.
std::string Translated(const char* key, const std::string& fallback) {
  try {
    std::string text = Trim(GetMessageText(key));
    if (!text.empty()) return text;
  } catch (const std::exception&) {
    // A broken language file must not hide the failure being reported.
  }
  return fallback;
}

// A file name as the target file system compares it: without regard to case (Windows does;
// the same rule on every platform, so that the same rows give the same files on both). Letters
// of the Latin, Greek and Cyrillic alphabets and the full-width Latin ones fold to lower case.
std::string FileNameKey(const std::string& name) {
  std::u16string folded;
  for (char32_t c : Utf8ToUtf32(name)) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB) ||
        (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
      c += 0x20;
    else if (c >= 0x400 && c <= 0x40F) c += 0x50;
    else if ((c >= 0x100 && c <= 0x137 && c != 0x130) || (c >= 0x14A && c <= 0x177))
      c |= 1;  // pairs: upper case even, lower case odd
    else if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      c += c % 2;  // pairs: upper case odd, lower case even
    AppendUtf16(folded, c);
  }
  return Utf16ToUtf8(folded);
}

// Parses argv; nullopt with `error` set for a usage fault.
std::optional<Options> ParseOptions(const std::vector<std::string>& argv, std::string* error) {
  int argc = static_cast<int>(argv.size());
  Options o;
  std::map<std::string, std::string*> texts = {
      {"--root", &o.root},         {"--pdf", &o.pdf},          {"--sheet", &o.sheet},
      {"--xlsx", &o.xlsx},         {"--font", &o.font},        {"--company", &o.company},
      {"--database", &o.database}, {"--host3", &o.host3},      {"--host4", &o.host4},
      {"--user", &o.host5},        {"--split-by", &o.splitBy}, {"--template", &o.templatePath}};
  for (int i = 0; i < 6; ++i) texts[kBoundOptions[i]] = &o.bounds[i];
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (arg == "--times") {
      o.times = true;
      continue;
    }
    std::string name = arg, value;
    bool inlineValue = false;
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    auto it = texts.find(name);
    if (it == texts.end()) {
      *error = "unknown option " + arg;
      return std::nullopt;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        *error = "option " + name + " needs a value";
        return std::nullopt;
      }
      value = argv[++i];
    }
    *it->second = value;
  }
  if (o.root.empty()) {
    *error = "--root is required";
    return std::nullopt;
  }
  if (o.pdf.empty() && o.sheet.empty() && o.xlsx.empty()) {
    *error = "give --pdf FILE, --sheet FILE, --xlsx FILE or several";
    return std::nullopt;
  }
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--pdf", &o.pdf}, {"--sheet", &o.sheet}, {"--xlsx", &o.xlsx}};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = i + 1; j < 3; ++j)
      if (!outputs[i].second->empty() && FileNameKey(*outputs[i].second) == FileNameKey(*outputs[j].second)) {
        *error = std::string(outputs[i].first) + " and " + outputs[j].first + " name the same file";
        return std::nullopt;
      }
  if (!o.splitBy.empty()) {
    bool known = false;
    for (const char* f : kResultFields) known = known || EqualsIgnoringCase(o.splitBy, f);
    if (!known) {
      *error = "--split-by names no field of the report: " + o.splitBy;
      return std::nullopt;
    }
  }
  // The window trims what the user typed before it builds the statement.
  for (std::string& b : o.bounds) b = Trim(b);
  return o;
}

// The session as the host and the start-up would leave it.
void SetUpSession(const Options& o) {
  // The installation root in the plug-in's form: backslashes, ending in one; the file
  // layer reads them as '/' natively.
  std::string root = o.root;
  for (char& c : root)
    if (c == '/') c = '\\';
  if (root.back() != '\\') root += '\\';
  sAppPath = root;
  sCompanyName = o.company;
  sDatabaseName = o.database;
  sHostParam3 = o.host3;
  sHostParam4 = o.host4;
  sHostParam5 = o.host5;
  sProgramId = kProgramId;
  SetShortDateFormat("YYYYMMDD");
  // The messages of the engine and the server follow the installed language set.
  InstallUiTextSource();
}

// The text of the error being handled; an allocation failure names `work`.
std::string CaughtText(std::string_view work = {}) { return ErrorText(std::current_exception(), work); }

// The report of `rows` rows, as the work that ran out of memory.
std::string ReportWork(int rows) {
  return FormatText(UiText("WorkReportRows", "the report of {1} rows"), {std::to_string(rows)});
}

// Program level, company name and the rows, as the window's start-up and data button ask
// for them. Any failure is the server's.
void FetchRows(TDM& dm) {
  // The module's constructor only reports a failure of its creation handler (through the
  // error box); run again, the handler's failure ends the run.
  dm.DataModuleCreate(&dm);
  dm.GetLevel();
  dm.setOperationText(sProgramId + GetMessageText("ID0007"));
  dm.cdsTmp->close();
  dm.cdsTmp->appendData(dm.GetMyDataSet(CompanyQuery(sDatabaseName), "", ""));
  sCompanyName = dm.cdsTmp->recordCount() > 0 ? Trim(dm.cdsTmp->fieldByName("ML003").asString())
                                              : std::string();
  dm.cdsTmp->close();
}

// The template named on the command line, else the installation's, else the built-in one.
report::Template LoadTemplate(const std::string& named) {
  if (!named.empty()) return report::LoadTemplateFromFile(named);
  // The session's root is in the plug-in's form; forward slashes open on either platform.
  std::string path = sAppPath + "c_rpt\\" + sProgramId + ".fr3";
  for (char& c : path)
    if (c == '\\') c = '/';
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::u8path(path), ec)) return report::LoadTemplateFromFile(path);
  return report::LoadTemplateFromText(DefaultTemplateText());
}

// Prepares into `pages` (a store on disk: a year of rows keeps only a few pages in memory).
void Prepare(const report::Template& layout, report::Dataset& rows, report::PageSink& pages) {
  report::PrepareOptions options;
  options.datasets = {{"frxDBDataset1", &rows}};
  // Each lookup reads both language files; the answers hold for this one preparation.
  std::map<std::string, std::optional<std::string>> answers;
  options.getValue = [&answers](const std::string& name, report::Value& out) {
    auto it = answers.find(name);
    if (it == answers.end()) it = answers.emplace(name, ReportVariableText(name)).first;
    if (!it->second) return false;
    out = report::Value::Text(*it->second);
    return true;
  };
  report::PrepareReport(layout, options, pages);
}

// The rows of one group value: a view by position over the result rows, read through the
// same adapters as the whole report, so that each file is the report of those rows alone.
class RowSubset : public report::Dataset {
 public:
  RowSubset(ClientDataSet& rows, std::vector<size_t> positions)
      : rows_(rows), positions_(std::move(positions)), source_(rows), exportView_(*this) {
    adapter_.setDataSet(&rows);
  }
  int fieldCount() const override { return adapter_.fieldCount(); }
  std::string fieldName(int index) const override { return adapter_.fieldName(index); }
  report::Value fieldValue(int index) const override { return adapter_.fieldValue(index); }
  std::string fieldText(int index) const override { return adapter_.fieldText(index); }
  void first() override { seek(0); }
  void next() override { seek(at_ + 1); }
  bool eof() const override { return at_ >= positions_.size(); }
  int recordCount() const override { return static_cast<int>(positions_.size()); }

  // The same rows and cursor as the export reads them (fields through the export's adapter).
  ExportSource& exportView() { return exportView_; }

 private:
  class ExportView : public ExportSource {
   public:
    explicit ExportView(RowSubset& rows) : rows_(rows) {}
    int recordCount() const override { return rows_.recordCount(); }
    int fieldCount() const override { return rows_.source_.fieldCount(); }
    std::string fieldText(int position) const override { return rows_.source_.fieldText(position); }
    void first() override { rows_.first(); }
    void next() override { rows_.next(); }
    bool eof() const override { return rows_.eof(); }

   private:
    RowSubset& rows_;
  };

  void seek(size_t at) {
    at_ = at;
    if (at_ < positions_.size()) rows_.moveTo(positions_[at_]);
  }
  ClientDataSet& rows_;
  std::vector<size_t> positions_;
  report::ClientDataSetAdapter adapter_;
  DataSetExportSource source_;
  ExportView exportView_;
  size_t at_ = 0;
};

// A group value as part of a file name: characters that no file system takes, control
// characters, and blanks or points at either end become '_'; an empty value is "_".
std::string SafeNamePart(const std::string& value) {
  std::string name = value;
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|", c)) c = '_';
  for (size_t i = 0; i < name.size() && (name[i] == ' ' || name[i] == '.'); ++i) name[i] = '_';
  for (size_t i = name.size(); i > 0 && (name[i - 1] == ' ' || name[i - 1] == '.'); --i) name[i - 1] = '_';
  return name.empty() ? "_" : name;
}

// `path` with "-" + part inserted before its extension.
std::string WithPart(const std::string& path, const std::string& part) {
  size_t slash = path.find_last_of(kwreport::kPathSeparators);
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
  return path.substr(0, dot) + "-" + part + path.substr(dot);
}

// The exit code of the preparation failure being handled: the template's and its script's
// faults are the template's; the page spool that cannot be written (a full temporary disk)
// and memory that runs out are the output's, as for the files themselves.
ExitCode PreparationFailureCode() {
  try {
    throw;
  } catch (const Error& e) {
    return e.kind() == ErrorKind::Io ? kOutput : kTemplate;
  } catch (const std::bad_alloc&) {
    return kOutput;
  } catch (...) {
    return kTemplate;
  }
}

// The name part of each group's files. Each file the run writes has a name of its own as
// the file system compares names (FileNameKey): a value whose part is taken, by another
// value's or by a number given before ("x:" and "x_", then "x__2"), takes the next free
// number. A file of one of these names already in its folder is never replaced: the run
// stops before writing anything (another run's files, or the user's).
std::vector<std::string> SplitNameParts(
    const Options& o, const std::vector<std::pair<std::string, std::vector<size_t>>>& groups) {
  std::set<std::string> taken;
  auto targets = [&](const std::string& part) {
    std::vector<std::string> paths;
    for (const std::string* base : {&o.pdf, &o.sheet, &o.xlsx})
      if (!base->empty()) paths.push_back(WithPart(*base, part));
    return paths;
  };
  auto free = [&](const std::string& part) {
    for (const std::string& path : targets(part))
      if (taken.count(FileNameKey(path))) return false;
    return true;
  };
  std::vector<std::string> parts;
  for (const auto& group : groups) {
    std::string base = SafeNamePart(group.first), part = base;
    for (int n = 2; !free(part); ++n) part = base + "_" + std::to_string(n);
    for (const std::string& path : targets(part)) taken.insert(FileNameKey(path));
    parts.push_back(part);
  }
  // The files already in the folders written to, by the same rule.
  std::map<std::filesystem::path, std::set<std::string>> present;
  for (const std::string& part : parts) {
    for (const std::string& path : targets(part)) {
      std::filesystem::path p = std::filesystem::u8path(path), folder = p.parent_path();
      auto [it, added] = present.try_emplace(folder);
      if (added) {
        std::error_code ec;
        for (std::filesystem::directory_iterator d(folder.empty() ? "." : folder, ec), end; !ec && d != end;
             d.increment(ec))
          it->second.insert(FileNameKey(d->path().filename().u8string()));
      }
      if (it->second.count(FileNameKey(p.filename().u8string())))
        throw Failure{kOutput, FormatText(UiText("KwreportSplitFileExists",
                                                 "{1} is there already: a split run writes only new files "
                                                 "(move it away or write into another folder)"),
                                          {path})};
    }
  }
  return parts;
}

// Writes the PDF, the pages' sheet and the export's sheet that `o` asks for, of `pdfRows`
// and `sheetRows` (the same rows seen through the report's and the export's cursor). The
// PDF and the pages' sheet share one preparation.
void WriteOutputs(const Options& o, const report::Template& layout, report::Dataset& pdfRows,
                  ExportSource& sheetRows, const std::string& pdf, const std::string& sheet,
                  const std::string& xlsx, Progress& progress, StageTimes& times) {
  if (!pdf.empty() || !sheet.empty()) {
    progress.show(pdf.empty() ? sheet : pdf);
    std::optional<report::PageStore> pages;
    try {
      pages.emplace();
      Prepare(layout, pdfRows, *pages);
    } catch (...) {
      throw Failure{PreparationFailureCode(), CaughtText(ReportWork(pdfRows.recordCount()))};
    }
    std::size_t total = pages->pageCount();
    times.end(FormatText(UiText("KwreportPages", "{1} pages"), {std::to_string(total)}));
    // --font draws every face with one file.
    std::unique_ptr<report::FontSource> fonts;
    auto progressOf = [&](const std::string& file) {
      return [&progress, &file, total](std::size_t n) {
        if (n % 100 == 0 || n == total)
          progress.show(file + " " + std::to_string(n) + "/" + std::to_string(total));
      };
    };
    for (const std::string* file : {&pdf, &sheet}) {
      if (file->empty()) continue;
      try {
        if (!fonts)
          fonts = o.font.empty() ? kwreport::DefaultFonts(o.root)
                                 : std::make_unique<report::FileFontSource>(o.font);
        if (file == &pdf) {
          report::PdfInfo info;
          info.title = sProgramId;
          report::WritePdfFile(*pages, *fonts, info, pdf, progressOf(pdf));
        } else {
          report::WriteSheetFile(*pages, *fonts, sProgramId, sheet, progressOf(sheet));
        }
      } catch (...) {
        throw Failure{kOutput, CaughtText(FormatText(UiText("WorkFile", "the file {1}"), {*file}))};
      }
      times.end(*file);
    }
  }
  if (!xlsx.empty()) {
    try {
      // Assembled in the system's temporary folder: the writer library reports its own
      // failures on stderr, so only the final move may meet a missing output folder.
      XlsxWriter writer;
      ExportHooks hooks;
      hooks.setProgressCaption = [&](const std::string& text) { progress.show(xlsx + " " + text); };
      ExportToSpreadsheet(
          sheetRows, writer, xlsx, [](const std::string& key) { return GetMessageText(key); }, hooks);
    } catch (...) {
      throw Failure{kOutput, CaughtText(FormatText(UiText("WorkFile", "the file {1}"), {xlsx}))};
    }
    times.end(xlsx);
  }
}

int Run(const std::vector<std::string>& argv) {
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--help" || argv[i] == "-h") {
      std::fputs(kUsageText, stdout);
      return kWritten;
    }
  }
  std::string usageError;
  std::optional<Options> options = ParseOptions(argv, &usageError);
  if (!options) {
    std::fprintf(stderr, "kwreport: %s\n%s", usageError.c_str(), kUsageText);
    return kUsage;
  }
  const Options& o = *options;
  SetUpSession(o);
  Progress progress(!o.quiet && kwreport::StderrIsTerminal());
  StageTimes times(o.times, progress);
  try {
    TDM dm(nullptr);
    DM = &dm;
    struct ResetDm {
      ~ResetDm() { DM = nullptr; }
    } resetDm;
    try {
      FetchRows(dm);
      dm.cdsResu1->close();
      dm.cdsResu1->appendData(dm.GetMyDataSet(MainQuery(sDatabaseName, o.bounds), "", ""));
    } catch (...) {
      throw Failure{kServer, CaughtText(UiText("WorkReply", "the rows from the application server"))};
    }
    if (dm.cdsResu1->recordCount() == 0)
      throw Failure{kNoRows, Translated("ID0017", "No data matches the conditions.")};
    const std::string rowCount =
        FormatText(UiText("KwreportRows", "{1} rows"), {std::to_string(dm.cdsResu1->recordCount())});
    progress.show(rowCount);
    times.end(rowCount);

    report::Template layout;
    if (!o.pdf.empty() || !o.sheet.empty()) {
      try {
        layout = LoadTemplate(o.templatePath);
      } catch (...) {
        throw Failure{kTemplate, CaughtText()};
      }
    }
    ClientDataSet& rows = *dm.cdsResu1;
    if (o.splitBy.empty()) {
      report::ClientDataSetAdapter adapter;
      adapter.setDataSet(&rows);
      DataSetExportSource source(rows);
      WriteOutputs(o, layout, adapter, source, o.pdf, o.sheet, o.xlsx, progress, times);
      return kWritten;
    }
    // Groups in the order of their first row, each named apart from every other file.
    std::vector<std::pair<std::string, std::vector<size_t>>> groups;
    std::map<std::string, size_t> groupOf;
    Field& key = rows.fieldByName(o.splitBy);
    for (rows.first(); !rows.eof(); rows.next()) {
      std::string value = Trim(key.asString());
      auto [it, added] = groupOf.emplace(value, groups.size());
      if (added) groups.push_back({value, {}});
      groups[it->second].second.push_back(rows.recNo());
    }
    std::vector<std::string> parts = SplitNameParts(o, groups);
    for (size_t i = 0; i < groups.size(); ++i) {
      RowSubset subset(rows, std::move(groups[i].second));
      auto named = [&](const std::string& base) { return base.empty() ? "" : WithPart(base, parts[i]); };
      WriteOutputs(o, layout, subset, subset.exportView(), named(o.pdf), named(o.sheet), named(o.xlsx),
                   progress, times);
    }
    return kWritten;
  } catch (const Failure& f) {
    progress.clear();
    std::fprintf(stderr, "kwreport: %s\n", OneLine(f.text).c_str());
    return f.code;
  } catch (...) {
    progress.clear();
    std::fprintf(stderr, "kwreport: %s\n", OneLine(CaughtText()).c_str());
    return kServer;
  }
}

}  // namespace
}  // namespace kw

int main(int argc, char** argv) {
  kw::kwreport::ConsoleScope console;
  return kw::Run(kw::kwreport::Arguments(argc, argv));
}
