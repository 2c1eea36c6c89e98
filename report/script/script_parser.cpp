/*
 * Turns script source, single expressions and memo texts into the trees that the engine runs. The
 * text is tokenized completely first; then a recursive descent parser walks the token list, one
 * function per grammar level, with a single position that moves only forward. Names of variables
 * and routines are not resolved here, so a script may call a routine declared further down. The
 * first fault throws a ScriptError and no partial tree is returned. Two depth limits keep both the
 * parser's own recursion and the finished trees bounded.
 */
#include <algorithm>
#include <utility>

#include "base/text.h"
#include "base/ui_text.h"
#include "report/script/script.h"
#include "report/script/script_error.h"
#include "report/script/script_lexer.h"
#include "report/script/script_tree.h"

namespace kw::report {

using script::Tok;
using script::Token;
using script::Tokenize;

namespace {

// Reserved in lower case and matched against Token::lower. Some words, such as case, have no
// grammar behind them but are still refused as names.
const char* const kKeywords[] = {
    "and", "array",    "begin", "case", "const", "div", "do",   "downto",    "else",    "end",    "exit",
    "for", "function", "if",    "mod",  "not",   "of",  "or",   "procedure", "program", "repeat", "then",
    "to",  "until",    "uses",  "var",  "while", "xor", "true", "false",     "nil"};

// What the grammar wants, or what it found, where the two differ. The words are looked up
// only when an error is raised, so that parsing reads no language file.
enum class Noun {
  ProgramName,
  UnitName,
  TypeName,
  VariableName,
  RoutineName,
  ParameterName,
  LoopVariable,
  PropertyName,
  Statement,
  Value,
  Declaration,  // what may stand at the script's top level
  ToOrDownto,
  SemicolonOr,  // {1}: the keyword that ends the statement list
  EndOfText,
  Number,     // {1}: the number as written
  Text,       // {1}: the text literal's characters
  Reference,  // {1}: the reference's first name, ".." when it has more
};

// Pairs a language key with the English wording. A new Noun needs a case here, or messages show
// "?".
ScriptFaultText NounText(Noun noun) {
  switch (noun) {
    case Noun::ProgramName: return {"ScriptNounProgramName", "program name"};
    case Noun::UnitName: return {"ScriptNounUnitName", "unit name"};
    case Noun::TypeName: return {"ScriptNounTypeName", "a type name"};
    case Noun::VariableName: return {"ScriptNounVariableName", "a variable name"};
    case Noun::RoutineName: return {"ScriptNounRoutineName", "a routine name"};
    case Noun::ParameterName: return {"ScriptNounParameterName", "a parameter name"};
    case Noun::LoopVariable: return {"ScriptNounLoopVariable", "a loop variable"};
    case Noun::PropertyName: return {"ScriptNounPropertyName", "a property name"};
    case Noun::Statement: return {"ScriptNounStatement", "a statement"};
    case Noun::Value: return {"ScriptNounValue", "a value"};
    case Noun::Declaration:
      return {"ScriptNounDeclaration", "'var', 'procedure', 'function' or the main 'begin'"};
    case Noun::ToOrDownto: return {"ScriptNounToOrDownto", "'to' or 'downto'"};
    case Noun::SemicolonOr: return {"ScriptNounSemicolonOr", "';' or '{1}'"};
    case Noun::EndOfText: return {"ScriptNounEndOfText", "end of text"};
    case Noun::Number: return {"ScriptNounNumber", "number {1}"};
    case Noun::Text: return {"ScriptNounText", "text '{1}'"};
    case Noun::Reference: return {"ScriptNounReference", "reference <{1}>"};
  }
  return {"", "?"};
}

// The detail fills {1}: Noun::Number with "12" reads "number 12" in English. Wordings without {1}
// need no detail.
std::string Say(Noun noun, std::string_view detail = {}) {
  ScriptFaultText t = NounText(noun);
  return FormatText(UiText(t.key, t.english), {detail});
}

bool IsKeyword(const std::string& lower) {
  for (const char* k : kKeywords)
    if (lower == k) return true;
  return false;
}

// One parser serves one text. It keeps a view of the source for quoting aggregates, so the text
// must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view source) : source_(source), t_(Tokenize(source)) {}

