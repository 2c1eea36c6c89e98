// The values of the template file's "key: values" lines: read with the reader's checks (each
// fault a "line N: ..." error naming the key, its text from the language files) and written
// in the canonical form. The template reader and the property table's rows share them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/model.h"

namespace kw::report {

// Throws kw::Error(ErrorKind::Template, "line N: message").
[[noreturn]] void FailAtLine(int line, const std::string& message);

// One value of a "key: values" line: a word, or a quoted text without its quotes.
struct Token {
  bool quoted = false;
  std::string text;
};

class AttributeValues {
 public:
  AttributeValues(std::string key, std::vector<Token> tokens, int line)
      : key_(std::move(key)), tokens_(std::move(tokens)), line_(line) {}

  const std::string& key() const { return key_; }
  int line() const { return line_; }
  std::size_t size() const { return tokens_.size(); }
  bool empty() const { return tokens_.empty(); }
  const Token& operator[](std::size_t i) const { return tokens_[i]; }
  std::vector<Token>::const_iterator begin() const { return tokens_.begin(); }
  std::vector<Token>::const_iterator end() const { return tokens_.end(); }

  [[noreturn]] void fail(const std::string& message) const { FailAtLine(line_, message); }
  // Exactly n values; from `least` to `most` values.
  void expect(std::size_t n) const;
  void expectBetween(std::size_t least, std::size_t most) const;

  // The value at i as a number within kMaxCoordinate, a whole number, true or false, a
  // colour (#RRGGBB or none), a quoted text.
  double number(std::size_t i) const;
  int whole(std::size_t i) const;
  bool flag(std::size_t i) const;
  Color color(std::size_t i) const;
  const std::string& quoted(std::size_t i) const;
  // All values as a font: "Name" height [#RRGGBB] [bold] [italic].
  Font font() const;
  // A row, column or category: "expression" [ascending|descending|none], added to `levels`.
  void addLevel(std::vector<SummaryLevel>& levels) const;
  // A cross-tab's cell: function "expression" ["Title"] [date-time|number|text "pattern"];
  // a chart's series: function "expression" ["Name"] [#RRGGBB]. Added to `values`.
  void addValue(std::vector<SummaryValue>& values, bool series) const;

 private:
  std::string key_;
  std::vector<Token> tokens_;
  int line_;
};

// Canonical values: a quoted text with its escapes, the shortest decimal that reads back as
// the same number (never "-0"), #RRGGBB or none, true or false, a font as font() reads it.
std::string QuotedText(std::string_view s);
std::string NumberText(double v);
std::string ColorText(Color c);
std::string FlagText(bool v);
std::string FontText(const Font& f);
// One line's values per level or value, as addLevel and addValue read them.
std::vector<std::string> LevelTexts(const std::vector<SummaryLevel>& levels);
std::vector<std::string> ValueTexts(const std::vector<SummaryValue>& values, bool series);

}  // namespace kw::report
