/*
 * Plays three water puzzles on hand-built scenes: two jugs to measure with, glasses whose water
 * drops once the stones are out, and a crown and a brick compared by their water lines. Each
 * fixture's Build creates the level, fills its public fields and only then calls Start, so the
 * level starts with a complete scene. The tests call the press and tap handlers directly or invoke
 * a stone's drag-end callback, and run the engine's clock where water must settle or a reset must
 * follow. Outcomes are read from the recorded wins and fails, the stored contents, the bar targets
 * and the sprite scales.
 */
#include "levels/water_vessels.h"

#include <string>
#include <vector>

#include "tests/levels/canvas_levels_fixture.h"

namespace {

using canvastest::Recording;

// Two jug bars (capacities 3 and 5 unless told) with a fill, a pour and an empty button each.
class JugsTest : public canvastest::CanvasLevelTest {
 protected:
  // Index i means jug i in all four lists, so a jug's bar and its three buttons must be pushed in
  // the same turn of the loop. min0 raises the lower end of the first bar only.
  void Build(float max0 = 3, float max1 = 5, float min0 = 0, int correct = 4) {
    level = &MakeLevel<GameLevelGlassesWaterMesure>();
    engine::Node& root = level->GetNode();
    const float mins[2] = {min0, 0}, maxs[2] = {max0, max1};
    for (int i = 0; i < 2; ++i) {
      const std::string jug = std::to_string(i);
      auto& bar = Box(root, "Jug" + jug, 100.0f + 400 * static_cast<float>(i), 400, 200, 400).Add<engine::ProgressBar>();
      bar.minValue = mins[i];
      bar.maxValue = maxs[i];
      level->WaterProgressors.push_back(&bar);
      // All buttons may share one spot because the tests pass a jug index to the handlers and
      // never hit a button on screen.
      level->FillButtons.push_back(&Box(root, "Fill" + jug, 0, 0, 10, 10).Add<engine::Button>());
      level->ChangeButtons.push_back(&Box(root, "Pour" + jug, 0, 0, 10, 10).Add<engine::Button>());
      level->EmptyButtons.push_back(&Box(root, "Empty" + jug, 0, 0, 10, 10).Add<engine::Button>());
    }
    level->CorrectValue = correct;
    Start(*level);
  }
  // Which of fill, pour, empty of jug i may be pressed.
  std::string Enabled(int i) const {
    // Each letter has a fixed place, so a jug that may pour and be emptied but not filled reads
    // "-PE".
    std::string s;
    s += level->FillButtons[static_cast<size_t>(i)]->IsInteractable() ? 'F' : '-';
    s += level->ChangeButtons[static_cast<size_t>(i)]->IsInteractable() ? 'P' : '-';
    s += level->EmptyButtons[static_cast<size_t>(i)]->IsInteractable() ? 'E' : '-';
    return s;
  }
  // Slightly longer than the one second the water moves, so the level accepts presses again
  // afterwards.
  void Settle() { Engine().RunFor(1.05); }

