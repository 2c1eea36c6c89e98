// The property table's files: each row's write reads back through the template reader to the
// same object, on every kind that has the row, and is refused on the others; each styled
// property comes back from a prepared report.
#include "report/model/properties.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "report/model/template_file.h"
#include "report/pages/prepared_file.h"

namespace kw::report {
namespace {

constexpr ObjectKind kKinds[] = {ObjectKind::Memo, ObjectKind::Line, ObjectKind::Rectangle, ObjectKind::Barcode,
                                 ObjectKind::Picture};

// A valid value other than the default, by the property's type.
bool Changed(bool v) { return !v; }
double Changed(double v) { return v + 2.5; }
std::string Changed(const std::string& v) { return v + "x \"q\"\n"; }
Color Changed(Color v) { return v == Rgb(1, 2, 3) ? Rgb(4, 5, 6) : Rgb(1, 2, 3); }
HAlign Changed(HAlign) { return HAlign::Justify; }
VAlign Changed(VAlign) { return VAlign::Bottom; }
FormatKind Changed(FormatKind) { return FormatKind::Number; }
BarcodeKind Changed(BarcodeKind) { return BarcodeKind::Qr; }
QrLevel Changed(QrLevel) { return QrLevel::H; }
PictureFit Changed(PictureFit) { return PictureFit::Center; }
Frame Changed(Frame f) {
  f.left = !f.left;
  f.bottom = !f.bottom;
  return f;
}

const char* const kPageHead = "kw-report-template 1\nreport \"R\"\n  page \"P\"\n";

std::string ObjectText(ObjectKind kind, const std::string& attributes) {
  return std::string(kPageHead) + "    " + ObjectKindName(kind) + " \"X\"\n" + attributes;
}

TEST(PropertyTable, EveryAttributeRoundTripsOnItsKindsAndIsRefusedOnTheOthers) {
  ForEachPropertyRow([&](auto, const ObjectAttribute& a, auto... shown) {
    if (!a.key) return;
    for (ObjectKind kind : kKinds) {
      SCOPED_TRACE(std::string(a.key) + " on a " + ObjectKindName(kind));
      ReportObject o;
      o.kind = kind;
      o.name = "X";
      ((shown.field(o) = Changed(shown.field(o))), ...);
      std::string line = std::string(a.key) + ": " + a.write(o);
      if (!a.has(kind)) {
        try {
          LoadTemplateFromText(ObjectText(kind, "      rect: 0 0 1 1\n      " + line + "\n"));
          ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), ("line 6: \"" + std::string(a.key) + "\" is not an attribute of a " +
                                  ObjectKindName(kind))
                                     .c_str());
        }
        continue;
      }
      Template t;
      t.pages.emplace_back().objects.push_back(o);
      std::string text = SaveTemplateToText(t);
      EXPECT_NE(text.find("\n      " + line + "\n"), std::string::npos) << text;
      Template back = LoadTemplateFromText(text);
      EXPECT_TRUE(back.pages[0].objects[0] == o) << text;
    }
  });
}

// Framed sides are read on every kind of object, a line's too, and written back as they were.
TEST(PropertyTable, FrameLoadsAndSavesOnEveryKind) {
  for (ObjectKind kind : kKinds) {
    SCOPED_TRACE(ObjectKindName(kind));
    std::string block = "      rect: 0 0 10 10\n      frame: left bottom\n      frame-style: 2 #FF0000\n";
    Template t = LoadTemplateFromText(ObjectText(kind, block));
    const Frame& f = t.pages[0].objects[0].frame;
    EXPECT_TRUE(f.left && f.bottom && !f.top && !f.right);
    EXPECT_EQ(f.width, 2);
    EXPECT_NE(SaveTemplateToText(t).find("\n      frame: left bottom\n      frame-style: 2 #FF0000\n"),
              std::string::npos);
  }
}

// Values that the reader takes and the designer never makes still save and load back equal.
TEST(PropertyTable, OddValuesSaveAndLoadBack) {
  const char* const blocks[] = {
      // A pattern without a kind of format.
      "      rect: 0 0 10 10\n      text: \"\"\n      font: \"Arial\" 13\n      display-format: none \"0.00\"\n",
  };
  for (const char* block : blocks) {
    Template t = LoadTemplateFromText(ObjectText(ObjectKind::Memo, block));
    std::string saved = SaveTemplateToText(t);
    EXPECT_NE(saved.find(block), std::string::npos) << saved;
    EXPECT_TRUE(LoadTemplateFromText(saved) == t) << saved;
  }
}

// A prepared report's style line has a column for every styled property of the table.
TEST(PropertyTable, EveryStyledPropertyComesBackFromAPreparedReport) {
  ForEachObjectProperty([&](auto styled, const PropertyInfo& p, auto field) {
    if constexpr (decltype(styled)::value) {
      SCOPED_TRACE(p.key);
      PreparedReport r;
      PreparedStyle& s = r.styles.emplace_back();
      s.kind = ObjectKind::Picture;  // the kind that keeps every styled property
      field(s) = Changed(field(s));
      PreparedReport back = LoadPreparedFromText(SavePreparedToText(r));
      ASSERT_EQ(back.styles.size(), 1u);
      EXPECT_TRUE(field(back.styles[0]) == field(s));
    }
  });
}

}  // namespace
}  // namespace kw::report
