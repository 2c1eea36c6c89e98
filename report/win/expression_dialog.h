// The expression builder: lists of the dataset's fields, the report's variables and the
// expression language's functions (each with a line of description), an edit box for the
// expression, and Check, which parses it with the script's own parser and says that it is
// right or puts the caret on the error. Double-click or Insert puts the chosen entry at the
// caret; OK returns the expression once it checks.
//
// Window names for tools and tests: the form "ExpressionBuilderForm" (class
// TExpressionBuilder), the lists "lbBuilderFields", "lbBuilderVariables",
// "lbBuilderFunctions", the description "lbBuilderHelp", the edit "edExpression", the
// verdict "lbBuilderStatus", and the buttons btBuilderInsert, btBuilderCheck, btBuilderOk,
// btBuilderCancel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/design/expression_builder.h"
#include "report/model/model.h"

namespace kw::report {

struct ExpressionBuilderArgs {
  const Template* report = nullptr;  // its variables and data bands
  std::string dataset;               // the fields' dataset
  std::vector<std::string> fields;
  std::vector<std::string> hostVariables;         // names the program answers
  ExpressionUse use = ExpressionUse::Expression;  // how Check and OK parse the text
  std::string text;                               // the expression to start from
};

// Shows the builder modally; the expression (lines separated by "\n"), or nothing when
// the user cancels.
std::optional<std::string> AskExpression(const ExpressionBuilderArgs& args);

}  // namespace kw::report
