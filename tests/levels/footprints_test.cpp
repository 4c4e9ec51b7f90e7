/*
 * Walks the black-cat footprint level through its hunt: finding in the dark and in the light, the
 * cap on visible footprints, the cat's arrival and a restart. Place builds the board, links the
 * footprints into a ring, wires the level's references and starts it, so every test begins with
 * one footprint already counted. FindCurrent then plays the player: it lays the spot on the
 * level's current footprint and sends one drag step, which in the light moves the current
 * footprint on. The tests read the level's own counters and the nodes' active flags after each
 * step.
 */
#include "levels/footprints.h"

#include "engine/ui/canvas.h"
#include "tests/levels/canvas_levels_fixture.h"

namespace {

// A ring of six footprints on a board at the screen's lower-left, each followed by the next;
// the light spot (100 x 100, its own rectangle being the lit area) is moved by hand.
class FootprintsTest : public canvastest::CanvasLevelTest {
 protected:
  using Level = canvastest::Recording<GameLevelBlackCatFootprints>;

  // All references are assigned before Start, and the level is handed back after two frames. It is
  // left in the dark, so a test that wants finds has to switch the light on first.
  Level& Place() {
    Level& level = MakeLevel<GameLevelBlackCatFootprints>();
    board_ = &Box(level.GetNode(), "Board", 0, 0, 1080, 1920);
    // Left to right the footprints sit 150 apart and are 60 wide, which leaves gaps of 90. The
    // 100-wide spot laid on one therefore does not reach its neighbour.
    for (int i = 0; i < 6; ++i) {
      engine::Node& n = Box(*board_, "Footprint" + std::to_string(i), 100.f + 150.f * static_cast<float>(i), 500, 60, 60);
      prints_.push_back(&n.Add<BlackCatFootprint>());
    }
    // Linking needs a second pass because each footprint points at one created after it. The
    // modulo closes the ring: number 5 gets (5 + 1) % 6 = 0. With a single possible successor, the
    // next footprint is predictable.
    for (std::size_t i = 0; i < prints_.size(); ++i)
      prints_[i]->PossibleNextFootprints.emplace_back(prints_[(i + 1) % prints_.size()]);
    engine::Node& spot = Box(*board_, "Spot", 900, 1500, 100, 100);
    spot.Add<engine::Image>();
    auto& item = spot.Add<DraggableItem>();
    item.StartPosition = {900, 1500};
    level.LightSpot = &item;
    level.SpotCollider = engine::RectOf(spot);
    level.FlashLight = engine::RectOf(Box(*board_, "FlashLight", 900, 100, 50, 200));
    level.SwitchOn = &Box(*board_, "On", 0, 0, 50, 50);
    level.SwitchOff = &Box(*board_, "Off", 50, 0, 50, 50);
    level.Cat = &Box(*board_, "Cat", 0, 1000, 200, 200);
    level.Cat->Add<engine::CanvasGroup>();
    Start(level);
    Engine().StepFrames(2);  // the spot's one-frame-late move to its start
    return level;
  }

  // The spot over the footprint to be found, and one drag step.
  void FindCurrent(Level& level) {
    // Spot and footprints are children of the same board, so the anchored position can be copied
    // across. The current footprint is read anew on each call, so repeated calls follow the ring
    // while the light is on.
    Spot(level).SetAnchoredPosition(engine::RectOf(level.mCurrentFootprint->GetNode())->AnchoredPosition());
    level.OnSpotDrag(level.LightSpot.Get());
  }
  static engine::UiRect& Spot(Level& level) { return *engine::RectOf(level.LightSpot->GetNode()); }
  int ShownCount() const {
    int shown = 0;
    for (const auto* p : prints_) shown += p->GetNode().ActiveSelf();
    return shown;
  }
  // Gives the place in the ring, or -1 for a pointer that is not one of the six, null included.
  int IndexOf(const BlackCatFootprint* f) const {
    for (std::size_t i = 0; i < prints_.size(); ++i)
      if (prints_[i] == f) return static_cast<int>(i);
    return -1;
  }

