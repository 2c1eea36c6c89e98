/*
 * Builds a small ownership tree and checks list order, class-name tests, lookup by name and
 * removal on delete.
 */
#include <gtest/gtest.h>

#include "ui/component.h"

namespace kw::ui {

TEST(Component, OwnerListsComponentsInCreationOrderAndFreesThem) {
  auto* form = new Form(nullptr, "frmMain", {"TfrmMain", "TForm"});
  auto* a = new Component(form, "GroupBox1", {"TGroupBox"});
  auto* b = new Component(form, "btClose", {"TBitBtn", "TButton"});
  new Component(a, "inner", {"TLabel"});  // owned by a, not by the form
  // Stops the test here on a wrong count, since the indexing below needs both elements.
  ASSERT_EQ(form->components().size(), 2u);
  EXPECT_EQ(form->components()[0], a);
  EXPECT_EQ(form->components()[1], b);
  EXPECT_TRUE(b->inheritsFrom("TButton"));
  // One letter short of "TBitBtn", so a prefix match would fail.
  EXPECT_FALSE(b->inheritsFrom("TBitBt"));
  EXPECT_EQ(form->findComponent("btClose"), b);
  delete b;  // leaves its owner's list
  EXPECT_EQ(form->components().size(), 1u);
  // b must already be off the list here, or it would be freed twice.
  delete form;
}

}  // namespace kw::ui
