// The designer's editing model: a template being edited, the selection, and an undo/redo
// history of whole-template snapshots. Every change goes through one commit, so every
// change is undoable, a new change clears redo, and an invalid edit throws before anything
// is touched.
//
// Items are addressed by name: band and object names are unique in a template (without
// regard to case), so a selection survives undo and redo. Geometry on the page is in units
// of 1/96 inch from the paper's top left corner; bands lie below the top margin at their
// designer position (Band::top), page-level objects inside the margins.
//
// Properties are text rows (what the designer's panel shows and edits); lengths are in
// millimetres there. Errors are kw::Error(ErrorKind::Template) with a readable text, and
// script errors kw::Error(ErrorKind::Script) beginning "line L, column C: ".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/design/expression_builder.h"
#include "report/model/geometry.h"
#include "report/model/model.h"

namespace kw::report {

// The settings that a new report of the designer starts from.
struct NewReportDefaults {
  std::string scriptLanguage = "PascalScript";
  Font font;                  // Arial, 13 pixels
  double marginMm = 10;       // all four sides
  double paperWidthMm = 210;  // A4 portrait
  double paperHeightMm = 297;
  int paperSize = 9;  // A4
};

// A new, empty report: one page of the defaults, no bands, an empty script main block,
// the given datasets.
Template NewReport(const std::vector<std::string>& datasets,
                   const NewReportDefaults& defaults = NewReportDefaults());

// A name that the designer accepts: a letter or "_", then letters, digits or "_" (ASCII).
bool IsValidIdentifier(const std::string& name);

// The designer's words in the installed language (base/ui_text.h), asked for by the model's
// own word: the property "Font.Name" as DesignerPropertyFontName, the band kind
// "page-header" as DesignerBandKindPageHeader. A word without a text keeps its own, so a
// new property or kind never shows blank. The object kinds have keys of their own
// (DesignerObjectKindMemo, ...).
std::string PropertyText(const std::string& key);
std::string BandKindText(BandKind kind);
std::string ObjectKindText(ObjectKind kind);
// A summary function as the designer names it: "Sum", "Count", "Average", ...
std::string SummaryFunctionText(SummaryFunction f);

// The name under which a template in `folder` refers to the picture file `path`: relative
// to the folder when the file lies under it (so the template and its pictures move
// together), else `path` as it is. Either separator counts; names compare without regard
// to ASCII case, as Windows file names do. An empty folder keeps `path`.
std::string PictureFileName(const std::string& folder, const std::string& path);

// The picture files of `tpl` named for a template saved in `to` instead of `from`: each
// relative name is taken from `from` and named again as PictureFileName(to, ...) would, so
// that "Save as" into another folder keeps finding the pictures. Absolute names stay.
// Whether any name changed.
bool MovePictureFiles(Template& tpl, const std::string& from, const std::string& to);

// A colour as the property list writes it (#RRGGBB, "none" for kNoColor) and reads it
// back; a bad text throws naming `shownName`.
std::string FormatColor(Color c);
Color ParseColorText(const std::string& shownName, const std::string& text, bool allowNone);

// Where a band or page object lies on the page, in units from the paper's top left.
RectF BandRect(const ReportPage& page, const Band& band);
RectF ObjectRect(const ReportPage& page, const Band* band, const ReportObject& object);

// Result of a script syntax check. line and column are 1-based; 0 when unknown.
struct ScriptCheck {
  bool ok = true;
  int line = 0, column = 0;
  std::string message;  // the whole error text
};
ScriptCheck CheckScriptText(const std::string& script);

// What the alignment tools line the selection up by.
enum class AlignEdge { Left, Right, Top, Bottom, CenterX, CenterY };

// The eight resize handles of a rectangle.
enum class Handle { TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };

struct PropertyRow {
  std::string key;    // "Name", "Left", "Font.Name", ...
  std::string value;  // its text
};

class Document {
 public:
  explicit Document(Template tpl, NewReportDefaults defaults = NewReportDefaults());

  const Template& model() const { return model_; }
  const NewReportDefaults& defaults() const { return defaults_; }

  // The page being edited (0-based); a change of page clears the selection.
  std::size_t pageIndex() const { return page_; }
  void setPage(std::size_t index);
  const ReportPage& page() const;
  // Appends a page with the current page's paper and margins and nothing on it, named
  // "PageN" (free among the pages); it becomes the current page. One undo step.
  void addPage();
  // Deletes the current page with its bands and objects (one undo step); the page before
  // it becomes current. The only page cannot be deleted.
  void deletePage();

