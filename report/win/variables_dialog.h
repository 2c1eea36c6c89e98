// The report's variables in the designer: a list of "name = expression" rows and boxes for
// a name and an expression; Add, Change (the chosen variable takes both boxes) and Delete
// are edits of the designer's document, each one undo step, checked before anything
// changes (the error shows below the boxes). Expression... opens the expression builder
// on the expression box.
//
// Window names for tools and tests: the form "VariablesForm" (class TVariablesEditor), the
// list "lbVariables", the edits "edVariableName" and "edVariableExpression", the error
// "lbVariableError", and the buttons btVariableAdd, btVariableChange, btVariableDelete,
// btVariableExpression, btVariablesClose.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "report/design/edit.h"

namespace kw::report {

// Shows the editor modally over `doc`. `buildExpression` opens the expression builder on a
// text and gives the new one, or nothing when cancelled.
void EditVariables(Document& doc,
                   const std::function<std::optional<std::string>(const std::string&)>& buildExpression);

}  // namespace kw::report
