/*
 * Tests three levels in which a fly, a mosquito or a pinata has to be hit, by stepping the engine
 * a known number of frames and reading the level's state in between. Each suite's Build lays out
 * the nodes, connects their callbacks to the level and only then starts it, because the start
 * already uses them. Where a level moves at random, the test copies the engine's generator
 * beforehand and works out the same draws itself. Finger 0 does the luring and stays down, so the
 * killing tap comes from finger 1.
 */
#include "levels/swatting.h"

#include <cmath>
#include <vector>

#include "engine/core/random.h"
#include "engine/device/screen.h"
#include "engine/input/input.h"
#include "engine/ui/button_punch.h"
#include "engine/ui/test_aids.h"
#include "game/ui/tween_rect.h"
#include "tests/levels/canvas_levels_fixture.h"

namespace {

using canvastest::Recording;
using engine::Vec2;
using engine::Vec3;

constexpr float kFrame = 1.f / 32;  // exact in binary, so held times add up to whole seconds

class SwattingTest : public canvastest::CanvasLevelTest {
 protected:
  engine::Input& Input() { return Engine().Module<engine::Input>(); }
  // A box centred at screen (x, y).
  engine::Node& Centred(engine::Node& parent, const std::string& name, float x, float y, float w, float h) {
    engine::Node& n = Box(parent, name, x, y, w, h);
    engine::RectOf(n)->SetPivot({0.5f, 0.5f});
    return n;
  }
  // Drops z, so a node's world position can be compared with a finger's screen point.
  static Vec2 Flat(Vec3 v) { return {v.x, v.y}; }
};

// ---- the fly ------------------------------------------------------------------------------------

class FlyTest : public SwattingTest {
 protected:
  void Build() {
    level = &MakeLevel<GameLevelKillFly>();
    engine::Node& fly = Box(level->GetNode(), "Fly", 490, 910, 100, 100);
    fly.Add<engine::Image>();
    fly.Add<engine::Button>().onClick.listeners.Add(level, &GameLevelKillFly::OnFlyPressed);
    animator = &fly.Add<engine::Animator>();
    level->Fly = engine::RectOf(fly);
    level->FlyAnimator = animator;
    // Read before Start, which moves the fly into the middle cell; the field is measured from this
    // first position.
    startLocal = fly.GetTransform().LocalPosition();
    Start(*level);
  }
  Vec3 FlyLocal() const { return level->Fly->LocalPosition(); }
  // The low corner of a cell, not its centre. With a field from -150 and 300 wide, cells 0, 1 and
  // 2 lie at -150, -50 and 50. Tests compare this exactly, so multiplying before dividing matters:
  // another order could round differently.
  Vec3 CellPosition(int x, int y) const {
    const engine::Rect f = level->FieldRect();
    return {f.x + f.width * static_cast<float>(x) / 3, f.y + f.height * static_cast<float>(y) / 3, startLocal.z};
  }