  Recording<GameLevelGlassesWaterMesure>* level = nullptr;
};

TEST_F(JugsTest, MeasuringFourWithThreeAndFiveWinsOneSecondAfterTheLastPour) {
  Build();
  ASSERT_TRUE(level->LevelActive);
  struct Press {
    char what;
    int jug;
    int a, b;  // the contents after it
  };
  // Jug 0 holds 3 and jug 1 holds 5. Pouring the full 5 leaves 2; those 2 go into the emptied jug
  // 0, which then has room for only 1, so the next full 5 keeps 4, the winning amount.
  const std::vector<Press> presses = {{'F', 1, 0, 5}, {'P', 1, 3, 2}, {'E', 0, 0, 2},
                                      {'P', 1, 2, 0}, {'F', 1, 2, 5}, {'P', 1, 3, 4}};
  for (size_t k = 0; k < presses.size(); ++k) {
    const Press& p = presses[k];
    if (p.what == 'F') level->OnButtonFillPressed(p.jug);
    if (p.what == 'P') level->OnButtonChangePressed(p.jug);
    if (p.what == 'E') level->OnButtonEmptyPressed(p.jug);
    // The contents change at the press itself, while the level stays locked until the water has
    // moved.
    EXPECT_FALSE(level->LevelActive) << "press " << k;
    EXPECT_EQ(level->Content(0), p.a) << "press " << k;
    EXPECT_EQ(level->Content(1), p.b) << "press " << k;
    // The last press is not settled here, because the wait after it is what the end of the test
    // measures.
    if (k + 1 < presses.size()) {
      Settle();
      EXPECT_TRUE(level->LevelActive) << "press " << k;
    }
  }
  EXPECT_EQ(level->WaterProgressors[1]->TargetValue(), 4.0f);
  // Steps of a hundredth of a second bracket the win: none after 0.99 seconds, one by 1.01.
  Engine().RunFor(0.99, 0.01f);
  EXPECT_EQ(level->wins, 0);
  Engine().RunFor(0.02, 0.01f);
  EXPECT_EQ(level->wins, 1);
  EXPECT_EQ(level->fails, 0);
}

TEST_F(JugsTest, PressesWhileWaterIsMovingAreIgnored) {
  Build();
  level->OnButtonFillPressed(1);
  // Half way through the one-second move, so the next three presses all meet a locked level.
  Engine().RunFor(0.5);
  level->OnButtonFillPressed(0);
  level->OnButtonChangePressed(1);
  level->OnButtonEmptyPressed(1);
  // Any one of the three presses would show on its own: the fill gives 3 and 5, the pour 3 and 2,
  // the emptying 0 and 0.
  EXPECT_EQ(level->Content(0), 0);
  EXPECT_EQ(level->Content(1), 5);
  Settle();
  EXPECT_TRUE(level->LevelActive);
  // Read again after the move, since a press that was kept for later would only take effect now.
  EXPECT_EQ(level->Content(0), 0);
  EXPECT_EQ(level->Content(1), 5);
}

// Filling needs room in the jug, emptying needs water in it, and pouring needs both water here and
// room in the other jug. The contents run through 0 and 5, then 3 and 2, then 3 and 5.
TEST_F(JugsTest, ButtonsFollowTheContents) {
  Build();
  EXPECT_EQ(Enabled(0), "F--");  // empty jugs: fill only
  EXPECT_EQ(Enabled(1), "F--");
  level->OnButtonFillPressed(1);
  Settle();
  EXPECT_EQ(Enabled(0), "F--");
  EXPECT_EQ(Enabled(1), "-PE");  // full: no fill; pours into the empty one
  level->OnButtonChangePressed(1);
  Settle();
  EXPECT_EQ(Enabled(0), "-PE");  // full: no fill, but it may pour back
  EXPECT_EQ(Enabled(1), "F-E");  // no pour into the full jug
  level->OnButtonFillPressed(1);
  Settle();
  EXPECT_EQ(Enabled(0), "--E");  // both full: nothing can be poured
  EXPECT_EQ(Enabled(1), "--E");
}

TEST_F(JugsTest, EmptyingGoesToZeroEvenAboveTheBarsEmptyLevel) {
  // A target of 9 is more than both jugs hold together (3 + 5 = 8), which keeps a win out of this
  // test.
  Build(3, 5, /*min0=*/1, /*correct=*/9);
  level->OnButtonFillPressed(0);
  Settle();
  level->OnButtonEmptyPressed(0);
  EXPECT_EQ(level->Content(0), 0);
  EXPECT_EQ(level->WaterProgressors[0]->TargetValue(), 1.0f);  // the bar keeps to its own range
  Settle();
  // The buttons agree with the stored zero although the bar rests at 1.
  EXPECT_EQ(Enabled(0), "F--");
  EXPECT_EQ(level->wins, 0);
}

TEST_F(JugsTest, StoredContentsAreWholeUnitsWhileTheBarGetsTheExactValue) {
  Build(3.5f, 5);
  level->OnButtonFillPressed(0);
  // A capacity of 3.5 is stored as 3, while the bar is still sent to 3.5.
  EXPECT_EQ(level->Content(0), 3);
  EXPECT_FLOAT_EQ(level->WaterProgressors[0]->TargetValue(), 3.5f);
}

}  // namespace

