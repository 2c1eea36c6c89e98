/*
 * Tests the report designer's document model: selecting, moving, inserting, pasting, property
 * changes, pages, and undo and redo. A test opens its own Document, in many cases on the default
 * template, edits it, and compares the model or its saved text with what is expected. Undo is
 * checked by saving a text after each step and walking back through those texts. Tables of refused
 * input expect an error whose text holds a given fragment, followed by an unchanged model. The
 * view tests draw on a recording canvas and search the calls it wrote down. Many numbers depend on
 * the names and positions in default.fr3, so a change to that template reaches far into these
 * tests.
 */
#include "report/design/edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "base/error.h"
#include "base/text.h"
#include "report/design/edit_view.h"
#include "report/model/template_file.h"
#include "report/objects/chart.h"
#include "tests/report/test_util.h"

namespace kw::report {
namespace {

using testing::ReadText;
using testing::SourcePath;

// Reads the file again on every call, so one test's edits cannot leak into the template another
// test compares with.
std::string DefaultText() { return ReadText(SourcePath("report/model/templates/default.fr3")); }
Template DefaultTemplate() { return LoadTemplateFromText(DefaultText()); }

// Returns a reference into the document's model, so a test that needs the state before an edit
// copies the object first. An unknown name throws with the name in the message, which ends the
// test there instead of passing on a null pointer.
const ReportObject& Obj(const Document& d, const std::string& name) {
  const ReportObject* o = const_cast<Template&>(d.model()).findObject(name);
  if (!o) throw Error(ErrorKind::Internal, "no object " + name);
  return *o;
}
// The same lookup for bands, with the same rule about copying before an edit.
const Band& BandOf(const Document& d, const std::string& name) {
  const Band* b = const_cast<Template&>(d.model()).findBand(name);
  if (!b) throw Error(ErrorKind::Internal, "no band " + name);
  return *b;
}
// The band that holds an object ("" for the page).
std::string Container(const Document& d, const std::string& name) {
  // Searches the current page alone. A name that does not exist also gives "", so an empty result
  // says that no band here holds the object, not that the page does.
  for (const auto& b : d.page().bands)
    for (const auto& o : b.objects)
      if (o.name == name) return b.name;
  return "";
}

// texts[i] is the saved template after i edits, with texts[0] as opened. One undo must lead from
// texts[i + 1] to texts[i], so an edit that recorded two steps, or none, would break the walk
// back.
TEST(EditDocument, EveryEditUndoesToTheExactTemplateAndRedoes) {
  const std::string original = DefaultText();
  Document doc(LoadTemplateFromText(original));
  // The edits run in this order on one document and build on each other, so moving an entry
  // changes what the later ones find. Selecting inside an entry must not count as a step of its
  // own.
  std::vector<std::function<void()>> edits = {
      [&] {
        doc.select("Memo4");
        doc.moveSelection(MmToUnits(1), MmToUnits(-0.5));
      },
      [&] {
        doc.select("Memo21");
        doc.resizeSelection(Handle::BottomRight, 7, 3);
      },
      [&] {
        doc.insertMemo("GroupHeader1", RectF{10, 10, 80, 20}, "[Date]");
      },
      [&] {
        doc.insertLine("", RectF{0, 0, 200, 0});
      },
      [&] { doc.insertBand(BandKind::GroupFooter, MmToUnits(15)); },
      [&] { doc.setBandHeight("PageHeader1", MmToUnits(30)); },
      [&] { doc.setProperty("Memo5", "Text", "[CompanyName]"); },
      [&] { doc.setProperty("MasterData1", "Name", "Detail"); },
      [&] { doc.addFieldMemo(MmToUnits(20), MmToUnits(5 + 22 + 3), "frxDBDataset1", "NC005"); },
      [&] {
        // Two objects go in one deletion, and a single undo has to bring both back.
        doc.select("Memo6");
        doc.toggleSelected("Memo7");
        doc.deleteSelection();
      },
      [&] {
        doc.select("Memo8");
        doc.paste(doc.copySelection(), "PageHeader1");
      },
      [&] { doc.setPageProperty("Orientation", "landscape"); },
      [&] { doc.setPageProperty("Margin.Left", "12.5"); },
      [&] { doc.setScript("begin\nend."); },
      [&] {
        doc.select("GroupHeader1");
        doc.deleteSelection();
      },
  };
  std::vector<std::string> texts = {SaveTemplateToText(doc.model())};
  for (auto& edit : edits) {
    edit();
    std::string now = SaveTemplateToText(doc.model());
    // An edit without effect would make the undo comparison pass for the wrong reason, so a
    // visible change in the saved text is required first.
    EXPECT_NE(now, texts.back()) << "edit " << texts.size() << " changed nothing";
    texts.push_back(now);
    EXPECT_TRUE(doc.dirty());
  }
  // The condition tests i before lowering it, so the body runs from size - 2 down to 0 and the
  // unsigned index is not used after it wraps. With three texts it visits 1 and then 0.
  for (std::size_t i = texts.size() - 1; i-- > 0;) {
    ASSERT_TRUE(doc.canUndo());
    doc.undo();
    EXPECT_EQ(SaveTemplateToText(doc.model()), texts[i]) << "after undoing edit " << i + 1;
  }
  EXPECT_FALSE(doc.canUndo());
  EXPECT_TRUE(doc.model() == DefaultTemplate());
  // Stronger than comparing models: saving must reproduce the file's text character for character,
  // including order and number format.
  EXPECT_EQ(SaveTemplateToText(doc.model()), original);
  // The dirty flag follows the state, not the number of edits, so undoing everything clears it.
  EXPECT_FALSE(doc.dirty()) << "back at the opened template";
  for (std::size_t i = 1; i < texts.size(); ++i) {
    doc.redo();
    EXPECT_EQ(SaveTemplateToText(doc.model()), texts[i]) << "after redoing edit " << i;
  }
  EXPECT_FALSE(doc.canRedo());

  // A new change after an undo drops what could have been redone.
  doc.undo();
  ASSERT_TRUE(doc.canRedo());
  doc.setProperty("Memo5", "Text", "x");
  EXPECT_FALSE(doc.canRedo());
}

TEST(EditDocument, SavedAndReloadedTemplateIsUnchanged) {
  Document doc(DefaultTemplate());
  doc.select("frxDBDataset1NC009");
  // Fractions such as 3.3 have no exact binary form, so the comparison after loading also proves
  // that the file keeps enough digits.
  doc.moveSelection(3.3, 1.7);
  doc.setProperty("Memo1", "Font.Bold", "true");
  doc.setProperty("Memo1", "DisplayFormat.Format", "yyyy-mm-dd");
  doc.insertBand(BandKind::ReportSummary, 40);
  doc.setProperty("Memo2", "Frame", "left bottom");
  doc.setProperty("Memo2", "Fill", "#FFEE00");
  std::string text = SaveTemplateToText(doc.model());
  Template loaded = LoadTemplateFromText(text);
  EXPECT_TRUE(loaded == doc.model());
  // Saving the loaded template must give the same text again, otherwise a file would change by
  // being opened and saved.
  EXPECT_EQ(SaveTemplateToText(loaded), text);

  // Opening a saved file starts clean with no history.
  doc.markSaved();
  EXPECT_FALSE(doc.dirty());
  doc.reset(loaded);
  EXPECT_FALSE(doc.dirty());
  EXPECT_FALSE(doc.canUndo());
}

TEST(EditDocument, MoveByKeysAndSnapToGrid) {
  Document doc(DefaultTemplate());
  // A copy, since Obj returns a reference and the moves below change that object.
  ReportObject before = Obj(doc, "frxDBDataset1NC009");
  doc.select("frxDBDataset1NC009");
  doc.moveSelection(1, 0);
  doc.moveSelection(0, -1);
  EXPECT_DOUBLE_EQ(Obj(doc, "frxDBDataset1NC009").left, before.left + 1);
  EXPECT_DOUBLE_EQ(Obj(doc, "frxDBDataset1NC009").top, before.top - 1);
  EXPECT_EQ(Container(doc, "frxDBDataset1NC009"), "MasterData1");

  // Snapping puts the first object on the grid; the second keeps its distance to it.
  doc.select("Memo21");
  // The order of selection matters: Memo21 comes first and is the one put on the grid.
  doc.toggleSelected("Memo22");
  double gap = Obj(doc, "Memo22").left - Obj(doc, "Memo21").left;
  doc.moveSelection(3, 2, MmToUnits(2.5));
  double grid = MmToUnits(2.5);
  double l = Obj(doc, "Memo21").left, t = Obj(doc, "Memo21").top;
  // Dividing by the grid step and comparing with the nearest whole number accepts whichever grid
  // line was chosen, so the test does not depend on the exact rounding.
  EXPECT_NEAR(l / grid, std::round(l / grid), 1e-9);
  EXPECT_NEAR(t / grid, std::round(t / grid), 1e-9);
  EXPECT_DOUBLE_EQ(Obj(doc, "Memo22").left - Obj(doc, "Memo21").left, gap);
}

TEST(EditDocument, ObjectDraggedIntoAnotherBandChangesBandAndKeepsItsPlace) {
  Document doc(DefaultTemplate());
  ASSERT_EQ(Container(doc, "Memo21"), "MasterData1");
  // itemRect gives page coordinates, which stay comparable when the object changes its band. The
  // object's own left and top count from the band and must be worked out anew.
  RectF before = *doc.itemRect("Memo21");
  doc.select("Memo21");
  // In millimetres from the first band's top: the box starts at 63 + 7 = 70 and lands at 50. With
  // its height of 12 it ends at 62, so all of it lies in the group header, which runs from 22 to
  // 63.
  double dy = -MmToUnits(20);  // 7 mm into MasterData1, so 13 mm above it: GroupHeader1
  doc.moveSelection(0, dy);
  EXPECT_EQ(Container(doc, "Memo21"), "GroupHeader1");
  RectF after = *doc.itemRect("Memo21");
  EXPECT_NEAR(after.top, before.top + dy, 1e-9);
  EXPECT_NEAR(after.left, before.left, 1e-9);
  doc.undo();
  EXPECT_EQ(Container(doc, "Memo21"), "MasterData1");
  EXPECT_TRUE(doc.model() == DefaultTemplate());
}

TEST(EditDocument, ResizeByEachHandle) {
  struct Case {
    Handle handle;
    // The edge opposite the handle stays where it is. Dragging the left edge by +10 therefore
    // moves left by 10 and takes 10 off the width, while the right edge adds 10 to the width
    // alone.
    double l, t, w, h;  // change of left, top, width, height for a drag of (+10, +4)
  } cases[] = {
      {Handle::TopLeft, 10, 4, -10, -4},   {Handle::Top, 0, 4, 0, -4},
      {Handle::TopRight, 0, 4, 10, -4},    {Handle::Right, 0, 0, 10, 0},
      {Handle::BottomRight, 0, 0, 10, 4},  {Handle::Bottom, 0, 0, 0, 4},
      {Handle::BottomLeft, 10, 0, -10, 4}, {Handle::Left, 10, 0, -10, 0},
  };
  for (const auto& c : cases) {
    // A new document for each handle keeps one drag from adding to the next.
    Document doc(DefaultTemplate());
    ReportObject b = Obj(doc, "frxDBDataset1NC009");
    doc.select("frxDBDataset1NC009");
    doc.resizeSelection(c.handle, 10, 4);
    const ReportObject& a = Obj(doc, "frxDBDataset1NC009");
    EXPECT_NEAR(a.left - b.left, c.l, 1e-9) << static_cast<int>(c.handle);
    EXPECT_NEAR(a.top - b.top, c.t, 1e-9) << static_cast<int>(c.handle);
    EXPECT_NEAR(a.width - b.width, c.w, 1e-9) << static_cast<int>(c.handle);
    EXPECT_NEAR(a.height - b.height, c.h, 1e-9) << static_cast<int>(c.handle);
  }
  // A memo does not turn inside out: dragging the left edge past the right one stops there.
  Document doc(DefaultTemplate());
  ReportObject b = Obj(doc, "Memo4");
  doc.select("Memo4");
  // The drag goes 50 units past the right edge. Left stops at exactly the old right edge with a
  // width of 0, not at a width of -50.
  doc.resizeSelection(Handle::Left, b.width + 50, 0);
  EXPECT_DOUBLE_EQ(Obj(doc, "Memo4").width, 0);
  EXPECT_DOUBLE_EQ(Obj(doc, "Memo4").left, b.left + b.width);
}

TEST(EditDocument, BandsInsertInPrintingOrderAndDeleteMovesTheRestUp) {
  Document doc(DefaultTemplate());
  // Taken before the first insert; the later positions are written as this value plus or minus the
  // heights added and removed.
  const double master_top = BandOf(doc, "MasterData1").top;
  // Appended or not, a report title belongs first: it takes position 0 and pushes the bands below
  // it down by its height of 50.
  std::string title = doc.insertBand(BandKind::ReportTitle, 50);
  EXPECT_EQ(title, "ReportTitle1");
  EXPECT_EQ(doc.page().bands.front().name, "ReportTitle1");
  EXPECT_DOUBLE_EQ(BandOf(doc, "ReportTitle1").top, 0);
  EXPECT_DOUBLE_EQ(BandOf(doc, "MasterData1").top, master_top + 50);
  EXPECT_EQ(doc.selection(), std::vector<std::string>{"ReportTitle1"});

  // A group footer prints after the data, so with one data band present it goes to the end and
  // starts where that band stops.
  std::string footer = doc.insertBand(BandKind::GroupFooter, 30);
  EXPECT_EQ(doc.page().bands.back().name, footer);
  EXPECT_DOUBLE_EQ(BandOf(doc, footer).top,
                   BandOf(doc, "MasterData1").top + BandOf(doc, "MasterData1").height);
  // The second data band goes in before the footer and already has a dataset, so it has rows to
  // print without further settings.
  std::string master2 = doc.insertBand(BandKind::MasterData, 30);
  EXPECT_EQ(BandOf(doc, master2).dataset, "frxDBDataset1");
  EXPECT_DOUBLE_EQ(BandOf(doc, footer).top, BandOf(doc, master2).top + 30) << "footer moved down";

  // Deleting a band takes its objects with it and closes the gap.
  doc.select("GroupHeader1");
  doc.deleteSelection();
  // Asks the model directly, because Obj would throw for the missing object that is expected here.
  EXPECT_EQ(const_cast<Template&>(doc.model()).findObject("Memo37"), nullptr);
  // The title's 50 units are still there and the deleted group header's 41 mm are gone.
  EXPECT_DOUBLE_EQ(BandOf(doc, "MasterData1").top, master_top + 50 - MmToUnits(41));
  EXPECT_TRUE(doc.selection().empty());

  // A band's height change moves the bands below by the difference.
  double before = BandOf(doc, "MasterData1").top;
  doc.setBandHeight("PageHeader1", BandOf(doc, "PageHeader1").height + 10);
  EXPECT_DOUBLE_EQ(BandOf(doc, "MasterData1").top, before + 10);
  EXPECT_DOUBLE_EQ(BandOf(doc, "ReportTitle1").top, 0) << "bands above stay";
}

TEST(EditDocument, CopyPasteRenamesAndBadClipboardChangesNothing) {
  Document doc(DefaultTemplate());
  doc.select("Memo37");
  doc.toggleSelected("frxDBDataset1MH002");
  std::string clip = doc.copySelection();
  // The clipboard holds ordinary template text, so pasting can refuse foreign text in the same way
  // as loading a file does.
  ASSERT_NE(clip.find("kw-report-template 1"), std::string::npos);
  doc.paste(clip, "PageHeader1");
  ASSERT_EQ(doc.selection().size(), 2u);
  EXPECT_EQ(doc.selection()[0], "Memo39");  // the first free number after the highest taken
  // The digits at the end are replaced, not raised: "frxDBDataset1MH002" keeps the stem
  // "frxDBDataset1MH" and gets 1. The existing name ending in MH001 does not block that number.
  EXPECT_EQ(doc.selection()[1], "frxDBDataset1MH1");
  EXPECT_EQ(Container(doc, "Memo39"), "PageHeader1");
  ReportObject copy = Obj(doc, "Memo39");
  // With the name set back, one comparison covers all the other settings.
  copy.name = "Memo37";
  EXPECT_TRUE(copy == Obj(doc, "Memo37")) << "same settings and place in its band";
  // The copy's new name does not touch its binding; it still shows the field of the original.
  EXPECT_EQ(Obj(doc, "frxDBDataset1MH1").field, "MH002");

  // Pasting at a point moves the group so that its top left lands there.
  doc.paste(clip, "", std::make_pair(5.0, 6.0));
  // Either object could be the leftmost, so the test takes the smaller left. Here it is the field
  // memo, at 21.3 mm against 84 mm for Memo37, and Memo37 keeps its distance to it.
  EXPECT_DOUBLE_EQ(std::min(Obj(doc, doc.selection()[0]).left, Obj(doc, doc.selection()[1]).left), 5.0);

  Template before = doc.model();
  EXPECT_THROW(doc.paste("not a template", ""), Error);
  // The clipboard is good and only the target is wrong, so the band has to be looked up before
  // anything is added to the model.
  EXPECT_THROW(doc.paste(clip, "NoSuchBand"), Error);
  EXPECT_TRUE(doc.model() == before);

  // A copied band comes back whole, below the others, with fresh names for it and its objects.
  doc.select("MasterData1");
  std::size_t count = BandOf(doc, "MasterData1").objects.size();
  doc.paste(doc.copySelection(), "");
  const Band& pasted = doc.page().bands.back();
  EXPECT_EQ(pasted.name, "MasterData2");
  EXPECT_EQ(pasted.objects.size(), count);
  // Loading refuses repeated names, so a successful round trip shows that the band and the objects
  // inside it were all renamed.
  EXPECT_EQ(LoadTemplateFromText(SaveTemplateToText(doc.model())), doc.model())
      << "names stay unique, so the file loads";
}

TEST(EditDocument, FieldDroppedOnABandBecomesABoundMemo) {
  Document doc(DefaultTemplate());
  const ReportPage& p = doc.page();
  // Drop points count from the paper's edge, margins included. Taking off the left margin leaves
  // 30 mm, and taking off the top margin and the band's top leaves 40 units, which is what the
  // memo's left and top must be.
  double x = MmToUnits(p.marginLeft + 30), y = MmToUnits(p.marginTop) + BandOf(doc, "MasterData1").top + 40;
  std::string name = doc.addFieldMemo(x, y, "frxDBDataset1", "NC005");
  EXPECT_EQ(name, "frxDBDataset1NC005");
  const ReportObject& o = Obj(doc, name);
  EXPECT_EQ(o.text, "[frxDBDataset1.\"NC005\"]");
  EXPECT_EQ(o.dataset, "frxDBDataset1");
  EXPECT_EQ(o.field, "NC005");
  EXPECT_EQ(Container(doc, name), "MasterData1");
  EXPECT_NEAR(o.left, MmToUnits(30), 1e-9);
  EXPECT_NEAR(o.top, 40, 1e-9);
  EXPECT_TRUE(o.font == Font{}) << "the designer's default font, Arial 13";
  // The same field again gets a numbered name; a drop beside the bands is refused.
  EXPECT_EQ(doc.addFieldMemo(x, y, "frxDBDataset1", "NC005"), "Memo39");
  Template before = doc.model();
  // The bands end at 5 + 22 + 41 + 102 = 170 mm, so a drop at 296 mm is still on the paper but
  // below the last of them.
  EXPECT_THROW(doc.addFieldMemo(x, MmToUnits(296), "frxDBDataset1", "NC005"), Error);
  EXPECT_THROW(doc.addFieldMemo(x, y, "Other", "NC005"), Error);
  EXPECT_TRUE(doc.model() == before);
}

TEST(EditDocument, PropertyValuesAreCheckedAndBadOnesChangeNothing) {
  // Names are compared without regard to case and across objects and bands, so "memo3" collides
  // with Memo3 and an object cannot take a band's name. Settings that depend on another need that
  // one first: a format needs its kind, and a field needs its dataset.
  struct Case {
    const char* item;
    const char* key;
    const char* value;
    const char* error;  // part of the error text; nullptr when accepted
  } cases[] = {
      {"Memo4", "Name", "Sex", nullptr},
      {"Memo4", "Name", "memo3", "already used"},
      {"Memo4", "Name", "MasterData1", "already used"},
      {"Memo4", "Name", "3rd", "not a valid name"},
      {"Memo4", "Name", "a b", "not a valid name"},
      {"Memo4", "Name", "", "not a valid name"},
      {"Memo4", "Left", "12.5", nullptr},
      {"Memo4", "Left", "-3", nullptr},
      {"Memo4", "Left", "12,5", "not a number"},
      {"Memo4", "Width", "-1", "cannot be negative"},
      {"Memo4", "Height", "1e9", "out of range"},
      {"Memo4", "Height", "nan", "not a number"},
      {"Memo4", "Text", "[copy(<frxDBDataset1.\"MH003\">,1,1)]", nullptr},
      {"Memo4", "Text", "[Date", "no closing"},
      {"Memo4", "Font.Height", "0", "1 to 1000"},
      {"Memo4", "Font.Color", "#12345", "#RRGGBB"},
      {"Memo4", "Font.Color", "#A0b0C0", nullptr},
      {"Memo4", "Fill", "none", nullptr},
      {"Memo4", "Font.Bold", "maybe", "true or false"},
      {"Memo4", "HAlign", "middle", "left, center"},
      {"Memo4", "VAlign", "Bottom", nullptr},
      {"Memo4", "Frame", "left top diagonal", "diagonal"},
      {"Memo4", "Frame", "all", nullptr},
      {"Memo4", "DisplayFormat.Format", "0.00", "kind of format first"},
      {"Memo4", "DisplayFormat.Kind", "money", "not none"},
      {"Memo4", "DataSet", "Other", "no dataset"},
      {"Memo4", "DataField", "MH003", "DataSet first"},
      {"frxDBDataset1MH001", "DataField", "MH0\"01", "not a field name"},
      {"Memo4", "Kind", "line", "no property Kind"},
      {"MasterData1", "Height", "-5", "cannot be negative"},
      {"MasterData1", "RowCount", "2.5", "whole number"},
      {"MasterData1", "DataSet", "frxdbdataset1", nullptr},
      {"MasterData1", "OnBeforePrint", "Not valid", "not a valid name"},
      {"MasterData1", "Condition", "<x>", "no property Condition"},
      {"GroupHeader1", "Condition", "<frxDBDataset1.\"MH001\"> +", "Condition:"},
      {"GroupHeader1", "Condition", "", "needs a condition"},
      {"GroupHeader1", "OnAfterPrint", "", nullptr},
      {"NoSuchThing", "Left", "1", "no object or band"},
  };
  for (const auto& c : cases) {
    Document doc(DefaultTemplate());
    SCOPED_TRACE(std::string(c.item) + "." + c.key + " = " + c.value);
    if (c.error) {
      // A plain try block instead of EXPECT_THROW, because the error's kind and text are checked
      // too. The fragment shows that the intended check refused the value and not some other one.
      try {
        doc.setProperty(c.item, c.key, c.value);
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Template);
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      EXPECT_TRUE(doc.model() == DefaultTemplate());
      // A refused value must leave no step behind either, or the user's next undo would seem to do
      // nothing.
      EXPECT_FALSE(doc.canUndo());
    } else {
      // The check must agree with the setter, so that a dialog can test a value before applying
      // it.
      EXPECT_NO_THROW(doc.checkProperty(c.item, c.key, c.value));
      doc.setProperty(c.item, c.key, c.value);
    }
  }
}

TEST(EditDocument, PropertyRowsReadBackInMillimetres) {
  Document doc(DefaultTemplate());
  auto value = [&](const std::string& item, const std::string& key) {
    for (const auto& r : doc.properties(item))
      if (r.key == key) return r.value;
    // A marker instead of an empty text, since a property may exist with an empty value. The page
    // header, for example, has no Condition row at all.
    return std::string("<absent>");
  };
  // The model keeps units; the rows show millimetres without trailing zeros, so 86.0 reads "86".
  EXPECT_EQ(value("Memo5", "Left"), "86");
  EXPECT_EQ(value("Memo5", "Top"), "3.5");
  EXPECT_EQ(value("Memo1", "DisplayFormat.Kind"), "date-time");
  EXPECT_EQ(value("Memo5", "Frame"), "left top");
  EXPECT_EQ(value("GroupHeader1", "Height"), "41");
  EXPECT_EQ(value("MasterData1", "OnBeforePrint"), "MasterData1OnBeforePrint");
  EXPECT_EQ(value("PageHeader1", "Condition"), "<absent>");
  // A value written back as shown changes nothing.
  for (const auto& r : doc.properties("frxDBDataset1MD002"))
    if (r.key != "Left" && r.key != "Top" && r.key != "Width" && r.key != "Height")
      doc.setProperty("frxDBDataset1MD002", r.key, r.value);
  // Setting a value that is already there records no step. Position and size are left out of the
  // loop, as their rows show a conversion of the stored units.
  EXPECT_FALSE(doc.canUndo());
  // Renaming keeps the item selected under its new name.
  doc.select("Memo4");
  doc.setProperty("Memo4", "Name", "SexMemo");
  EXPECT_EQ(doc.selection(), std::vector<std::string>{"SexMemo"});
}

// The opened template's page: 210 x 297 mm portrait, paper code 256, margins 10 5 5 5.
TEST(EditDocument, PageSettingsAreCheckedAndBadOnesChangeNothing) {
  // The margins may not use up the paper, and equality is already too much: 10 + 200 = 210 across
  // and 292 + 5 = 297 down are refused. Turning the page swaps width and height but keeps its
  // paper code. The zeros in refused cases are not compared.
  struct Case {
    const char* key;
    const char* value;
    const char* error;     // part of the error text; nullptr when accepted
    double width, height;  // expected paper size when accepted
    int code;
  } cases[] = {
      {"Paper.Width", "200", nullptr, 200, 297, 256},
      {"Paper.Height", " 300.5 ", nullptr, 210, 300.5, 256},
      {"Paper.Width", "0", "more than 0", 0, 0, 0},
      {"Paper.Width", "-210", "more than 0", 0, 0, 0},
      {"Paper.Width", "wide", "more than 0", 0, 0, 0},
      {"Paper.Height", "6000", "at most 5000", 0, 0, 0},
      {"Paper.Width", "15", "leave no room", 0, 0, 0},   // 10 + 5 mm of margins
      {"Paper.Height", "10", "leave no room", 0, 0, 0},  // 5 + 5 mm
      {"PaperSize", "9", nullptr, 210, 297, 9},
      {"PaperSize", "8", nullptr, 297, 420, 8},      // a known code sets the size
      {"PaperSize", "100", nullptr, 210, 297, 100},  // an unknown one keeps it
      {"PaperSize", "0", "1 to 256", 0, 0, 0},
      {"PaperSize", "257", "1 to 256", 0, 0, 0},
      {"PaperSize", "9.5", "1 to 256", 0, 0, 0},
      {"Orientation", "Landscape", nullptr, 297, 210, 256},
      {"Orientation", "sideways", "portrait or landscape", 0, 0, 0},
      {"Margin.Left", "0", nullptr, 210, 297, 256},
      {"Margin.Bottom", "20.25", nullptr, 210, 297, 256},
      {"Margin.Left", "-1", "margin of 0", 0, 0, 0},
      {"Margin.Top", "1,5", "margin of 0", 0, 0, 0},
      {"Margin.Right", "200", "left and right margins", 0, 0, 0},
      {"Margin.Top", "292", "top and bottom margins", 0, 0, 0},
      {"Name", "Page2", "no property Name", 0, 0, 0},
  };
  for (const auto& c : cases) {
    Document doc(DefaultTemplate());
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    if (c.error) {
      // The check and the setter must refuse alike, so both are called with the same value.
      EXPECT_THROW(doc.checkPageProperty(c.key, c.value), Error);
      try {
        doc.setPageProperty(c.key, c.value);
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Template);
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        // The message has to name the setting, so that a dialog showing several of them points to
        // the right one.
        EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
      }
      EXPECT_TRUE(doc.model() == DefaultTemplate());
      EXPECT_FALSE(doc.canUndo());
    } else {
      EXPECT_NO_THROW(doc.checkPageProperty(c.key, c.value));
      EXPECT_TRUE(doc.model() == DefaultTemplate()) << "a check changes nothing";
      doc.setPageProperty(c.key, c.value);
      EXPECT_DOUBLE_EQ(doc.page().paperWidth, c.width);
      EXPECT_DOUBLE_EQ(doc.page().paperHeight, c.height);
      EXPECT_EQ(doc.page().paperSize, c.code);
      EXPECT_TRUE(doc.canUndo());
      EXPECT_TRUE(doc.dirty());
    }
  }
}

TEST(EditDocument, PageSettingsCombineAndUndoToTheExactTemplate) {
  const std::string original = DefaultText();
  Document doc(LoadTemplateFromText(original));
  // Selected so that the end of the test can show that page settings leave the selection alone.
  doc.select("Memo4");
  auto value = [&](const std::string& key) {
    for (const auto& r : doc.pageProperties())
      if (r.key == key) return r.value;
    return std::string("<absent>");
  };
  EXPECT_EQ(value("Paper.Width"), "210");
  EXPECT_EQ(value("Orientation"), "portrait");
  EXPECT_EQ(value("Margin.Left"), "10");
  // Rows written back as shown change nothing; so does the orientation the page has.
  for (const auto& r : doc.pageProperties()) doc.setPageProperty(r.key, r.value);
  EXPECT_FALSE(doc.canUndo());

  std::vector<std::string> texts = {SaveTemplateToText(doc.model())};
  // Applies a setting, keeps the saved text and compares it with the one before, so that each
  // entry of texts stands for one real undo step.
  auto step = [&](const char* key, const char* v) {
    doc.setPageProperty(key, v);
    texts.push_back(SaveTemplateToText(doc.model()));
    EXPECT_NE(texts.back(), texts[texts.size() - 2]) << key << " = " << v;
  };
  step("Orientation", "landscape");
  // The code sets the size but respects the orientation: A5 is 148 x 210 upright and is turned
  // here.
  step("PaperSize", "11");  // A5 under landscape: 210 x 148
  EXPECT_EQ(value("Paper.Width"), "210");
  EXPECT_EQ(value("Paper.Height"), "148");
  step("Margin.Top", "100");
  // Turning the page swaps the sides back, and the 100 mm top margin still fits in a height of
  // 210.
  step("Orientation", "portrait");  // 148 x 210
  EXPECT_EQ(value("Paper.Width"), "148");
  // 100 + 5 mm of top and bottom margins leave no room on a page 105 mm high.
  EXPECT_THROW(doc.setPageProperty("Paper.Height", "105"), Error);
  // A size typed by hand no longer matches the code, so the code drops to the custom value 256 and
  // the two cannot contradict each other.
  step("Paper.Width", "150");  // no longer A5: custom
  EXPECT_EQ(value("PaperSize"), "256");
  EXPECT_EQ(doc.selection(), std::vector<std::string>{"Memo4"}) << "the selection stays";

  LoadTemplateFromText(texts.back());  // what the designer saves loads again
  // Counts down as in the first test: the body starts with the text before the last one and ends
  // with the opened template.
  for (std::size_t i = texts.size() - 1; i-- > 0;) {
    doc.undo();
    EXPECT_EQ(SaveTemplateToText(doc.model()), texts[i]) << "after undoing step " << i + 1;
  }
  EXPECT_FALSE(doc.canUndo());
  EXPECT_TRUE(doc.model() == DefaultTemplate());
  EXPECT_EQ(SaveTemplateToText(doc.model()), original);
  EXPECT_FALSE(doc.dirty());
  doc.redo();
  // One redo brings back the first step alone, the landscape page.
  EXPECT_EQ(SaveTemplateToText(doc.model()), texts[1]);
}

TEST(EditDocument, ScriptWithSyntaxErrorReportsLineAndColumnAndIsNotApplied) {
  Document doc(DefaultTemplate());
  const std::string bad = "begin\n  Memo3.Text := 'a'\n  Memo4.Text := ;\nend.";
  ScriptCheck c = CheckScriptText(bad);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.line, 3);
  EXPECT_GT(c.column, 0);
  // rfind with position 0 tests for a prefix: the message starts with the place, which lets an
  // editor show it as it is.
  EXPECT_EQ(c.message.rfind("line 3, column ", 0), 0u) << c.message;
  try {
    // The script is parsed before it is stored, so a bad one leaves both the model and the dirty
    // flag alone.
    doc.setScript(bad);
    ADD_FAILURE() << "applied";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Script);
  }
  EXPECT_TRUE(doc.model() == DefaultTemplate());
  EXPECT_FALSE(doc.dirty());

  EXPECT_TRUE(CheckScriptText("begin\nend.").ok);
  doc.setScript("begin\n  Memo3.Text := 'x';\nend.");
  // An accepted script is kept as typed, spaces and line breaks included.
  EXPECT_EQ(doc.model().script, "begin\n  Memo3.Text := 'x';\nend.");
}

