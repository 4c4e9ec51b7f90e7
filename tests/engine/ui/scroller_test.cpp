/*
 * Checks which rows of a 500-unit-high list exist as cells after a load, a jump, a scroll and a
 * drag, with each row 100 units high. The scroller asks Source for the row count, the row size and
 * a cell; Source passes the cell request back to the scroller together with its row template.
 * After the row count changes, the test calls ReloadData, which makes the scroller take up the new
 * number.
 */
#include "engine/ui/scroller.h"

#include <gtest/gtest.h>

#include "engine/ui/test_aids.h"
#include "tests/engine/ui/ui_fixture.h"

namespace {

struct Row : engine::ScrollerCell {
  int refreshed = 0;
  void RefreshCellView() override { ++refreshed; }
};

struct Source : engine::Component, engine::IScrollerSource {
  engine::Ref<Row> rowTemplate;
  int rows = 101;
  int GetNumberOfCells(engine::RecyclingScroller&) override { return rows; }
  float GetCellViewSize(engine::RecyclingScroller&, int) override { return 100; }
  engine::ScrollerCell* GetCellView(engine::RecyclingScroller& s, int, int) override { return s.GetCellView(*rowTemplate); }
};

struct ScrollerTest : ::testing::Test {
  engine::Engine e;
  engine::Node& canvas = uitest::MakeCanvas(e);
  engine::Node& listNode = uitest::MakeBox(e, canvas, "List", {600, 500});
  engine::RecyclingScroller& scroller = listNode.Add<engine::RecyclingScroller>();
  Source& source = e.GetWorld().CreateNode("Source").Add<Source>();
  void SetUp() override {
    engine::TypeRegistry::Global().Register<Row, engine::ScrollerCell>("ScrollerTestRow");
    engine::Node& tmpl = e.GetWorld().CreateDetached("RowTemplate");
    engine::EnsureRect(tmpl);
    tmpl.Add<engine::Image>();
    source.rowTemplate = &tmpl.Add<Row>();
    scroller.SetSource(&source);
    scroller.ReloadData();
  }
  std::vector<int> Rows() const {
    std::vector<int> out;
    for (auto* c : scroller.ActiveCells()) out.push_back(c->dataIndex);
    return out;
  }
};

TEST_F(ScrollerTest, OnlyVisibleRowsExistAndJumpingPutsTheRowFirst) {
  EXPECT_EQ(Rows(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(scroller.ScrollSize(), 101 * 100 - 500);
  scroller.JumpToDataIndex(2);
  EXPECT_EQ(Rows(), (std::vector<int>{2, 3, 4, 5, 6}));
  // The list is centred at y 960 and is 500 high, so its top edge lies at 960 + 250 = 1210. The
  // upper corner of the first row must sit exactly there after the jump.
  EXPECT_EQ(engine::RectOf(scroller.ActiveCells().front()->GetNode())->WorldCorners()[1].y, 960 + 250);

  scroller.JumpToDataIndex(100);  // as far as it goes: the last rows fill the view
  EXPECT_EQ(Rows(), (std::vector<int>{96, 97, 98, 99, 100}));
  // Rows are recycled: never more copies than one view's worth plus the partly visible one.
  scroller.SetScrollPosition(4150);
  // Position 4150 cuts row 41 (4100 to 4200) in half, and the view ends at 4650, inside row 46
  // (4600 to 4700). That makes six rows instead of five.
  EXPECT_EQ(Rows(), (std::vector<int>{41, 42, 43, 44, 45, 46}));
  EXPECT_LE(scroller.Container()->ChildCount(), 7u);

  source.rows = 3;
  scroller.ReloadData(0);
  EXPECT_EQ(Rows(), (std::vector<int>{0, 1, 2}));
  // Three rows take 300 units, less than the 500 of the view, so the scroll size stops at 0 and
  // does not become -200.
  EXPECT_EQ(scroller.ScrollSize(), 0);
}

TEST_F(ScrollerTest, DraggingScrollsTheList) {
  engine::Drag(e, {540, 800}, {540, 1100}, 5);  // upwards by 300 pixels
  e.Step();
  EXPECT_NEAR(scroller.ScrollPosition(), 300, 1e-3);
  EXPECT_EQ(Rows().front(), 3);
}

}  // namespace
