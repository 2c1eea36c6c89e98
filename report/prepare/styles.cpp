// Styles of prepared objects: the functions through which equal looks share one style.
#include "report/prepare/styles.h"

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>

#include "report/model/properties.h"

namespace kw::report::prepare {

// A prepared style holds the styled rows of the property table, and its object's kind.
bool SameStyle(const PreparedStyle& s, const ReportObject& o) {
  bool same = s.kind == o.kind;
  ForEachObjectProperty([&](auto styled, const PropertyInfo&, auto field) {
    if constexpr (decltype(styled)::value) same = same && field(s) == field(o);
  });
  return same;
}

namespace {

std::size_t HashOf(const std::string& v) { return std::hash<std::string>()(v); }
std::size_t HashOf(double v) { return std::hash<double>()(v); }
std::size_t HashOf(const Frame& f) {
  return std::size_t(f.left) | std::size_t(f.top) << 1 | std::size_t(f.right) << 2 |
         std::size_t(f.bottom) << 3;
}
template <typename T>
std::size_t HashOf(T v) {
  static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
  return static_cast<std::size_t>(v);
}

}  // namespace

std::size_t HashStyle(const ReportObject& o) {
  std::size_t h = static_cast<std::size_t>(o.kind);
  ForEachObjectProperty([&](auto styled, const PropertyInfo&, auto field) {
    if constexpr (decltype(styled)::value) h ^= HashOf(field(o)) + 0x9e3779b9u + (h << 6) + (h >> 2);
  });
  return h;
}

PreparedStyle StyleFrom(const ReportObject& o) {
  PreparedStyle s;
  s.kind = o.kind;
  ForEachObjectProperty([&](auto styled, const PropertyInfo&, auto field) {
    if constexpr (decltype(styled)::value) field(s) = field(o);
  });
  return s;
}

}  // namespace kw::report::prepare
