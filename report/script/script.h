// Expressions and the Pascal-like event script of report templates.
//
// Expressions: literals ('text' with '' for a quote, #13 character codes, numbers,
// True/False), names, dataset fields <Dataset."Field"> or Dataset."Field", other bracketed
// names <Name>, object properties Memo3.Text, function calls, unary not/-, and the binary
// operators in Pascal precedence: * / div mod and, then + - or xor, then = <> < > <= >=.
// "+" joins texts when either side is a text.
//
// Script: an optional var section, procedures and functions with their own var sections,
// and an optional main block "begin ... end.". Statements: begin...end, if/then/else,
// while/do, for/to/downto/do, repeat/until, exit, assignments to variables and to object
// properties, procedure calls. Names and keywords are compared without regard to case.
//
// Aggregates: Sum(Value, Band), Avg, Min, Max and Count(Band), with an optional third
// (Count: second) argument True for a running total, are totals over a data band's rows;
// they have a value only while a report prints them (see script_aggregates.h).
//
// Errors are ScriptError (script_error.h, kind ErrorKind::Script) with their line and
// column as fields; their message begins "line L, column C: " when they have a position.
//
// The engine's parts: script_lexer, script_tree.h (the syntax tree and the table of
// built-in functions, private), script_parser, script_builtins, script_interpreter and
// script_aggregates.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/script/script_error.h"
#include "report/script/value.h"

namespace kw::report {

struct Expr;
struct ScriptUnit;
class ReportAggregates;

// What an evaluation needs from the report run: everything the script does not own.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // A bare name that is no script variable; false when the host does not know it.
  virtual bool getVariable(const std::string& name, Value& out) = 0;
  // Dataset."Field"; throws a Script error when either is unknown.
  virtual Value getField(const std::string& dataset, const std::string& field) = 0;
  // Object.Property[.Property]: false when path[0] names no object; throws a Script error
  // for an unknown property.
  virtual bool getProperty(const std::vector<std::string>& path, Value& out) = 0;
  virtual bool setProperty(const std::vector<std::string>& path, const Value& value) = 0;
};

// A parsed expression; cheap to copy and share.
class Expression {
 public:
  Expression() = default;
  explicit Expression(std::shared_ptr<const Expr> e) : expr_(std::move(e)) {}
  const Expr* get() const { return expr_.get(); }
  bool empty() const { return !expr_; }

 private:
  std::shared_ptr<const Expr> expr_;
};

Expression ParseExpression(std::string_view text);

// The dataset and field of an expression that is a field reference and nothing else.
bool FieldOfExpression(const std::string& text, std::string* dataset, std::string* field);

// A memo text split into literal parts and "[expression]" parts.
struct MemoText {
  struct Part {
    std::string literal;  // used when expression is empty
    Expression expression;
  };
  std::vector<Part> parts;
  bool hasExpressions = false;
};
MemoText ParseMemoText(std::string_view text);

// A parsed script.
class ScriptProgram {
 public:
  ScriptProgram();
  ~ScriptProgram();
  ScriptProgram(ScriptProgram&&) noexcept;
  ScriptProgram& operator=(ScriptProgram&&) noexcept;
  bool hasRoutine(const std::string& name) const;
  const std::shared_ptr<const ScriptUnit>& unit() const { return unit_; }

 private:
  friend ScriptProgram ParseScript(std::string_view text);
  std::shared_ptr<const ScriptUnit> unit_;
};

ScriptProgram ParseScript(std::string_view text);

// Runs a program's routines and evaluates expressions with its global variables.
class ScriptEngine {
 public:
  // Upper bound of statements and loop rounds per call, against endless loops.
  static constexpr long kStepLimit = 10'000'000;
  // Upper bound of a text the script builds: doubling a text in a loop would otherwise
  // exhaust a 32-bit host's memory long before the step limit.
  static constexpr std::size_t kTextLimit = std::size_t{16} << 20;

  // `run_start` (an automation date) is what Date, Time and Now give. The engine shares
  // the program's parsed form, so the program object may go away first. `step_limit`
  // bounds the statements and loop rounds of each call (kStepLimit unless a test or a
  // fuzz target wants a shorter leash); `text_limit` likewise bounds a text it builds.
  ScriptEngine(const ScriptProgram& program, ScriptHost& host, double run_start, long step_limit = kStepLimit,
               std::size_t text_limit = kTextLimit);
  ~ScriptEngine();

  void runMain();
  // Calls a procedure with the name of the sending object as its one argument (when it
  // takes one). Throws a Script error when there is no such routine.
  void callEvent(const std::string& routine, const std::string& sender);
  Value evaluate(const Expression& e);
  // The totals that aggregates read while a report runs; null (the default) outside one.
  void useAggregates(ReportAggregates* totals);
  // A part of a parsed expression (an aggregate's value), which must outlive the call.
  Value evaluate(const Expr& e);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kw::report