  engine::Node* board_ = nullptr;
  std::vector<BlackCatFootprint*> prints_;
};

TEST_F(FootprintsTest, NothingIsFoundInTheDarkAndTheSwitchShowsTheLight) {
  Level& level = Place();
  ASSERT_TRUE(level.mCurrentFootprint);
  // The footprint shown at the start counts as found, so the count runs one ahead of the finds
  // made by dragging.
  EXPECT_EQ(level.mFootprintsFoundCount, 1);
  EXPECT_EQ(ShownCount(), 1);
  EXPECT_FALSE(level.LightIsOn());
  EXPECT_FALSE(level.SwitchOn->ActiveSelf());
  EXPECT_TRUE(level.SwitchOff->ActiveSelf());

  // Remembered before the drag, so that both the unchanged state in the dark and the later step
  // along the ring can be compared with it.
  const BlackCatFootprint* first = level.mCurrentFootprint.Get();
  FindCurrent(level);
  EXPECT_EQ(level.mCurrentFootprint.Get(), first);
  EXPECT_EQ(level.mFootprintsFoundCount, 1);

  level.ToggleLight();
  EXPECT_TRUE(level.LightIsOn());
  EXPECT_TRUE(level.SwitchOn->ActiveSelf());
  EXPECT_FALSE(level.SwitchOff->ActiveSelf());
  FindCurrent(level);
  // The starting footprint is not assumed: from 2 the next is 3, from 5 it is 0.
  EXPECT_EQ(IndexOf(level.mCurrentFootprint.Get()), (IndexOf(first) + 1) % 6);
  EXPECT_EQ(level.mFootprintsFoundCount, 2);
  EXPECT_EQ(ShownCount(), 2);
  // The spot beside the new one finds nothing; the flashlight turns towards the spot (above it: 0).
  Spot(level).SetAnchoredPosition({900, 1500});
  level.OnSpotDrag(level.LightSpot.Get());
  EXPECT_EQ(level.mFootprintsFoundCount, 2);
  EXPECT_NEAR(level.FlashLight->LocalEulerAngles().z, 0, 1e-3);
  level.ToggleLight();
  EXPECT_FALSE(level.LightIsOn());
}

TEST_F(FootprintsTest, AtMostFourShowAndTheFifteenthBringsTheCatAtTheNextPlace) {
  Level& level = Place();
  level.SetLightOn(true);
  // The count starts at 1, so 14 finds bring it to 15. That is more than two rounds of the ring,
  // so footprints come up again while the cap of four has to hold.
  for (int found = 1; found < 15; ++found) {
    FindCurrent(level);
    EXPECT_LE(ShownCount(), 4) << found;
    EXPECT_EQ(level.Cat->ActiveSelf(), found == 14) << found;
  }
  ASSERT_EQ(level.mFootprintsFoundCount, 15);
  EXPECT_EQ(ShownCount(), 4);
  const BlackCatFootprint* last = level.mCurrentFootprint.Get();
  const engine::Node* next = &last->PossibleNextFootprints.front()->GetNode();
  // Local positions compare directly because the cat and the footprints share the board as parent.
  // The ring gives the last footprint one successor, so front() is the place to expect.
  EXPECT_EQ(level.Cat->GetTransform().LocalPosition(), next->GetTransform().LocalPosition());
  auto* group = level.Cat->Get<engine::CanvasGroup>();
  EXPECT_EQ(group->alpha, 0);
  // The cat starts fully transparent and is sampled twice: partly visible after 0.75 s, and at
  // exactly 1 after 1.55 s in total.
  Engine().RunFor(0.75);
  EXPECT_GT(group->alpha, 0.2f);
  EXPECT_LT(group->alpha, 1);
  Engine().RunFor(0.8);
  EXPECT_EQ(group->alpha, 1);

  // The current footprint stays put after the fifteenth, so these drags repeat at the same place
  // and must neither count nor reveal the next one.
  for (int i = 0; i < 3; ++i) FindCurrent(level);
  EXPECT_EQ(level.mFootprintsFoundCount, 15);
  EXPECT_EQ(level.mCurrentFootprint.Get(), last);
  EXPECT_FALSE(next->ActiveSelf());
  EXPECT_EQ(level.wins, 0);  // the template's control on the cat wins, not the level
}

TEST_F(FootprintsTest, ARestartShowsOneFootprintInTheDarkAndHidesTheCat) {
  Level& level = Place();
  level.SetLightOn(true);
  for (int i = 0; i < 14; ++i) FindCurrent(level);
  ASSERT_TRUE(level.Cat->ActiveSelf());
  level.ResetLevel();
  EXPECT_FALSE(level.Cat->ActiveSelf());
  EXPECT_EQ(ShownCount(), 1);
  EXPECT_EQ(level.mFootprintsFoundCount, 1);
  EXPECT_FALSE(level.LightIsOn());
  // The restart turned the light off, so without this the following finds would do nothing. Six
  // finds then go once round the ring, and four visible footprints show that the cap works afresh.
  level.SetLightOn(true);
  for (int i = 0; i < 6; ++i) FindCurrent(level);
  EXPECT_EQ(ShownCount(), 4);
}

}  // namespace
