// The report's variables in the designer: added, renamed, changed and deleted, each change
// checked first and one undo step.
#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/design/edit.h"
#include "report/design/edit_internal.h"
#include "report/script/script.h"

namespace kw::report {

using namespace detail;

namespace {

// Names the report resolves before its own variables, so that a variable of that name
// would never be read.
const char* const kSystemNames[] = {"Page", "TotalPages", "Line", "Date", "Time"};

std::vector<Variable>::iterator FindVariable(Template& t, const std::string& name) {
  for (auto it = t.variables.begin(); it != t.variables.end(); ++it)
    if (EqualsNoCase(it->name, name)) return it;
  return t.variables.end();
}

Variable& ExistingVariable(Template& t, const std::string& name) {
  auto it = FindVariable(t, name);
  if (it == t.variables.end())
    InvalidFormat(UiText("DesignerVariableUnknown", "There is no variable \"{1}\""), {name});
  return *it;
}

// The name as it will be kept; `except` is the variable being renamed (it may keep its
// name in another case).
std::string CheckedVariableName(Template& t, const std::string& name, const Variable* except) {
  std::string n = Trim(name);
  if (!IsValidIdentifier(n))
    InvalidFormat(UiText("DesignerErrBadName",
                         "{1}: \"{2}\" is not a valid name (a letter or _, then letters, digits or _)"),
                  {PropertyText("Name"), name});
  for (const char* s : kSystemNames)
    if (EqualsNoCase(n, s))
      InvalidFormat(UiText("DesignerVariableSystemName", "\"{1}\" is a variable of the report run"), {n});
  auto it = FindVariable(t, n);
  if (it != t.variables.end() && &*it != except)
    InvalidFormat(UiText("DesignerVariableTaken", "There is a variable \"{1}\" already"), {n});
  return n;
}

std::string CheckedVariableExpression(const std::string& name, const std::string& expression) {
  std::string e = Trim(expression);
  ExpressionCheck c = CheckExpression(e, ExpressionUse::Expression);
  if (!c.ok) InvalidFormat(UiText("DesignerErrExpression", "{1}: {2}"), {name, c.message});
  return e;
}

}  // namespace

void Document::addVariable(const std::string& name, const std::string& expression) {
  Template next = model_;
  std::string n = CheckedVariableName(next, name, nullptr);
  next.variables.push_back({n, CheckedVariableExpression(n, expression)});
  commit(std::move(next), selection_);
}

void Document::changeVariable(const std::string& name, const std::string& newName,
                              const std::string& expression) {
  Template next = model_;
  Variable& v = ExistingVariable(next, name);
  v.name = CheckedVariableName(next, newName, &v);
  v.expression = CheckedVariableExpression(v.name, expression);
  commit(std::move(next), selection_);
}

void Document::deleteVariable(const std::string& name) {
  Template next = model_;
  ExistingVariable(next, name);
  next.variables.erase(FindVariable(next, name));
  commit(std::move(next), selection_);
}

}  // namespace kw::report