  // The expression has to use up the text: in `a b` the parser stops after a, and the leftover b
  // is a fault.
  std::unique_ptr<Expr> wholeExpression() {
    auto e = parseExpr();
    if (cur().kind != Tok::End) error(ScriptFault::UnexpectedAfterExpression, {Describe(cur())});
    return e;
  }

  // Accepts an optional program line and uses list, then declarations in any order, then an
  // optional main block closed by "end.". The program and unit names are checked as identifiers
  // and dropped.
  std::shared_ptr<ScriptUnit> program() {
    auto unit = std::make_shared<ScriptUnit>();
    if (isKw("program")) {
      take();
      expectIdent(Noun::ProgramName);
      expectOp(";");
    }
    if (isKw("uses")) {
      take();
      expectIdent(Noun::UnitName);
      while (isOp(",")) {
        take();
        expectIdent(Noun::UnitName);
      }
      expectOp(";");
    }
    while (true) {
      if (isKw("var")) {
        // Repeated var sections add to the same list, so a name declared again in a later section
        // is still caught.
        varSection(&unit->globals);
      } else if (isKw("const")) {
        error(ScriptFault::ConstNotSupported);
      } else if (isKw("procedure") || isKw("function")) {
        Routine r = routineDecl();
        // Routines are filed under their lower-case name, so Foo and foo clash; the spelling of
        // the source stays in r.name for messages.
        std::string key = AsciiLower(r.name);
        if (unit->routines.count(key)) error(ScriptFault::RoutineDeclaredTwice, {r.name});
        unit->routines.emplace(key, std::move(r));
      } else {
        break;
      }
    }
    // Without a main block unit->main stays null, which runMain accepts.
    if (isKw("begin")) {
      unit->main = compound();
      expectOp(".");
    }
    if (cur().kind != Tok::End) error(ScriptFault::Expected, {Say(Noun::Declaration), Describe(cur())});
    return unit;
  }

 private:
  std::string_view source_;
  std::vector<Token> t_;
  std::size_t p_ = 0;
  int depth_ = 0;

  static constexpr int kMaxDepth = 200;

  // Bounds the parser's own recursion. A bare expression in n pairs of parentheses needs 2n + 2
  // levels, because parseExpr and factor each take one, so 99 pairs fit into 200.
  struct DepthGuard {
    Parser* p;
    explicit DepthGuard(Parser* parser) : p(parser) {
      // If this throws, the destructor does not run and the count stays raised. That does no harm,
      // as the fault ends the parse.
      if (++p->depth_ > kMaxDepth) p->error(ScriptFault::NestingTooDeep);
    }
    ~DepthGuard() { --p->depth_; }
  };

  const Token& cur() const { return t_[p_]; }
  // Looking past the end gives the End token instead of leaving the list.
  const Token& ahead(std::size_t k) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
  // Does not step past End, so cur() is valid however often this is called. The token is returned
  // as a copy.
  Token take() {
    Token t = t_[p_];
    if (p_ + 1 < t_.size()) ++p_;
    return t;
  }
  // The fault is placed at the current token, so it has to be raised before the offending token is
  // taken.
  [[noreturn]] void error(ScriptFault fault, std::vector<std::string> details = {}) const {
    throw ScriptError(fault, std::move(details), cur().line, cur().column);
  }

