/*
 * Exercises three wiping levels: a boss worn down by strokes and weapons, a door whose pillars
 * must be tapped in the order of the wall symbols, and a lottery with two tickets of foils. A
 * shared base builds the small canvases, and each fixture adds its scene before calling Start. The
 * tests mostly write transparent pixels straight into a canvas texture and then end the stroke or
 * make one drag step, which is when the level measures the result. As a canvas has 100 pixels, the
 * number erased is also the percentage compared with the threshold.
 */
#include "levels/wipe_boss_door_lottery.h"

#include <memory>
#include <string>

#include "engine/core/log.h"
#include "tests/levels/canvas_levels_fixture.h"

namespace {

using canvastest::Recording;
using engine::Color32;
using engine::Vec2;

// Canvases of 10 x 10 pixels without pictures (opaque black), brush 4, threshold 80: erasing
// exactly 80 pixels sits on the threshold.
class WipeBossDoorLotteryTest : public canvastest::CanvasLevelTest {
 protected:
  template <class Level>
  Recording<Level>& Build() {
    auto& level = MakeLevel<Level>();
    level.brushSize = 4;
    return level;
  }
  // Bit flags that can be combined; 0 adds neither component, which is how the lottery builds its
  // foils.
  enum Marks { Checked = 1, Obstacle = 2 };
  engine::RawImage& AddCanvas(GameLevelWipe& level, engine::Node& under, const std::string& name, float x, float y,
                              int marks = Checked) {
    engine::Image& image = Box(under, name + "Picture", x, y, 10, 10).Add<engine::Image>();
    engine::Node& canvasNode = Box(under, name, x, y, 10, 10);
    canvasNode.Add<engine::BoxCollider2D>();
    canvasNode.Add<WipeImage>();
    if (marks & Checked) canvasNode.Add<CheckWipeImage>();
    if (marks & Obstacle) canvasNode.Add<DrawObstacle>();
    engine::RawImage& canvas = canvasNode.Add<engine::RawImage>();
    // Picture and canvas are appended together, so the same index in both lists means the same
    // spot on screen.
    level.wipeImages.emplace_back(&image);
    level.imagesCanvas.emplace_back(&canvas);
    return canvas;
  }
  static int Erased(const engine::RawImage& canvas) {
    int n = 0;
    // Only fully transparent pixels count; a comparison adds 1 or 0.
    for (Color32 p : canvas.texture.Get()->Pixels()) n += p.a == 0;
    return n;
  }
  // Works only after Start, because AddCanvas sets no texture and this one dereferences it.
  // Filling begins at pixel 0 on each call, so counts do not add up: 50 and then 90 leaves 90
  // erased. A count of 81 clears rows 0 to 7 and one pixel of row 8; 100 is the most that fits.
  static void Erase(engine::RawImage& canvas, int count) {
    engine::Texture& t = *canvas.texture.Get();
    for (int i = 0; i < count; ++i) t.SetPixel(i % 10, i / 10, Color32{});
    t.Apply();
  }
  // The node is switched off before the caller adds components, so those components do not start
  // until something shows it.
  engine::Node& Hidden(engine::Node& parent, const std::string& name, float x = 500, float y = 500) {
    engine::Node& n = Box(parent, name, x, y, 10, 10);
    n.SetActive(false);
    return n;
  }
  void Destroy(engine::Component& level) {
    Engine().GetWorld().Destroy(level.GetNode());
    // Gives the world a frame to carry out the removal before the caller checks what is left.
    Engine().Step();
  }
};

// ---- boss ---------------------------------------------------------------------------------------

class BossTest : public WipeBossDoorLotteryTest {
 protected:
  Recording<GameLevelWipe_boss>* level = nullptr;
  engine::RawImage* boss = nullptr;
  engine::RawImage* rock = nullptr;
  engine::Slider* bar = nullptr;
  std::vector<engine::Node*> stages;