  Recording<GameLevelKillFly>* level = nullptr;
  engine::Animator* animator = nullptr;
  Vec3 startLocal;
};

TEST_F(FlyTest, TheFieldIsThreeFlyWidthsAroundTheStartAndTheResetTakesTheMiddleCell) {
  Build();
  const engine::Rect f = level->FieldRect();
  // The fly is 100 wide, so three widths make 300, with 150 on either side of the start.
  EXPECT_FLOAT_EQ(f.x, startLocal.x - 150);
  EXPECT_FLOAT_EQ(f.y, startLocal.y - 150);
  EXPECT_FLOAT_EQ(f.width, 300);
  EXPECT_FLOAT_EQ(f.height, 300);
  EXPECT_EQ(level->ZoneX(), 1);
  EXPECT_EQ(level->ZoneY(), 1);
  // x-min + width * 1 / 3: half a fly width left of and below where it was laid out
  EXPECT_TRUE(engine::ExactlyEqual(FlyLocal(), CellPosition(1, 1)));
  EXPECT_FLOAT_EQ(FlyLocal().x, startLocal.x - 50);
  EXPECT_TRUE(animator->Enabled());
}

TEST_F(FlyTest, OneFingerHeldOneSecondLuresTheFlyAndATapWithASecondFingerKillsIt) {
  Build();
  Input().FingerDown(0, {200, 300});
  Engine().StepFrames(31, kFrame);  // 0.96875 s
  EXPECT_GT(level->LureTimeout(), 0);
  EXPECT_EQ(level->ZoneX(), 1);
  Engine().Step(kFrame);  // 1.0 s
  EXPECT_LE(level->LureTimeout(), 0);
  // -1 in both coordinates means that the fly has left the grid for the finger.
  EXPECT_EQ(level->ZoneX(), -1);
  EXPECT_EQ(level->ZoneY(), -1);
  // Time for the flight to end; the fly must then be exactly on the finger, not just near it.
  Engine().RunFor(1.05, kFrame);
  EXPECT_TRUE(engine::ExactlyEqual(level->Fly->Position(), Vec3{200, 300, 0}));
  EXPECT_EQ(level->wins, 0);

  ASSERT_TRUE(engine::TapNode(Engine(), level->Fly->GetNode(), 1));  // the resting finger stays
  EXPECT_EQ(level->wins, 1);
  EXPECT_FALSE(animator->Enabled());
}

TEST_F(FlyTest, LiftingTheFingerEndsTheLureSoTheTapOnlyMakesItJump) {
  Build();
  Input().FingerDown(0, {200, 300});
  // Long enough for the one second of holding and the flight after it, so the fly is at the finger
  // when it lifts.
  Engine().RunFor(2.1, kFrame);
  ASSERT_EQ(level->ZoneX(), -1);
  Input().FingerUp(0);
  Engine().StepFrames(2, kFrame);
  // Lifting restores the full second, so a new lure has to start from the beginning.
  EXPECT_FLOAT_EQ(level->LureTimeout(), 1);
  ASSERT_TRUE(engine::TapNode(Engine(), level->Fly->GetNode(), 0));
  EXPECT_EQ(level->wins, 0);
  // A coordinate of 0 or more puts the fly back in the grid, and without a frame in between it is
  // already exactly in its cell.
  EXPECT_GE(level->ZoneX(), 0);
  EXPECT_GE(level->ZoneY(), 0);
  EXPECT_TRUE(engine::ExactlyEqual(FlyLocal(), CellPosition(level->ZoneX(), level->ZoneY())));
}

TEST_F(FlyTest, EveryUnluredTapMovesBothCoordinatesEvenOnEqualDraws) {
  Build();
  int equalDraws = 0, wraps = 0;
  for (int tap = 0; tap < 300; ++tap) {
    const int x0 = level->ZoneX(), y0 = level->ZoneY();
    // A copy, so drawing from it leaves the engine's generator untouched. It is taken anew before
    // each tap, and x is drawn before y because the tap uses the draws in that order.
    engine::Random next = Engine().GetRandom();  // the draws the tap will make
    const int dx = next.Range(0, 3), dy = next.Range(0, 3);
    equalDraws += (dx == x0) + (dy == y0);
    wraps += (dx == 2 && x0 == 2) + (dy == 2 && y0 == 2);
    // Called directly with no finger down, so the lure cannot turn a tap into a win.
    level->OnFlyPressed();
    // A draw equal to the current cell moves on by one: 1 drawn on 1 gives 2. Other draws are used
    // as they are.
    ASSERT_EQ(level->ZoneX(), dx == x0 ? (dx + 1) % 3 : dx) << "tap " << tap;
    ASSERT_EQ(level->ZoneY(), dy == y0 ? (dy + 1) % 3 : dy) << "tap " << tap;
    ASSERT_NE(level->ZoneX(), x0);
    ASSERT_NE(level->ZoneY(), y0);
    ASSERT_TRUE(engine::ExactlyEqual(FlyLocal(), CellPosition(level->ZoneX(), level->ZoneY())));
  }
  // 300 taps make 600 draws, of which about 200 should be equal and about 67 should wrap. The low
  // limits only prove that both cases really came up.
  EXPECT_GT(equalDraws, 10);
  EXPECT_GT(wraps, 3);  // 2 drawn on 2 goes to 0
  EXPECT_EQ(level->wins, 0);
}

// ---- the mosquito -------------------------------------------------------------------------------

class MosquitoTest : public SwattingTest {
 protected:
  // The default place is the middle of a 1080 by 1920 screen.
  void Build(float x = 540, float y = 960) {
    level = &MakeLevel<GameLevelKillMosquito>();
    engine::Node& m = Centred(level->GetNode(), "Mosquito", x, y, 100, 100);
    m.Add<engine::Image>();
    m.Add<engine::Button>().onClick.listeners.Add(level, &GameLevelKillMosquito::TryKillMosquito);
    level->mosquito = engine::RectOf(m);
    Start(*level);
  }
  engine::UiRect& M() const { return *level->mosquito; }
  // Size without the sign of x, which growing must leave as it was.
  float ScaleX() const { return std::abs(M().LocalScale().x); }
  // Holds a finger at p until the mosquito has come to it (within 50 px).
  void HoldUntilBiting(Vec2 p) {
    Input().FingerDown(0, p);
    // Both conditions are needed, as a roaming mosquito can pass near the finger before the hold
    // has lasted long enough. The limit is 600 frames, and the finger is still down on return.
    for (int i = 0; i < 60 * 10 && !(level->MoveToBite() && Vec2::Distance(Flat(M().Position()), p) < 50); ++i)
      Engine().Step();
    ASSERT_TRUE(level->MoveToBite());
  }

