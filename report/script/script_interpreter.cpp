/*
 * Runs a parsed script by walking its tree: statements go through exec, expressions through eval,
 * and the two recurse into each other whenever a routine is called. Variables live in a global
 * table and a stack of call frames; other names, fields and properties are asked of the
 * ScriptHost, and totals over bands of the ReportAggregates set beforehand. The public entry
 * points restart the step count and choose whether script names or report names win before they
 * enter the tree. Faults leave as ScriptError exceptions carrying a line and column, so the guards
 * that restore depth, frames and lookup mode have to work during unwinding too.
 */
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "base/error.h"
#include "base/text.h"
#include "report/script/script.h"
#include "report/script/script_aggregates.h"
#include "report/script/script_error.h"
#include "report/script/script_tree.h"

namespace kw::report {

namespace {

// Names must be written in lower case here, because evalName compares them with the lower-cased
// identifier.
struct ColorConst {
  const char* name;
  std::int64_t value;
};
// Colour constants as GDI colour references (0x00BBGGRR), alignment constants by position.
const ColorConst kConstants[] = {
    {"clblack", 0x000000},  {"clmaroon", 0x000080},
    {"clgreen", 0x008000},  {"clolive", 0x008080},
    {"clnavy", 0x800000},   {"clpurple", 0x800080},
    {"clteal", 0x808000},   {"clgray", 0x808080},
    {"clsilver", 0xC0C0C0}, {"clred", 0x0000FF},
    {"cllime", 0x00FF00},   {"clyellow", 0x00FFFF},
    {"clblue", 0xFF0000},   {"clfuchsia", 0xFF00FF},
    {"claqua", 0xFFFF00},   {"clwhite", 0xFFFFFF},
    {"clnone", 0x1FFFFFFF}, {"cltransparent", 0x1FFFFFFF},
    {"haleft", 0},          {"hacenter", 1},
    {"haright", 2},         {"hablock", 3},
    {"vatop", 0},           {"vacenter", 1},
    {"vabottom", 2},
};

}  // namespace

// Three-way comparison giving -1, 0 or 1, on which the six relational operators rest. Numbers,
// booleans and empty values are compared as doubles, so an empty value can meet a number without
// becoming text.
int CompareValues(const Value& a, const Value& b) {
  auto numeric = [](const Value& v) { return v.isNumeric() || v.type() == Value::Type::Bool || v.isEmpty(); };
  if (numeric(a) && numeric(b)) {
    double x = a.asFloat(), y = b.asFloat();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // With exactly one text operand, the text is tried as a number first: '10' against 9 gives 1,
  // while comparing the characters would put '10' before '9'. An empty other side, or a text that
  // is no number, falls through to the text comparison.
  if (a.isText() != b.isText()) {
    const Value& text = a.isText() ? a : b;
    const Value& other = a.isText() ? b : a;
    double d = 0;
    bool integer = false;
    if (!other.isEmpty() && ParseNumber(text.text(), &d, &integer)) {
      double o = other.asFloat();
      int r = d < o ? -1 : d > o ? 1 : 0;
      // r compares the text with the other value, so its sign is turned when the text was the
      // right operand.
      return a.isText() ? r : -r;
    }
  }
  // The comparison goes byte by byte: upper and lower case differ, and no language rules apply.
  std::string x = a.asText(), y = b.asText();
  int r = x.compare(y);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// The running state behind ScriptEngine. It outlives single calls, so globals set by the main
// block are still there for later events and expressions.
struct ScriptEngine::Impl {
  // Shares ownership of the tree that `unit` refers to. It must stay declared before `unit`, since
  // members are initialised in declaration order and `unit` is bound to *keep.
  std::shared_ptr<const ScriptUnit> keep;
  const ScriptUnit& unit;
  ScriptHost& host;
  // Handed to every built-in through BuiltinContext, so one engine gives them the same start time
  // throughout.
  double runStart;
  // Keyed by lower-case name, as are the variables in a Frame; a lookup with the spelling of the
  // source would miss.
  std::unordered_map<std::string, Value> globals;
  // One routine call: its parameters, its locals and, for a function, "result". The exiting flag
  // ends this call only and vanishes with the frame.
  struct Frame {
    std::unordered_map<std::string, Value> vars;
    bool exiting = false;
  };
  // The last frame belongs to the routine now running; the stack is empty while the main block
  // runs outside a routine. Callers' frames are not searched, so a routine sees its own variables
  // and the globals.
  std::vector<Frame> frames;
  long steps = 0;
  long stepLimit;
  std::size_t textLimit;
  // Counts routine calls in progress, whereas `nesting` below counts the recursion of eval and
  // exec.
  int depth = 0;
  // True while the script's own code runs (main block, routines), false while a memo's or
  // a template variable's expression is evaluated: it decides the order of name lookup.
  bool scriptCode = false;
  ReportAggregates* aggregates = nullptr;  // totals over bands' rows, while a report runs
  // Switches the lookup order for one scope and puts the former one back, also when an exception
  // passes through. Saving the old value lets scopes nest.
  struct CodeScope {
    Impl* impl;
    bool saved;
    CodeScope(Impl* i, bool code) : impl(i), saved(i->scriptCode) { i->scriptCode = code; }
    ~CodeScope() { impl->scriptCode = saved; }
  };

  // Each declared global is entered as an empty value at once: findVar and assign treat a name
  // missing from the table as undeclared.
  Impl(std::shared_ptr<const ScriptUnit> u, ScriptHost& h, double start, long limit, std::size_t texts)
      : keep(std::move(u)), unit(*keep), host(h), runStart(start), stepLimit(limit), textLimit(texts) {
    for (const auto& g : unit.globals) globals[g] = Value();
  }

  [[noreturn]] static void At(int line, int column, ScriptFault fault,
                              std::vector<std::string> details = {}) {
    throw ScriptError(fault, std::move(details), line, column);
  }

  // Stops scripts that would run on without end. With a limit of 3, three steps pass and the
  // fourth throws.
  void step(int line, int column) {
    if (++steps > stepLimit) At(line, column, ScriptFault::StepLimit);
  }

  // Looks in the current frame, then in the globals, so a parameter or local hides a global of the
  // same name. Expects a lower-case name and returns null when neither has it.
  Value* findVar(const std::string& lower) {
    if (!frames.empty()) {
      auto it = frames.back().vars.find(lower);
      if (it != frames.back().vars.end()) return &it->second;
    }
    auto it = globals.find(lower);
    return it == globals.end() ? nullptr : &it->second;
  }

  // Evaluation and execution recurse; the host thread's stack may be as small as 1 MiB.
  int nesting = 0;
  // One bound for eval and exec together, since both use the same stack. Raising it needs a
  // matching look at the stack used per level.
  static constexpr int kMaxNesting = 1500;
  struct Nest {
    Impl* impl;
    // A constructor that throws gets no destructor call, so the count is taken back here before
    // the fault is raised; otherwise `nesting` would stay one too high for later calls.
    Nest(Impl* i, int line, int column) : impl(i) {
      if (++impl->nesting > kMaxNesting) {
        --impl->nesting;
        At(line, column, ScriptFault::ScriptNestsTooDeep);
      }
    }
    ~Nest() { --impl->nesting; }
  };

  // Computes one node, with children evaluated through further calls. Each level is held by a Nest
  // guard, so a deep tree ends in a script fault before the stack runs out.
  Value eval(const Expr& e) {
    Nest nest(this, e.line, e.column);
    switch (e.kind) {
      case ExprKind::Literal: return e.literal;
      case ExprKind::Name: return evalName(e);
      case ExprKind::Field: return host.getField(e.path[0], e.path[1]);
      case ExprKind::Path: {
        // A script variable hides a host object of the same name, and variables have no members,
        // so the dotted form is refused before the host is asked.
        if (findVar(AsciiLower(e.path[0])))
          At(e.line, e.column, ScriptFault::VariableHasNoProperties, {e.path[0]});
        Value v;
        if (!host.getProperty(e.path, v)) At(e.line, e.column, ScriptFault::UnknownObject, {e.path[0]});
        return v;
      }
      case ExprKind::Call: return call(e.lower, e.name, e.builtin, e.args, e.line, e.column);
      case ExprKind::Aggregate:
        // The script's own routine of that name comes first, as for any call.
        if (unit.routines.count(e.lower)) return call(e.lower, e.name, e.builtin, e.args, e.line, e.column);
        // Totals exist only while useAggregates has supplied them; elsewhere the fault quotes the
        // aggregate as it was written.
        if (!aggregates) At(e.line, e.column, ScriptFault::AggregatePlace, {e.source});
        return aggregates->value(e);
      case ExprKind::Unary: {
        Value v = eval(*e.args[0]);
        // `not` works on bits for an Int, so `not 5` is -6, and as a logical negation for other
        // types.
        if (e.op == Op::Not) {
          if (v.type() == Value::Type::Int) return Value::Int(~v.asInt());
          return Value::Bool(!v.asBool());
        }
        if (e.op == Op::Negate) {
          if (v.type() == Value::Type::Int) return Value::Int(-v.asInt());
          return Value::Float(-v.asFloat());
        }
        // A unary plus turns text into a Float and leaves other values as they are.
        if (v.isText()) return Value::Float(v.asFloat());
        return v;
      }
      case ExprKind::Binary: return evalBinary(e);
    }
    return {};
  }

  // After variables and the host come the constants, then date, time and now, and last the
  // script's parameterless functions. A host variable named clRed therefore wins over the colour.
  Value evalName(const Expr& e) {
    // The script's own code sees its variables first: a name it declares shadows a field,
    // a system variable and whatever the host or the template would answer. An expression
    // of the report asks the report's names first (fields, system variables, the host
    // callback, template variables) and the script's globals after them.
    if (scriptCode)
      if (Value* v = findVar(e.lower)) return *v;
    Value out;
    if (host.getVariable(e.name, out)) return out;
    if (!scriptCode)
      if (Value* v = findVar(e.lower)) return *v;
    for (const auto& c : kConstants)
      if (e.lower == c.name) return Value::Int(c.value);
    // These three work without parentheses. Going through call() keeps the rule that a script
    // routine of the same name comes before the built-in.
    if (e.lower == "date" || e.lower == "time" || e.lower == "now")
      return call(e.lower, e.name, FindBuiltin(e.lower), {}, e.line, e.column);
    // A bare name calls a function without parameters. Procedures are left out because they have
    // no value, and functions with parameters because there are no arguments to give them.
    auto it = unit.routines.find(e.lower);
    if (it != unit.routines.end() && it->second.isFunction && it->second.params.empty())
      return invoke(it->second, {}, "", e.line, e.column);
    At(e.line, e.column, ScriptFault::UnknownName, {e.name});
  }

  Value evalBinary(const Expr& e) {
    Op op = e.op;
    Value a = eval(*e.args[0]);
    // The right side is skipped only when the left is a Bool that settles the result: `False and
    // f()` does not call f. An Int on the left may mean a bitwise operation, which needs both
    // operands, so `0 and f()` does call it.
    if ((op == Op::And || op == Op::Or) && a.type() == Value::Type::Bool) {
      if (op == Op::And && !a.asBool()) return Value::Bool(false);
      if (op == Op::Or && a.asBool()) return Value::Bool(true);
      return Value::Bool(eval(*e.args[1]).asBool());
    }
    Value b = eval(*e.args[1]);
    // Apply knows no source position, so its faults get the place of the operator here.
    try {
      return Apply(op, a, b, textLimit);
    } catch (const Error& err) {
      throw ScriptError::From(err).at(e.line, e.column);
    }
  }

  // Combines two finished values without touching engine state. Where both are Int, Bool or empty,
  // add, subtract and multiply stay whole numbers; with other operands, or on overflow, they go on
  // as Float.
  static Value Apply(Op op, const Value& a, const Value& b, std::size_t textLimit) {
    using T = Value::Type;
    bool ints = (a.type() == T::Int || a.type() == T::Bool || a.isEmpty()) &&
                (b.type() == T::Int || b.type() == T::Bool || b.isEmpty());
    switch (op) {
      case Op::Add: {
        // One text operand is enough to make + join texts. Two empty values stay empty instead of
        // becoming 0 or an empty text.
        if (a.isText() || b.isText() || (a.isEmpty() && b.isEmpty())) {
          if (a.isEmpty() && b.isEmpty()) return Value();
          // Texts are measured before they are copied: the check must not cost what it prevents.
          std::string left = a.isText() ? std::string() : a.asText();
          std::string right = b.isText() ? std::string() : b.asText();
          const std::string& l = a.isText() ? a.text() : left;
          const std::string& r = b.isText() ? b.text() : right;
          // The limit is in bytes; the shift by 20 turns it into MiB for the message, so 4194304
          // is shown as 4.
          if (l.size() + r.size() > textLimit)
            throw ScriptError(ScriptFault::TextTooLong, {std::to_string(textLimit >> 20)});
          std::string joined;
          joined.reserve(l.size() + r.size());
          joined.append(l).append(r);
          return Value::Text(std::move(joined));
        }
        if (ints) {
          std::int64_t r;
          // The builtin returns true on overflow, in which case the sum is computed again as a
          // Float below.
          if (!__builtin_add_overflow(a.asInt(), b.asInt(), &r)) return Value::Int(r);
        }
        if (a.type() == T::DateTime || b.type() == T::DateTime)
          return Value::DateTime(a.asFloat() + b.asFloat());
        return Value::Float(a.asFloat() + b.asFloat());
      }
      case Op::Subtract:
        if (ints) {
          std::int64_t r;
          if (!__builtin_sub_overflow(a.asInt(), b.asInt(), &r)) return Value::Int(r);
        }
        // A date less a number is a date, but a date less a date is a plain span: 45000.5 -
        // 45000.25 gives the Float 0.25.
        if (a.type() == T::DateTime && b.type() != T::DateTime)
          return Value::DateTime(a.asFloat() - b.asFloat());
        return Value::Float(a.asFloat() - b.asFloat());
      case Op::Multiply:
        if (ints) {
          std::int64_t r;
          if (!__builtin_mul_overflow(a.asInt(), b.asInt(), &r)) return Value::Int(r);
        }
        return Value::Float(a.asFloat() * b.asFloat());
      // The quotient is a Float even for whole operands: 6 / 3 gives 2.0 and 7 / 2 gives 3.5.
      case Op::Divide: {
        double d = b.asFloat();
        if (d == 0) throw ScriptError(ScriptFault::DivisionByZero);
        return Value::Float(a.asFloat() / d);
      }
      // Both operands are turned into Int first, and the result is cut towards zero: -7 div 2 is
      // -3 and -7 mod 2 is -1.
      case Op::IntDiv:
      case Op::Mod: {
        std::int64_t x = a.asInt(), y = b.asInt();
        if (y == 0) throw ScriptError(ScriptFault::DivisionByZero);
        // INT64_MIN / -1 does not fit in 64 bits and is undefined in C++, as is the matching
        // remainder. That divisor is handled apart: INT64_MIN stays as it is, and the remainder is
        // 0.
        if (y == -1) return Value::Int(op == Op::IntDiv ? (x == INT64_MIN ? x : -x) : 0);
        return Value::Int(op == Op::IntDiv ? x / y : x % y);
      }
      case Op::And:
      case Op::Or:
      case Op::Xor: {
        // Two Ints are combined bit by bit: 6 and 3 is 2, 6 or 3 is 7, 6 xor 3 is 5. Any other
        // pair is read as truth values.
        if (a.type() == T::Int && b.type() == T::Int) {
          std::int64_t x = a.asInt(), y = b.asInt();
          return Value::Int(op == Op::And ? (x & y) : op == Op::Or ? (x | y) : (x ^ y));
        }
        bool x = a.asBool(), y = b.asBool();
        return Value::Bool(op == Op::And ? (x && y) : op == Op::Or ? (x || y) : (x != y));
      }
      case Op::Equal: return Value::Bool(CompareValues(a, b) == 0);
      case Op::NotEqual: return Value::Bool(CompareValues(a, b) != 0);
      case Op::Less: return Value::Bool(CompareValues(a, b) < 0);
      case Op::Greater: return Value::Bool(CompareValues(a, b) > 0);
      case Op::LessEqual: return Value::Bool(CompareValues(a, b) <= 0);
      case Op::GreaterEqual: return Value::Bool(CompareValues(a, b) >= 0);
      case Op::None:
      case Op::Not:
      case Op::Negate:
      case Op::Plus: break;
    }
    throw Error(ErrorKind::Internal, "binary expression without a binary operator");
  }

  // Runs a routine with arguments already evaluated in the caller's frame and returns its
  // "result", or an empty value for a procedure. A non-empty sender marks an event call.
  Value invoke(const Routine& r, std::vector<Value> args, const std::string& sender, int line, int column) {
    // A hundred calls may be open at once; the next one faults.
    if (depth >= 100) At(line, column, ScriptFault::CallsTooDeep);
    if (args.size() != r.params.size()) {
      // Event handlers are called with their sender; other calls must match exactly.
      if (!(args.empty() && !sender.empty() && r.params.size() == 1))
        At(line, column, ScriptFault::RoutineArguments,
           {r.name, std::to_string(r.params.size()), std::to_string(args.size())});
      args.push_back(Value::Text(sender));
    }
    Frame f;
    for (std::size_t i = 0; i < r.params.size(); ++i) f.vars[r.params[i]] = args[i];
    for (const auto& l : r.locals) f.vars[l] = Value();
    // emplace leaves an existing entry alone, so a parameter or local that is itself named
    // "result" keeps its value.
    if (r.isFunction) f.vars.emplace("result", Value());
    frames.push_back(std::move(f));
    ++depth;
    CodeScope code(this, true);
    // Takes the frame off again on normal return and on exceptions. It is created right after the
    // push, so frames and depth stay in step.
    struct Pop {
      Impl* impl;
      ~Pop() {
        impl->frames.pop_back();
        --impl->depth;
      }
    } pop{this};
    exec(*r.body);
    if (!r.isFunction) return {};
    // The value is copied into the return slot before Pop removes the frame that holds it.
    return frames.back().vars["result"];
  }

  // Resolves a call in a fixed order: the script's own routine, then iif, then the built-in found
  // at parse time. A script can therefore replace a built-in by declaring its name.
  Value call(const std::string& lower, const std::string& name, const Builtin* builtin,
             const std::vector<std::unique_ptr<Expr>>& argx, int line, int column) {
    auto it = unit.routines.find(lower);
    if (it != unit.routines.end()) {
      std::vector<Value> args;
      for (const auto& a : argx) args.push_back(eval(*a));
      return invoke(it->second, std::move(args), "", line, column);
    }
    // iif evaluates the condition and only the chosen branch, so `iif(x = 0, 0, 10 / x)` does not
    // divide when x is 0. An ordinary built-in would have both branches evaluated beforehand.
    if (lower == "iif") {
      if (argx.size() != 3)
        At(line, column, ScriptFault::FunctionArguments, {name, "3", std::to_string(argx.size())});
      return eval(*argx[eval(*argx[0]).asBool() ? 1 : 2]);
    }
    std::vector<Value> a;
    // Arguments come before the checks on name and count, so a fault inside an argument is the one
    // reported.
    for (const auto& x : argx) a.push_back(eval(*x));
    if (!builtin) At(line, column, ScriptFault::UnknownFunction, {name});
    if (a.size() != builtin->arity)
      At(line, column, ScriptFault::FunctionArguments,
         {name, std::to_string(builtin->arity), std::to_string(a.size())});
    try {
      return builtin->function(a, BuiltinContext{runStart});
    } catch (const Error& err) {
      throw ScriptError::From(err).inFunction(name).at(line, column);
    }
  }

  // A single name must be a declared variable; assigning does not create one. Dotted targets go to
  // the host, and the value has been computed before the target is looked up.
  void assign(const Stmt& s, Value v) {
    if (s.target.size() == 1) {
      if (Value* var = findVar(s.lower)) {
        *var = std::move(v);
        return;
      }
      At(s.line, s.column, ScriptFault::UnknownVariable, {s.target[0]});
    }
    if (findVar(AsciiLower(s.target[0])))
      At(s.line, s.column, ScriptFault::VariableHasNoProperties, {s.target[0]});
    bool ok = false;
    // A fault thrown by the host has no script position, so it receives that of the statement; a
    // false return means the host does not know the object.
    try {
      ok = host.setProperty(s.target, v);
    } catch (const Error& err) {
      throw ScriptError::From(err).at(s.line, s.column);
    }
    if (!ok) At(s.line, s.column, ScriptFault::UnknownObject, {s.target[0]});
  }

  bool exiting() const { return !frames.empty() && frames.back().exiting; }

  // Runs one statement and charges one step for it. Exit raises a flag instead of throwing, so
  // blocks and loops must test it after each child statement to stop.
  void exec(const Stmt& s) {
    Nest nest(this, s.line, s.column);
    step(s.line, s.column);
    switch (s.kind) {
      case StmtKind::Empty: return;
      case StmtKind::Block:
        for (const auto& b : s.body) {
          exec(*b);
          if (exiting() || mainExit) return;
        }
        return;
      case StmtKind::Assign: assign(s, eval(*s.expr)); return;
      case StmtKind::Call: call(s.lower, s.target[0], s.builtin, s.args, s.line, s.column); return;
      case StmtKind::If:
        if (eval(*s.expr).asBool()) exec(*s.body[0]);
        else if (s.body.size() > 1) exec(*s.body[1]);
        return;
      case StmtKind::While:
        while (eval(*s.expr).asBool()) {
          // A round is charged besides its body: `while c do x := 1` with three rounds costs 1 + 3
          // * 2 = 7 steps.
          step(s.line, s.column);
          exec(*s.body[0]);
          if (exiting() || mainExit) return;
        }
        return;
      // The body runs before the first test, and the loop ends once the condition is true. Its
      // statements hang directly on this node, so the exit test follows each of them.
      case StmtKind::Repeat:
        do {
          step(s.line, s.column);
          for (const auto& b : s.body) {
            exec(*b);
            if (exiting() || mainExit) return;
          }
        } while (!eval(*s.expr).asBool());
        return;
      case StmtKind::For: {
        Value* var = findVar(s.lower);
        if (!var) At(s.line, s.column, ScriptFault::UnknownLoopVariable);
        // Both bounds are evaluated once, before the first round. The count is kept in i, so
        // assigning to the loop variable in the body does not change the number of rounds; from 3
        // to 1 runs none and leaves the variable untouched.
        std::int64_t from = eval(*s.expr).asInt(), to = eval(*s.expr2).asInt();
        for (std::int64_t i = from; s.downto ? i >= to : i <= to; s.downto ? --i : ++i) {
          step(s.line, s.column);
          *findVar(s.lower) = Value::Int(i);
          exec(*s.body[0]);
          if (exiting() || mainExit) return;
        }
        return;
      }
      case StmtKind::Exit:
        // Outside a routine there is no frame to mark, so a flag of the engine carries the stop.
        if (frames.empty()) mainExit = true;
        else frames.back().exiting = true;
        return;
    }
  }

  bool mainExit = false;
};

// The engine shares the program's tree but only refers to the host, which must outlive it.
ScriptEngine::ScriptEngine(const ScriptProgram& program, ScriptHost& host, double run_start, long step_limit,
                           std::size_t text_limit)
    : impl_(std::make_unique<Impl>(program.unit(), host, run_start, step_limit, text_limit)) {}

// Defined here because unique_ptr can delete Impl only where the type is complete.
ScriptEngine::~ScriptEngine() = default;

// Runs the main block with script names first; a script without one does nothing.
void ScriptEngine::runMain() {
  impl_->steps = 0;
  impl_->mainExit = false;
  Impl::CodeScope code(impl_.get(), true);
  if (impl_->unit.main) impl_->exec(*impl_->unit.main);
}

// The routine name is matched without regard to ASCII case. No statement of the script makes this
// call, so faults in the call itself are placed at 1, 1.
void ScriptEngine::callEvent(const std::string& routine, const std::string& sender) {
  impl_->steps = 0;
  auto it = impl_->unit.routines.find(AsciiLower(routine));
  if (it == impl_->unit.routines.end()) throw ScriptError(ScriptFault::UnknownProcedure, {routine});
  impl_->invoke(it->second, {}, sender, 1, 1);
}

// The pointer is kept, not owned: pass null before the totals go away, after which aggregates
// fault again.
void ScriptEngine::useAggregates(ReportAggregates* totals) { impl_->aggregates = totals; }

// For expressions of the report, where the host's names win over the script's globals. The
// previous lookup mode returns afterwards, even on a fault.
Value ScriptEngine::evaluate(const Expr& e) {
  impl_->steps = 0;
  Impl::CodeScope code(impl_.get(), false);
  return impl_->eval(e);
}

// An empty expression yields an empty value.
Value ScriptEngine::evaluate(const Expression& e) {
  impl_->steps = 0;
  if (e.empty()) return {};
  Impl::CodeScope code(impl_.get(), false);
  return impl_->eval(*e.get());
}

}  // namespace kw::report
