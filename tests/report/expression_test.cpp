/*
 * Checks the script language used in memos and conditions: operators, built-in functions, field
 * and variable lookups, error messages and the limit on nesting. An expression is parsed, then
 * evaluated by a ScriptEngine that asks FakeHost for the names and fields it needs. EvalText does
 * this for one expression, and MemoOut for a text that mixes literals with bracketed expressions.
 * Both use an empty program and a fixed start time, so dates come out the same on each run.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/datetime.h"
#include "base/error.h"
#include "base/text.h"
#include "report/script/script.h"

namespace kw::report {
namespace {

// Answers fields of "DS", variables from a map, and the properties of one memo "Memo1".
class FakeHost : public ScriptHost {
 public:
  std::map<std::string, Value> fields;
  std::map<std::string, Value> variables;
  std::string memo_text = "initial";
  bool memo_visible = true;

  // Returns false for an unknown name and leaves out untouched. The lookup here is case-sensitive,
  // unlike the one for Memo1.
  bool getVariable(const std::string& name, Value& out) override {
    auto it = variables.find(name);
    if (it == variables.end()) return false;
    out = it->second;
    return true;
  }
  // Unknown names throw instead of returning an empty value; ErrorsAreClear expects these very
  // messages to reach the caller.
  Value getField(const std::string& dataset, const std::string& field) override {
    if (dataset != "DS") throw Error(ErrorKind::Script, "unknown dataset '" + dataset + "'");
    auto it = fields.find(field);
    if (it == fields.end()) throw Error(ErrorKind::Script, "no field '" + field + "'");
    return it->second;
  }
  // Only the first part of the path is checked, so any property of Memo1 reads as its text. The
  // path must not be empty.
  bool getProperty(const std::vector<std::string>& path, Value& out) override {
    if (!EqualsNoCase(path[0], "Memo1")) return false;
    out = Value::Text(memo_text);
    return true;
  }
  bool setProperty(const std::vector<std::string>& path, const Value& v) override {
    if (!EqualsNoCase(path[0], "Memo1")) return false;
    std::string prop = AsciiLower(path.back());
    if (prop == "text") memo_text = v.asText();
    else if (prop == "visible") memo_visible = v.asBool();
    else throw Error(ErrorKind::Script, "no property " + prop);
    return true;
  }
};

// Date and Now are taken from this moment, which is why the table can expect "2024/03/09" and
// "13:45".
double RunStart() { return EncodeDateTime({2024, 3, 9, 13, 45, 30, 0}); }

std::string EvalText(FakeHost& host, const std::string& expr) {
  ScriptProgram none;
  ScriptEngine engine(none, host, RunStart());
  return engine.evaluate(ParseExpression(expr)).asText();
}

// Evaluates a memo text the way preparation does: literal parts and "[...]" parts.
std::string MemoOut(FakeHost& host, const std::string& text) {
  ScriptProgram none;
  ScriptEngine engine(none, host, RunStart());
  std::string out;
  // A part with an empty expression is a literal. The loop binds to a data member of the temporary
  // result, which keeps the whole result alive until the loop ends.
  for (const auto& part : ParseMemoText(text).parts)
    out += part.expression.empty() ? part.literal : engine.evaluate(part.expression).asText();
  return out;
}

TEST(Expression, Table) {
  FakeHost host;
  host.fields["MH001"] = Value::Text("A01 ");
  host.fields["NC002"] = Value::Text("20240309");
  host.fields["N"] = Value::Int(7);
  host.variables["Company"] = Value::Text("ACME");
  struct Case {
    const char* expr;
    const char* expected;
  };
  // Copy counts from 1 and is cut to the text: a start of 0 reads from the first character, too
  // large a count stops at the end, and a start past the end gives nothing. "$10" is hexadecimal,
  // so adding 1 gives 17.
  const Case cases[] = {
      {"'it''s'", "it's"},
      {"'a' + 'b' + 'c'", "abc"},
      {"'x'#13#10'y'", "x\r\ny"},
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"7 div 2", "3"},
      {"7 mod 2", "1"},
      {"7 / 2", "3.5"},
      {"-3 + 1", "-2"},
      {"$10 + 1", "17"},
      {"'n=' + 5", "n=5"},  // "+" joins when either side is text
      {"1 = 1", "True"},
      {"'abc' < 'abd'", "True"},
      {"'10' = 10", "True"},
      {"2 <> 3", "True"},
      {"(1 < 2) and (3 > 4)", "False"},
      {"not (1 > 2) or False", "True"},
      {"<DS.\"MH001\">", "A01 "},  // fields are untrimmed
      {"DS.\"MH001\" + '|'", "A01 |"},
      {"<DS.\"N\"> * 2", "14"},
      {"<Company>", "ACME"},
      {"Company", "ACME"},
      {"Copy('abcdef', 2, 3)", "bcd"},
      {"copy('abc', 0, 2)", "ab"},
      {"COPY('abc', 3, 99)", "c"},
      {"Copy('abc', 5, 1)", ""},
      {"Copy('夜班白班', 3, 2)", "白班"},  // characters, not bytes
      {"Length('夜班')", "2"},
      {"Pos('c', 'abcabc')", "3"},
      {"Trim('  x  ')", "x"},
      {"UpperCase('aBc')", "ABC"},
      {"LowerCase('aBc')", "abc"},
      {"IntToStr(42)", "42"},
      {"FloatToStr(2.5)", "2.5"},
      {"StrToInt(' 12 ') + 1", "13"},
      {"FormatFloat('0.00', 3.14159)", "3.14"},
      {"FormatDateTime('yyyy/mm/dd', Date)", "2024/03/09"},
      {"FormatDateTime('hh:nn', Now)", "13:45"},
      {"FormatDateTime('yyyy', Date())", "2024"},
      {"IIF(1 > 2, 'yes', 'no')", "no"},
      {"IIF(True, 'yes', 1 div 0)", "yes"},  // only the chosen branch is evaluated
      {"clRed", "255"},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(EvalText(host, c.expr), c.expected) << c.expr;
    } catch (const Error& e) {
      ADD_FAILURE() << c.expr << ": " << e.what();
    }
  }
}

TEST(Expression, DateColumnsAsYearMonthDay) {
  // The default template's date memos take the trimmed text as yyyymmdd.
  const std::string text =
      "[copy(trim(<DS.\"NC002\">),1,4)]/[copy(trim(<DS.\"NC002\">),5,2)]/"
      "[copy(trim(<DS.\"NC002\">),7,2)]";
  struct Case {
    const char* value;
    const char* expected;
  };
  // Short values lose their missing parts but keep the slashes: "202403" gives "2024" and "03",
  // then nothing from position 7, so "2024/03/".
  const Case cases[] = {
      {"20240309", "2024/03/09"}, {" 20240309  ", "2024/03/09"}, {"202403", "2024/03/"}, {"", "//"},
      {"2024", "2024//"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.fields["NC002"] = Value::Text(c.value);
    EXPECT_EQ(MemoOut(host, text), c.expected) << "'" << c.value << "'";
  }
}

TEST(MemoText, LiteralsAndExpressions) {
  FakeHost host;
  host.fields["MH001"] = Value::Text("A1");
  EXPECT_EQ(MemoOut(host, "MYDID007"), "MYDID007");
  EXPECT_EQ(MemoOut(host, "No. [DS.\"MH001\"] ok"), "No. A1 ok");
  EXPECT_EQ(MemoOut(host, "[ 'a]b' ]"), "a]b");  // brackets inside quotes do not close
  EXPECT_EQ(MemoOut(host, ""), "");
  EXPECT_FALSE(ParseMemoText("plain").hasExpressions);
}

TEST(Expression, ErrorsAreClear) {
  FakeHost host;
  struct Case {
    const char* expr;
    const char* fragment;
  };
  // Parse errors give a place, counted from 1: "1 +" has three characters, so its missing value is
  // at column 4.
  const Case cases[] = {
      {"1 +", "line 1, column 4: expected a value, found end of text"},
      {"(1", "expected ')'"},
      {"'open", "text literal is not closed"},
      {"Unknown", "unknown name 'Unknown'"},
      {"NoSuch(1)", "unknown function 'NoSuch'"},
      {"Copy('a')", "Copy takes 3 argument(s), not 1"},
      {"1 div 0", "division by zero"},
      {"'a' * 2", "'a' is not a valid number"},
      {"<DS.\"XX\">", "no field 'XX'"},
      {"<Other.\"F\">", "unknown dataset 'Other'"},
      {"1 2", "unexpected number 2 after the expression"},
      {"a ? b", "unexpected character '?'"},
  };
  for (const auto& c : cases) {
    try {
      EvalText(host, c.expr);
      ADD_FAILURE() << "no error for " << c.expr;
    } catch (const Error& e) {
      // Errors thrown by the host while evaluating must have the same kind as those found by the
      // parser.
      EXPECT_EQ(e.kind(), ErrorKind::Script);
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << c.expr << " gave: " << e.what();
    }
  }
  EXPECT_THROW(ParseMemoText("[unclosed"), Error);
}

TEST(Expression, DeepNestingIsAnErrorNotACrash) {
  // The parser must refuse such input itself, since unlimited recursion would overflow the stack,
  // and that cannot be caught as an Error.
  std::string deep(100000, '(');
  EXPECT_THROW(ParseExpression(deep + "1"), Error);
  std::string chain = "1";
  for (int i = 0; i < 5000; ++i) chain += "+1";  // a flat chain still makes a deep tree
  EXPECT_THROW(ParseExpression(chain), Error);
  // 400 additions must still work, so the nesting limit has to lie between this chain and the one
  // of 5000 above.
  std::string fine = "0";
  for (int i = 0; i < 400; ++i) fine += "+1";
  FakeHost host;
  EXPECT_EQ(EvalText(host, fine), "400");
}

}  // namespace
}  // namespace kw::report