  // Names the token found, for the second half of "expected ... found" messages. Of a reference
  // only the first name is shown, with ".." when more parts follow.
  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Tok::End: return Say(Noun::EndOfText);
      case Tok::Ident: return "'" + t.text + "'";
      case Tok::Int:
      case Tok::Float: return Say(Noun::Number, t.text);
      case Tok::String: return Say(Noun::Text, t.text);
      case Tok::DqString: return "\"" + t.text + "\"";
      case Tok::Ref: return Say(Noun::Reference, t.parts[0] + (t.parts.size() > 1 ? ".." : ""));
      case Tok::Op: return "'" + t.text + "'";
    }
    return "?";
  }

  bool isKw(const char* kw) const { return cur().kind == Tok::Ident && cur().lower == kw; }
  bool isOp(const char* op) const { return cur().kind == Tok::Op && cur().text == op; }
  void expectKw(const char* kw) {
    if (!isKw(kw)) error(ScriptFault::Expected, {std::string("'") + kw + "'", Describe(cur())});
    take();
  }
  void expectOp(const char* op) {
    if (!isOp(op)) error(ScriptFault::Expected, {std::string("'") + op + "'", Describe(cur())});
    take();
  }
  // Refuses keywords, which the lexer delivers as ordinary identifiers.
  Token expectIdent(Noun what) {
    if (cur().kind != Tok::Ident || IsKeyword(cur().lower))
      error(ScriptFault::Expected, {Say(what), Describe(cur())});
    return take();
  }

  // Types are checked for their form and then dropped, since a variable takes the type of whatever
  // value it holds.
  void typeName() {
    if (isKw("array")) {
      take();
      expectKw("of");
    }
    expectIdent(Noun::TypeName);
  }

  // var a, b: Type; c: Type;
  void varSection(std::vector<std::string>* names) {
    expectKw("var");
    // A further group is expected as long as a name follows that is no keyword: `var a, b:
    // Integer; c: String; begin` reads two groups and stops at begin.
    do {
      std::vector<std::string> group;
      group.push_back(expectIdent(Noun::VariableName).lower);
      while (isOp(",")) {
        take();
        group.push_back(expectIdent(Noun::VariableName).lower);
      }
      expectOp(":");
      typeName();
      expectOp(";");
      // Each name is added before the next is checked, so a repeat within one group, as in `a, a:
      // Integer`, is found as well.
      for (auto& n : group) {
        for (const auto& existing : *names)
          if (existing == n) error(ScriptFault::VariableDeclaredTwice, {n});
        names->push_back(n);
      }
    } while (cur().kind == Tok::Ident && !IsKeyword(cur().lower));
  }

  // Reads one declaration from its keyword to the semicolon after the body.
  Routine routineDecl() {
    Routine r;
    r.isFunction = isKw("function");
    take();
    r.name = expectIdent(Noun::RoutineName).text;
    if (isOp("(")) {
      take();
      if (!isOp(")")) {
        while (true) {
          if (isKw("var") || isKw("const")) take();
          std::vector<std::string> group{expectIdent(Noun::ParameterName).lower};
          while (isOp(",")) {
            take();
            group.push_back(expectIdent(Noun::ParameterName).lower);
          }
          expectOp(":");
          typeName();
          // Groups are flattened in the order written, `(a, b: Integer; c: String)` giving a, b,
          // c. invoke binds arguments by that position, so the order matters.
          for (auto& g : group) r.params.push_back(g);
          if (!isOp(";")) break;
          take();
        }
      }
      expectOp(")");
    }
    if (r.isFunction) {
      expectOp(":");
      typeName();
    }
    expectOp(";");
    while (isKw("var")) varSection(&r.locals);
    r.body = compound();
    expectOp(";");
    return r;
  }

  // Takes the position of the current token, so it must be called before the keyword or name is
  // taken.
  std::unique_ptr<Stmt> newStmt(StmtKind kind) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->line = cur().line;
    s->column = cur().column;
    return s;
  }

  std::unique_ptr<Stmt> compound() {
    auto s = newStmt(StmtKind::Block);
    expectKw("begin");
    statementList(&s->body, "end");
    expectKw("end");
    return s;
  }

  // Semicolons separate statements, so one before the closing word leaves an Empty statement
  // behind: `begin a; end` holds two. The closing word is checked but left for the caller to take.
  void statementList(std::vector<std::unique_ptr<Stmt>>* out, const char* terminator) {
    out->push_back(statement());
    while (isOp(";")) {
      take();
      out->push_back(statement());
    }
    if (!isKw(terminator))
      error(ScriptFault::Expected, {Say(Noun::SemicolonOr, terminator), Describe(cur())});
  }

  // Chooses the statement by its first token; a name that is no keyword begins an assignment or a
  // call.
  std::unique_ptr<Stmt> statement() {
    DepthGuard guard(this);
    if (isKw("begin")) return compound();
    // The token is only looked at and left in place, as it belongs to the enclosing list or if.
    if (isKw("end") || isKw("until") || isOp(";") || isKw("else")) return newStmt(StmtKind::Empty);
    if (isKw("if")) {
      auto s = newStmt(StmtKind::If);
      take();
      s->expr = parseExpr();
      expectKw("then");
      // The inner statement is read first and takes an else that follows, so in `if a then if b
      // then x else y` the else belongs to `if b`.
      s->body.push_back(statement());
      if (isKw("else")) {
        take();
        s->body.push_back(statement());
      }
      return s;
    }
    if (isKw("while")) {
      auto s = newStmt(StmtKind::While);
      take();
      s->expr = parseExpr();
      expectKw("do");
      s->body.push_back(statement());
      return s;
    }
    if (isKw("repeat")) {
      auto s = newStmt(StmtKind::Repeat);
      take();
      // The statements go straight into the body without a Block node, so begin and end are not
      // needed between repeat and until.
      statementList(&s->body, "until");
      expectKw("until");
      s->expr = parseExpr();
      return s;
    }
    if (isKw("for")) {
      auto s = newStmt(StmtKind::For);
      take();
      // Whether the loop variable is declared is settled only when the loop runs.
      s->lower = expectIdent(Noun::LoopVariable).lower;
      expectOp(":=");
      s->expr = parseExpr();
      if (isKw("downto")) s->downto = true;
      else if (!isKw("to")) error(ScriptFault::Expected, {Say(Noun::ToOrDownto), Describe(cur())});
      take();
      s->expr2 = parseExpr();
      expectKw("do");
      s->body.push_back(statement());
      return s;
    }
    if (isKw("exit")) {
      auto s = newStmt(StmtKind::Exit);
      take();
      return s;
    }
    if (cur().kind != Tok::Ident || IsKeyword(cur().lower))
      error(ScriptFault::Expected, {Say(Noun::Statement), Describe(cur())});
    // Begins as an assignment and is changed to a call below if no ":=" follows the name.
    auto s = newStmt(StmtKind::Assign);
    Token first = take();
    s->target.push_back(first.text);
    s->lower = first.lower;
    while (isOp(".")) {
      take();
      s->target.push_back(expectIdent(Noun::PropertyName).text);
    }
    if (isOp(":=")) {
      take();
      s->expr = parseExpr();
      return s;
    }
    // Only a plain name can be called as a statement, so a dotted one has to be an assignment
    // target.
    if (s->target.size() > 1) error(ScriptFault::ExpectedAssign, {JoinPath(s->target)});
    s->kind = StmtKind::Call;
    // A null result is no fault yet: the name may be a routine of the script, and the engine looks
    // there first.
    s->builtin = FindBuiltin(s->lower);
    if (isOp("(")) {
      take();
      arguments(&s->args);
    }
    return s;
  }

  static std::string JoinPath(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& p : path) out += (out.empty() ? "" : ".") + p;
    return out;
  }

  // The caller has taken the opening parenthesis; the closing one is taken here. `f()` gives an
  // empty list.
  void arguments(std::vector<std::unique_ptr<Expr>>* args) {
    if (!isOp(")")) {
      args->push_back(parseExpr());
      while (isOp(",")) {
        take();
        args->push_back(parseExpr());
      }
    }
    expectOp(")");
  }

  // DepthGuard does not see long chains, because operators of one level are read in a loop. The
  // tree still grows by one level per operator, `1+2+3+4` giving three nested Binary nodes, and
  // eval recurses through them.
  void checkDepth(const Expr& e) const {
    if (e.depth > kMaxExprDepth) throw ScriptError(ScriptFault::ExpressionTooDeep, {}, e.line, e.column);
  }
  static constexpr int kMaxExprDepth = 500;

  // The position comes from a token passed in, because the parser has often moved on when the node
  // is made.
  std::unique_ptr<Expr> newExpr(ExprKind kind, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = at.line;
    e->column = at.column;
    return e;
  }

  // Sum(Value, Band[, Running]), Avg, Min, Max and Count(Band[, Running]) with a band name
  // and True or False as the flag are totals over the band's rows; any other form stays a call.
  void asAggregate(Expr& e, std::size_t start) const {
    static const std::pair<const char*, AggregateKind> kKinds[] = {{"sum", AggregateKind::Sum},
                                                                   {"count", AggregateKind::Count},
                                                                   {"avg", AggregateKind::Avg},
                                                                   {"min", AggregateKind::Min},
                                                                   {"max", AggregateKind::Max}};
    const AggregateKind* kind = nullptr;
    for (const auto& k : kKinds)
      if (e.lower == k.first) kind = &k.second;
    if (!kind) return;
    // Index of the band argument: in `Sum(Price, Detail, True)` it is 1, in `Count(Detail)` it is
    // 0. One more argument may follow as the flag.
    std::size_t band = *kind == AggregateKind::Count ? 0 : 1;
    if (e.args.size() != band + 1 && e.args.size() != band + 2) return;
    if (e.args[band]->kind != ExprKind::Name) return;
    // The flag has to be a written True or False, since only Literal nodes get `literal` filled; a
    // computed condition leaves the form a plain call.
    if (e.args.size() == band + 2 && e.args[band + 1]->literal.type() != Value::Type::Bool) return;
    // The arguments and the built-in stay on the node, as eval still treats it as a call when the
    // script has a routine of that name.
    e.kind = ExprKind::Aggregate;
    e.aggregate = *kind;
    e.running = e.args.size() == band + 2 && e.args[band + 1]->literal.asBool();
    e.band = e.args[band]->name;
    e.bandLower = e.args[band]->lower;
    // The closing parenthesis has been taken, so the current token starts behind it. For
    // `Sum(Price, Detail) + 1` the end lies at "+", and the blank before it is trimmed.
    std::size_t end = std::min(cur().offset, source_.size());
    while (end > start && static_cast<unsigned char>(source_[end - 1]) <= 32) --end;
    e.source = std::string(source_.substr(start, end - start));
  }

  bool atRelational() const {
    if (cur().kind != Tok::Op) return false;
    const std::string& o = cur().text;
    return o == "=" || o == "<>" || o == "<" || o == ">" || o == "<=" || o == ">=";
  }
  // As in Pascal, or and xor bind like +, and `and` binds like *. `a > 0 and b > 0` therefore
  // groups as `a > (0 and b) > 0`, and such conditions need parentheses.
  bool atAdditive() const { return isOp("+") || isOp("-") || isKw("or") || isKw("xor"); }
  bool atMultiplicative() const {
    return isOp("*") || isOp("/") || isKw("div") || isKw("mod") || isKw("and");
  }

  static Op BinaryOp(const Token& t) {
    static const std::pair<const char*, Op> kOps[] = {
        {"+", Op::Add},      {"-", Op::Subtract},   {"*", Op::Multiply},      {"/", Op::Divide},
        {"div", Op::IntDiv}, {"mod", Op::Mod},      {"and", Op::And},         {"or", Op::Or},
        {"xor", Op::Xor},    {"=", Op::Equal},      {"<>", Op::NotEqual},     {"<", Op::Less},
        {">", Op::Greater},  {"<=", Op::LessEqual}, {">=", Op::GreaterEqual},
    };
    // Word operators are compared in lower case, so DIV and div are the same; symbols have no
    // lower form and use their text.
    const std::string& text = t.kind == Tok::Ident ? t.lower : t.text;
    for (const auto& [name, op] : kOps)
      if (text == name) return op;
    return Op::None;
  }

  // The node sits at its operator, which is where evaluation faults are reported. The depth is
  // taken first, because the operands are moved away afterwards.
  std::unique_ptr<Expr> binary(std::unique_ptr<Expr> left, std::unique_ptr<Expr> right, const Token& op) {
    auto e = newExpr(ExprKind::Binary, op);
    e->op = BinaryOp(op);
    e->depth = 1 + std::max(left->depth, right->depth);
    checkDepth(*e);
    e->args.push_back(std::move(left));
    e->args.push_back(std::move(right));
    return e;
  }

  // The loosest level, comparisons, built on simple and term. The loops fold to the left, so `10 -
  // 4 - 3` is (10 - 4) - 3 = 3.
  std::unique_ptr<Expr> parseExpr() {
    DepthGuard guard(this);
    auto left = simple();
    while (atRelational()) {
      Token op = take();
      left = binary(std::move(left), simple(), op);
    }
    return left;
  }

  std::unique_ptr<Expr> simple() {
    auto left = term();
    while (atAdditive()) {
      Token op = take();
      left = binary(std::move(left), term(), op);
    }
    return left;
  }

  std::unique_ptr<Expr> term() {
    auto left = factor();
    while (atMultiplicative()) {
      Token op = take();
      left = binary(std::move(left), factor(), op);
    }
    return left;
  }

  // Reads an operand with its prefix operators. These bind tighter than the binary ones: `not a =
  // b` means `(not a) = b`.
  std::unique_ptr<Expr> factor() {
    DepthGuard guard(this);
    // A reference into the token list, still good after take() because the list does not change
    // during parsing.
    const Token& c = cur();
    if (isKw("not") || isOp("-") || isOp("+")) {
      Token op = take();
      auto e = newExpr(ExprKind::Unary, op);
      e->op = op.kind == Tok::Ident ? Op::Not : op.text == "-" ? Op::Negate : Op::Plus;
      e->args.push_back(factor());
      e->depth = 1 + e->args[0]->depth;
      checkDepth(*e);
      return e;
    }
    if (isOp("(")) {
      take();
      auto e = parseExpr();
      expectOp(")");
      // Parentheses leave no node of their own; only the grouping of the tree shows them.
      return e;
    }
    switch (c.kind) {
      case Tok::Int: {
        auto e = newExpr(ExprKind::Literal, c);
        e->literal = Value::Int(c.intValue);
        take();
        return e;
      }
      case Tok::Float: {
        auto e = newExpr(ExprKind::Literal, c);
        e->literal = Value::Float(c.floatValue);
        take();
        return e;
      }
      case Tok::String: {
        auto e = newExpr(ExprKind::Literal, c);
        e->literal = Value::Text(c.text);
        take();
        return e;
      }
      case Tok::Ref: {
        Token t = take();
        // `<Name>` becomes the same node as a bare name, but it can also carry a word that is
        // reserved. Two parts make a dataset field, more are a fault.
        if (t.parts.size() == 1) {
          auto e = newExpr(ExprKind::Name, t);
          e->name = t.parts[0];
          e->lower = AsciiLower(t.parts[0]);
          return e;
        }
        auto e = newExpr(ExprKind::Field, t);
        if (t.parts.size() != 2) throw ScriptError(ScriptFault::BadReference, {}, t.line, t.column);
        e->path = t.parts;
        return e;
      }
      case Tok::Ident: break;
      default: error(ScriptFault::Expected, {Say(Noun::Value), Describe(c)});
    }
    if (isKw("true") || isKw("false")) {
      auto e = newExpr(ExprKind::Literal, c);
      e->literal = Value::Bool(c.lower == "true");
      take();
      return e;
    }
    // The literal keeps its default, so nil evaluates to an empty value.
    if (isKw("nil")) {
      auto e = newExpr(ExprKind::Literal, c);
      take();
      return e;
    }
    if (IsKeyword(c.lower)) error(ScriptFault::Expected, {Say(Noun::Value), Describe(c)});
    Token first = take();
    if (isOp("(")) {
      take();
      auto e = newExpr(ExprKind::Call, first);
      e->name = first.text;
      e->lower = first.lower;
      e->builtin = FindBuiltin(first.lower);
      arguments(&e->args);
      // A call lies one level above its deepest argument, so the depth limit covers nested calls
      // too.
      for (const auto& a : e->args) e->depth = std::max(e->depth, 1 + a->depth);
      checkDepth(*e);
      asAggregate(*e, first.offset);
      return e;
    }
    if (!isOp(".")) {
      auto e = newExpr(ExprKind::Name, first);
      e->name = first.text;
      e->lower = first.lower;
      return e;
    }
    // Dataset."Field" or Object.Property...
    if (ahead(1).kind == Tok::DqString) {
      take();
      Token field = take();
      auto e = newExpr(ExprKind::Field, first);
      e->path = {first.text, field.text};
      return e;
    }
    auto e = newExpr(ExprKind::Path, first);
    e->path.push_back(first.text);
    while (isOp(".")) {
      take();
      e->path.push_back(expectIdent(Noun::PropertyName).text);
    }
    return e;
  }
};

}  // namespace

