// Objects into the prepared page: memo texts evaluated, styles shared, barcodes as their
// dark areas, pictures read and kept once.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/datetime.h"
#include "base/digest.h"
#include "base/error.h"
#include "report/objects/barcode.h"
#include "report/objects/picture.h"
#include "report/prepare/run.h"
#include "report/prepare/styles.h"
#include "report/script/script_error.h"
#include "report/script/value.h"

namespace kw::report::prepare {

namespace {

// The bytes of a picture file named relative to `folder` (or absolute); false when it
// cannot be read or is larger than a picture may be.
bool ReadPictureFile(const std::string& folder, const std::string& name, std::string* bytes) {
  std::filesystem::path path = std::filesystem::u8path(name);
  if (path.is_relative() && !folder.empty()) path = std::filesystem::u8path(folder) / path;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes->append(buf, static_cast<std::size_t>(in.gcount()));
    if (bytes->size() > kMaxPictureBytes) return false;
  }
  return true;
}

}  // namespace

std::string Display(const Value& v, const DisplayFormat& f) {
  switch (f.kind) {
    case FormatKind::DateTime:
      if (v.isNumeric()) return FormatDateTime(f.format, v.asFloat());
      break;
    case FormatKind::Number: {
      if (v.isNumeric()) return FormatFloat(f.format, v.asFloat());
      double d = 0;
      bool integer = false;
      if (v.isText() && ParseNumber(v.text(), &d, &integer)) return FormatFloat(f.format, d);
      break;
    }
    case FormatKind::None:
    case FormatKind::Text: break;
  }
  return v.asText();
}

void Run::emit(const ReportObject& o, double x, double y) {
  if (!o.visible) return;
  if (o.kind == ObjectKind::Barcode) return emitBarcode(o, x + o.left, y + o.top, o.height);
  if (o.kind == ObjectKind::Picture) return emitPicture(o, x + o.left, y + o.top, o.height);
  if (o.kind == ObjectKind::Chart) return emitChart(o, x + o.left, y + o.top, o.height);
  // Outside the flow of bands (a page's own objects, its header and footer) a cross-tab
  // shows what fits its box.
  if (o.kind == ObjectKind::CrossTab) {
    printCrossTab(o, nullptr, x + o.left, y + o.top, x + o.left + o.width, false);
    return;
  }
  PreparedObject p;
  p.left = static_cast<float>(x + o.left);
  p.top = static_cast<float>(y + o.top);
  p.width = static_cast<float>(o.width);
  p.height = static_cast<float>(o.height);
  if (o.kind == ObjectKind::Memo) p.text = texts_.intern(objectText(o));
  p.style = styleOf(o);
  out_.pages.back().objects.push_back(std::move(p));
}

void Run::place(const BandPiece& p, double left) {
  const ReportObject& o = *p.object;
  if (o.kind == ObjectKind::Barcode) return emitBarcode(o, left + o.left, cursor_.y + p.top, p.height);
  if (o.kind == ObjectKind::Picture) return emitPicture(o, left + o.left, cursor_.y + p.top, p.height);
  if (o.kind == ObjectKind::Chart) return emitChart(o, left + o.left, cursor_.y + p.top, p.height);
  PreparedObject out;
  out.left = static_cast<float>(left + o.left);
  out.top = static_cast<float>(cursor_.y + p.top);
  out.width = static_cast<float>(o.width);
  out.height = static_cast<float>(p.height);
  if (o.kind == ObjectKind::Memo) out.text = texts_.intern(std::string(p.text));
  out.style = styleOf(o);
  out_.pages.back().objects.push_back(std::move(out));
}

std::string Run::objectText(const ReportObject& o) {
  try {
    return memoValue(o);
  } catch (const Error& e) {
    throw ScriptError::Within(e, ScriptScope::Object, o.name);
  }
}

// The object's style, in its highlighted look while its condition holds.
std::uint32_t Run::styleOf(const ReportObject& o) {
  if (o.kind != ObjectKind::Memo || o.highlight.condition.empty() || !highlighted(o))
    return styleIndex(&o, o);
  ReportObject look = o;
  look.font = o.highlight.font;
  look.fill = o.highlight.fill;
  return styleIndex(&o.highlight, look);
}

bool Run::highlighted(const ReportObject& o) {
  try {
    return evaluate(o.highlight.condition).asBool();
  } catch (const Error& err) {
    throw ScriptError::Within(err, ScriptScope::Highlight, o.name);
  }
}

// Equal styles share one entry, also when a script switches an object between styles.
// `key` stands for the object's look (the object itself, or its highlight).
// A picture object's style also names its picture.
std::uint32_t Run::styleIndex(const void* key, const ReportObject& o, std::uint32_t picture) {
  auto same = [&](std::uint32_t i) {
    return SameStyle(out_.styles[i], o) && out_.styles[i].picture == picture;
  };
  auto it = styles_.last.find(key);
  if (it != styles_.last.end() && same(it->second)) return it->second;
  std::size_t hash = HashStyle(o) ^ picture;
  std::uint32_t index = 0;
  bool found = false;
  for (auto [b, e] = styles_.byHash.equal_range(hash); b != e && !found; ++b)
    if (same(b->second)) index = b->second, found = true;
  if (!found) {
    out_.styles.push_back(StyleFrom(o));
    out_.styles.back().picture = picture;
    index = static_cast<std::uint32_t>(out_.styles.size() - 1);
    styles_.byHash.emplace(hash, index);
  }
  styles_.last[key] = index;
  return index;
}