TEST(EditDocument, SelectionByPointAndRubberBand) {
  Document doc(DefaultTemplate());
  RectF r = *doc.itemRect("Memo5");
  EXPECT_EQ(doc.hitTest(r.left + 1, r.top + 1), "Memo5");
  RectF m3 = *doc.itemRect("Memo3");
  EXPECT_EQ(doc.hitTest(m3.left + m3.width / 2, m3.top + 2), "Memo3");
  RectF band = *doc.itemRect("PageHeader1");
  // Two units inside the band's right edge and well below its top there is no object, so the band
  // itself is hit.
  EXPECT_EQ(doc.hitTest(band.left + band.width - 2, band.top + 60), "PageHeader1");
  EXPECT_EQ(doc.hitTest(1, 1), "") << "in the margin";

  // Rubber band across the two top boxes of the group header.
  RectF a = *doc.itemRect("Memo37"), b = *doc.itemRect("Memo38");
  // The rectangle starts 5 units inside the first box and is as wide as the distance between the
  // two, so it ends 5 units inside the second. Touching an object is enough to select it; nothing
  // here is enclosed.
  doc.selectInRect(RectF{a.left + 5, a.top + 5, b.left - a.left, 2}, false);
  EXPECT_EQ(doc.selection(), (std::vector<std::string>{"Memo37", "Memo38"}));
  // With true the hits join the present selection instead of replacing it: two boxes and Memo5.
  doc.selectInRect(*doc.itemRect("Memo5"), true);
  EXPECT_EQ(doc.selection().size(), 3u);
  doc.toggleSelected("Memo37");
  EXPECT_FALSE(doc.isSelected("Memo37"));
  // An unknown name clears the selection, so no stale item stays selected.
  doc.select("NoSuchThing");
  EXPECT_TRUE(doc.selection().empty());
}

