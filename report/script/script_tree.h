// The syntax tree that the parser builds and the interpreter walks, and the table of
// built-in functions. Private to the script engine (script_*.cpp).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report/script/script.h"
#include "report/script/value.h"

namespace kw::report {

// Operators, resolved when parsing.
enum class Op {
  None,
  // binary
  Add,
  Subtract,
  Multiply,
  Divide,
  IntDiv,
  Mod,
  And,
  Or,
  Xor,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  // unary
  Not,
  Negate,
  Plus,
};

// Totals over a band's rows.
enum class AggregateKind { Sum, Count, Avg, Min, Max };

// What a built-in function gets besides its arguments.
struct BuiltinContext {
  double runStart;  // automation date of the run
};

// A built-in function: its lower-case name, its number of arguments and its body. A body
// throws kw::Error for a bad argument; the interpreter adds the function and the place.
struct Builtin {
  const char* name;
  std::size_t arity;
  Value (*function)(const std::vector<Value>& args, const BuiltinContext& context);
};

// The built-in function of a lower-case name, or null. IIF is no entry: only its chosen
// branch is evaluated.
const Builtin* FindBuiltin(const std::string& lower);
// Every entry of the table (the expression builder lists them).
std::vector<const Builtin*> AllBuiltins();

enum class ExprKind { Literal, Name, Path, Field, Call, Unary, Binary, Aggregate };

struct Expr {
  ExprKind kind = ExprKind::Literal;
  Value literal;
  std::string name;                         // Name / Call / Aggregate: as written
  std::string lower;                        // Name / Call / Aggregate: lower case
  std::vector<std::string> path;            // Path: object and properties; Field: dataset, field
  Op op = Op::None;                         // Unary / Binary
  const Builtin* builtin = nullptr;         // Call: the built-in function of that name, if any
  std::vector<std::unique_ptr<Expr>> args;  // Aggregate: as the call's (the value first, but for Count)
  // Aggregate: the function, the data band as written and in lower case, whether it is a
  // running total, and the call's text as written (the same text twice in a band is one
  // total). A routine of the script's own of the same name is called instead.
  AggregateKind aggregate = AggregateKind::Sum;
  std::string band, bandLower;
  bool running = false;
  std::string source;
  int line = 1, column = 1;
  int depth = 1;  // height of the tree below, bounded so that evaluation cannot overflow
};

// Calls each aggregate in `e`'s tree.
template <typename F>
void ForEachAggregate(const Expr& e, F&& f) {
  if (e.kind == ExprKind::Aggregate) f(e);
  for (const auto& a : e.args) ForEachAggregate(*a, f);
}

enum class StmtKind { Block, Assign, Call, If, While, For, Repeat, Exit, Empty };

struct Stmt {
  StmtKind kind = StmtKind::Empty;
  std::vector<std::string> target;  // Assign: variable or object path (as written)
  std::string lower;                // Assign to a variable / Call / For variable
  std::unique_ptr<Expr> expr;       // Assign value, If/While/Repeat condition, For start
  std::unique_ptr<Expr> expr2;      // For end
  bool downto = false;
  const Builtin* builtin = nullptr;  // Call: the built-in function of that name, if any
  std::vector<std::unique_ptr<Expr>> args;
  std::vector<std::unique_ptr<Stmt>> body;  // Block, Repeat; If: [then, else]; While/For: [body]
  int line = 1, column = 1;
};

struct Routine {
  std::string name;
  bool isFunction = false;
  std::vector<std::string> params;  // lower case
  std::vector<std::string> locals;  // lower case
  std::unique_ptr<Stmt> body;
};

struct ScriptUnit {
  std::vector<std::string> globals;         // lower case
  std::map<std::string, Routine> routines;  // by lower-case name
  std::unique_ptr<Stmt> main;               // may be null
};

// Comparison as the relational operators do it: numbers as numbers, a text that reads as
// a number against a number as numbers, otherwise texts by code points. -1, 0 or 1.
int CompareValues(const Value& a, const Value& b);

}  // namespace kw::report
