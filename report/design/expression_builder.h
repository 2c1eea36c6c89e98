// The expression builder's portable part: what it lists (the dataset's fields, the report's
// variables, the functions of the expression language with a line of description each) and
// its check, which parses with the script's own parser and gives the error's place.
//
// The texts the lists show are in the installed language (base/ui_text.h); what an entry
// inserts is always the expression language's own spelling.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/model/model.h"

namespace kw::report {

// One entry of the builder's lists.
struct BuilderItem {
  std::string label;        // what the list shows: a name, a call's form "Copy(Text, Index, Count)"
  std::string insert;       // what choosing it puts into the expression
  std::size_t caret = 0;    // where the caret goes in `insert` (bytes from its start)
  std::string description;  // one line
};

// The fields of `dataset` as <Dataset."Field">.
std::vector<BuilderItem> BuilderFields(const std::string& dataset, const std::vector<std::string>& fields);

// The system variables (Page, TotalPages, Line), the template's own variables (described by
// their expression) and the names the program answers (`hostVariables`), in that order;
// a name already listed is not listed again.
std::vector<BuilderItem> BuilderVariables(const Template& tpl, const std::vector<std::string>& hostVariables);

// Every built-in function, IIF, and the aggregates; the aggregates name the report's first
// data band, so that a total needs only its value.
std::vector<BuilderItem> BuilderFunctions(const Template& tpl);

// What is being checked: one expression (a condition, a variable), a memo's text with
// "[expression]" parts, or a field reference alone (<Dataset."Field">, a memo's DataField).
enum class ExpressionUse { None, Expression, MemoText, Field };

// The result of a check. line and column are 1-based (0 when the error has no place),
// offset the byte in the text they point at; in a memo text both count from the text's
// start, not from the "[...]" part's. message is the whole text the user reads.
struct ExpressionCheck {
  bool ok = true;
  int line = 0, column = 0;
  std::size_t offset = 0;
  std::string message;
};

ExpressionCheck CheckExpression(const std::string& text, ExpressionUse use);

// The byte of `text` at a 1-based line and column (columns count characters); the text's
// end when it has no such place.
std::size_t OffsetOfPlace(const std::string& text, int line, int column);

}  // namespace kw::report