TEST(EditDocument, PagesAreAddedEditedOneAtATimeAndUndone) {
  const std::string original = DefaultText();
  Document doc(LoadTemplateFromText(original));
  doc.select("Memo4");
  // Adding a page also switches to it, which is why the edits below need no setPage call.
  doc.addPage();
  ASSERT_EQ(doc.model().pages.size(), 2u);
  EXPECT_EQ(doc.pageIndex(), 1u);
  EXPECT_EQ(doc.page().name, "Page2");
  EXPECT_TRUE(doc.page().bands.empty());
  EXPECT_EQ(doc.page().marginLeft, 10);
  EXPECT_TRUE(doc.selection().empty());

  // Edits address the current page only.
  doc.setPageProperty("Orientation", "landscape");
  std::string band = doc.insertBand(BandKind::MasterData, MmToUnits(10));
  std::string memo = doc.insertMemo(band, RectF{0, 0, 50, 20}, "second");
  EXPECT_EQ(doc.model().pages[0].orientation, Orientation::Portrait);
  EXPECT_EQ(doc.model().pages[0].bands.size(), DefaultTemplate().pages[0].bands.size());
  EXPECT_EQ(Container(doc, memo), band);
  // Items are looked up on the current page, although names must be unique over the whole
  // template, as the rename below shows.
  EXPECT_THROW(doc.setProperty("Memo4", "Left", "1"), Error) << "Memo4 is on the other page";
  RectF r = *doc.itemRect(memo);
  EXPECT_EQ(doc.hitTest(r.left + 5, r.top + 5), memo);
  EXPECT_FALSE(doc.itemRect("Memo4"));
  // Names stay unique across the pages.
  EXPECT_THROW(doc.setProperty(memo, "Name", "Memo4"), Error);
  // Kept to show later that undoing the page's deletion restores it with its band and memo.
  const std::string twoPages = SaveTemplateToText(doc.model());
  EXPECT_TRUE(LoadTemplateFromText(twoPages) == doc.model()) << "saved and loaded alike";

  // Going to the first page and selecting there gives setPage(1) a selection to drop.
  doc.setPage(0);
  doc.select("Memo4");
  doc.setPage(1);
  EXPECT_TRUE(doc.selection().empty()) << "another page, another selection";
  doc.deletePage();
  EXPECT_EQ(doc.pageIndex(), 0u);
  // The added page held everything that was changed, so removing it must leave the template as it
  // was opened.
  EXPECT_TRUE(doc.model() == DefaultTemplate());
  // The refusal may not record a step, because the undo that follows has to bring back the page
  // deleted before.
  EXPECT_THROW(doc.deletePage(), Error) << "the only page stays";
  doc.undo();  // the deleted page is back and shown
  EXPECT_EQ(doc.pageIndex(), 1u);
  EXPECT_EQ(SaveTemplateToText(doc.model()), twoPages);
  while (doc.canUndo()) doc.undo();
  // The shown page follows the history too; otherwise the index would point past the one page that
  // is left.
  EXPECT_EQ(doc.pageIndex(), 0u);
  EXPECT_EQ(SaveTemplateToText(doc.model()), original);
  EXPECT_FALSE(doc.dirty());
}

