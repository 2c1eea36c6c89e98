// Errors of expressions and scripts: what went wrong (a fault with its details) and where
// (line and column in the text, the built-in function, then the enclosing places: the
// object, the routine, the memo part) as fields, so that callers read the place instead
// of taking the message apart. The message the user reads is composed in one place from
// translatable texts; the English ones are built in.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace kw::report {

// One value per kind of error the user can meet; each has a text key and an English text
// whose "{1}", "{2}" take the error's details.
enum class ScriptFault {
  CommentNotClosed,           // a { or (* comment runs to the end of the text
  CharCodeExpected,           // '#' not followed by digits
  CharCodeOutOfRange,         // #n or Chr(n) beyond the characters there are
  TextNotClosed,              // a '...' literal runs to the end of its line
  QuotedNameNotClosed,        // a "..." name runs to the end of its line
  UnexpectedCharacter,        // {1}: a character no token starts with
  NumberTooLarge,             // a $hex literal beyond 64 bits
  BadNumber,                  // {1}: a literal that reads as no number
  Expected,                   // {1} what the grammar wants, {2} the token found
  ExpectedAssign,             // {1}: Object.Property not followed by :=
  UnexpectedAfterExpression,  // {1}: the token after a complete expression
  ConstNotSupported,          // a const section
  RoutineDeclaredTwice,       // {1}: routine name
  VariableDeclaredTwice,      // {1}: variable name
  NestingTooDeep,             // statements or expressions nested beyond the parser's bound
  ExpressionTooDeep,          // an expression tree too deep to evaluate safely
  BadReference,               // <A.B.C> and the like
  BracketNotClosed,           // {1}: character position of a memo text's '[' without ']'
  UnknownName,                // {1}: a name nothing answers
  UnknownFunction,            // {1}: a call of no routine and no built-in function
  UnknownVariable,            // {1}: assignment to an undeclared variable
  UnknownLoopVariable,        // a for loop over an undeclared variable
  UnknownObject,              // {1}: Object.Property with no such object
  UnknownProcedure,           // {1}: an event names a routine the script lacks
  VariableHasNoProperties,    // {1}: Variable.Property
  RoutineArguments,           // {1} routine, {2} parameters, {3} arguments given
  FunctionArguments,          // {1} built-in function, {2} parameters, {3} arguments given
  DivisionByZero,             // / div mod by zero
  NotANumber,                 // {1}: a text used as a number
  NotABoolean,                // {1}: a text used as a truth value
  NotAnInteger,               // {1}: StrToInt of a text that is no integer
  IntegerRange,               // a number beyond the 64-bit integers
  TextTooLong,                // {1}: the limit in MiB
  StepLimit,                  // statements and loop rounds beyond the step limit
  CallsTooDeep,               // routines calling each other beyond the bound
  ScriptNestsTooDeep,         // evaluation nested beyond the stack's bound
  AggregateBand,              // {1}: an aggregate names no data band
  AggregatePlace,             // {1}: an aggregate printed where its rows have no scope
  Host,                       // {1}: a text of the report run (unknown field, property, ...)
};

// The places that enclose an error, from the innermost outwards.
enum class ScriptScope {
  Script,       // parsing the template's script
  MainBlock,    // the script's main block
  Routine,      // {1}: an event routine
  Object,       // {1}: a memo's text
  Variable,     // {1}: a template variable's expression
  Condition,    // {1}: a group header's condition
  Highlight,    // {1}: a memo's highlight condition
  MemoPart,     // {1}: a "[...]" part of a memo text
  OutlineText,  // {1}: a group header's outline text
};

class ScriptError : public Error {
 public:
  struct Place {
    ScriptScope scope;
    std::string name;
  };

  explicit ScriptError(ScriptFault fault, std::vector<std::string> details = {}, int line = 0,
                       int column = 0);

  // An error of the report run (a plain kw::Error) or a script error, inside `scope`.
  static ScriptError Within(const Error& inner, ScriptScope scope, const std::string& name = {});
  // A plain error as a script error with its text as the detail; a script error as it is.
  static ScriptError From(const Error& inner);

  ScriptFault fault() const { return fault_; }
  const std::vector<std::string>& details() const { return details_; }
  int line() const { return line_; }  // 1-based; 0 when the error has no position
  int column() const { return column_; }
  const std::string& function() const { return function_; }     // the built-in function, if any
  const std::vector<Place>& places() const { return places_; }  // innermost first

  // The same error at a position, unless it has one already.
  ScriptError at(int line, int column) const;
  // The same error raised by built-in function `name`, unless it has a position already.
  ScriptError inFunction(const std::string& name) const;

 private:
  ScriptError(ScriptFault fault, std::vector<std::string> details, int line, int column, std::string function,
              std::vector<Place> places);
  static std::string Compose(ScriptFault fault, const std::vector<std::string>& details, int line, int column,
                             const std::string& function, const std::vector<Place>& places);

  ScriptFault fault_;
  std::vector<std::string> details_;
  int line_ = 0, column_ = 0;
  std::string function_;
  std::vector<Place> places_;
};

// The text key and English text of a fault (for the language files and their tests).
struct ScriptFaultText {
  const char* key;
  const char* english;
};
ScriptFaultText ScriptFaultTextOf(ScriptFault fault);

}  // namespace kw::report
