/*
 * Sends hand-made pointer events to two rubbing levels and checks when the rubbed distance turns
 * into a win. Each test builds a level from boxes, wires its fields and starts it; Rub then feeds
 * strokes to the scratch items, and engine time is run to either side of each delay. The calendar
 * also has a sheet that falls when released, which is watched both while the level runs and after
 * the win.
 */
#include "levels/rubbing.h"

#include "tests/levels/canvas_levels_fixture.h"

namespace {

using canvastest::Recording;

class RubbingLevelTest : public canvastest::CanvasLevelTest {
 protected:
  // Begins at the first point and then drags through the whole list, that point included, so the
  // first drag event has no length. The list must not be empty. No end event is sent: a test that
  // needs the release calls OnEndDrag itself.
  template <class Item>
  static void Rub(Item& item, std::initializer_list<engine::Vec2> points) {
    engine::PointerData d;
    d.position = *points.begin();
    item.OnBeginDrag(d);
    for (engine::Vec2 p : points) {
      d.position = p;
      item.OnDrag(d);
    }
  }
};

TEST_F(RubbingLevelTest, TheClockWinsOnceItsProgressorIsFull) {
  auto& level = MakeLevel<GameLevelClockProgressor>();
  auto& clock = Box(level.GetNode(), "Clock", 100, 100, 200, 200).Add<ScratchProgressor>();
  clock.WinScratchAmount = 300;
  level.ClockProgressor = &clock;
  Start(level);
  EXPECT_TRUE(level.LevelActive);  // this level opens its gate at its start
  // The stroke is 100 + 100 + 99 = 299 long, one short of the 300 needed; the next stroke adds the
  // last unit.
  Rub(clock, {{0, 0}, {100, 0}, {200, 0}, {299, 0}});
  EXPECT_EQ(level.wins, 0);
  Rub(clock, {{0, 0}, {1, 0}});
  EXPECT_EQ(level.wins, 1);
}

TEST_F(RubbingLevelTest, TheCalendarSheetAlwaysComesBackAndTheZonesWin) {
  auto& level = MakeLevel<GameLevelEndlessCalendar>();
  engine::Node& root = level.GetNode();
  level.ScratchProgressAnimator = &root.Add<engine::Animator>();
  engine::Node& sheetNode = Box(root, "Sheet", 100, 400, 300, 300);
  auto& sheet = sheetNode.Add<DraggableItem>();
  sheet.StartPosition = {100, 400};
  level.DraggablePaper = &sheet;
  for (int i = 0; i < 2; ++i) {
    auto& zone = Box(root, "Zone" + std::to_string(i), 100 + 150.f * static_cast<float>(i), 100, 100, 100).Add<ScratchZone>();
    zone.MaxScratchAmount = 100;
    level.ScratchZones.emplace_back(&zone);
  }
  level.ScratchZones.emplace_back(nullptr);  // an empty entry still counts in the mean
  Start(level);
  Engine().StepFrames(2);
  auto& rect = *engine::RectOf(sheetNode);
  const engine::Vec2 home = rect.AnchoredPosition();

  // Released anywhere: the sheet falls, turns and is back in place after 0.5 s.
  Rub(sheet, {{250, 550}, {250, 500}});
  engine::PointerData up;
  up.position = {250, 500};
  sheet.OnEndDrag(up);
  EXPECT_FALSE(sheet.Enabled());
  Engine().RunFor(0.3);
  EXPECT_LT(rect.AnchoredPosition().y, home.y - 100);
  // 0.3 + 0.25 = 0.55 s, just past the 0.5 s of the return.
  Engine().RunFor(0.25);
  EXPECT_TRUE(sheet.Enabled());
  EXPECT_EQ(rect.AnchoredPosition(), home);
  EXPECT_EQ(sheetNode.GetTransform().LocalEulerAngles(), (engine::Vec3{}));

  // Both zones full beside an empty entry: a mean of 2/3, so no win.
  auto* zone0 = level.ScratchZones[0].Get();
  auto* zone1 = level.ScratchZones[1].Get();
  Rub(*zone0, {{0, 0}, {150, 0}});
  Rub(*zone1, {{0, 0}, {150, 0}});
  // Each zone was rubbed 150 of 100 but counts as 1, not 1.5: uncapped, the mean would be 3/3 and
  // the level would win.
  EXPECT_NEAR(level.ScratchProgressAnimator->GetFloat("Progress"), 2.f / 3.f, 1e-6);
  EXPECT_FALSE(level.ScratchProgressAnimator->GetTrigger("Win"));
  EXPECT_TRUE(level.LevelActive);
  // Longer than the second between trigger and win, so a late win would show here.
  Engine().RunFor(1.2);
  EXPECT_EQ(level.wins, 0);
}

TEST_F(RubbingLevelTest, AFullCalendarWinsASecondAfterItsTriggerAndTheSheetStaysAway) {
  auto& level = MakeLevel<GameLevelEndlessCalendar>();
  engine::Node& root = level.GetNode();
  level.ScratchProgressAnimator = &root.Add<engine::Animator>();
  engine::Node& sheetNode = Box(root, "Sheet", 100, 400, 300, 300);
  auto& sheet = sheetNode.Add<DraggableItem>();
  sheet.StartPosition = {100, 400};
  level.DraggablePaper = &sheet;
  auto& zone0 = Box(root, "Zone0", 100, 100, 100, 100).Add<ScratchZone>();
  auto& zone1 = Box(root, "Zone1", 250, 100, 100, 100).Add<ScratchZone>();
  zone0.MaxScratchAmount = zone1.MaxScratchAmount = 100;
  level.ScratchZones = {&zone0, &zone1};
  Start(level);
  Engine().StepFrames(2);

  Rub(zone0, {{0, 0}, {150, 0}});
  EXPECT_NEAR(level.ScratchProgressAnimator->GetFloat("Progress"), 0.5f, 1e-6);
  Rub(zone1, {{0, 0}, {100, 0}});
  EXPECT_TRUE(level.ScratchProgressAnimator->GetTrigger("Win"));
  EXPECT_FALSE(level.LevelActive);
  // The checks at 0.9 s and 1.1 s lie on either side of the one-second delay.
  Engine().RunFor(0.9);
  EXPECT_EQ(level.wins, 0);
  Engine().RunFor(0.2);
  EXPECT_EQ(level.wins, 1);
  EXPECT_FALSE(sheet.Enabled());  // the win drops the sheet, and it does not come back
  Engine().RunFor(1.0);
  EXPECT_FALSE(sheet.Enabled());
  EXPECT_FLOAT_EQ(sheetNode.GetTransform().LocalPosition().y, -1000);
  EXPECT_NEAR(sheetNode.GetTransform().LocalEulerAngles().z, 15, 1e-3);
}

}  // namespace