// Parses a text holding one expression and nothing else; a blank text is a fault, since a value is
// expected.
Expression ParseExpression(std::string_view text) {
  Parser p(text);
  return Expression(std::shared_ptr<const Expr>(p.wholeExpression()));
}

// Splits a memo into plain text and bracketed expressions in their order: `Total: [x] pcs` gives
// the text "Total: ", the expression x and the text " pcs".
MemoText ParseMemoText(std::string_view text) {
  MemoText out;
  std::string literal;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '[') {
      literal += c;
      ++i;
      continue;
    }
    // Find the matching "]", skipping quoted texts and nested brackets.
    std::size_t k = i + 1;
    // Quotes count only inside the brackets, so an apostrophe in the plain text is harmless, and
    // the "]" in `[']']` does not close the expression.
    int depth = 1;
    char quote = 0;
    for (; k < text.size(); ++k) {
      char d = text[k];
      if (quote) {
        if (d == quote) quote = 0;
      } else if (d == '\'' || d == '"') {
        quote = d;
      } else if (d == '[') {
        ++depth;
      } else if (d == ']' && --depth == 0) {
        break;
      }
    }
    // The message gives the byte position of the opening bracket, counted from 1.
    if (k >= text.size()) throw ScriptError(ScriptFault::BracketNotClosed, {std::to_string(i + 1)});
    if (!literal.empty()) {
      out.parts.push_back({std::move(literal), {}});
      // A moved-from string has no specified content, so it is cleared before collecting the next
      // piece of text.
      literal.clear();
    }
    std::string_view inner = text.substr(i + 1, k - i - 1);
    try {
      Parser p(inner);
      out.parts.push_back({{}, Expression(std::shared_ptr<const Expr>(p.wholeExpression()))});
    } catch (const Error& e) {
      // The inner parser counts from 1, 1 at the start of the bracketed text, so the fault is
      // wrapped together with that text to give its position a meaning.
      throw ScriptError::Within(e, ScriptScope::MemoPart, std::string(inner));
    }
    out.hasExpressions = true;
    i = k + 1;
  }
  if (!literal.empty()) out.parts.push_back({std::move(literal), {}});
  return out;
}