TEST(EditDocument, NewReportHasTheDesignerDefaults) {
  // The template's dataset list is the single input; page, margins and script are defaults.
  Template t = NewReport({"frxDBDataset1"});
  EXPECT_EQ(t.scriptLanguage, "PascalScript");
  EXPECT_TRUE(CheckScriptText(t.script).ok);
  ASSERT_EQ(t.pages.size(), 1u);
  const ReportPage& p = t.pages[0];
  EXPECT_EQ(p.paperSize, 9);
  EXPECT_EQ(p.orientation, Orientation::Portrait);
  EXPECT_DOUBLE_EQ(p.paperWidth, 210);
  EXPECT_DOUBLE_EQ(p.paperHeight, 297);
  for (double m : {p.marginLeft, p.marginTop, p.marginRight, p.marginBottom}) EXPECT_DOUBLE_EQ(m, 10);
  Document doc(t);
  std::string band = doc.insertBand(BandKind::MasterData, MmToUnits(10));
  std::string memo = doc.insertMemo(band, RectF{0, 0, 50, 18});
  // Inserted without a text or settings, so these are the designer's own font defaults and not
  // those of the default template's memos.
  EXPECT_EQ(Obj(doc, memo).font.name, "Arial");
  EXPECT_DOUBLE_EQ(Obj(doc, memo).font.height, 13);
  EXPECT_TRUE(LoadTemplateFromText(SaveTemplateToText(doc.model())) == doc.model());
}

TEST(EditView, DrawsBandsObjectsAndTheSelectionHandles) {
  Document doc(DefaultTemplate());
  DesignViewOptions opt;
  // Device x is page x times 2 plus 10, and device y is page y times 2. The handle test below uses
  // the same conversion.
  opt.scale = 2;
  opt.offsetX = 10;
  RecordingCanvas canvas;
  RenderDesignPage(doc, canvas, opt);
  // Counts the calls that contain the text, not its occurrences, so a call that mentions it twice
  // counts once.
  auto count = [&](const std::string& part) {
    int n = 0;
    for (const auto& c : canvas.calls) n += c.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("\"GroupHeader1: group-header, 41.0 mm\""), 1);
  EXPECT_EQ(count("\"MasterData1: master-data, 102.0 mm\""), 1);
  // The framed boxes are 17 in the group header and 16 in the data band, 33 together. Their font
  // height of 16 is drawn at 32 under a zoom of 2.
  EXPECT_EQ(count("\"MYDID007\" 宋体 32.0"), 33) << "template texts at the zoomed size";
  EXPECT_EQ(count("\"[Company]\""), 1);
  EXPECT_EQ(count("#0000A0"), 0) << "nothing selected";

  doc.select("Memo5");
  // The canvas keeps adding to its list, so the first drawing has to go before the handles are
  // counted.
  canvas.calls.clear();
  RenderDesignPage(doc, canvas, opt);
  EXPECT_EQ(count("#0000A0"), 8) << "eight handles";
  RectF r = *doc.itemRect("Memo5");
  // Two device units right of the corner and one above it, so a near miss still catches the
  // handle.
  auto hit = HandleAt(doc, opt, (r.left + r.width) * 2 + 10 + 2, (r.top + r.height) * 2 - 1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->name, "Memo5");
  EXPECT_EQ(hit->handle, Handle::BottomRight);
  // A point inside the object, away from corners and edge centres, belongs to no handle. A drag
  // from there can move the object instead of resizing it.
  EXPECT_FALSE(HandleAt(doc, opt, (r.left + r.width / 3) * 2 + 10, (r.top + r.height / 2) * 2));
}

}  // namespace
}  // namespace kw::report

