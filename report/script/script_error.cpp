/*
 * Turns a script fault and its surroundings into the message the user reads. The fault and scope
 * tables give a text key and an English pattern, and Compose fills them and nests the results.
 * Errors are not changed in place: Within, at and inFunction build a new error from the fields of
 * the old one, so the message is composed again and matches them. As an error travels outwards, it
 * should get its function first, then its position, then the enclosing places.
 */
#include "report/script/script_error.h"

#include <string_view>
#include <utility>

#include "base/ui_text.h"

namespace kw::report {

namespace {

// Details go in by position; no fault takes more than three.
std::string Fill(std::string_view pattern, const std::vector<std::string>& d) {
  // Each number of details is spelled out as its own list. From three on only the first three are
  // passed, so a fault with a fourth detail needs another case here.
  switch (d.size()) {
    case 0: return FormatText(pattern, {});
    case 1: return FormatText(pattern, {d[0]});
    case 2: return FormatText(pattern, {d[0], d[1]});
    default: return FormatText(pattern, {d[0], d[1], d[2]});
  }
}

// The text is looked up when the error is built, so the message keeps the language in force at
// that moment.
std::string Translated(const ScriptFaultText& t, const std::vector<std::string>& details) {
  return Fill(UiText(t.key, t.english), details);
}

// In these patterns {1} is the message built so far and {2} the name of the place. Script and main
// block have no {2}, so a name given with them does not show.
ScriptFaultText ScopeText(ScriptScope scope) {
  switch (scope) {
    case ScriptScope::Script: return {"ScriptErrorInScript", "script: {1}"};
    case ScriptScope::MainBlock: return {"ScriptErrorInMainBlock", "script, main block: {1}"};
    case ScriptScope::Routine: return {"ScriptErrorInRoutine", "script, {2}: {1}"};
    case ScriptScope::Object: return {"ScriptErrorInObject", "object '{2}': {1}"};
    case ScriptScope::Variable: return {"ScriptErrorInVariable", "variable '{2}': {1}"};
    case ScriptScope::Condition: return {"ScriptErrorInCondition", "condition of band '{2}': {1}"};
    case ScriptScope::OutlineText: return {"ScriptErrorInOutlineText", "outline text of band '{2}': {1}"};
    case ScriptScope::Highlight: return {"ScriptErrorInHighlight", "highlight of object '{2}': {1}"};
    case ScriptScope::MemoPart: return {"ScriptErrorInMemoPart", "in [{2}]: {1}"};
  }
  // Reached only by a value outside the enumeration.
  return {"ScriptErrorInScript", "{1}"};
}

}  // namespace

// The switch has no default, which lets compilers warn when a new fault lacks a text. The numbers
// in a pattern follow the order of the details at the throw, so reordering either side alone
// garbles the message.
ScriptFaultText ScriptFaultTextOf(ScriptFault fault) {
  switch (fault) {
    case ScriptFault::CommentNotClosed: return {"ScriptCommentNotClosed", "comment is not closed"};
    case ScriptFault::CharCodeExpected:
      return {"ScriptCharCodeExpected", "expected a character code after '#'"};
    case ScriptFault::CharCodeOutOfRange: return {"ScriptCharCodeOutOfRange", "character code out of range"};
    case ScriptFault::TextNotClosed: return {"ScriptTextNotClosed", "text literal is not closed"};
    case ScriptFault::QuotedNameNotClosed: return {"ScriptQuotedNameNotClosed", "quoted name is not closed"};
    case ScriptFault::UnexpectedCharacter: return {"ScriptUnexpectedCharacter", "unexpected character '{1}'"};
    case ScriptFault::NumberTooLarge: return {"ScriptNumberTooLarge", "number is too large"};
    case ScriptFault::BadNumber: return {"ScriptBadNumber", "bad number '{1}'"};
    // Details "')'" and "end" give "expected ')', found end"; any quotes must come with the
    // details.
    case ScriptFault::Expected: return {"ScriptExpected", "expected {1}, found {2}"};
    case ScriptFault::ExpectedAssign: return {"ScriptExpectedAssign", "expected ':=' after {1}"};
    case ScriptFault::UnexpectedAfterExpression:
      return {"ScriptUnexpectedAfterExpression", "unexpected {1} after the expression"};
    case ScriptFault::ConstNotSupported:
      return {"ScriptConstNotSupported",
              "const sections are not supported; use a var and assign it in the main block"};
    case ScriptFault::RoutineDeclaredTwice:
      return {"ScriptRoutineDeclaredTwice", "routine '{1}' is declared twice"};
    case ScriptFault::VariableDeclaredTwice:
      return {"ScriptVariableDeclaredTwice", "variable '{1}' is declared twice"};
    case ScriptFault::NestingTooDeep: return {"ScriptNestingTooDeep", "nesting is too deep"};
    case ScriptFault::ExpressionTooDeep:
      return {"ScriptExpressionTooDeep", "expression is too long or too deeply nested"};
    case ScriptFault::BadReference:
      return {"ScriptBadReference", "a reference is <Name> or <Dataset.\"Field\">"};
    case ScriptFault::BracketNotClosed:
      return {"ScriptBracketNotClosed", "'[' at character {1} has no closing ']'"};
    case ScriptFault::UnknownName: return {"ScriptUnknownName", "unknown name '{1}'"};
    case ScriptFault::UnknownFunction: return {"ScriptUnknownFunction", "unknown function '{1}'"};
    case ScriptFault::UnknownVariable:
      return {"ScriptUnknownVariable", "unknown variable '{1}' (declare it in a var section)"};
    case ScriptFault::UnknownLoopVariable: return {"ScriptUnknownLoopVariable", "unknown loop variable"};
    case ScriptFault::UnknownObject: return {"ScriptUnknownObject", "unknown object '{1}'"};
    case ScriptFault::UnknownProcedure:
      return {"ScriptUnknownProcedure", "the script has no procedure '{1}'"};
    case ScriptFault::VariableHasNoProperties:
      return {"ScriptVariableHasNoProperties", "'{1}' is a variable and has no properties"};
    // Name, expected number, given number: details "Foo", "2", "3" read "'Foo' takes 2
    // argument(s), not 3".
    case ScriptFault::RoutineArguments:
      return {"ScriptRoutineArguments", "'{1}' takes {2} argument(s), not {3}"};
    case ScriptFault::FunctionArguments:
      return {"ScriptFunctionArguments", "{1} takes {2} argument(s), not {3}"};
    case ScriptFault::DivisionByZero: return {"ScriptDivisionByZero", "division by zero"};
    case ScriptFault::NotANumber: return {"ScriptNotANumber", "'{1}' is not a valid number"};
    case ScriptFault::NotABoolean: return {"ScriptNotABoolean", "'{1}' is not a valid boolean"};
    case ScriptFault::NotAnInteger: return {"ScriptNotAnInteger", "'{1}' is not a valid integer"};
    case ScriptFault::IntegerRange: return {"ScriptIntegerRange", "number is out of the integer range"};
    case ScriptFault::TextTooLong: return {"ScriptTextTooLong", "text longer than {1} MiB"};
    case ScriptFault::StepLimit: return {"ScriptStepLimit", "the script runs too long (endless loop?)"};
    case ScriptFault::CallsTooDeep: return {"ScriptCallsTooDeep", "routines call each other too deeply"};
    case ScriptFault::ScriptNestsTooDeep: return {"ScriptNestsTooDeep", "the script nests too deeply"};
    case ScriptFault::AggregateBand:
      return {"ScriptAggregateBand", "an aggregate counts the rows of a data band; '{1}' is none"};
    case ScriptFault::AggregatePlace:
      return {
          "ScriptAggregatePlace",
          "{1} prints only in a data band, a group header or footer, a page footer or the report summary"};
    // The detail is already a finished message, so there is no key to look up and the pattern
    // passes it through.
    case ScriptFault::Host: return {"", "{1}"};
  }
  return {"", "{1}"};
}

// A new error starts with neither function nor places; these are added by inFunction and Within.
ScriptError::ScriptError(ScriptFault fault, std::vector<std::string> details, int line, int column)
    : ScriptError(fault, std::move(details), line, column, {}, {}) {}

// The base class is initialized before the members, so Compose still sees the arguments whole;
// they are moved into the fields only afterwards.
ScriptError::ScriptError(ScriptFault fault, std::vector<std::string> details, int line, int column,
                         std::string function, std::vector<Place> places)
    : Error(ErrorKind::Script, Compose(fault, details, line, column, function, places)),
      fault_(fault),
      details_(std::move(details)),
      line_(line),
      column_(column),
      function_(std::move(function)),
      places_(std::move(places)) {}

// The one place where the user's message is put together: the fault's text, the built-in
// function that raised it, the position, then the enclosing places outwards.
std::string ScriptError::Compose(ScriptFault fault, const std::vector<std::string>& details, int line,
                                 int column, const std::string& function, const std::vector<Place>& places) {
  ScriptFaultText text = ScriptFaultTextOf(fault);
  // Host faults skip the lookup, as their key is empty.
  std::string message = fault == ScriptFault::Host ? Fill(text.english, details) : Translated(text, details);
  if (!function.empty())
    message = FormatText(UiText("ScriptErrorInFunction", "{1}: {2}"), {function, message});
  // Lines are 1-based, so 0 means that no position is known and none is shown.
  if (line > 0) {
    message = FormatText(UiText("ScriptErrorAt", "line {1}, column {2}: {3}"),
                         {std::to_string(line), std::to_string(column), message});
  }
  // Places come innermost first and each wraps the message so far, so the outermost ends up at the
  // front.
  for (const Place& p : places) message = Translated(ScopeText(p.scope), {message, p.name});
  return message;
}

ScriptError ScriptError::From(const Error& inner) {
  // Looks at the actual type behind the reference, so a script error caught as a plain Error keeps
  // its fault, position and places.
  if (auto* s = dynamic_cast<const ScriptError*>(&inner)) return *s;
  // Only the text of a plain error survives; it becomes the single detail of a Host fault, without
  // a position.
  return ScriptError(ScriptFault::Host, {inner.what()});
}

// Adds `scope` as the new outermost place, so calls must go from the inside out. `inner` is left
// unchanged, and its position is kept even when the place is added far from where it was raised.
ScriptError ScriptError::Within(const Error& inner, ScriptScope scope, const std::string& name) {
  ScriptError e = From(inner);
  std::vector<Place> places = e.places_;
  places.push_back({scope, name});
  return ScriptError(e.fault_, e.details_, e.line_, e.column_, e.function_, std::move(places));
}

ScriptError ScriptError::at(int line, int column) const {
  // The first position wins: code further out can call this on whatever passes through without
  // hiding the more exact place set further in.
  if (line_ > 0) return *this;
  return ScriptError(fault_, details_, line, column, function_, places_);
}

// Has to come before at(): once a position is set, the name is no longer taken. A name already
// present stays too, so the innermost function is the one reported.
ScriptError ScriptError::inFunction(const std::string& name) const {
  if (line_ > 0 || !function_.empty()) return *this;
  return ScriptError(fault_, details_, line_, column_, name, places_);
}

}  // namespace kw::report
