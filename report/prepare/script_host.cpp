// The run as the script's host: bare names (fields, system variables, the host's and the
// template's variables), Dataset."Field", object and band properties, band events.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/prepare/run.h"
#include "report/script/script_error.h"

namespace kw::report::prepare {

namespace {

// Joins everything after the object's name, in lower case: {"Memo1", "Font", "Color"} gives
// "font.color". A path of the name alone gives an empty string, which matches no property.
std::string PropertyName(const std::vector<std::string>& path) {
  std::string p;
  for (std::size_t i = 1; i < path.size(); ++i) p += (i > 1 ? "." : "") + Lower(path[i]);
  return p;
}

// Keeps the spelling of the script, unlike PropertyName, so the message shows the path as it was
// written. It returns the error, and the caller throws it.
Error UnknownProperty(const std::vector<std::string>& path) {
  std::string joined;
  for (std::size_t i = 1; i < path.size(); ++i) joined += (i > 1 ? "." : "") + path[i];
  return Error(ErrorKind::Script,
               FormatText(UiText("ReportUnknownProperty", "'{1}' has no property '{2}'"), {path[0], joined}));
}

double Coordinate(const Value& v) {
  double d = v.asFloat();
  // The test is negated so that a NaN, which fails every comparison, is refused too. Negative
  // values down to -1e6 pass.
  if (!(std::fabs(d) <= 1e6))
    throw Error(ErrorKind::Script, UiText("ReportPositionRange", "position or size out of range"));
  return d;
}

double Positive(double d) {
  // Zero and NaN are refused along with negative sizes, so a script can't set a font height or a
  // frame width to 0.
  if (!(d > 0 && d <= 1e4)) throw Error(ErrorKind::Script, UiText("ReportSizeRange", "size out of range"));
  return d;
}

Color ColorOf(const Value& v) {
  std::int64_t c = v.asInt();
  // The range is checked on the 64-bit value, before the cast could cut a larger number down to a
  // valid looking colour.
  if (c < 0 || c > 0x1FFFFFFF)
    throw Error(ErrorKind::Script, UiText("ReportColourRange", "colour out of range"));
  return static_cast<Color>(c);
}

// An alignment the script sets: a value from 0 to `last`, or a Script error naming `name`.
template <typename Align>
Align AlignmentOf(const Value& v, std::int64_t last, const char* name) {
  std::int64_t a = v.asInt();
  if (a < 0 || a > last)
    throw Error(ErrorKind::Script, FormatText(UiText("ReportAlignRange", "{1} out of range"), {name}));
  return static_cast<Align>(a);
}

}  // namespace

// The options and the sink are kept by reference and must outlive the run. The template is copied,
// since setProperty writes into it.
Run::Run(const Template& tpl, const PrepareOptions& options, double run_start, int total_pages,
         AggregateFinals& finals, PageSink& sink)
    : tpl_(tpl), options_(options), runStart_(run_start), totalPages_(total_pages), sink_(sink) {
  // Both maps point into the vectors of tpl_, so pages, bands and objects must not be added,
  // removed or moved while the run lives. emplace keeps the first entry of a repeated name: a
  // page's own objects go in before those of its bands.
  for (auto& page : tpl_.pages) {
    for (auto& o : page.objects) objects_.emplace(Lower(o.name), &o);
    for (auto& b : page.bands) {
      bands_.emplace(Lower(b.name), &b);
      for (auto& o : b.objects) objects_.emplace(Lower(o.name), &o);
    }
  }
  try {
    program_ = ParseScript(tpl_.script);
  } catch (const Error& e) {
    throw ScriptError::Within(e, ScriptScope::Script);
  }
  // The order matters: the engine needs the parsed program, the aggregates are built on the
  // engine, and only then can the engine be told of them.
  engine_ = std::make_unique<ScriptEngine>(program_, *this, runStart_);
  aggregates_ = std::make_unique<ReportAggregates>(tpl_, program_, *engine_, finals);
  engine_->useAggregates(aggregates_.get());
}

// The first match wins: a field of the current dataset, then the system variables, the host's
// callback and last the template's variables. A field called "Date" therefore hides the system
// variable. False means that nothing here knows the name.
bool Run::getVariable(const std::string& name, Value& out) {
  // Outside a master band a bare name reads the first dataset that the host supplied.
  if (Dataset* ds = master_.dataset ? master_.dataset : firstDataset()) {
    int idx = ds->fieldIndex(name);
    if (idx >= 0) {
      // While group footers print, the dataset is already on the next row or at its end, so the
      // kept last row is asked before eof. Without a kept value, a dataset at its end gives an
      // empty value.
      const Value* held = master_.held(ds, idx);
      out = held ? *held : ds->eof() ? Value() : ds->fieldValue(idx);
      return true;
    }
  }
  // The whole part of the run's start is the date and the fraction is the time: 45000.75 gives
  // Date 45000 and Time 0.75, which is 18:00. Both stay fixed for the whole pass.
  if (EqualsNoCase(name, "Date")) return out = Value::DateTime(std::floor(runStart_)), true;
  if (EqualsNoCase(name, "Time")) return out = Value::DateTime(runStart_ - std::floor(runStart_)), true;
  if (EqualsNoCase(name, "Page")) return out = Value::Int(page_.number), true;
  // This is the count given to the constructor, not the pages laid out so far.
  if (EqualsNoCase(name, "TotalPages")) return out = Value::Int(totalPages_), true;
  if (EqualsNoCase(name, "Line")) return out = Value::Int(master_.line), true;
  if (options_.getValue) {
    // A local value keeps `out` untouched when the callback writes something but returns false.
    Value v;
    if (options_.getValue(name, v)) {
      out = std::move(v);
      return true;
    }
  }
  for (const auto& var : tpl_.variables) {
    if (!EqualsNoCase(var.name, name)) continue;
    // The depth is 0 for the outermost variable and grows by one for each variable evaluated
    // inside another. Seventeen nested levels run and the eighteenth throws, which ends a loop
    // such as A using B using A before it exhausts the stack.
    if (varDepth_ > 16)
      throw Error(ErrorKind::Script,
                  FormatText(UiText("ReportVariableLoop", "variable '{1}' refers to itself"), {name}));
    // Evaluating may come back here and add other variables to the map. The reference survives
    // that, because an unordered_map doesn't move its elements when it grows.
    auto& cached = parsed_.variables[Lower(var.name)];
    if (cached.empty()) {
      try {
        cached = ParseExpression(var.expression);
      } catch (const Error& e) {
        throw ScriptError::Within(e, ScriptScope::Variable, var.name);
      }
    }
    DepthGuard nested(varDepth_);
    out = engine_->evaluate(cached);
    return true;
  }
  return false;
}

// An unknown dataset or field is an error here, whereas getVariable passes an unknown name on.
Value Run::getField(const std::string& dataset, const std::string& field) {
  Dataset* ds = findDataset(dataset);
  if (!ds)
    throw Error(ErrorKind::Script,
                FormatText(UiText("ReportUnknownDataset", "unknown dataset '{1}'"), {dataset}));
  int idx = ds->fieldIndex(field);
  if (idx < 0)
    throw Error(
        ErrorKind::Script,
        FormatText(UiText("ReportUnknownField", "dataset '{1}' has no field '{2}'"), {dataset, field}));
  // Only the master band's dataset can have a kept row; other datasets are read where they stand.
  if (const Value* held = master_.held(ds, idx)) return *held;
  return ds->eof() ? Value() : ds->fieldValue(idx);
}

// Objects are looked up before bands, so an object hides a band of the same name. False means that
// neither has the name; a known name with an unknown property throws instead.
bool Run::getProperty(const std::vector<std::string>& path, Value& out) {
  std::string prop = PropertyName(path);
  auto it = objects_.find(Lower(path[0]));
  if (it != objects_.end()) {
    ReportObject& o = *it->second;
    if (prop == "text" || prop == "memo" || prop == "memo.text") return out = Value::Text(o.text), true;
    if (prop == "visible") return out = Value::Bool(o.visible), true;
    if (prop == "name") return out = Value::Text(o.name), true;
    if (prop == "left") return out = Value::Float(o.left), true;
    if (prop == "top") return out = Value::Float(o.top), true;
    if (prop == "width") return out = Value::Float(o.width), true;
    if (prop == "height") return out = Value::Float(o.height), true;
    if (prop == "font.color") return out = Value::Int(o.font.color), true;
    if (prop == "font.name") return out = Value::Text(o.font.name), true;
    // The model stores the font's height, and the size in points is derived from it: a height of
    // 16 reads as size 12.
    if (prop == "font.size") return out = Value::Float(o.font.height * 72.0 / 96.0), true;
    if (prop == "font.height") return out = Value::Float(o.font.height), true;
    if (prop == "font.bold") return out = Value::Bool(o.font.bold), true;
    if (prop == "font.italic") return out = Value::Bool(o.font.italic), true;
    if (prop == "color" || prop == "fill.color") return out = Value::Int(o.fill), true;
    if (prop == "frame.color") return out = Value::Int(o.frame.color), true;
    if (prop == "frame.width") return out = Value::Float(o.frame.width), true;
    if (prop == "halign") return out = Value::Int(static_cast<int>(o.halign)), true;
    if (prop == "valign") return out = Value::Int(static_cast<int>(o.valign)), true;
    if (prop == "wordwrap") return out = Value::Bool(o.wordWrap), true;
    if (prop == "datafield") return out = Value::Text(o.field), true;
    throw UnknownProperty(path);
  }
  auto bt = bands_.find(Lower(path[0]));
  if (bt == bands_.end()) return false;
  Band& b = *bt->second;
  if (prop == "visible") return out = Value::Bool(b.visible), true;
  if (prop == "height") return out = Value::Float(b.height), true;
  if (prop == "name") return out = Value::Text(b.name), true;
  throw UnknownProperty(path);
}

// Each value is converted and checked before it is assigned, so a refused one leaves the object as
// it was. Names can be read but not set, which keeps them in step with the keys of objects_ and
// bands_.
bool Run::setProperty(const std::vector<std::string>& path, const Value& v) {
  std::string prop = PropertyName(path);
  auto it = objects_.find(Lower(path[0]));
  if (it != objects_.end()) {
    ReportObject& o = *it->second;
    if (prop == "text" || prop == "memo" || prop == "memo.text") return o.text = v.asText(), true;
    if (prop == "visible") return o.visible = v.asBool(), true;
    if (prop == "left") return o.left = Coordinate(v), true;
    if (prop == "top") return o.top = Coordinate(v), true;
    if (prop == "width") return o.width = Coordinate(v), true;
    if (prop == "height") return o.height = Coordinate(v), true;
    if (prop == "font.color") return o.font.color = ColorOf(v), true;
    if (prop == "font.name") return o.font.name = v.asText(), true;
    // The range applies to the converted height: size 12 becomes 16, and the limit of 10000 allows
    // sizes up to 7500.
    if (prop == "font.size") return o.font.height = Positive(v.asFloat() * 96.0 / 72.0), true;
    if (prop == "font.height") return o.font.height = Positive(v.asFloat()), true;
    if (prop == "font.bold") return o.font.bold = v.asBool(), true;
    if (prop == "font.italic") return o.font.italic = v.asBool(), true;
    if (prop == "color" || prop == "fill.color") return o.fill = ColorOf(v), true;
    if (prop == "frame.color") return o.frame.color = ColorOf(v), true;
    if (prop == "frame.width") return o.frame.width = Positive(v.asFloat()), true;
    if (prop == "halign") return o.halign = AlignmentOf<HAlign>(v, 3, "HAlign"), true;
    if (prop == "valign") return o.valign = AlignmentOf<VAlign>(v, 2, "VAlign"), true;
    if (prop == "wordwrap") return o.wordWrap = v.asBool(), true;
    throw UnknownProperty(path);
  }
  auto bt = bands_.find(Lower(path[0]));
  if (bt == bands_.end()) return false;
  Band& b = *bt->second;
  if (prop == "visible") return b.visible = v.asBool(), true;
  if (prop == "height") return b.height = Coordinate(v), true;
  throw UnknownProperty(path);
}

Dataset* Run::findDataset(const std::string& name) const {
  // Entries without a dataset are skipped, and the first of several equal names is used.
  for (const auto& d : options_.datasets)
    if (d.dataset && EqualsNoCase(d.name, name)) return d.dataset;
  return nullptr;
}

Dataset* Run::firstDataset() const {
  for (const auto& d : options_.datasets)
    if (d.dataset) return d.dataset;
  return nullptr;
}

// Errors from the event leave with the routine's name attached, so the message can tell where they
// arose.
void Run::runEvent(const std::string& routine, const std::string& sender) {
  try {
    engine_->callEvent(routine, sender);
  } catch (const Error& e) {
    throw ScriptError::Within(e, ScriptScope::Routine, routine);
  }
}

}  // namespace kw::report::prepare
