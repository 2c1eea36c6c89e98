// The dialogs of a cross-tab and a chart in the designer. A cross-tab's: three lists (rows,
// columns, cells), each with Add, Remove, Up and Down; the chosen entry's expression (with
// the expression builder), order, and for a cell its function, title and display format;
// the totals switches and the total text. A chart's: type, title, category expression and
// order, the series list (function, expression, name, colour), legend and axis titles.
// The entries change as they are typed; OK applies them all as one undo step of the
// document (a refusal shows in the dialog, which stays open), Cancel changes nothing.
//
// Window names for tools and tests: the forms "CrossTabForm" (class TCrossTabEditor) and
// "ChartForm" (class TChartEditor); the lists "lbCrossTabRows", "lbCrossTabColumns",
// "lbCrossTabCells", "lbChartSeries", each with buttons named after it ("btCrossTabRowsAdd",
// ...Remove, ...Up, ...Down); the entry's "edSummaryExpression", "btSummaryExpression",
// "cbSummaryOrder", "cbSummaryFunction", "edSummaryTitle", "cbSummaryFormat",
// "edSummaryFormat", "edSummaryColor"; "chCrossTabRowTotals", "chCrossTabColumnTotals",
// "edCrossTabTotalText"; "cbChartType", "edChartTitle", "edChartCategory",
// "btChartCategory", "cbChartCategoryOrder", "chChartLegend", "edChartCategoryTitle",
// "edChartValueTitle"; the error "lbSummaryError"; btSummaryOk and btSummaryCancel.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "report/design/edit.h"

namespace kw::report {

// Opens the expression builder on a text; the new one, or nothing when cancelled.
using ExpressionAsker = std::function<std::optional<std::string>(const std::string&)>;

// Modal over the cross-tab or chart `name` of the document's current page. Whether OK
// applied a change.
bool EditCrossTab(Document& doc, const std::string& name, const ExpressionAsker& build);
bool EditChart(Document& doc, const std::string& name, const ExpressionAsker& build);

}  // namespace kw::report
