// The modal report designer: edits a template in place and returns when it closes.
//
// The window shows the page at a zoom with rulers in millimetres, the bands and their
// objects, a grid with snapping, and the selection with handles. Mouse: click selects
// (Shift adds or removes), drag moves, a handle resizes, a band's lower edge changes its
// height, a drag on empty ground selects with a rubber band. Keys in the page: arrows move
// by one unit (1/96 inch), Shift+arrows resize, Delete, Ctrl+C / Ctrl+V, Ctrl+Z / Ctrl+Y;
// anywhere: Ctrl+S save, Ctrl+O open. A field dragged from the data tree onto a band
// becomes a memo bound to it (a double click puts it on the selected band). The property
// list edits the selected object or band, with nothing selected the page's paper and
// margins and columns; a value is checked as it is typed and applied with Enter. The script editor's Check reports the line and column of a syntax error;
// Apply refuses an invalid script.
//
// Window names for tools and tests: the form "DesignerForm" (class TReportDesigner), the
// page "DesignPage", the tabs of the report's pages "tcPages", the data tree "tvData", the
// property list "lbProps", the value box "edValue", its check "lbPropError", the script
// "meScript", "lbScriptStatus", "lbStatus", and the buttons btNew, btOpen, btSave,
// btSaveAs, btUndo, btRedo, btInsertMemo, btInsertObject (the Object... menu: line,
// rectangle, barcode, picture), btInsertBand, btDelete, btAddPage and btDeletePage (at the
// end of the page tabs' row), btGrid, btZoomIn, btZoomOut, btPreview, btCheckScript, btApplyScript,
// btCloseDesigner, btArrange, btVariables (the variables editor), btExpression (the
// expression builder on the chosen property, enabled for expression rows) and
// btScriptExpression (the builder's expression put at the script's caret).
//
// The menus' commands arrive as WM_COMMAND with the DesignerCommand as the identifier and
// no control, so a tool sends the command the way the menu would. The page opens at 100 %: a page point of
// u units lies at kDesignRuler + kDesignPad + u pixels of the page control, both ways.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "report/model/model.h"

namespace kw::report {

// The commands of the designer's menus (the Arrange menu's tools, the band kinds of the
// Band... menu, the objects of the Object... menu) and the dialogs the toolbar opens.
enum DesignerCommand : int {
  kCmdAlignLeft = 40001,
  kCmdAlignRight,
  kCmdAlignTop,
  kCmdAlignBottom,
  kCmdAlignCentersX,
  kCmdAlignCentersY,
  kCmdSameWidth,
  kCmdSameHeight,
  kCmdSpaceAcross,
  kCmdSpaceDown,
  kCmdBringToFront,
  kCmdSendToBack,
  kCmdLock,
  kCmdUnlock,
  kCmdInsertBand = 40101,  // + the BandKind's number
  kCmdVariables = 40201,
  kCmdExpressionBuilder,  // on the chosen property
  // The Object... menu: each inserts into the selected band (or the first band).
  kCmdInsertLine = 40301,
  kCmdInsertRectangle,
  kCmdInsertBarcode,  // Code 128 of the field chosen in the data tree, else of a sample text
  kCmdInsertPicture,  // asks for the file (PNG, BMP); nothing is inserted when cancelled
  // Of the field chosen in the data tree, else of the dataset's first field; the
  // object's dialog opens on it.
  kCmdInsertCrossTab,
  kCmdInsertChart,
  // The object menu: the selected cross-tab's or chart's dialog.
  kCmdEditObject = 40401,
};

// Edits `report` modally; every change made in the designer stays in `report`, whether or
// not it was saved to a file. `fieldNames` are the fields of the dataset "frxDBDataset1"
// (the first of the template's datasets when it names another), `variableNames` those
// the data tree lists. `previewCallback` shows a preview of the template as it is now.
// Returns whether `report` changed. Ends at once when the application is terminated.
bool RunDesigner(Template& report, const std::vector<std::string>& fieldNames,
                 const std::vector<std::string>& variableNames,
                 std::function<void(const Template&)> previewCallback);

}  // namespace kw::report