namespace {

// Glasses 200 wide at x 100, 400, 700 (y 300, 300 high); a water sprite inside each unless told;
// a 60 x 60 stone standing in each glass.
class GlassesTest : public canvastest::CanvasLevelTest {
 protected:
  // With the defaults each sprite lies inside its glass: the first spans x 120 to 280 and y 320 to
  // 520, and its stone spans 170 to 230 and 350 to 410. Shorter spriteXs or a smaller scales leave
  // the level's lists uneven on purpose.
  void Build(const std::vector<float>& spriteXs = {120, 420, 720}, size_t scales = 3, int glasses = 3) {
    level = &MakeLevel<GameLevelGlassesWaterItems>();
    engine::Node& root = level->GetNode();
    for (int i = 0; i < glasses; ++i)
      level->Glasses.push_back(engine::RectOf(Box(root, "Glass" + std::to_string(i), 100.0f + 300 * static_cast<float>(i), 300, 200, 300)));
    for (size_t i = 0; i < spriteXs.size(); ++i)
      level->WaterSprites.push_back(engine::RectOf(Box(root, "Water" + std::to_string(i), spriteXs[i], 320, 160, 200)));
    for (size_t i = 0; i < scales; ++i) level->WaterScales.push_back({1, 0.6f, 1});
    for (int i = 0; i < 3; ++i) {
      const engine::Vec2 at{170.0f + 300 * static_cast<float>(i), 350};
      auto& stone = Box(root, "Stone" + std::to_string(i), at.x, at.y, 60, 60).Add<DraggableItem>();
      // Equal to where the stone is built, so a stone put back at StartPosition stands in its
      // water again.
      stone.StartPosition = at;
      level->Draggables.push_back(&stone);
    }
    Start(*level);
    Engine().StepFrames(2);
  }
  // Puts stone i at (x, y) and ends a drag there.
  void DropStone(size_t i, float x, float y) {
    DraggableItem& stone = *level->Draggables[i];
    // The move must come before the callback: the tests read the scales right after this call with
    // no frame between, so the level judges the stone's place during the callback.
    engine::RectOf(stone.GetNode())->SetAnchoredPosition({x, y});
    stone.EndDragCallback.Invoke(&stone);
  }
  float ScaleY(size_t i) const { return level->WaterSprites[i]->GetNode().GetTransform().LocalScale().y; }