std::string Run::memoValue(const ReportObject& o) {
  const std::string* text = &o.text;
  std::string implied;
  if (o.text.empty() && !o.field.empty()) {
    implied = "[" + o.dataset + ".\"" + o.field + "\"]";
    text = &implied;
  }
  return evaluatedText(*text, o.displayFormat);
}

// A memo's text form: the literal parts as they stand, each "[...]" part evaluated and
// shown in `format`.
std::string Run::evaluatedText(const std::string& text, const DisplayFormat& format) {
  if (text.find('[') == std::string::npos) return text;
  auto it = parsed_.memoTexts.find(text);
  if (it == parsed_.memoTexts.end()) it = parsed_.memoTexts.emplace(text, ParseMemoText(text)).first;
  const MemoText& mt = it->second;
  std::string out;
  for (const auto& part : mt.parts) {
    if (part.expression.empty()) {
      out += part.literal;
      continue;
    }
    out += Display(engine_->evaluate(part.expression), format);
  }
  return out;
}

// A barcode prints as its dark areas, each a black filled rectangle under the barcode's
// name, then its frame: every renderer draws it as it draws rectangles.
void Run::emitBarcode(const ReportObject& o, double x, double y, double height) {
  std::vector<BarRect> bars;
  try {
    bars = BarcodeRects(o.barcode, o.qrLevel, memoValue(o), o.width, height);
  } catch (const Error& e) {
    throw ScriptError::Within(e, ScriptScope::Object, o.name);
  }
  ReportObject look;
  look.kind = ObjectKind::Rectangle;
  look.name = o.name;
  look.fill = kBlack;
  std::uint32_t bar_style = styleIndex(&o.barcode, look);
  auto& objects = out_.pages.back().objects;
  for (const BarRect& b : bars) {
    PreparedObject p;
    p.style = bar_style;
    p.left = static_cast<float>(x + b.left);
    p.top = static_cast<float>(y + b.top);
    p.width = static_cast<float>(b.width);
    p.height = static_cast<float>(b.height);
    objects.push_back(std::move(p));
  }
  if (!o.frame.any()) return;
  look.fill = kNoColor;
  look.frame = o.frame;
  PreparedObject box;
  box.style = styleIndex(&o.qrLevel, look);
  box.left = static_cast<float>(x);
  box.top = static_cast<float>(y);
  box.width = static_cast<float>(o.width);
  box.height = static_cast<float>(height);
  objects.push_back(std::move(box));
}

// A picture that cannot be read (no file, no bytes, a damaged or unknown image) prints
// as its empty frame: a missing logo must not cost the whole report.
void Run::emitPicture(const ReportObject& o, double x, double y, double height) {
  PreparedObject p;
  p.left = static_cast<float>(x);
  p.top = static_cast<float>(y);
  p.width = static_cast<float>(o.width);
  p.height = static_cast<float>(height);
  p.style = styleIndex(&o, o, pictureOf(o));
  out_.pages.back().objects.push_back(std::move(p));
}

std::uint32_t Run::pictureOf(const ReportObject& o) {
  std::string bytes;
  if (!o.picture.empty()) {
    auto it = pictures_.byFile.find(o.picture);
    if (it != pictures_.byFile.end()) return it->second;
    std::uint32_t index = kNoPicture;
    const std::string& folder = options_.folder.empty() ? tpl_.folder : options_.folder;
    if (ReadPictureFile(folder, o.picture, &bytes)) index = keepPicture(std::move(bytes));
    pictures_.byFile.emplace(o.picture, index);
    return index;
  }
  if (o.field.empty()) return kNoPicture;
  try {
    Value v = getField(o.dataset, o.field);
    if (!v.isText()) return kNoPicture;  // an empty field, or no bytes
    bytes = v.text();
  } catch (const Error& e) {
    throw ScriptError::Within(e, ScriptScope::Object, o.name);
  }
  return keepPicture(std::move(bytes));
}

// Each distinct picture is kept once; rows that show the same bytes share it. Past the
// report's bound on pictures a new one prints as its empty frame, as a damaged one does.
// Bytes seen before are known by their digest alone: a photo per row that cannot be
// read (a JPEG) costs 32 bytes, not the photo.
std::uint32_t Run::keepPicture(std::string&& bytes) {
  if (bytes.empty()) return kNoPicture;
  Sha256Digest digest = Sha256(bytes);
  auto seen = pictures_.byDigest.find(digest);
  if (seen != pictures_.byDigest.end()) return seen->second;
  std::uint32_t index = kNoPicture;
  Picture image;
  if (TryDecodePicture(bytes, &image)) {
    std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (out_.pictures.size() < kMaxReportPictures && pixels <= kMaxReportPicturePixels - pictures_.pixels) {
      pictures_.pixels += pixels;
      out_.pictures.push_back({std::move(bytes), std::move(image)});
      index = static_cast<std::uint32_t>(out_.pictures.size() - 1);
    }
  }
  pictures_.byDigest.emplace(digest, index);
  return index;
}

}  // namespace kw::report::prepare