namespace kw::report {
namespace {

// Three memos on one band, a locked one, and a memo on the page: page units below.
Document ToolsDocument() {
  Document doc(NewReport({"D"}));
  std::string band = doc.insertBand(BandKind::MasterData, 300);
  doc.insertMemo(band, RectF{10, 10, 50, 20});   // Memo1
  doc.insertMemo(band, RectF{100, 40, 30, 10});  // Memo2
  doc.insertMemo(band, RectF{200, 5, 40, 30});   // Memo3
  doc.insertMemo(band, RectF{300, 70, 10, 10});  // Memo4, locked below
  doc.setProperty("Memo4", "Locked", "true");
  return doc;
}

// Takes the result without testing it, so the name must be an item of the current page.
RectF PageRect(const Document& d, const std::string& name) { return *d.itemRect(name); }

TEST(EditTools, AlignSizeAndSpaceFollowTheFirstSelectedAndSkipLocked) {
  struct Case {
    const char* what;
    std::function<void(Document&)> tool;
    double memo2[4], memo3[4];  // left top width height, relative to Memo1's page rect
  };
  // Memo1 spans 10 to 60 across and 10 to 30 down. Aligned right, the 30 wide Memo2 starts at 60 -
  // 30 = 30, which is 20 from Memo1's left. For centres it is 35 - 15 = 20, so 10. Aligned at the
  // bottom, the 30 high Memo3 starts at 0, so -10.
  const Case cases[] = {
      {"left", [](Document& d) { d.alignSelection(AlignEdge::Left); }, {0, 30, 30, 10}, {0, -5, 40, 30}},
      {"right", [](Document& d) { d.alignSelection(AlignEdge::Right); }, {20, 30, 30, 10}, {10, -5, 40, 30}},
      {"centre x",
       [](Document& d) { d.alignSelection(AlignEdge::CenterX); },
       {10, 30, 30, 10},
       {5, -5, 40, 30}},
      {"top", [](Document& d) { d.alignSelection(AlignEdge::Top); }, {90, 0, 30, 10}, {190, 0, 40, 30}},
      {"bottom",
       [](Document& d) { d.alignSelection(AlignEdge::Bottom); },
       {90, 10, 30, 10},
       {190, -10, 40, 30}},
      {"centre y",
       [](Document& d) { d.alignSelection(AlignEdge::CenterY); },
       {90, 5, 30, 10},
       {190, -5, 40, 30}},
      {"same width", [](Document& d) { d.sizeSelection(true, false); }, {90, 30, 50, 10}, {190, -5, 50, 30}},
      {"same size", [](Document& d) { d.sizeSelection(true, true); }, {90, 30, 50, 20}, {190, -5, 50, 20}},
      // Memo1 10..60, Memo3 200..240 stay; widths 50+30+40 in a span of 230: gaps of 55.
      {"space evenly", [](Document& d) { d.spaceEvenly(true); }, {105, 30, 30, 10}, {190, -5, 40, 30}},
  };
  for (const auto& c : cases) {
    Document doc = ToolsDocument();
    doc.select("Memo1");
    // Memo1 is selected first and is thereby the one the others follow. Memo4 is in the selection
    // on purpose: being locked, it has to be passed over.
    for (const char* n : {"Memo2", "Memo3", "Memo4"}) doc.toggleSelected(n);
    RectF locked = PageRect(doc, "Memo4");
    c.tool(doc);
    RectF a = PageRect(doc, "Memo1");
    // The deduced pairs turn the arrays into pointers, so want points at the four numbers in the
    // case itself.
    for (auto [name, want] : {std::pair{"Memo2", c.memo2}, std::pair{"Memo3", c.memo3}}) {
      RectF r = PageRect(doc, name);
      EXPECT_NEAR(r.left - a.left, want[0], 1e-9) << c.what << " " << name;
      EXPECT_NEAR(r.top - a.top, want[1], 1e-9) << c.what << " " << name;
      EXPECT_NEAR(r.width, want[2], 1e-9) << c.what << " " << name;
      EXPECT_NEAR(r.height, want[3], 1e-9) << c.what << " " << name;
    }
    RectF still = PageRect(doc, "Memo4");
    EXPECT_EQ(still.left, locked.left) << c.what;
    EXPECT_EQ(still.top, locked.top) << c.what;
    EXPECT_EQ(still.width, locked.width) << c.what;
    // One undo step brings back the template as it was.
    doc.undo();
    // Compared with a fresh document, which also shows that the tool changed three objects in a
    // single step.
    EXPECT_EQ(doc.model(), ToolsDocument().model()) << c.what;
  }
}

TEST(EditTools, LockedObjectsNeitherMoveNorResize) {
  Document doc = ToolsDocument();
  RectF before = PageRect(doc, "Memo4");
  doc.select("Memo4");
  // Moving or resizing a locked object is ignored without an error, so that a mixed selection can
  // still be handled.
  doc.moveSelection(5, 5);
  doc.resizeSelection(Handle::BottomRight, 5, 5);
  RectF after = PageRect(doc, "Memo4");
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.height, before.height);
  // Unlocking keeps the object selected, so the same move works right after it.
  doc.lockSelection(false);
  doc.moveSelection(5, 5);
  EXPECT_EQ(PageRect(doc, "Memo4").left, before.left + 5);
}

TEST(EditTools, FrontAndBackReorderTheirContainer) {
  Document doc = ToolsDocument();
  // Lists the band's objects in stored order, in which the last is the front one.
  auto order = [&] {
    std::string s;
    for (const auto& o : doc.page().bands[0].objects) s += o.name + " ";
    return s;
  };
  doc.select("Memo1");
  doc.toggleSelected("Memo3");
  // Both selected objects go to the end and keep their order, so Memo1 stays behind Memo3.
  doc.bringToFront();
  EXPECT_EQ(order(), "Memo2 Memo4 Memo1 Memo3 ");
  doc.select("Memo3");
  doc.sendToBack();
  EXPECT_EQ(order(), "Memo3 Memo2 Memo4 Memo1 ");
  // One undo for each of the two reorderings.
  doc.undo();
  doc.undo();
  EXPECT_EQ(order(), "Memo1 Memo2 Memo3 Memo4 ");
}

TEST(EditTools, MoveSnapsToOtherObjectsEdgesAndCentres) {
  Document doc = ToolsDocument();
  // Band units (the band is the page's only one, so differences are the same on the page):
  // Memo2 x 100 115 130, y 40 45 50; Memo1 x 10 35 60, y 10 20 30; Memo3 x 200 220 240,
  // y 5 20 35; Memo4 x 300 305 310, y 70 75 80.
  doc.select("Memo2");
  struct Case {
    // The distance is how far an edge may be away and still attract; 0 turns snapping off. A case
    // that leaves out the grid gets 0, which means no grid.
    double dx, dy, distance, wantX, wantY, grid = 0;
  };
  const Case cases[] = {
      {-38, 0, 3, -40, 0},   // its left (62) to Memo1's right (60); y: nearest 5 away
      {-38, 0, 5, -40, -5},  // and now its top (40) to Memo3's bottom (35) as well
      {0, -32, 3, 0, -30},   // its top (8) to Memo1's top (10)
      {-38, 0, 1, -38, 0},   // nothing within 1 unit
      {68, 0, 3, 70, 0},     // its right (198) to Memo3's left (200)
      {0, 0, 0, 0, 0},       // snapping off
      // With a 25-unit grid each axis takes the nearer of the edge and the grid line:
      {-38, 0, 3, -40, 10, 25},   // x: Memo1's right 2 away, the grid line (50) 12; y: grid (50)
      {-48, 0, 10, -50, -5, 25},  // x: the grid line 2 away beats the edge 8 away; y: edge 5 < 10
  };
  for (const auto& c : cases) {
    // Returns a corrected offset and moves nothing, so the cases can share one document. The axes
    // are decided separately: one may snap while the other keeps its offset.
    auto [x, y] = doc.snapToObjects(c.dx, c.dy, c.distance, c.grid);
    EXPECT_NEAR(x, c.wantX, 1e-9) << c.dx << "," << c.dy;
    EXPECT_NEAR(y, c.wantY, 1e-9) << c.dx << "," << c.dy;
  }
}

}  // namespace
}  // namespace kw::report

namespace kw::report {
namespace {

TEST(EditTools, NewPropertiesAreCheckedAndRoundTrip) {
  Document doc = ToolsDocument();
  std::string group = doc.insertBand(BandKind::GroupHeader, 50);
  doc.setProperty(group, "Condition", "<D.\"K\">");
  struct Case {
    std::string item, key, value;
    bool ok;
  };
  // The cases run on one document, and the accepted values add up to the state checked after the
  // loop. Keeping together is refused for a data band and accepted for the group header, while an
  // outline text is checked for unclosed brackets like a memo's.
  const Case cases[] = {
      {"Memo1", "CanGrow", "true", true},
      {"Memo1", "CanShrink", "maybe", false},
      {"Memo1", "Highlight.Condition", "<D.\"K\"> = 'N'", true},
      {"Memo1", "Highlight.Condition", "<D.\"K\"> = ", false},
      {"Memo1", "Highlight.Fill", "#FFFF00", true},
      {"Memo1", "Highlight.Font.Color", "none", false},
      {group, "KeepTogether", "true", true},
      {group, "StartNewPage", "true", true},
      {group, "ReprintOnNewPage", "no", true},
      {"MasterData1", "KeepTogether", "true", false},
      {group, "OutlineText", "[<D.\"K\">] week [Page]", true},
      {group, "OutlineText", "[<D.\"K\">", false},
      {"MasterData1", "OutlineText", "x", false},
  };
  for (const auto& c : cases) {
    // Taken anew in each round, because the accepted cases before it have changed the model.
    Template before = doc.model();
    if (c.ok) {
      doc.setProperty(c.item, c.key, c.value);
    } else {
      EXPECT_THROW(doc.setProperty(c.item, c.key, c.value), Error) << c.key << "=" << c.value;
      EXPECT_EQ(doc.model(), before);
    }
  }
  const ReportObject& m = Obj(doc, "Memo1");
  EXPECT_TRUE(m.canGrow);
  EXPECT_EQ(m.highlight.condition, "<D.\"K\"> = 'N'");
  EXPECT_EQ(m.highlight.font, m.font);  // a new highlight starts from the memo's font
  EXPECT_EQ(m.highlight.fill, Rgb(255, 255, 0));
  EXPECT_TRUE(BandOf(doc, group).keepTogether && BandOf(doc, group).startNewPage);
  // Written as "no", which is accepted as false just as "true" is as true.
  EXPECT_FALSE(BandOf(doc, group).reprintOnNewPage);
  EXPECT_EQ(BandOf(doc, group).outlineText, "[<D.\"K\">] week [Page]");
  EXPECT_EQ(doc.expressionUse(group, "OutlineText"), ExpressionUse::MemoText);  // the builder's f(x)
  // Saved and loaded, the new settings come back.
  EXPECT_EQ(LoadTemplateFromText(SaveTemplateToText(doc.model())), doc.model());
}

}  // namespace
}  // namespace kw::report