  // Changed since it was opened or last marked saved (compared with that template, so
  // undoing back to it makes the document clean again).
  bool dirty() const { return !(model_ == saved_); }
  void markSaved() { saved_ = model_; }
  // Replaces the whole template (open, new report) with an empty history: clean.
  void reset(Template tpl);
  // The template is saved in `to` from now on, no longer in `from` (see MovePictureFiles):
  // one undo step where a picture's name changes.
  void moveFolder(const std::string& from, const std::string& to);

  // ---- selection: names of objects and bands on the current page
  const std::vector<std::string>& selection() const { return selection_; }
  bool isSelected(const std::string& name) const;
  void select(const std::string& name);  // only this one; "" clears
  void toggleSelected(const std::string& name);
  void clearSelection() { selection_.clear(); }
  // Objects whose rectangle meets `r` (page units); adds to the selection when `add`.
  void selectInRect(const RectF& r, bool add);

  // The item under a point: the topmost object, else the band; "" when neither.
  std::string hitTest(double x, double y) const;
  // The band whose area holds the point; "" when none.
  std::string bandAt(double x, double y) const;
  // The rectangle of a named object or band on the current page; nullopt when absent.
  std::optional<RectF> itemRect(const std::string& name) const;
  bool isBand(const std::string& name) const;
  // The object `name` on the current page; null when there is none.
  const ReportObject* object(const std::string& name) const;

  // ---- edits (each one undo step; nothing changes when it throws)
  // Moves the selected objects; with grid > 0 the first one's new corner snaps to the grid
  // and the others keep their distance to it. An object whose top leaves its band for
  // another band moves into that band, keeping its place on the page.
  void moveSelection(double dx, double dy, double grid = 0);
  // Drags one handle of each selected object; memos keep a width and height of at least
  // 0. With grid > 0 the dragged edges snap to the grid.
  void resizeSelection(Handle handle, double dx, double dy, double grid = 0);
  // The move (dx, dy) changed so that an edge or centre line of the first selected object
  // lands on one of another object's within `distance` units, each axis on its own
  // nearest; the other objects on the page are the targets. Without a close edge the
  // move is unchanged. With grid > 0 each axis takes whichever is nearer, the edge or the
  // grid line the object's corner would snap to (in a template laid out in whole
  // millimetres some edge is always close, and the grid must still work). Changes
  // nothing: the caller moves by the result, without a grid.
  std::pair<double, double> snapToObjects(double dx, double dy, double distance, double grid = 0) const;

  // The designer's tools, each one undo step on the selected objects that are not locked
  // (bands and locked objects stay). The first selected object is the anchor:
  // alignSelection lines the others up with its edge or centre, sizeSelection gives them
  // its width and/or height. spaceEvenly keeps the outermost two of three or more objects
  // and makes the gaps between neighbours equal. Page positions count, so objects in
  // different bands align on the page.
  void alignSelection(AlignEdge edge);
  void sizeSelection(bool width, bool height);
  void spaceEvenly(bool horizontal);
  // Brings the selected objects to the front (drawn last, hit first) or sends them to the
  // back of their band or page, keeping their order among themselves.
  void bringToFront();
  void sendToBack();
  // Locks or unlocks every selected object.
  void lockSelection(bool locked);

  // Deletes the selected objects and bands (a band with its objects; bands below it move up).
  void deleteSelection();

  // Clipboard: the selected objects and bands as the text of a template whose one page
  // holds them (objects at their place in their band). Empty when nothing is selected.
  std::string copySelection() const;
  // Pastes clipboard text: objects into `band` ("" = the page itself), with new names
  // where theirs are taken, moved so that their common top left is `at` when given;
  // bands at the end. The pasted items become the selection. Bad text throws.
  void paste(const std::string& text, const std::string& band,
             std::optional<std::pair<double, double>> at = std::nullopt);