  void SetUp() override {
    WipeBossDoorLotteryTest::SetUp();
    level = &Build<GameLevelWipe_boss>();
    boss = &AddCanvas(*level, level->GetNode(), "Boss", 0, 0);
    // The rock is an obstacle but not a checked canvas, so a stage can drop while it is still
    // untouched.
    rock = &AddCanvas(*level, level->GetNode(), "Rock", 20, 0, Obstacle);
    bar = &Box(level->GetNode(), "Bar", 0, 100, 100, 10).Add<engine::Slider>();
    bar->interactable = false;
    bar->maxValue = 100;
    bar->value = 100;
    for (const char* name : {"Hammer", "Bow", "Bomb", "Poison"})
      level->weapons.emplace_back(&Box(level->GetNode(), name, 0, 200, 10, 10).Add<engine::Button>());
    // The order matters to Stage, which turns index i into 100 - 25 * i.
    for (const char* name : {"boss100hp", "boss75hp", "boss50hp", "boss25hp"}) stages.push_back(&Box(level->GetNode(), name, 0, 300, 5, 5));
    level->bossHealth = bar;
    level->boss100hp = stages[0];
    level->boss75hp = stages[1];
    level->boss50hp = stages[2];
    level->boss25hp = stages[3];
    Start(*level);
  }
  // Gives the health of the shown stage only if exactly one is shown, otherwise minus the number
  // shown, such as -2 for two or 0 for none. Comparing with 75 therefore also proves that the
  // other three are hidden.
  int Stage() const {
    int shown = -1, count = 0;
    for (int i = 0; i < 4; ++i)
      if (stages[i]->ActiveSelf()) shown = 100 - 25 * i, ++count;
    return count == 1 ? shown : -count;
  }
  // True only if all the weapons are on, so a false result means that at least one is off, not all
  // of them.
  bool WeaponsOn() const {
    for (const auto& w : level->weapons)
      if (!w->interactable) return false;
    return true;
  }
  void WipeBoss(int pixels) {
    Erase(*boss, pixels);
    End(*level);
  }
};

TEST_F(BossTest, WipingDropsAStageAtATimeAndEveryCanvasComesBackWithoutAFailure) {
  EXPECT_EQ(Stage(), 100);
  EXPECT_FALSE(level->LevelActive);  // no reset at start
  struct Drop {
    int stage;
    // The bar shrinks with its maximum: 75 of 100 gives an x scale of 0.75. The last row repeats
    // 25, since wiping at the last stage neither goes lower nor wins.
    float scale, max;
  } drops[] = {{75, 0.75f, 75}, {50, 0.5f, 50}, {25, 0.25f, 25}, {25, 0.25f, 25}};
  for (const Drop& d : drops) {
    Stroke(*level, {{25, 5}});  // the obstacle is touched too
    Erase(*boss, 100);
    End(*level);
    EXPECT_EQ(Stage(), d.stage);
    EXPECT_FLOAT_EQ(bar->GetNode().GetTransform().LocalScale().x, d.scale);
    EXPECT_EQ(bar->maxValue, d.max);
    EXPECT_LE(bar->Value(), d.max);  // clamped to the new maximum
    EXPECT_EQ(Erased(*boss), 0);
    EXPECT_EQ(Erased(*rock), 0);
  }
  EXPECT_EQ(level->fails, 0);
  EXPECT_EQ(level->wins, 0);
}

TEST_F(BossTest, OnlyAStrokeStrictlyAboveTheThresholdDropsAStage) {
  // 80 of 100 pixels equals the threshold of 80 and changes nothing; one pixel more drops the
  // stage.
  WipeBoss(80);
  EXPECT_EQ(Stage(), 100);
  WipeBoss(81);
  EXPECT_EQ(Stage(), 75);
}

TEST_F(BossTest, TheBombOnlyHurtsBeforeTheLastStageAndWinsThere) {
  for (int drops = 0; drops < 3; ++drops) {
    // The bar regains about 20 points a second, so 400 frames at 60 a second could restore some
    // 133 points, more than the largest maximum of 100.
    Engine().StepFrames(400);  // full bar
    ASSERT_EQ(bar->Value(), bar->maxValue);
    const float before = bar->Value();
    level->DealDamageBoss("Bomb");
    EXPECT_EQ(bar->Value(), before - 25) << drops;
    EXPECT_EQ(level->wins, 0) << drops;
    WipeBoss(100);
  }
  ASSERT_EQ(Stage(), 25);
  Engine().StepFrames(400);
  // The bar now holds 25 at most, so the same hit of 25 that merely hurt before empties it.
  level->DealDamageBoss("Bomb");
  EXPECT_EQ(level->wins, 1);
  EXPECT_EQ(bar->Value(), 0);
  // Two seconds would bring back about 40 points if healing went on.
  Engine().StepFrames(120);
  EXPECT_EQ(bar->Value(), 0);  // a defeated boss does not heal
  EXPECT_FALSE(WeaponsOn());
}

// Each round starts from the whole boss that the previous poison left, so the number of wipes
// alone decides the stage. The weapons must be on at once, with no frame run in between.
TEST_F(BossTest, PoisonBringsTheBossBackWholeFromAnyStage) {
  for (int drops = 0; drops < 4; ++drops) {
    for (int i = 0; i < drops; ++i) WipeBoss(100);
    level->DealDamageBoss("Poison");
    EXPECT_EQ(Stage(), 100) << drops;
    EXPECT_EQ(bar->maxValue, 100) << drops;
    EXPECT_EQ(bar->Value(), 100) << drops;
    EXPECT_FLOAT_EQ(bar->GetNode().GetTransform().LocalScale().x, 1) << drops;
    EXPECT_TRUE(WeaponsOn()) << drops;
  }
}

TEST_F(BossTest, WeaponsWaitForTheBarToRefillAlsoWhenAStageDropFillsIt) {
  Engine().Step();
  EXPECT_TRUE(WeaponsOn());
  level->DealDamageBoss("Hammer");  // 80
  EXPECT_EQ(bar->Value(), 80);
  EXPECT_FALSE(WeaponsOn());
  Engine().StepFrames(30);  // half a second: 10 back
  EXPECT_NEAR(bar->Value(), 90, 0.5f);
  EXPECT_FALSE(WeaponsOn());
  // A stage drop while refilling clamps the bar to 75, already full: the weapons come back.
  WipeBoss(100);
  // The weapons are switched back on by a frame that finds the bar full, so the stage drop needs
  // one step to show its effect.
  Engine().Step();
  EXPECT_EQ(bar->Value(), 75);
  EXPECT_TRUE(WeaponsOn());
  level->DealDamageBoss("Sword");  // unknown: the weapons stay off until the bar refills
  EXPECT_FALSE(WeaponsOn());
  Engine().Step();
  EXPECT_TRUE(WeaponsOn());
}

// ---- door symbols ------------------------------------------------------------------------------

class DoorTest : public WipeBossDoorLotteryTest {
 protected:
  Recording<GameLevelWipe_door_symbols>* level = nullptr;
  std::vector<engine::RawImage*> walls;
  std::vector<Symbol*> wallSymbols;
  std::vector<Pillar*> pillars;  // pillars[i] belongs to wall order[i]
  // Shuffled so that tapping the pillars from left to right is not the right order: pillar 0
  // belongs to wall 2 and pillar 1 to wall 0.
  const int order[4] = {2, 0, 3, 1};