  Recording<GameLevelGlassesWaterItems>* level = nullptr;
};

TEST_F(GlassesTest, StonesOutOfEveryGlassLowerTheWaterAndCheckWins) {
  Build();
  // A height of 1000 is far above the sprites, which end at 520, so the stone overlaps no water
  // whatever its x.
  DropStone(0, 100, 1000);
  DropStone(1, 300, 1000);
  EXPECT_NEAR(ScaleY(0), 0.6f, 1e-6);
  EXPECT_NEAR(ScaleY(1), 0.6f, 1e-6);
  EXPECT_NEAR(ScaleY(2), 1.0f, 1e-6);  // its stone still stands in it
  EXPECT_FALSE(level->AllGlassesCompleted());
  DropStone(2, 500, 1000);
  EXPECT_TRUE(level->AllGlassesCompleted());
  level->CheckLevelFinished();
  level->CheckLevelFinished();  // a second tap on the won level
  EXPECT_EQ(level->wins, 1);
  EXPECT_EQ(level->fails, 0);
}

TEST_F(GlassesTest, CheckWithAStoneStillInTheWaterFailsOnceAndResets) {
  Build();
  DropStone(0, 100, 1000);
  DropStone(1, 300, 1000);
  // The stone now spans 730 to 790 by 330 to 390, inside the sprite that covers 720 to 880 by 320
  // to 520.
  DropStone(2, 730, 330);  // moved, yet still in the third water
  EXPECT_NEAR(ScaleY(2), 1.0f, 1e-6);
  level->CheckLevelFinished();
  EXPECT_EQ(level->fails, 1);
  EXPECT_EQ(level->wins, 0);
  // Leaves time for the reset after the failure; the first glass, already lowered, must read full
  // again.
  Engine().RunFor(1);
  EXPECT_TRUE(level->LevelActive);
  EXPECT_NEAR(ScaleY(0), 1.0f, 1e-6);
  EXPECT_FALSE(level->AllGlassesCompleted());
}

TEST_F(GlassesTest, TheWaterSpritesAreTestedNotTheGlasses) {
  // The third sprite sits outside its glass, under nothing; the third stone stays in the glass.
  Build({120, 420, 900});
  // The third sprite spans x 900 to 1060 and its stone 770 to 830, so that water counts as free of
  // stones while the glass around the stone does not matter.
  DropStone(0, 100, 1000);
  DropStone(1, 300, 1000);
  EXPECT_NEAR(ScaleY(2), 0.6f, 1e-6);
  EXPECT_TRUE(level->AllGlassesCompleted());
}

TEST_F(GlassesTest, FewerSpritesThanGlassesDoNothing) {
  Build({120, 420});
  DropStone(0, 100, 1000);
  // The first glass has a sprite and its stone is gone, yet nothing moves: one missing sprite
  // stops the update for all glasses, not just for the third.
  EXPECT_NEAR(ScaleY(0), 1.0f, 1e-6);
  EXPECT_FALSE(level->AllGlassesCompleted());
}

TEST_F(GlassesTest, ASpriteWithoutAScaleKeepsItsScaleAndDoesNotCount) {
  Build({120, 420, 720}, /*scales=*/2);
  for (size_t i = 0; i < 3; ++i) DropStone(i, 100.0f + 200 * static_cast<float>(i), 1000);
  EXPECT_NEAR(ScaleY(1), 0.6f, 1e-6);
  EXPECT_NEAR(ScaleY(2), 1.0f, 1e-6);
  // Unlike a missing sprite, a missing scale holds back only its own glass. That glass never
  // completes, so the check fails with all the stones out.
  EXPECT_FALSE(level->AllGlassesCompleted());
  level->CheckLevelFinished();
  EXPECT_EQ(level->fails, 1);
}

}  // namespace

namespace {

// A glass 300 x 400 at (100, 300) with water inside; the crown and the brick (80 x 80) beside it,
// each with its place in the water; two hidden water-line marks.
class GoldCheckTest : public canvastest::CanvasLevelTest {
 protected:
  void Build(size_t scales = 4) {
    level = &MakeLevel<GameLevelWaterGoldCheck>();
    engine::Node& root = level->GetNode();
    level->Glass = engine::RectOf(Box(root, "Glass", 100, 300, 300, 400));
    level->WaterSprite = engine::RectOf(Box(root, "Water", 110, 310, 280, 200));
    level->CrownPosition = engine::RectOf(Box(root, "CrownPlace", 130, 320, 10, 10));
    level->BrickPosition = engine::RectOf(Box(root, "BrickPlace", 260, 320, 10, 10));
    // The marks are not switched off here; the tests expect them hidden once Build returns, so
    // that is left to the level.
    level->LineCrown = &Box(root, "LineCrown", 100, 560, 300, 4);
    level->LineBrick = &Box(root, "LineBrick", 100, 540, 300, 4);
    // The index is 1 for the crown plus 2 for the brick: 0 is neither, 1 the crown, 2 the brick, 3
    // both. The scales argument takes the first entries and must not exceed 4.
    const std::vector<engine::Vec3> all = {{1, 1, 1}, {1, 1.2f, 1}, {1, 1.1f, 1}, {1, 1.3f, 1}};
    level->WaterScales.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(scales));
    for (const char* name : {"Crown", "Brick"}) {
      const engine::Vec2 at{name[0] == 'C' ? 500.0f : 700.0f, 300};
      auto& item = Box(root, name, at.x, at.y, 80, 80).Add<DraggableItem>();
      item.StartPosition = at;
      (name[0] == 'C' ? level->Crown : level->Brick) = &item;
    }
    Start(*level);
    Engine().StepFrames(2);
  }
  // Puts the object's lower-left corner at (x, y) and ends a drag there.
  void Drop(DraggableItem& item, float x, float y) {
    engine::RectOf(item.GetNode())->SetAnchoredPosition({x, y});
    item.EndDragCallback.Invoke(&item);
  }
  // The 80 x 80 item then covers 200 to 280 by 400 to 480, inside the water at 110 to 390 by 310
  // to 510.
  void In(DraggableItem& item) { Drop(item, 200, 400); }
  void Out(DraggableItem& item) { Drop(item, 600, 900); }
  float WaterY() const { return level->WaterSprite->GetNode().GetTransform().LocalScale().y; }
  bool Shown(const engine::Ref<engine::Node>& mark) const { return mark->ActiveSelf(); }