  // `r` moved down and right in steps of 4 mm while an object of `band` ("" = the page
  // itself) starts at its corner, so that objects inserted one after another at the same
  // place do not hide one another.
  RectF freePlace(const std::string& band, RectF r) const;
  // Inserts a memo or line into `band` ("" = the page itself) at `r` (units relative to
  // the band) with the default font; returns its new name and selects it.
  std::string insertMemo(const std::string& band, const RectF& r, const std::string& text = "");
  std::string insertLine(const std::string& band, const RectF& r);
  // A rectangle framed on all four sides, without fill.
  std::string insertRectangle(const std::string& band, const RectF& r);
  // A Code 128 barcode of Dataset."Field" when a field is given, else of a sample text
  // (the user changes either in the property list).
  std::string insertBarcode(const std::string& band, const RectF& r, const std::string& dataset = "",
                            const std::string& field = "");
  // A picture of `file` (as the template names it: see PictureFileName), fitted with its
  // aspect ratio; an empty name leaves the file for the property list.
  std::string insertPicture(const std::string& band, const RectF& r, const std::string& file);
  // A cross-tab of `dataset`'s rows by `field` (its rows' values), counting them: no
  // columns, a light header fill, framed on all sides, the values right-aligned. The
  // dialog then changes what it totals.
  std::string insertCrossTab(const std::string& band, const RectF& r, const std::string& dataset,
                             const std::string& field);
  // A bar chart of `dataset`'s rows counted by `field`.
  std::string insertChart(const std::string& band, const RectF& r, const std::string& dataset,
                          const std::string& field);
  // What a cross-tab or chart totals, replaced at once (its dialog's OK). Checked as a
  // template file checks it: a row (a category) and a cell (a series) at least, at most
  // kMaxSummaryItems of each, every expression parsing; a bad one throws naming it and
  // changes nothing.
  void setCrossTab(const std::string& name, const CrossTabSettings& settings);
  void setChart(const std::string& name, const ChartSettings& settings);
  // Inserts a band among its kind's neighbours (bands keep the printing order of their
  // kinds); the bands below move down. Returns its name and selects it.
  std::string insertBand(BandKind kind, double height);
  // A memo showing Dataset."Field", bound to it, with its top left at (x, y) on the page;
  // it lands on the band under that point. Throws when no band is there.
  std::string addFieldMemo(double x, double y, const std::string& dataset, const std::string& field);
  // A band's new height (units); the bands below it move by the difference.
  void setBandHeight(const std::string& band, double height);

  // Property rows of an object or band, and a change of one (value checked; a bad value
  // throws with a readable text and changes nothing).
  std::vector<PropertyRow> properties(const std::string& name) const;
  void setProperty(const std::string& name, const std::string& key, const std::string& value);
  // Throws exactly as setProperty would, without changing anything.
  void checkProperty(const std::string& name, const std::string& key, const std::string& value) const;

  // Settings of the current page, as rows: Paper.Width and Paper.Height (mm, as oriented),
  // PaperSize (code; 256 = custom), Orientation (portrait|landscape; a change swaps width
  // and height), Margin.Left/Top/Right/Bottom (mm). A known paper code sets the size; a
  // size that no longer fits the code makes it 256. Margins must leave room to print. A bad
  // value throws with a readable text and changes nothing.
  std::vector<PropertyRow> pageProperties() const;
  void setPageProperty(const std::string& key, const std::string& value);
  void checkPageProperty(const std::string& key, const std::string& value) const;

  // Whether a property of an item holds an expression (a condition), a memo text with
  // "[expression]" parts or a field (DataField): the rows the expression builder opens
  // from. None for the rest.
  ExpressionUse expressionUse(const std::string& name, const std::string& key) const;
  // Binds a memo to a field: its DataSet and DataField at once, one undo step, checked as
  // the two properties are.
  void setField(const std::string& name, const std::string& dataset, const std::string& field);

  // The report's variables, each change one undo step. A name is valid (as an object's),
  // unique among the variables without regard to case, and none of the system variables
  // that would hide it (Page, TotalPages, Line, Date, Time); an expression parses. A bad
  // one throws with a readable text and changes nothing. Variables are addressed by name
  // without regard to case; a rename leaves the expressions that use the old name as they
  // are.
  void addVariable(const std::string& name, const std::string& expression);
  // Gives variable `name` a new name and expression at once (either may stay as it is).
  void changeVariable(const std::string& name, const std::string& newName, const std::string& expression);
  void deleteVariable(const std::string& name);

  // The script: an invalid one throws the parse error and is not applied.
  void setScript(const std::string& script);

  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  void undo();
  void redo();

  static constexpr std::size_t kUndoLimit = 200;

 private:
  // Puts `o` into `band` under a free name made from `baseName`, with `settings` applied as
  // the property list would (checked alike); one undo step.
  std::string insertObject(const std::string& band, ReportObject o, const std::string& baseName,
                           const std::vector<PropertyRow>& settings = {});
  // The cross-tab or chart `name` of the current page in `t`; throws when it is none.
  ReportObject& summaryObject(Template& t, const std::string& name, ObjectKind kind) const;
  struct Snapshot {
    Template model;
    std::vector<std::string> selection;
    std::size_t page = 0;
  };
  ReportPage& pageOf(Template& t) const;
  // Makes `next` the template as one undo step; nothing when it equals the current one.
  void commit(Template next, std::vector<std::string> selection);
  void applyProperty(Template& t, const std::string& name, const std::string& key,
                     const std::string& value) const;
  void applyPageProperty(Template& t, const std::string& key, const std::string& value) const;
  std::vector<std::pair<Band*, ReportObject*>> editableSelection(Template& t) const;
  void restack(bool front);

  Template model_;
  Template saved_;
  NewReportDefaults defaults_;
  std::size_t page_ = 0;
  std::vector<std::string> selection_;
  std::vector<Snapshot> undo_, redo_;
};

}  // namespace kw::report