  void SetUp() override {
    WipeBossDoorLotteryTest::SetUp();
    level = &Build<GameLevelWipe_door_symbols>();
    for (int i = 0; i < 4; ++i) {
      walls.push_back(&AddCanvas(*level, level->GetNode(), "Wall" + std::to_string(i), 20.f * i, 0));
      Symbol& s = Hidden(level->GetNode(), "Lit" + std::to_string(i)).Add<Symbol>();
      s.symbolType = static_cast<SymbolType>(i);
      wallSymbols.push_back(&s);
      // This list is the order in which the taps are expected, wall 0 first.
      level->symbolsSubsequence.emplace_back(&s);
    }
    for (int i = 0; i < 4; ++i) {
      engine::Node& p = Hidden(level->GetNode(), "Pillar" + std::to_string(i), 20.f * i, 100);
      Pillar& pillar = p.Add<Pillar>();
      // The pillar points at the very Symbol object held in the level's list; a click is matched
      // through it.
      pillar.wallSymbol = wallSymbols[order[i]];
      pillar.pillarSymbol = &Hidden(p, "PillarLit").Add<Symbol>();
      pillars.push_back(&pillar);
      level->pillars.emplace_back(&pillar);
    }
    Start(*level);
  }
  // False as soon as one pillar is hidden, so a test that needs all of them hidden has to look at
  // each one.
  bool PillarsShown() const {
    for (Pillar* p : pillars)
      if (!p->GetNode().ActiveSelf()) return false;
    return true;
  }
  // Has to run before any Click, as the pillars are hidden until the walls are wiped.
  void CleanAll() {
    for (auto* w : walls) Erase(*w, 100);
    End(*level);
    Engine().Step();  // the pillars start now that they are shown
  }
  void Click(Pillar* p) {
    engine::PointerData d;
    p->OnPointerClick(d);
  }
  // Looks order up backwards: PillarOf(0) is pillars[1], because order[1] is 0.
  Pillar* PillarOf(int wall) const {
    for (int i = 0; i < 4; ++i)
      if (order[i] == wall) return pillars[i];
    return nullptr;
  }
};

TEST_F(DoorTest, PillarsAppearOnlyOnceEveryWallIsCleanAndErasingAddsUp) {
  for (int i = 0; i < 3; ++i) Erase(*walls[i], 100);
  // Half a wall is below the threshold of 80. The three finished walls are switched off at once,
  // but the pillars wait for the fourth.
  Erase(*walls[3], 50);
  End(*level);
  EXPECT_FALSE(PillarsShown());
  EXPECT_FALSE(walls[0]->Enabled());
  EXPECT_TRUE(walls[3]->Enabled());
  EXPECT_EQ(Erased(*walls[3]), 50);  // nothing restored
  Erase(*walls[3], 90);
  End(*level);
  EXPECT_TRUE(PillarsShown());
  EXPECT_FALSE(walls[3]->Enabled());
  EXPECT_EQ(level->fails, 0);
}

TEST_F(DoorTest, AWallExactlyAtTheThresholdStaysYetCountsAsClean) {
  // Two comparisons meet at exactly 80: a wall is switched off only above the threshold, but
  // counts towards showing the pillars from the threshold on.
  for (auto* w : walls) Erase(*w, 80);
  End(*level);
  for (auto* w : walls) EXPECT_TRUE(w->Enabled());
  EXPECT_TRUE(PillarsShown());
}

TEST_F(DoorTest, TheWallOrderWinsAndADoubleTapCountsOnce) {
  CleanAll();
  Click(PillarOf(0));
  Click(PillarOf(0));  // pressed: ignored
  // Had the second tap been passed on, wall 0 would have come where wall 1 is due, and the count
  // would be back at 0.
  EXPECT_EQ(level->PressedCount(), 1);
  for (int wall = 1; wall < 4; ++wall) Click(PillarOf(wall));
  EXPECT_EQ(level->wins, 1);
  EXPECT_TRUE(wallSymbols[3]->GetNode().ActiveSelf());
}

TEST_F(DoorTest, AWrongThirdTapPutsEveryPillarBackAndRestartsTheOrder) {
  CleanAll();
  Click(PillarOf(0));
  Click(PillarOf(1));
  Click(PillarOf(3));  // the third should be wall 2
  EXPECT_EQ(level->PressedCount(), 0);
  for (Pillar* p : pillars) {
    EXPECT_FALSE(p->IsPressed());
    EXPECT_FALSE(p->wallSymbol->GetNode().ActiveSelf());
    EXPECT_FALSE(p->pillarSymbol->GetNode().ActiveSelf());
  }
  // The pillars must still take taps after the mistake, and the order must begin again at wall 0.
  for (int wall = 0; wall < 4; ++wall) Click(PillarOf(wall));
  EXPECT_EQ(level->wins, 1);
}

TEST_F(DoorTest, ResetHidesThePillarsAndAfterDestroyTheStaticEventsReachNothing) {
  CleanAll();
  Click(PillarOf(0));
  level->ResetLevel();
  EXPECT_EQ(level->PressedCount(), 0);
  EXPECT_FALSE(PillarOf(0)->IsPressed());
  for (Pillar* p : pillars) EXPECT_FALSE(p->GetNode().ActiveSelf());
  for (auto* w : walls) {
    EXPECT_TRUE(w->Enabled());
    EXPECT_EQ(Erased(*w), 0);
  }
  Destroy(*level);
  // The events are static and outlive the level, so it has to leave them when destroyed. With no
  // listener left, even a null symbol reaches nobody.
  EXPECT_TRUE(Pillar::onPillarClicked.Empty());
  EXPECT_TRUE(GameLevelWipe_door_symbols::onLevelDoorSymbolFailed.Empty());
  Pillar::onPillarClicked.Invoke(nullptr);
  GameLevelWipe_door_symbols::onLevelDoorSymbolFailed.Invoke();
}

TEST_F(WipeBossDoorLotteryTest, ADoorOrderShorterThanFourCountsTheExtraTapAsWrong) {
  auto& level = Build<GameLevelWipe_door_symbols>();
  Symbol& a = Hidden(level.GetNode(), "A").Add<Symbol>();
  level.symbolsSubsequence.emplace_back(&a);
  Start(level);
  engine::LogCapture log;
  Pillar::onPillarClicked.Invoke(&a);
  EXPECT_EQ(level.PressedCount(), 1);
  // The first tap used up the only entry, so there is nothing to compare this one with: it is
  // logged once, counted as wrong and sets the count back to 0. Matching a one-entry list is no
  // win either.
  Pillar::onPillarClicked.Invoke(&a);
  EXPECT_EQ(level.PressedCount(), 0);
  EXPECT_EQ(log.Count("the order lists only 1 symbols"), 1u);
  EXPECT_EQ(level.wins, 0);
}

// ---- lottery -----------------------------------------------------------------------------------

class LotteryTest : public WipeBossDoorLotteryTest {
 protected:
  Recording<GameLevelWipe_lottery>* level = nullptr;
  engine::Node* first = nullptr;
  engine::Node* second = nullptr;
  std::vector<engine::RawImage*> foils[2];