namespace kw::report {
namespace {

TEST(EditTools, ChildBandPropertyNamesAChildBandWithoutCycles) {
  Document doc = ToolsDocument();
  std::string a = doc.insertBand(BandKind::Child, 20);
  std::string b = doc.insertBand(BandKind::Child, 20);
  // The band is found without regard to case, and its own spelling is what gets stored.
  doc.setProperty("MasterData1", "Child", AsciiLower(a));
  EXPECT_EQ(BandOf(doc, "MasterData1").child, a);  // written as the band is named
  // This completes the chain MasterData1, a, b. A link from b back to a would close a circle in
  // which printing child after child had no end.
  doc.setProperty(a, "Child", b);
  EXPECT_THROW(doc.setProperty(b, "Child", a), Error);  // b -> a -> b
  EXPECT_THROW(doc.setProperty(a, "Child", a), Error);
  // Refused because of the kind: a data band cannot serve as another band's child.
  EXPECT_THROW(doc.setProperty(a, "Child", "MasterData1"), Error);  // not a child band
  EXPECT_EQ(LoadTemplateFromText(SaveTemplateToText(doc.model())), doc.model());
}

}  // namespace
}  // namespace kw::report

namespace kw::report {
namespace {

// The toolbar's object inserts: each one undo step, with defaults that print.
TEST(EditInsert, BarcodePictureAndRectangleAreOneUndoStepEachAndSaveAsTheyShow) {
  Document doc(DefaultTemplate());
  const std::string original = SaveTemplateToText(doc.model());
  RectF r{5, 6, MmToUnits(40), MmToUnits(12)};
  std::string sample = doc.insertBarcode("GroupHeader1", r);
  // Written in capitals to show that the dataset is found in any case and stored in the report's
  // spelling.
  std::string bound = doc.insertBarcode("MasterData1", r, "FRXDBDATASET1", "MH001");
  std::string picture = doc.insertPicture("", r, "pictures\\logo.png");
  // An empty file name is accepted, so the frame can be placed before the picture is chosen.
  std::string empty = doc.insertPicture("MasterData1", r, "");
  std::string rect = doc.insertRectangle("MasterData1", r);
  EXPECT_EQ(doc.selection(), std::vector<std::string>{rect}) << "the last insert is selected";

  EXPECT_EQ(Obj(doc, sample).kind, ObjectKind::Barcode);
  EXPECT_EQ(Obj(doc, sample).barcode, BarcodeKind::Code128);
  // A barcode without a field gets a sample to encode. The bound one keeps an empty text, as its
  // content comes from the field.
  EXPECT_EQ(Obj(doc, sample).text, "12345678");
  EXPECT_EQ(Container(doc, sample), "GroupHeader1");
  EXPECT_EQ(Obj(doc, bound).text, "");
  EXPECT_EQ(Obj(doc, bound).dataset, "frxDBDataset1") << "in the report's spelling";
  EXPECT_EQ(Obj(doc, bound).field, "MH001");
  EXPECT_EQ(Obj(doc, picture).kind, ObjectKind::Picture);
  EXPECT_EQ(Obj(doc, picture).picture, "pictures\\logo.png");
  EXPECT_EQ(Obj(doc, picture).fit, PictureFit::Aspect);
  EXPECT_EQ(Container(doc, picture), "") << "on the page itself";
  EXPECT_EQ(Obj(doc, empty).picture, "");
  EXPECT_TRUE(Obj(doc, rect).frame.left && Obj(doc, rect).frame.bottom);
  EXPECT_DOUBLE_EQ(Obj(doc, rect).width, MmToUnits(40));
  // Names are free among the template's and follow the kind.
  EXPECT_EQ(sample, "Barcode1");
  EXPECT_EQ(bound, "Barcode2");
  EXPECT_EQ(picture, "Picture1");

  // The saved template reads back as the same model.
  EXPECT_TRUE(LoadTemplateFromText(SaveTemplateToText(doc.model())) == doc.model());
  // Five inserts and five undos; nothing may be left after them, so no insert took two steps.
  for (int i = 0; i < 5; ++i) doc.undo();
  EXPECT_EQ(SaveTemplateToText(doc.model()), original);
  EXPECT_FALSE(doc.canUndo());
}

TEST(EditInsert, ABadFieldFileOrBandChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(Document&)> insert;
    const char* error;
  };
  // The lambdas below hold r by reference, so it has to outlive the table.
  RectF r{0, 0, 100, 40};
  // A field or file name with a quote is refused, since both are written between quotes. A barcode
  // may do without a dataset, but a cross-tab may not, because it needs rows to total.
  const Case cases[] = {
      {"unknown dataset", [&](Document& d) { d.insertBarcode("MasterData1", r, "Other", "MH001"); }, "Other"},
      {"quote in field", [&](Document& d) { d.insertBarcode("MasterData1", r, "frxDBDataset1", "M\"H"); },
       "not a field name"},
      {"quote in file", [&](Document& d) { d.insertPicture("MasterData1", r, "a\"b.png"); }, "not a file name"},
      {"long file", [&](Document& d) { d.insertPicture("MasterData1", r, std::string(1025, 'a')); },
       "not a file name"},
      {"no band", [&](Document& d) { d.insertPicture("Nowhere", r, "a.png"); }, "Nowhere"},
      {"an object is no band", [&](Document& d) { d.insertBarcode("Memo4", r); }, "Memo4"},
      {"cross-tab without a field", [&](Document& d) { d.insertCrossTab("MasterData1", r, "frxDBDataset1", ""); },
       "not a field name"},
      {"chart of an unknown dataset", [&](Document& d) { d.insertChart("MasterData1", r, "Other", "MH001"); },
       "Other"},
      {"cross-tab without a dataset", [&](Document& d) { d.insertCrossTab("MasterData1", r, "", "MH001"); },
       "no dataset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new document for each case, so that the empty history afterwards belongs to this refusal
    // alone.
    Document doc(DefaultTemplate());
    try {
      c.insert(doc);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Template);
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_TRUE(doc.model() == DefaultTemplate());
    EXPECT_FALSE(doc.canUndo());
  }
}

// A new cross-tab or chart prints as it is: it totals the dataset by its first field.
TEST(EditInsert, CrossTabAndChartStartFromAFieldAndTheirSettingsAreOneUndoStep) {
  Document doc(DefaultTemplate());
  const std::string original = SaveTemplateToText(doc.model());
  RectF r{0, 0, MmToUnits(80), MmToUnits(20)};
  std::string grid = doc.insertCrossTab("MasterData1", r, "FRXDBDATASET1", "MH001");
  std::string chart = doc.insertChart("MasterData1", r, "frxDBDataset1", "MH002");
  EXPECT_EQ(grid, "CrossTab1");
  EXPECT_EQ(chart, "Chart1");
  const ReportObject& g = Obj(doc, grid);
  EXPECT_EQ(g.dataset, "frxDBDataset1");
  ASSERT_EQ(g.crossTab.rows.size(), 1u);
  EXPECT_EQ(g.crossTab.rows[0].expression, "<frxDBDataset1.\"MH001\">");
  EXPECT_TRUE(g.crossTab.columns.empty());
  ASSERT_EQ(g.crossTab.cells.size(), 1u);
  EXPECT_EQ(g.crossTab.cells[0].function, SummaryFunction::Count);
  EXPECT_NE(g.crossTab.headerFill, kNoColor);
  EXPECT_TRUE(g.frame.left && g.frame.top && g.frame.right && g.frame.bottom);
  EXPECT_EQ(g.halign, HAlign::Right);
  const ReportObject& c = Obj(doc, chart);
  EXPECT_EQ(c.chart.type, ChartType::Bars);
  EXPECT_EQ(c.chart.category.expression, "<frxDBDataset1.\"MH002\">");
  ASSERT_EQ(c.chart.series.size(), 1u);
  EXPECT_EQ(c.chart.series[0].function, SummaryFunction::Count);
  const std::string inserted = SaveTemplateToText(doc.model());
  EXPECT_TRUE(LoadTemplateFromText(inserted) == doc.model()) << inserted;

  // Changed on a copy and handed back whole, so many changed settings make one undo step. Writing
  // through the reference would go round the document's history.
  CrossTabSettings ct = g.crossTab;
  ct.columns = {{"Copy(<frxDBDataset1.\"MH003\">, 1, 4)", ValueOrder::Descending}};
  SummaryValue hours;
  hours.expression = "<frxDBDataset1.\"MH004\">";
  hours.title = "Hours";
  hours.format.kind = FormatKind::Number;
  hours.format.format = "0.0";
  // The second aggregate stands beside the count and brings its own title and number format.
  ct.cells.push_back(hours);
  ct.rowTotals = false;
  ct.totalText = "All";
  doc.setCrossTab(grid, ct);
  ChartSettings cs = c.chart;
  cs.type = ChartType::Pie;
  cs.title = "By field";
  cs.series[0].color = Rgb(200, 0, 0);
  cs.legend = false;
  doc.setChart(chart, cs);
  EXPECT_TRUE(doc.dirty());
  EXPECT_TRUE(Obj(doc, grid).crossTab == ct);
  EXPECT_TRUE(Obj(doc, chart).chart == cs);
  const std::string edited = SaveTemplateToText(doc.model());
  EXPECT_TRUE(LoadTemplateFromText(edited) == doc.model()) << edited;

  doc.undo();
  EXPECT_TRUE(Obj(doc, chart).chart == c.chart) << "the chart's settings are one step";
  doc.undo();
  EXPECT_EQ(SaveTemplateToText(doc.model()), inserted);
  // Two redos repeat the cross-tab's settings and then the chart's, in the order in which they
  // were made.
  doc.redo();
  doc.redo();
  EXPECT_EQ(SaveTemplateToText(doc.model()), edited);
  // Two inserts and two changes of settings lead back to the opened template.
  for (int i = 0; i < 4; ++i) doc.undo();
  EXPECT_EQ(SaveTemplateToText(doc.model()), original);
}

// The dialogs' settings are refused as a template file would refuse them, naming the list.
// Objects inserted one after another at a band's corner step aside from those already
// there; a place that is free stays as asked, in the band or on the page itself.
TEST(EditInsert, FreePlaceStepsAsideFromAnObjectAtTheCorner) {
  Document doc(DefaultTemplate());
  const RectF corner{0, 0, MmToUnits(30), MmToUnits(10)};
  const double step = MmToUnits(4);
  EXPECT_EQ(doc.freePlace("", corner).left, 0.0);
  // freePlace proposes a rectangle and adds nothing; the place counts as taken once the memo has
  // been inserted there.
  doc.insertMemo("PageHeader1", doc.freePlace("PageHeader1", corner));
  RectF second = doc.freePlace("PageHeader1", corner);
  EXPECT_NEAR(second.left, step, 1e-9);
  EXPECT_NEAR(second.top, step, 1e-9);
  EXPECT_EQ(second.width, corner.width);
  doc.insertMemo("PageHeader1", second);
  // The corner and the first step aside are both taken by now, so the search goes on to the second
  // step.
  EXPECT_NEAR(doc.freePlace("PageHeader1", corner).left, 2 * step, 1e-9);
  // Overlapping is no reason to step aside: this place lies over the first memo, which is 30 mm
  // wide, and still stays as asked.
  EXPECT_EQ(doc.freePlace("PageHeader1", {50, 0, 10, 10}).left, 50.0);
  EXPECT_EQ(doc.freePlace("MasterData1", {0, 500, 10, 10}).top, 500.0);
}

TEST(EditInsert, ASummaryMissingWhatItTotalsOrNotParsingChangesNothing) {
  Document doc(DefaultTemplate());
  RectF r{0, 0, 200, 60};
  std::string grid = doc.insertCrossTab("MasterData1", r, "frxDBDataset1", "MH001");
  std::string chart = doc.insertChart("MasterData1", r, "frxDBDataset1", "MH001");
  std::string memo = doc.insertMemo("MasterData1", r);
  // Valid settings to start from. Each case spoils one thing in a copy, so the error can have no
  // other cause.
  const CrossTabSettings ct = Obj(doc, grid).crossTab;
  const ChartSettings cs = Obj(doc, chart).chart;
  SummaryValue sumNothing;  // a sum needs an expression; a count does not
  struct Case {
    const char* what;
    std::function<void(Document&)> edit;
    const char* error;
  };
  // The expected fragment names the list at fault, so the dialog can point to it. A column of one
  // space counts as empty. The last two cases hand good settings to an object of another kind, and
  // the error then names the object.
  const Case cases[] = {
      {"no row", [&](Document& d) { auto s = ct; s.rows.clear(); d.setCrossTab(grid, s); }, "Rows"},
      {"no cell", [&](Document& d) { auto s = ct; s.cells.clear(); d.setCrossTab(grid, s); }, "Cells"},
      {"empty column", [&](Document& d) { auto s = ct; s.columns = {{" ", ValueOrder::None}}; d.setCrossTab(grid, s); },
       "Columns"},
      {"row not parsing", [&](Document& d) { auto s = ct; s.rows[0].expression = "Copy(<a"; d.setCrossTab(grid, s); },
       "Rows"},
      {"sum of nothing", [&](Document& d) { auto s = ct; s.cells = {sumNothing}; d.setCrossTab(grid, s); }, "Cells"},
      {"too many rows",
       [&](Document& d) { auto s = ct; s.rows.assign(kMaxSummaryItems + 1, ct.rows[0]); d.setCrossTab(grid, s); },
       "16"},
      {"no category", [&](Document& d) { auto s = cs; s.category.expression = ""; d.setChart(chart, s); }, "Category"},
      {"no series", [&](Document& d) { auto s = cs; s.series.clear(); d.setChart(chart, s); }, "Series"},
      {"a chart is no cross-tab", [&](Document& d) { d.setCrossTab(chart, ct); }, "Chart1"},
      {"a memo is no chart", [&](Document& d) { d.setChart(memo, cs); }, "Memo"},
  };
  const std::string before = SaveTemplateToText(doc.model());
  // The cases share one document, which works because a refusal must leave it as it was; the saved
  // text is compared after each of them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.edit(doc);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Template);
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_EQ(SaveTemplateToText(doc.model()), before);
  }
}

TEST(EditInsert, PictureFileIsNamedRelativeToTheTemplatesFolderWhenUnderIt) {
  struct Case {
    const char* folder;
    const char* path;
    const char* expected;
  };
  // The folder must match up to a separator, without regard to case or to the kind of slash. The
  // rest is cut from the path as given, so it keeps its own spelling, and a path outside the
  // folder comes back whole.
  const Case cases[] = {
      {"C:\\KW\\c_rpt", "C:\\KW\\c_rpt\\logo.png", "logo.png"},
      {"C:\\KW\\c_rpt\\", "c:\\kw\\C_RPT\\pics\\logo.png", "pics\\logo.png"},  // case and a trailing slash
      {"C:/KW/c_rpt", "C:\\KW\\c_rpt\\logo.png", "logo.png"},                  // either separator
      {"/srv/rpt", "/srv/rpt/img/a.bmp", "img/a.bmp"},
      {"C:\\KW\\c_rpt", "C:\\KW\\c_rpt2\\logo.png", "C:\\KW\\c_rpt2\\logo.png"},  // a sibling, not under
      {"C:\\KW\\c_rpt", "D:\\logo.png", "D:\\logo.png"},
      {"C:\\KW\\c_rpt", "C:\\KW\\c_rpt", "C:\\KW\\c_rpt"},  // the folder itself is no file under it
      {"srv/rpt", "/srv/rpt/a.png", "/srv/rpt/a.png"},      // relative folder, absolute file
      {"", "C:\\logo.png", "C:\\logo.png"},                 // a template never saved
  };
  for (const auto& c : cases)
    EXPECT_EQ(PictureFileName(c.folder, c.path), c.expected) << c.folder << " | " << c.path;
}

// "Save as" into another folder: relative picture names are named again for it, as if
// the files were chosen anew there; absolute names stay; the change is one undo step.
TEST(EditInsert, SavingInAnotherFolderNamesRelativePicturesAgain) {
  struct Case {
    const char* from;
    const char* to;
    const char* picture;
    const char* expected;
  };
  // The old folder and the name are joined first and then named from the new folder. "logo.png"
  // from C:\KW\c_rpt is C:\KW\c_rpt\logo.png, which seen from C:\KW is c_rpt\logo.png. From D:\out
  // it is not below the folder and stays absolute.
  const Case cases[] = {
      {"C:\\KW\\c_rpt", "C:\\KW", "logo.png", "c_rpt\\logo.png"},        // saved one folder up
      {"C:\\KW\\c_rpt", "D:\\out", "pics\\logo.png", "C:\\KW\\c_rpt\\pics\\logo.png"},  // elsewhere
      {"C:\\KW\\c_rpt", "C:\\KW\\c_rpt", "logo.png", "logo.png"},          // the same folder
      {"C:\\KW\\c_rpt", "D:\\out", "E:\\logo.png", "E:\\logo.png"},          // absolute
      {"/srv/rpt", "/srv", "img/a.bmp", "rpt/img/a.bmp"},
      {"", "/srv", "a.bmp", "a.bmp"},  // a template that was never in a folder
  };
  for (const auto& c : cases) {
    Document doc(DefaultTemplate());
    std::string band = doc.model().pages[0].bands[0].name;
    std::string name = doc.insertPicture(band, {0, 0, 50, 50}, c.picture);
    // Clears the mark left by the insert, so that dirty() below reports on the folder change
    // alone.
    doc.markSaved();
    doc.moveFolder(c.from, c.to);
    EXPECT_EQ(Obj(doc, name).picture, c.expected) << c.from << " -> " << c.to;
    // One side is made a string so that the contents are compared and not two pointers.
    bool changed = std::string(c.picture) != c.expected;
    EXPECT_EQ(doc.dirty(), changed);
    // Without a change there is no new step, and an undo here would take back the insert and with
    // it the picture that is looked up next.
    if (changed) {
      doc.undo();
      EXPECT_EQ(Obj(doc, name).picture, c.picture);
    }
  }
}

// ---- the page's columns among its settings

TEST(EditPageColumns, ColumnsAreCheckedUndoneAndSavedLikeTheOtherPageSettings) {
  struct Case {
    const char* key;
    const char* value;
    const char* error;  // nullptr: accepted
    int columns;
    double width, gap;
  };
  // The default page: 210 mm less 10 + 5 of margins leaves a band 195 mm wide. Each case
  // starts from 3 columns of 60 mm with gaps of 5 mm.
  const Case cases[] = {
      {"Columns", "2", nullptr, 2, 60, 5},
      {"Columns", "1", nullptr, 1, 0, 0},  // one column keeps no width or gap
      {"Columns", "32", "do not fit", 0, 0, 0},
      {"Columns", "0", "1 to 32", 0, 0, 0},
      {"Columns", "33", "1 to 32", 0, 0, 0},
      {"Columns", "2.5", "1 to 32", 0, 0, 0},
      {"Columns", "two", "1 to 32", 0, 0, 0},
      {"Column.Width", "0", nullptr, 3, 0, 5},  // shared evenly
      {"Column.Width", "61.66", nullptr, 3, 61.66, 5},
      {"Column.Width", "61.67", "do not fit", 0, 0, 0},
      {"Column.Width", "-1", "0 to 5000", 0, 0, 0},
      {"Column.Gap", "7.5", nullptr, 3, 60, 7.5},
      {"Column.Gap", "8", "do not fit", 0, 0, 0},
      {"Column.Gap", "1,5", "0 to 5000", 0, 0, 0},
      {"Margin.Left", "20", "do not fit", 0, 0, 0},  // the margins leave too little room now
  };
  Template three = DefaultTemplate();
  three.pages[0].columns = 3;
  three.pages[0].columnWidth = 60;
  three.pages[0].columnGap = 5;
  // The columns were set straight in the model, past the document's checks, so loading the
  // template first proves that the starting point is itself valid.
  ASSERT_TRUE(LoadTemplateFromText(SaveTemplateToText(three)) == three);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    Document doc(three);
    if (c.error) {
      EXPECT_THROW(doc.checkPageProperty(c.key, c.value), Error);
      try {
        doc.setPageProperty(c.key, c.value);
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Template);
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
      }
      EXPECT_TRUE(doc.model() == three);
      EXPECT_FALSE(doc.canUndo());
      continue;
    }
    doc.setPageProperty(c.key, c.value);
    EXPECT_EQ(doc.page().columns, c.columns);
    EXPECT_DOUBLE_EQ(doc.page().columnWidth, c.width);
    EXPECT_DOUBLE_EQ(doc.page().columnGap, c.gap);
    // What the designer saves loads again as the same page.
    EXPECT_TRUE(LoadTemplateFromText(SaveTemplateToText(doc.model())) == doc.model());
    // Also covers the case of one column, where one undo has to restore the count, the width and
    // the gap together.
    doc.undo();
    EXPECT_TRUE(doc.model() == three);
  }

  // One column: a width or gap needs more columns first; the rows show the page as it is.
  Document one(DefaultTemplate());
  EXPECT_THROW(one.setPageProperty("Column.Width", "50"), Error);
  // A gap of 0 is what a page with one column has, so writing it back is accepted although other
  // values are not.
  EXPECT_NO_THROW(one.checkPageProperty("Column.Gap", "0"));
  one.setPageProperty("Columns", "2");
  one.setPageProperty("Column.Gap", "4.5");
  std::vector<std::string> rows;
  for (const auto& r : one.pageProperties())
    if (r.key.rfind("Column", 0) == 0) rows.push_back(r.key + " = " + r.value);
  // A width of 0 stands for columns that share the room evenly. The prefix "Column" picks up the
  // count as well as the width and the gap.
  EXPECT_EQ(rows, (std::vector<std::string>{"Columns = 2", "Column.Width = 0", "Column.Gap = 4.5"}));
  // The file keeps the three numbers on one line, in the order count, width, gap.
  EXPECT_NE(SaveTemplateToText(one.model()).find("columns: 2 0 4.5"), std::string::npos);
}