// Begins with an empty unit instead of null, so hasRoutine can be asked before a script has been
// parsed.
ScriptProgram::ScriptProgram() : unit_(std::make_shared<ScriptUnit>()) {}
ScriptProgram::~ScriptProgram() = default;
ScriptProgram::ScriptProgram(ScriptProgram&&) noexcept = default;
ScriptProgram& ScriptProgram::operator=(ScriptProgram&&) noexcept = default;

// Lowers the name first, because routines are filed by lower-case key.
bool ScriptProgram::hasRoutine(const std::string& name) const {
  return unit_->routines.count(AsciiLower(name)) > 0;
}

// The unit is replaced only after parsing has succeeded; a fault leaves by exception.
ScriptProgram ParseScript(std::string_view text) {
  Parser p(text);
  ScriptProgram prog;
  prog.unit_ = p.program();
  return prog;
}

// Tells whether the text is just one dataset field, as `Orders."Id"` or `<Orders."Id">`;
// `Orders."Id" + 1` is not. Text that does not parse gives false instead of throwing. The outputs
// may be null and are written only on success.
bool FieldOfExpression(const std::string& text, std::string* dataset, std::string* field) {
  Expression e;
  try {
    e = ParseExpression(text);
  } catch (const Error&) {
    return false;
  }
  if (e.get()->kind != ExprKind::Field || e.get()->path.size() != 2) return false;
  if (dataset) *dataset = e.get()->path[0];
  if (field) *field = e.get()->path[1];
  return true;
}

}  // namespace kw::report