  void SetUp() override {
    WipeBossDoorLotteryTest::SetUp();
    level = &Build<GameLevelWipe_lottery>();
    level->erasePercentNeeded = 60;
    engine::Node& tickets = Box(level->GetNode(), "Tickets", 0, 0, 400, 100);
    first = &Box(tickets, "FirstTicket", 0, 0, 200, 20);
    second = &Hidden(tickets, "SecondTicket", 0, 40);
    // Foil indexes of the right ones on each ticket; the other three keep the default type.
    const int right[2][3] = {{0, 2, 5}, {1, 3, 4}};
    for (int t = 0; t < 2; ++t) {
      for (int i = 0; i < 6; ++i) {
        engine::RawImage& foil = AddCanvas(*level, t == 0 ? *first : *second, "Foil" + std::to_string(t) + std::to_string(i),
                                           20.f * i, 0, 0);
        auto& ticket = foil.GetNode().Add<GameLevelItem_ticket>();
        ticket.ticketType = t == 0 ? TicketType::FirstTicket : TicketType::SecondTicket;
        for (int r : right[t])
          if (r == i) ticket.checkImageType = CheckImageType::Right;
        foils[t].push_back(&foil);
      }
    }
    auto c = std::make_shared<engine::AnimatorControllerAsset>("lottery.controller");
    c->entry = "Idle";
    c->states.push_back({"Idle", 1, true, {}});
    engine::AnimStateDesc show{"ShowSecondTicket", 0.5f, false, {}};
    // Fires at the end of the half-second state and names the child to show, so the text must
    // equal the name of the second ticket's node.
    show.events.push_back({0.5f, "ShowChild", "SecondTicket"});
    c->states.push_back(show);
    tickets.Add<engine::AnimationEventActions>();
    auto& anim = tickets.Add<engine::Animator>();
    anim.controller = c;
    // Off until the level enables it, which the tests expect only after the third right foil.
    anim.SetEnabled(false);
    level->animator = &anim;
    level->firstTicket = first;
    level->secondTicket = second;
    Start(*level);
  }
  // Erases part of a foil, then one drag step over it.
  void Rub(int ticket, int foil, int pixels) {
    // The drag step adds no erased pixels of its own, so the level measures exactly the given
    // count and values such as 60 and 61 stay exact.
    Erase(*foils[ticket][foil], pixels);
    Step(*level, {20.f * foil + 5, ticket == 0 ? 1.f : 41.f});  // the disc lands on erased rows
  }
  void Open(int ticket, int foil) {
    Rub(ticket, foil, 100);
    End(*level);
  }
};

TEST_F(LotteryTest, AFoilOpensMidStrokeAndAPeekIsUndoneAtTheStrokeEnd) {
  Rub(0, 0, 61);
  EXPECT_FALSE(foils[0][0]->Enabled());  // before the stroke ends
  Rub(0, 1, 40);
  EXPECT_TRUE(foils[0][1]->Enabled());
  Rub(0, 1, 40);  // the same foil again: counted once
  End(*level);
  EXPECT_FALSE(foils[0][0]->Enabled());
  EXPECT_TRUE(foils[0][1]->Enabled());
  EXPECT_EQ(Erased(*foils[0][1]), 0);
  // Only foil 0, at 61 percent, is kept in the list; foil 1 reached 40 and was covered again.
  EXPECT_EQ(level->eraseImageCountFirstTicket.size(), 1u);
}

TEST_F(LotteryTest, AFoilExactlyAtTheThresholdDoesNotOpen) {
  // 60 of 100 pixels equals erasePercentNeeded, and only a larger share opens the foil.
  Rub(0, 0, 60);
  End(*level);
  EXPECT_TRUE(foils[0][0]->Enabled());
  EXPECT_TRUE(level->eraseImageCountFirstTicket.empty());
}

TEST_F(LotteryTest, ThreeRightFoilsShowTheSecondTicketWhoseThreeRightFoilsWin) {
  for (int f : {0, 2, 5}) Open(0, f);
  EXPECT_FALSE(first->ActiveSelf());
  EXPECT_TRUE(level->animator->Enabled());
  EXPECT_EQ(level->animator->CurrentState(), "ShowSecondTicket");
  // 36 frames are 0.6 seconds, just past the animation event at 0.5 that shows the second ticket.
  Engine().StepFrames(36);
  EXPECT_TRUE(second->ActiveSelf());
  for (int f : {1, 3}) Open(1, f);
  Rub(1, 4, 100);
  Rub(1, 4, 100);  // measured again: no second win
  End(*level);
  EXPECT_EQ(level->wins, 1);
  EXPECT_EQ(level->fails, 0);
}

TEST_F(LotteryTest, AFourthFoilFailsAlsoAfterAWrongOneAndTheResetBringsAllBack) {
  for (int f : {0, 1, 2}) Open(0, f);  // foil 1 is Wrong: not complete
  EXPECT_TRUE(first->ActiveSelf());
  EXPECT_EQ(level->fails, 0);
  // The fourth opened foil loses, whatever was under the first three. The reset comes with the
  // failure, since the foils are checked without running a frame.
  Open(0, 3);
  EXPECT_EQ(level->fails, 1);
  EXPECT_TRUE(level->eraseImageCountFirstTicket.empty());
  for (auto* foil : foils[0]) {
    EXPECT_TRUE(foil->Enabled());
    EXPECT_EQ(Erased(*foil), 0);
  }
}

TEST_F(LotteryTest, TheResetFromTheSecondTicketBringsBackTheFirst) {
  for (int f : {0, 2, 5}) Open(0, f);
  Engine().StepFrames(36);
  ASSERT_TRUE(second->ActiveSelf());
  level->ResetLevel();
  EXPECT_TRUE(first->ActiveSelf());
  EXPECT_FALSE(second->ActiveSelf());
  // Back to how SetUp left it, so that the next three right foils can start the animation anew.
  EXPECT_FALSE(level->animator->Enabled());
  for (auto* foil : foils[0]) EXPECT_TRUE(foil->Enabled());
  EXPECT_TRUE(level->eraseImageCountFirstTicket.empty());
}

}  // namespace