TEST(EditPageColumns, GuidesShowTheColumnsOnTheBandsThatFlowInThem) {
  // Draws the template without a selection and picks out the guides by their colour, which tells
  // them from the page's other lines.
  auto guides = [](const Template& t) {
    Document doc(t);
    RecordingCanvas canvas;
    RenderDesignPage(doc, canvas, DesignViewOptions{});
    std::vector<std::string> lines;
    for (const auto& c : canvas.calls)
      if (c.find("#78A0DC") != std::string::npos) lines.push_back(c);
    return lines;
  };
  Template t = DefaultTemplate();
  EXPECT_TRUE(guides(t).empty()) << "one column: no guides";
  t.pages[0].columns = 2;
  t.pages[0].columnWidth = 90;
  t.pages[0].columnGap = 10;
  // Three bands flow (group header, master data, group footer): per band the first
  // column's right edge and the second's left and right edges (the first's left edge is
  // the band's own).
  int flowing = 0;
  for (const auto& b : t.pages[0].bands)
    flowing += b.kind == BandKind::MasterData || b.kind == BandKind::GroupHeader || b.kind == BandKind::GroupFooter;
  std::vector<std::string> lines = guides(t);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(flowing * 3));
  ASSERT_FALSE(lines.empty());
  // The first guide of the first flowing band: 10 mm of margin and 90 of column.
  char x[32];
  // The canvas writes coordinates with one decimal, so the expected start of the call is made in
  // the same form. The view is neither zoomed nor shifted here, so page units are device units.
  std::snprintf(x, sizeof x, "line %.1f,", MmToUnits(100));
  EXPECT_EQ(lines[0].rfind(x, 0), 0u) << lines[0];
}