  // The last argument says which case the draws must produce: true when none of the points is 500
  // px away.
  void CheckFlee(int width, int height, bool farthest);

  Recording<GameLevelKillMosquito>* level = nullptr;
};

TEST_F(MosquitoTest, ItRoamsWithoutAResetAndComesOnlyAfterThreeSecondsOfHolding) {
  Build();
  EXPECT_FALSE(level->LevelActive);
  EXPECT_EQ(level->ResetCount(), 0);
  Engine().Step(kFrame);
  EXPECT_TRUE(level->Moving());
  Input().FingerDown(0, {10, 10});
  Engine().StepFrames(95, kFrame);
  EXPECT_FALSE(level->MoveToBite());
  // 95 / 32 is 2.96875 s. The comparison can be exact because each sum of such frames is exact in
  // binary.
  EXPECT_EQ(level->TimeLeft(), 95 * kFrame);
  Engine().Step(kFrame);  // 3.0 s held
  EXPECT_TRUE(level->MoveToBite());
}

TEST_F(MosquitoTest, TheBiteFlightRampsUpFromATenthOfTwiceTheSpeed) {
  Build();
  Input().FingerDown(0, {10, 10});  // a corner: the roaming area keeps it far away
  Engine().StepFrames(96, kFrame);
  ASSERT_TRUE(level->MoveToBite());
  Vec3 last = M().Position();
  for (int step = 1; step <= 10; ++step) {
    Engine().Step(kFrame);
    const Vec3 now = M().Position();
    // The full speed is 2000 px/s, and the factor grows by 0.006 per frame: the first step is 2000
    // * 0.106 / 32 = 6.625 px, the tenth 2000 * 0.16 / 32 = 10 px.
    const float expected = 2 * 1000 * (0.1f + 0.006f * static_cast<float>(step)) * kFrame;  // 0.106, 0.112, ...
    EXPECT_NEAR(Vec3::Distance(now, last), expected, 1e-3) << "step " << step;
    EXPECT_LT(Vec2::Distance(Flat(now), {10, 10}), Vec2::Distance(Flat(last), {10, 10}));
    last = now;
  }
  // Growth has not begun, as the mosquito is still in flight.
  EXPECT_FLOAT_EQ(ScaleX(), 1);
}

TEST_F(MosquitoTest, ItGrowsAHundredthPerFrameOnlyWithin51PixelsOfTheFinger) {
  Build();
  const Vec2 p{540, 960};
  HoldUntilBiting(p);
  Engine().StepFrames(3);  // the flight ends; growing
  // The offsets below are measured from where it stopped, which need not be exactly the finger's
  // point.
  const Vec2 at = Flat(M().Position());
  struct Case {
    float dx;
    bool grows;
  };
  // 50.5 and 51.5 lie on either side of the limit, and -50 checks that the distance counts to the
  // left as well.
  for (const Case c : {Case{0, true}, Case{50.5f, true}, Case{51.5f, false}, Case{200, false}, Case{-50, true}}) {
    Input().FingerMove(0, {at.x + c.dx, at.y});
    // One frame for the moved finger to take effect before the first size is read.
    Engine().Step();
    const Vec3 before = M().LocalScale();
    Engine().StepFrames(5);
    const Vec3 after = M().LocalScale();
    // Five frames of 0.01 each. The size carries over from case to case, so only differences are
    // compared.
    const float grown = c.grows ? 0.05f : 0;
    EXPECT_NEAR(std::abs(after.x) - std::abs(before.x), grown, 1e-4) << "dx " << c.dx;
    EXPECT_NEAR(after.y - before.y, grown, 1e-4) << "dx " << c.dx;
    EXPECT_EQ(std::signbit(after.x), std::signbit(before.x));
  }
  EXPECT_TRUE(engine::ExactlyEqual(Flat(M().Position()), at));  // it stays where it bit
}

// A tap on the mosquito in the middle of the screen: it flees to the first drawn point at least
// 500 px away, or the farthest of 52 when none is, at three times its speed without inertia.
void MosquitoTest::CheckFlee(int width, int height, bool farthest) {
  MosquitoTest& t = *this;
  // Set before Build, so the level starts with this size and the mosquito's place is the middle of
  // it.
  t.Engine().Module<engine::Screen>().SetSize(width, height);
  t.Build(static_cast<float>(width) / 2, static_cast<float>(height) / 2);
  t.Engine().Step();
  const Vec2 from = MosquitoTest::Flat(t.M().Position());
  // Copied after the step above, so draws made by that frame are already used up and the next ones
  // belong to the tap.
  engine::Random next = t.Engine().GetRandom();  // the draws the tap will make
  Vec2 expected;
  float best = -1;
  int drawn = 0;
  for (; drawn < 52; ++drawn) {
    // On 400 by 800 the points lie in 103..297 by 300..500, at most about 139 px from the middle,
    // so none reaches 500. On 1080 by 1920 the corners are about 792 px away, so a far point is
    // possible.
    const float x = next.Range(103.f, static_cast<float>(width) - 103);
    const float y = next.Range(300.f, static_cast<float>(height) - 300);
    const float d = Vec2::Distance({x, y}, from);
    if (d >= 500) {
      expected = {x, y};
      break;
    }
    // Strictly greater, so of two equally far points the first one drawn is kept.
    if (d > best) {
      best = d;
      expected = {x, y};
    }
  }
  // Makes sure the draws took the case the test is named for; otherwise the checks below would
  // prove something else.
  ASSERT_EQ(drawn == 52, farthest);
  t.level->TryKillMosquito();
  t.Engine().Step();
  const float firstStep = Vec2::Distance(MosquitoTest::Flat(t.M().Position()), from);
  // Triple speed is 3000 px/s, or 50 px in a frame of 1/60 s. A nearer target shortens the step,
  // as the mosquito does not fly past it.
  EXPECT_NEAR(firstStep, std::min(3000.f / 60, Vec2::Distance(from, expected)), 1e-2);
  float closest = 1e9f;
  // At most 120 frames, two seconds. The smallest distance is what counts, so it is enough to come
  // within 50 px once.
  for (int i = 0; i < 120 && closest >= 50; ++i) {
    closest = std::min(closest, Vec2::Distance(MosquitoTest::Flat(t.M().Position()), expected));
    t.Engine().Step();
  }
  EXPECT_LT(closest, 50);
  EXPECT_EQ(t.level->wins, 0);
}

TEST_F(MosquitoTest, ATapBeforeItIsGrownMakesItFleeToThe500PixelPointAtTripleSpeed) {
  CheckFlee(1080, 1920, false);
}

TEST_F(MosquitoTest, OnASmallScreenItFleesToTheFarthestOf52Points) { CheckFlee(400, 800, true); }

TEST_F(MosquitoTest, OnlyABiteAtFullSizeMakesItKillableNotTheFrameItReachedIt) {
  Build();
  const Vec2 p{540, 960};
  HoldUntilBiting(p);
  for (int i = 0; i < 600 && ScaleX() < level->maxScale; ++i) Engine().Step();
  ASSERT_GE(ScaleX(), level->maxScale);
  EXPECT_FALSE(level->Damageble());  // the frame of the last growth step
  Input().FingerUp(0);
  Engine().Step();
  EXPECT_FALSE(level->Damageble());
  EXPECT_FALSE(level->MoveToBite());
  // Lifting the finger also clears the time held, so the next approach needs the full hold again.
  EXPECT_EQ(level->TimeLeft(), 0);

  // Held again: it comes back at full size and is killable at once; a second finger taps it.
  HoldUntilBiting(p);
  Engine().Step();
  EXPECT_TRUE(level->Damageble());
  // Finger 0 is still holding the mosquito in place, so the tap needs another finger.
  ASSERT_TRUE(engine::TapNode(Engine(), M().GetNode(), 1));
  EXPECT_EQ(level->wins, 1);
}

TEST_F(MosquitoTest, TheRestartsResetClearsKillableAndTheScaleAndCounts) {
  Build();
  HoldUntilBiting({540, 960});
  for (int i = 0; i < 600 && !level->Damageble(); ++i) Engine().Step();
  ASSERT_TRUE(level->Damageble());
  level->ResetLevel();
  EXPECT_FALSE(level->Damageble());
  EXPECT_TRUE(engine::ExactlyEqual(M().LocalScale(), Vec3{1, 1, 1}));
  // The start did not count as a reset, so this call is the first.
  EXPECT_EQ(level->ResetCount(), 1);
  EXPECT_FALSE(level->LevelActive);  // no base reset
}

// ---- the pinata ---------------------------------------------------------------------------------

class PinhataTest : public SwattingTest {
 protected:
  // Without the scroll view and tween, the pinata and bat hang directly under the root and the
  // level's scroll area stays null, which the level has to accept.
  void Build(bool withScrollAndTween) {
    level = &MakeLevel<GameLevelPinhata>();
    engine::Node& root = level->GetNode();
    engine::Node* parent = &root;
    if (withScrollAndTween) {
      engine::Node& view = Box(root, "View", 0, 0, 1080, 1920);
      // Twice as wide as the view, so there is something to scroll.
      engine::Node& content = Box(view, "Content", 0, 0, 2160, 1920);
      scroll = &view.Add<engine::ScrollRect>();
      scroll->content = engine::RectOf(content);
      scroll->horizontal = true;
      scroll->vertical = false;
      parent = &content;
    }
    engine::Node& p = Centred(*parent, "Pinhata", 300, 1000, 200, 300);
    p.Add<engine::Image>();
    p.Add<engine::Button>();
    punch = &p.Add<engine::ButtonPunch>();
    punch->scale = {true, {0.2f, 0.2f, 0}, 0.25f, 10, 1};
    engine::Node& b = Centred(*parent, "Bat", 800, 400, 100, 300);
    b.Add<engine::Image>();
    b.Add<engine::Button>().onClick.listeners.Add(level, &GameLevelPinhata::OnBatPressed);
    bat = &b.Add<DraggableItem>();
    bat->StartPosition = {800, 400};
    // Added before Start to show that the level replaces the listeners it finds; its counter must
    // stay at 0.
    bat->DragCallback.listeners.Add([this](DraggableItem*) { ++otherListenerCalls; });
    if (withScrollAndTween) {
      auto& tween = b.Add<TweenRectAnchoredPosition>();
      tween.TargetValue = {600, 900};
      tween.Duration = 0.5f;
    }
    level->Pinhata = engine::RectOf(p);
    level->Bat = engine::RectOf(b);
    level->ContentScrollArea = scroll;
    Start(*level);
    Engine().Step();  // the bat takes its start place
  }
  // One drag step of the bat to world (x, y) from where it is.
  void DragBatTo(Vec2 to) {
    engine::PointerData d;
    // The drag begins where the bat is now, so it does not jump by an old offset. The handlers are
    // called without a frame in between, and tests read the hits right afterwards, so a contact
    // has to be counted during the drag itself.
    d.position = Flat(bat->GetTransform().Position());
    bat->OnBeginDrag(d);
    d.position = to;
    bat->OnDrag(d);
  }
  // kOn is the pinata's centre and kOff the bat's start. At kOff the bat covers 750..850 by
  // 250..550, well clear of the pinata's 200..400 by 850..1150.
  static constexpr Vec2 kOn{300, 1000}, kOff{800, 400};

