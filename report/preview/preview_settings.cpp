/*
 * Turns preview settings into a flat map of strings and back, and builds file names for exports.
 * Reading is tolerant: a missing or malformed value leaves the default in place and does not fail
 * the rest. The window place and the export choice are each taken as a group or not at all.
 * FolderOf() and ExportFileName() agree on root folders, which keep their separator.
 */
#include "report/preview/preview_settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kw::report {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A whole decimal number within [lo, hi].
bool ParseInt(const std::string& s, long lo, long hi, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol() reports overflow through errno but does not clear it on success, so an old error
  // would otherwise reject a good number.
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseBool(const std::string& s, bool* out) {
  if (s != "0" && s != "1") return false;
  *out = s == "1";
  return true;
}

const std::string* Find(const std::map<std::string, std::string>& values, const char* name) {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

// Window coordinates beyond any screen are damage, not a place.
constexpr long kMaxCoordinate = 100000;

}  // namespace

// "C:\out\a.pdf" gives "C:\out", "C:\a.pdf" gives "C:\", and a bare "a.pdf" gives an empty folder,
// which ExportFileName() then leaves out.
std::string FolderOf(const std::string& path) {
  std::size_t at = path.find_last_of("\\/");
  if (at == std::string::npos) return "";
  // The root keeps its separator ("C:\", "/").
  if (at == 0 || (at == 2 && path[1] == ':')) return path.substr(0, at + 1);
  return path.substr(0, at);
}

// "Sales: 1/2." becomes "Sales_ 1_2". The unsigned cast keeps UTF-8 bytes from counting as control
// characters, and a caption of only spaces and dots falls back to "Report".
std::string FileStemOf(const std::string& caption) {
  std::string stem;
  for (char c : caption) {
    bool bad = static_cast<unsigned char>(c) < 0x20 ||
               std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
    stem += bad ? '_' : c;
  }
  std::size_t b = stem.find_first_not_of(" ."), e = stem.find_last_not_of(" .");
  if (b == std::string::npos) return "Report";
  return stem.substr(b, e - b + 1);
}

std::string ExportFileName(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

std::map<std::string, std::string> SettingsToValues(const PreviewSettings& s) {
  std::map<std::string, std::string> v;
  switch (s.zoomMode) {
    case ZoomMode::WholePage: v["Zoom"] = "page"; break;
    case ZoomMode::PageWidth: v["Zoom"] = "width"; break;
    // Stored as whole percent, so a zoom of 0.333 is written as "33" and comes back as 0.33.
    case ZoomMode::Custom: v["Zoom"] = std::to_string(static_cast<int>(std::lround(s.zoom * 100))); break;
  }
  if (s.hasPlace) {
    v["Left"] = std::to_string(s.left);
    v["Top"] = std::to_string(s.top);
    v["Width"] = std::to_string(s.width);
    v["Height"] = std::to_string(s.height);
    v["Maximized"] = s.maximized ? "1" : "0";
  }
  v["Outline"] = s.outlineVisible ? "1" : "0";
  if (s.hasExport) {
    v["ExportFormat"] = ExportFormatName(s.exportFormat);
    v["ExportFolder"] = s.exportFolder;
  }
  return v;
}

PreviewSettings SettingsFromValues(const std::map<std::string, std::string>& values) {
  PreviewSettings s;
  if (const std::string* z = Find(values, "Zoom")) {
    int percent = 0;
    if (*z == "page") s.zoomMode = ZoomMode::WholePage;
    else if (*z == "width") s.zoomMode = ZoomMode::PageWidth;
    else if (ParseInt(*z, std::lround(PreviewModel::kMinZoom * 100),
                      std::lround(PreviewModel::kMaxZoom * 100), &percent))
      s.zoom = percent / 100.0;
  }
  // The numbers are parsed into a scratch object, so a bad Height cannot leave a new Left behind
  // in the result. Left and Top may be negative; Width and Height must be at least 100. Maximized
  // counts only with a valid place.
  PreviewSettings place;
  const std::string *l = Find(values, "Left"), *t = Find(values, "Top"), *w = Find(values, "Width"),
                    *h = Find(values, "Height");
  if (l && t && w && h && ParseInt(*l, -kMaxCoordinate, kMaxCoordinate, &place.left) &&
      ParseInt(*t, -kMaxCoordinate, kMaxCoordinate, &place.top) &&
      ParseInt(*w, 100, kMaxCoordinate, &place.width) && ParseInt(*h, 100, kMaxCoordinate, &place.height)) {
    s.hasPlace = true;
    s.left = place.left;
    s.top = place.top;
    s.width = place.width;
    s.height = place.height;
    if (const std::string* m = Find(values, "Maximized")) ParseBool(*m, &s.maximized);
  }
  if (const std::string* o = Find(values, "Outline")) ParseBool(*o, &s.outlineVisible);
  const std::string *f = Find(values, "ExportFormat"), *folder = Find(values, "ExportFolder");
  // ParseExportFormat() writes its result only on success, so an unknown name keeps the default
  // format.
  if (f && folder && ParseExportFormat(*f, &s.exportFormat)) {
    s.hasExport = true;
    s.exportFolder = *folder;
  }
  return s;
}

}  // namespace kw::report
