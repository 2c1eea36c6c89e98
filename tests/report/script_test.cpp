/*
 * Runs small Pascal-like scripts against an in-memory host and checks the texts, flags and errors
 * they leave behind. A script goes through ParseScript into a ScriptEngine, which is tied to a
 * host; runMain then runs the main block, which gives globals their first values, and callEvent
 * runs one named routine. The engine asks the host for names the script does not declare and hands
 * it property writes, so the tests read results from the host's maps. Message texts come from a
 * process-wide source, which the test that replaces it must put back.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/model/template_file.h"
#include "report/script/script.h"
#include "tests/report/test_util.h"

namespace kw::report {
namespace {

// Fields of "frxDBDataset1" and the Text/Visible/Font.Color properties of Memo3 and Memo4.
class Host : public ScriptHost {
 public:
  std::map<std::string, std::string> fields;
  // Keys are in lower case because the lookups lower the object's name first; a key with a capital
  // would never be found.
  std::map<std::string, std::string> texts{{"memo3", ""}, {"memo4", ""}};
  std::map<std::string, bool> visible{{"memo3", true}, {"memo4", true}};
  // One colour for both memos: setProperty stores font.color here whichever of them the script
  // names.
  std::int64_t memo3_color = 0;
  std::map<std::string, Value> variables;

  bool getVariable(const std::string& name, Value& out) override {
    auto it = variables.find(name);
    // False leaves out untouched and tells the engine that the host has no such name, which ends
    // as "unknown variable" in the script's error.
    if (it == variables.end()) return false;
    out = it->second;
    return true;
  }
  Value getField(const std::string& dataset, const std::string& field) override {
    if (dataset != "frxDBDataset1") throw Error(ErrorKind::Script, "unknown dataset");
    // at() throws std::out_of_range for a field that is not filled in, so a test has to set each
    // field its script reads.
    return Value::Text(fields.at(field));
  }
  bool getProperty(const std::vector<std::string>& path, Value& out) override {
    std::string obj = AsciiLower(path[0]);
    if (!texts.count(obj)) return false;
    // The rest of the path is ignored: any property read from a known object gives its text.
    out = Value::Text(texts[obj]);
    return true;
  }
  bool setProperty(const std::vector<std::string>& path, const Value& v) override {
    std::string obj = AsciiLower(path[0]);
    // False means there is no such object, and the engine words that error itself. An unknown
    // property of a known object throws below instead, and the engine adds the place in the
    // script.
    if (!texts.count(obj)) return false;
    std::string prop;
    // Joins what follows the object's name, so Memo3.Memo.Text gives "memo.text". Lowering it is
    // also why the error for Memo3.Colour says 'colour'.
    for (std::size_t i = 1; i < path.size(); ++i) prop += (i > 1 ? "." : "") + AsciiLower(path[i]);
    if (prop == "text" || prop == "memo.text") texts[obj] = v.asText();
    else if (prop == "visible") visible[obj] = v.asBool();
    else if (prop == "font.color") memo3_color = v.asInt();
    else throw Error(ErrorKind::Script, "no property '" + prop + "'");
    return true;
  }
};

// The shipped default template's script, so that a change to the file is seen here.
std::string ShippedScript() {
  return LoadTemplateFromText(testing::ReadText(testing::SourcePath("report/model/templates/default.fr3"))).script;
}

TEST(Script, ShiftAndSexRules) {
  struct Case {
    const char* nc008;
    const char* mh003;
    const char* shift;
    const char* sex;
  };
  // Whatever does not match, empty text included, falls to 白班 and 男.
  const Case cases[] = {
      {"N", "W", "夜班", "女"},  {" N ", "M", "夜班", "男"},  // NC008 is compared trimmed
      {"n", "W ", "白班", "男"},                              // MH003 is compared untrimmed; case matters
      {"D", " W", "白班", "男"}, {"", "", "白班", "男"},
  };
  // Parsed once for all cases; each case has its own host and engine, so no text or global carries
  // over to the next.
  ScriptProgram program = ParseScript(ShippedScript());
  for (const auto& c : cases) {
    Host host;
    host.fields = {{"NC008", c.nc008}, {"MH003", c.mh003}};
    ScriptEngine engine(program, host, 45000);
    engine.runMain();
    engine.callEvent("MasterData1OnBeforePrint", "MasterData1");
    EXPECT_EQ(host.texts["memo3"], c.shift) << "NC008 '" << c.nc008 << "'";
    EXPECT_EQ(host.texts["memo4"], c.sex) << "MH003 '" << c.mh003 << "'";
  }
}

TEST(Script, StatementsVariablesAndRoutines) {
  // The last statement before "until" and before the final "end" has no semicolon, and both forms
  // must parse.
  const char* script =
      "var Count: Integer; Tag: String;\n"
      "function Twice(X: Integer): Integer;\n"
      "begin\n"
      "  Result := X * 2;\n"
      "end;\n"
      "procedure Mark(S: String);\n"
      "var i: Integer;\n"
      "begin\n"
      "  for i := 1 to 3 do Tag := Tag + S;\n"
      "  if Tag = 'xxx' then exit;\n"
      "  Tag := 'not reached';\n"
      "end;\n"
      "procedure Ev(Sender: TfrxComponent);\n"
      "var k: Integer;\n"
      "begin\n"
      "  Count := Count + 1;\n"
      "  k := 0;\n"
      "  while k < 5 do k := k + 1;\n"
      "  repeat k := k - 2 until k < 0;\n"
      "  Memo3.Memo.Text := IntToStr(Twice(Count)) + '/' + IntToStr(k) + '/' + Sender;\n"
      "  Memo4.Visible := False;\n"
      "  Memo3.Font.Color := clRed;\n"
      "  Mark('x');\n"
      "  Memo4.Text := Tag; { a comment } // another\n"
      "end;\n"
      "begin\n"
      "  Count := 10; Tag := ''\n"
      "end.";
  Host host;
  ScriptEngine engine(ParseScript(script), host, 45000);
  // Sets Count to 10 and Tag to empty text; the numbers below count from there.
  engine.runMain();
  engine.callEvent("ev", "MasterData1");  // names are case-insensitive
  // Count goes from 10 to 11 and is doubled to 22. The while loop brings k to 5, then the repeat
  // loop takes it through 3 and 1 to -1, its first value below zero.
  EXPECT_EQ(host.texts["memo3"], "22/-1/MasterData1");
  EXPECT_FALSE(host.visible["memo4"]);
  // Red sits in the lowest byte of a colour number here, so clRed is 0x0000FF and not 0xFF0000.
  EXPECT_EQ(host.memo3_color, 0x0000FF);
  // Three rounds of the for loop make 'xxx', and exit must leave Mark before its last assignment.
  EXPECT_EQ(host.texts["memo4"], "xxx");
  // Count is now 12, which gives 24. Tag still holds 'xxx', so Mark makes it 'xxxxxx', does not
  // exit and goes on to 'not reached'; memo4 is therefore not compared again.
  engine.callEvent("Ev", "MasterData1");  // globals keep their values between calls
  EXPECT_EQ(host.texts["memo3"], "24/-1/MasterData1");
}

TEST(Script, ParseErrorsCarryLineAndColumn) {
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"begin\n  Memo3.Text := 'a'\n  Memo4.Text := 'b';\nend.", "line 3, column 3: expected ';' or 'end'"},
      {"procedure P;\nbegin\n  if 1 = 1 Memo3.Text := 'x';\nend;", "line 3, column 12: expected 'then'"},
      {"begin\n  x := 'open;\nend.", "line 2, column 8: text literal is not closed"},
      {"begin\nend", "line 2, column 4: expected '.'"},
      {"procedure P;\nbegin\nend;\nprocedure p;\nbegin\nend;",
       "line 6, column 5: routine 'p' is declared twice"},
      {"{ never closed\nbegin end.", "line 1, column 1: comment is not closed"},
      {"begin\n  夜班 := 1;\nend.", nullptr},  // parses; fails only when run
  };
  for (const auto& c : cases) {
    try {
      ParseScript(c.script);
      if (c.message) ADD_FAILURE() << "accepted:\n" << c.script;
    } catch (const Error& e) {
      // An ASSERT, so that a script meant to parse ends the test here, before its null message
      // reaches rfind.
      ASSERT_NE(c.message, nullptr) << e.what();
      EXPECT_EQ(e.kind(), ErrorKind::Script);
      // rfind from position 0 tests for a prefix, so the message may go on after the expected
      // part.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << "got: " << e.what();
    }
  }
}

TEST(Script, RuntimeErrorsAreClear) {
  struct Case {
    const char* script;
    const char* fragment;
  };
  // The doubling script starts from one character: 24 rounds make 16 MiB exactly, and the 25th
  // would pass the limit, reported at the '+' in column 30. The endless loop and the self-calling
  // routine must likewise end in an error, not hang or crash the test.
  const Case cases[] = {
      {"procedure P(S: String);\nbegin\n  Undeclared := 1;\nend;",
       "line 3, column 3: unknown variable 'Undeclared'"},
      {"procedure P(S: String);\nbegin\n  Memo9.Text := 'x';\nend;", "unknown object 'Memo9'"},
      {"procedure P(S: String);\nbegin\n  Memo3.Colour := 1;\nend;", "no property 'colour'"},
      {"procedure P(S: String);\nbegin\n  while True do ;\nend;", "runs too long"},
      {"procedure P(S: String);\nbegin\n  P(S);\nend;", "too deeply"},
      {"procedure P(S: String);\nvar T: String; I: Integer;\nbegin\n  T := 'x';\n"
       "  for I := 1 to 84 do T := T + T;\nend;",
       "line 5, column 30: text longer than 16 MiB"},
      {"procedure P(S: String);\nbegin\n  Nothing(1);\nend;", "unknown function 'Nothing'"},
  };
  for (const auto& c : cases) {
    Host host;
    // Outside the try, so a script that fails to parse is not taken for the run-time error
    // expected.
    ScriptEngine engine(ParseScript(c.script), host, 45000);
    try {
      engine.callEvent("P", "Band");
      ADD_FAILURE() << "no error:\n" << c.script;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
  Host host;
  ScriptEngine engine(ParseScript("begin end."), host, 45000);
  EXPECT_THROW(engine.callEvent("Missing", "Band"), Error);
}

TEST(Script, EmptyScriptAndLocalsShadowHostNames) {
  Host host;
  host.variables["Company"] = Value::Text("from host");
  ScriptEngine empty(ParseScript(""), host, 45000);
  empty.runMain();
  ScriptEngine engine(ParseScript("var Company: String;\nprocedure P(S: String);\nbegin\n"
                                  "  Memo3.Text := Company;\nend;\nbegin Company := 'own' end."),
                      host, 45000);
  // Needed before the event, as the main block is what gives the script's Company its value; the
  // host's variable of that name must not win over it.
  engine.runMain();
  engine.callEvent("P", "B");
  EXPECT_EQ(host.texts["memo3"], "own");
}

TEST(Script, OwnRoutinesNamedLikeAggregatesAreCalled) {
  Host host;
  // Y is a local variable holding 5, so both arguments must be evaluated as for any routine,
  // giving 1 + 5 = 6.
  ScriptEngine engine(ParseScript("function Sum(A, B: Integer): Integer;\nbegin\n  Result := A + B;\nend;\n"
                                  "procedure P(S: String);\nvar Y: Integer;\nbegin\n  Y := 5;\n"
                                  "  Memo3.Text := IntToStr(Sum(1, Y));\nend;"),
                      host, 45000);
  engine.callEvent("P", "Band");
  EXPECT_EQ(host.texts["memo3"], "6");
}

TEST(Script, ErrorsCarryTheirPlaceAsFields) {
  struct Case {
    const char* script;
    ScriptFault fault;
    int line, column;
    const char* function;
  };
  // The place is that of the failing part, not of the statement: "div" stands at column 19 and the
  // called function's name at column 17. The function is named only for the failed conversion. A
  // missing event has no place in the script, hence 0, 0.
  const Case cases[] = {
      {"begin\n  Memo3.Text := 'a'\n  Memo4.Text := 'b';\nend.", ScriptFault::Expected, 3, 3, ""},
      {"procedure P(S: String);\nbegin\n  Undeclared := 1;\nend;", ScriptFault::UnknownVariable, 3, 3, ""},
      {"procedure P(S: String);\nbegin\n  Memo3.Colour := 1;\nend;", ScriptFault::Host, 3, 3, ""},
      {"procedure P(S: String);\nbegin\n  Memo3.Text := 1 div 0;\nend;", ScriptFault::DivisionByZero, 3, 19,
       ""},
      {"procedure P(S: String);\nbegin\n  Memo3.Text := StrToInt('x');\nend;", ScriptFault::NotAnInteger, 3,
       17, "StrToInt"},
      {"procedure P(S: String);\nbegin\n  Memo3.Text := Copy('a');\nend;", ScriptFault::FunctionArguments, 3,
       17, ""},
      {"", ScriptFault::UnknownProcedure, 0, 0, ""},
  };
  for (const auto& c : cases) {
    Host host;
    try {
      // Inside the try here, because the first case already fails while parsing.
      ScriptEngine engine(ParseScript(c.script), host, 45000);
      engine.callEvent("P", "Band");
      ADD_FAILURE() << "no error:\n" << c.script;
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.fault(), c.fault) << e.what();
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_EQ(e.column(), c.column) << e.what();
      EXPECT_EQ(e.function(), c.function) << e.what();
      EXPECT_EQ(e.kind(), ErrorKind::Script);
    }
  }
}

TEST(Script, ErrorMessagesComeFromTheLanguageTexts) {
  // The routine's text puts {2} before {1}, so the number in the braces, not the order, must pick
  // the value.
  SetUiTextSource([](const std::string& key) -> std::string {
    if (key == "ScriptErrorAt") return "第 {1} 行第 {2} 欄：{3}";
    if (key == "ScriptUnknownVariable") return "未宣告的變數 '{1}'";
    if (key == "ScriptErrorInRoutine") return "{2}：{1}";
    // Empty text means that the key has no translation, and the built-in English is used.
    return "";
  });
  ScriptError e(ScriptFault::UnknownVariable, {"X"}, 3, 7);
  EXPECT_STREQ(ScriptError::Within(e, ScriptScope::Routine, "RowBefore").what(),
               "RowBefore：第 3 行第 7 欄：未宣告的變數 'X'");
  // A text the language files lack stays English; the host's own texts stay as they are.
  EXPECT_STREQ(ScriptError(ScriptFault::DivisionByZero, {}, 1, 2).what(), "第 1 行第 2 欄：division by zero");
  // The host's braces must come through as they are: its text is not a pattern to fill in. An
  // error made from it has no place yet, so at() can give it one.
  EXPECT_STREQ(ScriptError::From(Error(ErrorKind::Script, "no {1} here")).at(2, 1).what(),
               "第 2 行第 1 欄：no {1} here");
  // The source is shared by the whole process: left in place, it would change the messages that
  // other tests compare in English.
  SetUiTextSource(nullptr);
  EXPECT_STREQ(
      ScriptError(ScriptFault::UnknownVariable, {"X"}, 3, 7).at(9, 9).what(),
      "line 3, column 7: unknown variable 'X' (declare it in a var section)");  // the first position holds
}

TEST(Script, EveryFaultHasItsOwnKey) {
  std::set<std::string> keys;
  // Host serves as the upper end of the walk, so it has to stay the last enumerator; a fault added
  // after it would not be checked.
  for (int f = 0; f <= static_cast<int>(ScriptFault::Host); ++f) {
    ScriptFaultText t = ScriptFaultTextOf(static_cast<ScriptFault>(f));
    ASSERT_NE(t.english, nullptr);
    if (static_cast<ScriptFault>(f) == ScriptFault::Host) continue;  // the host's text as it is
    EXPECT_EQ(std::string(t.key).rfind("Script", 0), 0u) << t.key;
    // insert() reports false for a key already in the set, which catches two faults that share one
    // translation.
    EXPECT_TRUE(keys.insert(t.key).second) << "key used twice: " << t.key;
  }
}

}  // namespace
}  // namespace kw::report