  Recording<GameLevelWaterGoldCheck>* level = nullptr;
};

TEST_F(GoldCheckTest, CrownMarkedThenTheBrickAloneWins) {
  Build();
  EXPECT_FALSE(Shown(level->LineCrown));
  In(*level->Crown);
  EXPECT_TRUE(level->CrownInWater());
  EXPECT_EQ(level->Crown->GetTransform().Position().xy(), (engine::Vec2{130, 320}));  // at its place
  level->OnGlassClick();
  EXPECT_TRUE(Shown(level->LineCrown));
  EXPECT_FALSE(Shown(level->LineBrick));
  Out(*level->Crown);
  EXPECT_FALSE(level->CrownInWater());
  EXPECT_EQ(level->Crown->GetTransform().Position().xy(), (engine::Vec2{600, 900}));  // left where dropped
  In(*level->Brick);
  // Being in the water is not enough; the win waits for the tap that marks the second object.
  EXPECT_EQ(level->wins, 0);
  level->OnGlassClick();
  EXPECT_EQ(level->wins, 1);
  EXPECT_EQ(level->fails, 0);
  level->OnGlassClick();  // the won level takes no more taps
  EXPECT_EQ(level->wins, 1);
}

TEST_F(GoldCheckTest, OneObjectTappedAgainOnlyShowsItsMarkAndBothInTheWaterDoNothing) {
  Build();
  In(*level->Crown);
  level->OnGlassClick();
  level->OnGlassClick();
  EXPECT_TRUE(Shown(level->LineCrown));
  EXPECT_EQ(level->wins, 0);

  // The crown is still in from the steps above, so this makes two objects at once.
  In(*level->Brick);  // both in: the brick's mark must not appear and nothing wins
  level->OnGlassClick();
  EXPECT_FALSE(Shown(level->LineBrick));
  EXPECT_EQ(level->wins, 0);

  Out(*level->Crown);
  Out(*level->Brick);  // neither
  level->OnGlassClick();
  EXPECT_FALSE(Shown(level->LineBrick));
  EXPECT_EQ(level->wins, 0);

  level->ResetLevel();
  EXPECT_FALSE(Shown(level->LineCrown));
}

TEST_F(GoldCheckTest, TheWaterScaleFollowsWhatIsInTheWater) {
  Build();
  struct Case {
    bool crown, brick;
    float scaleY;
  };
  // From case to case only one object changes sides, and the order passes through all four
  // combinations.
  for (const Case& c : {Case{true, false, 1.2f}, Case{true, true, 1.3f}, Case{false, true, 1.1f}, Case{false, false, 1.0f}}) {
    c.crown ? In(*level->Crown) : Out(*level->Crown);
    c.brick ? In(*level->Brick) : Out(*level->Brick);
    EXPECT_NEAR(WaterY(), c.scaleY, 1e-6) << "crown " << c.crown << ", brick " << c.brick;
  }
  In(*level->Crown);
  level->ResetLevel();
  EXPECT_NEAR(WaterY(), 1.0f, 1e-6);
  EXPECT_FALSE(level->CrownInWater());
}

TEST_F(GoldCheckTest, WithFewerThanFourScalesTheWaterKeepsItsScale) {
  Build(/*scales=*/2);
  // The brick alone has index 2, which two scales do not cover. Only the scaling is skipped: the
  // brick is still found in the water and can still be marked.
  In(*level->Brick);  // would read the third scale
  EXPECT_TRUE(level->BrickInWater());
  EXPECT_NEAR(WaterY(), 1.0f, 1e-6);
  level->OnGlassClick();
  EXPECT_TRUE(Shown(level->LineBrick));
}

}  // namespace