  Recording<GameLevelPinhata>* level = nullptr;
  engine::ScrollRect* scroll = nullptr;
  engine::ButtonPunch* punch = nullptr;
  DraggableItem* bat = nullptr;
  int otherListenerCalls = 0;
};

TEST_F(PinhataTest, TheBatIsFixedUntilPressedThenScrollsBackAndBecomesDraggable) {
  Build(true);
  EXPECT_EQ(bat->DragCallback.listeners.Count(), 1u);  // replaced, not added
  // Scrolled to the far end first, so that the return to 0 after the press can be seen.
  scroll->SetHorizontalNormalizedPosition(1);
  DragBatTo(kOn);
  EXPECT_EQ(level->HitsCount(), 0);
  EXPECT_FALSE(level->Colliding());

  ASSERT_TRUE(engine::TapNode(Engine(), level->Bat->GetNode()));
  EXPECT_TRUE(bat->Interactable);
  EXPECT_FALSE(scroll->Enabled());
  // Longer than the tween's 0.5 s, so both the bat's move and the scrolling back are over.
  Engine().RunFor(0.6);
  EXPECT_NEAR(scroll->HorizontalNormalizedPosition(), 0, 1e-4);
  EXPECT_TRUE(engine::ExactlyEqual(level->Bat->AnchoredPosition(), Vec2{600, 900}));
  DragBatTo(kOn);
  EXPECT_EQ(level->HitsCount(), 1);
  EXPECT_EQ(otherListenerCalls, 0);

  // The reset locks the bat and frees the scroll view again, and must not add a second drag
  // listener.
  level->ResetLevel();
  EXPECT_FALSE(bat->Interactable);
  EXPECT_TRUE(scroll->Enabled());
  EXPECT_EQ(level->HitsCount(), 0);
  EXPECT_EQ(bat->DragCallback.listeners.Count(), 1u);
}

TEST_F(PinhataTest, HitsAreNewContactsAtMostOnePerHalfSecondAndTheThirdWins) {
  Build(false);  // no scroll view, no tween: a press only makes the bat draggable
  level->OnBatPressed();
  ASSERT_TRUE(bat->Interactable);
  // Taken before the first hit, as each punch changes the scale for a while.
  const Vec3 start = level->Pinhata->LocalScale();

  DragBatTo(kOn);
  EXPECT_EQ(level->HitsCount(), 1);
  EXPECT_TRUE(punch->Playing());
  // Six moves of four frames are 24 frames or 0.4 s, and the last one, with i = 5, goes to the
  // pinata.
  for (int i = 0; i < 6; ++i) {  // rubbing back and forth within the half second
    DragBatTo(i % 2 ? kOn : kOff);
    Engine().StepFrames(4);
  }
  EXPECT_EQ(level->HitsCount(), 1);
  Engine().RunFor(0.2);  // past the half second, still off the pinata...
  DragBatTo(kOn);        // ...but the contact never ended
  EXPECT_EQ(level->HitsCount(), 1);
  EXPECT_TRUE(level->Colliding());

  // The half second is over, so leaving now ends the contact and coming back is a new hit.
  DragBatTo(kOff);
  DragBatTo(kOn);
  EXPECT_EQ(level->HitsCount(), 2);
  EXPECT_TRUE(punch->Playing());
  EXPECT_EQ(level->wins, 0);
  // Lets the half second after the second hit pass, so the next contact counts.
  Engine().RunFor(0.55);
  DragBatTo(kOff);
  DragBatTo(kOn);
  EXPECT_EQ(level->HitsCount(), 3);
  EXPECT_EQ(level->wins, 1);
  Engine().RunFor(0.6);
  EXPECT_FALSE(punch->Playing());
  // The punches must leave no trace: after three of them the scale is exactly what it was.
  EXPECT_TRUE(engine::ExactlyEqual(level->Pinhata->LocalScale(), start));
  DragBatTo(kOff);
  DragBatTo(kOn);
  EXPECT_EQ(level->HitsCount(), 3);  // input closed after the win
}

}  // namespace