// Whether a recording canvas wrote `text` as a whole text.
bool DrewText(const std::vector<std::string>& calls, const std::string& text) {
  for (const auto& c : calls)
    if (c.rfind("text", 0) == 0 && c.find(" \"" + text + "\" ") != std::string::npos) return true;
  return false;
}

// A barcode bound to a field and a picture show on the design page what they will print
// from, not an empty frame.
TEST(EditView, BoundBarcodeShowsItsFieldAndAPictureItsFile) {
  Document doc(DefaultTemplate());
  doc.insertBarcode("MasterData1", RectF{0, 0, 100, 40}, "frxDBDataset1", "MH001");
  doc.insertPicture("MasterData1", RectF{0, 50, 100, 40}, "logo.png");
  RecordingCanvas canvas;
  RenderDesignPage(doc, canvas, DesignViewOptions{});
  auto drawn = [&](const std::string& text) { return DrewText(canvas.calls, text); };
  EXPECT_TRUE(drawn("<frxDBDataset1.\"MH001\">")) << "the barcode's field";
  EXPECT_TRUE(drawn("logo.png")) << "the picture's file";
}

// The calls a recording canvas got whose first point lies outside `box` (device units).
std::vector<std::string> OutsideOf(const RectF& box, const std::vector<std::string>& calls,
                                   const std::string& kind) {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    if (c.rfind(kind + " ", 0) != 0) continue;
    double x = 0, y = 0;
    if (std::sscanf(c.c_str() + kind.size() + 1, "%lf,%lf", &x, &y) != 2) continue;
    if (x < box.left - 0.1 || y < box.top - 0.1 || x > box.left + box.width + 0.1 ||
        y > box.top + box.height + 0.1)
      out.push_back(c);
  }
  return out;
}

// A cross-tab shows the shape of its grid with what its rows, columns and cells are, the
// headers in their fill; long expressions are cut so the cells stay readable.
TEST(EditView, CrossTabShowsItsGridWithItsExpressionsInside) {
  Document doc(DefaultTemplate());
  std::string name = doc.insertCrossTab("MasterData1", RectF{0, 0, 400, 90}, "frxDBDataset1", "MH001");
  // A copy of what the insert set up, so the row by MH001 and the count stay and the test adds
  // just what it looks for.
  CrossTabSettings ct = Obj(doc, name).crossTab;
  ct.columns = {{"Copy(<frxDBDataset1.\"NC002\">, 1, 4) + '-' + Copy(<frxDBDataset1.\"NC002\">, 5, 2)",
                 ValueOrder::Ascending}};
  ct.cells[0].title = "Rows";
  ct.totalText = "All";
  // An unusual colour, so that a fill found with it can belong to no other object on the page.
  ct.headerFill = Rgb(0x12, 0x34, 0x56);
  doc.setCrossTab(name, ct);
  // Setting the cross-tab may leave it selected, and selection handles would add calls of their
  // own.
  doc.clearSelection();
  for (double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    RecordingCanvas canvas;
    DesignViewOptions o;
    o.scale = zoom;
    RenderDesignPage(doc, canvas, o);
    // Page units, the same at both zooms; the box for the comparison is scaled to device units by
    // hand.
    RectF r = *doc.itemRect(name);
    RectF box{r.left * zoom, r.top * zoom, r.width * zoom, r.height * zoom};
    auto drawn = [&](const std::string& text) { return DrewText(canvas.calls, text); };
    EXPECT_TRUE(drawn("MH001")) << "the row's field by its name";
    // The dataset's name is dropped from the field to save room, and the three bytes at the end
    // are the UTF-8 ellipsis where the text was cut.
    EXPECT_TRUE(drawn("Copy(NC002, 1,\xE2\x80\xA6")) << "a long column expression cut";
    EXPECT_TRUE(drawn("All")) << "the total text where totals print";
    EXPECT_TRUE(drawn("Count")) << "what the cells total, in the installed language";
    bool headerFill = false;
    for (const auto& c : canvas.calls)
      headerFill = headerFill || (c.rfind("fill", 0) == 0 && c.find("#123456") != std::string::npos);
    EXPECT_TRUE(headerFill);
    // The canvas holds the whole page, so the test looks just at calls that carry the grid's own
    // colour or its row's field and reports those that start outside the box.
    for (const char* kind : {"text", "fill"})
      for (const auto& c : OutsideOf(box, canvas.calls, kind))
        if (c.find("#123456") != std::string::npos || c.find(" \"MH001\" ") != std::string::npos)
          ADD_FAILURE() << c;
  }
}

// A chart shows its type, drawn as the engine draws it over sample values, inside its box,
// in the series' colour and with its title.
TEST(EditView, ChartShowsItsTypeInsideItsBox) {
  struct Case {
    ChartType type;
    // The types are drawn with different calls: bars as fills, a line chart as lines, a pie as
    // polygons. Finding the series' colour in the right kind of call shows that the type was
    // respected.
    const char* shape;  // the call that draws the series
  };
  const Case cases[] = {{ChartType::Bars, "fill"},
                        {ChartType::HorizontalBars, "fill"},
                        {ChartType::Line, "line"},
                        {ChartType::Pie, "polygon"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ChartTypeName(c.type));
    Document doc(DefaultTemplate());
    std::string name = doc.insertChart("MasterData1", RectF{10, 0, 300, 100}, "frxDBDataset1", "MH001");
    ChartSettings cs = Obj(doc, name).chart;
    cs.type = c.type;
    cs.title = "Hours";
    cs.series[0].color = Rgb(0xAB, 0xCD, 0xEF);
    doc.setChart(name, cs);
    doc.clearSelection();
    RecordingCanvas canvas;
    RenderDesignPage(doc, canvas, DesignViewOptions{});
    RectF box = *doc.itemRect(name);
    bool title = false, series = false;
    // A pie's wedges take the palette's colours, one per category.
    Color shown = c.type == ChartType::Pie ? ChartPaletteColor(0) : cs.series[0].color;
    char colour[16];
    // Red sits in the lowest byte of a Color, so the bytes are taken from the bottom up to get the
    // usual order: 0xAB, 0xCD, 0xEF gives "#ABCDEF".
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", shown & 0xFF, (shown >> 8) & 0xFF,
                  (shown >> 16) & 0xFF);
    for (const auto& call : canvas.calls) {
      title = title || (call.rfind("text", 0) == 0 && call.find("\"Hours\"") != std::string::npos);
      series = series || (call.rfind(c.shape, 0) == 0 && call.find(colour) != std::string::npos);
    }
    EXPECT_TRUE(title);
    EXPECT_TRUE(series);
    // Narrowed to the chart's colour and title for the same reason as in the cross-tab test: other
    // objects on the page lie outside the box by right.
    for (const char* kind : {"polygon", "line", "text"})
      for (const auto& call : OutsideOf(box, canvas.calls, kind))
        if (call.find(colour) != std::string::npos || call.find("Hours") != std::string::npos)
          ADD_FAILURE() << call;
  }
}

}  // namespace
}  // namespace kw::report
