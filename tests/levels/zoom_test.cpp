// The pinch-zoom levels on the virtual clock: the pinch itself (range, proportions, popups, its
// end), the shot, the bowling lane (settling, aiming, rolling, pins, resets), the mammoth's lock
// and the lamps that follow the buttons only after the zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/type_registry.h"
#include "engine/input/input.h"
#include "engine/ui/rect.h"
#include "engine/ui/test_aids.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/zoom_mechanics.h"
#include "levels/zoom.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using Names = std::vector<std::string>;
using engine::Vec2;
using engine::Vec3;

// Counts the pinches that ended.
class ZoomProbeLevel : public GameLevelZoom {
 public:
  int zoomChanges = 0;
  // Does not call the base version, so the end of a pinch does nothing here but count. Despite the
  // name it is not called for each change of size.
  void OnZoomChanged() override { ++zoomChanges; }
};

}  // namespace

// The registration stands at global scope, so the anonymous namespace is closed before it and
// opened again after it. The registered name is what the inline template uses to create the
// component.
ENGINE_REGISTER_TYPE(ZoomProbeLevel, GameLevelZoom) {}

namespace {

// The defaults (0.5 to 1) on a target twice as high as it is wide.
constexpr const char* kProbe = R"({"format": "bundle/1", "assets": {
  "assets/levels/probe.template": {"type": "Template", "root": 1, "objects": [
    {"id": 1, "name": "probe", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
     "components": [{"id": 10, "type": "ZoomProbeLevel", "fields": {"ZoomTarget": {"$ref": 2}}}]},
    {"id": 2, "name": "Target", "parent": 1, "rect": {"sizeDelta": [200, 200], "scale": [1, 2, 1]}, "components": [{"type": "Image"}]}]}}})";

class ZoomTest : public leveltest::LevelFixture {
 protected:
  // Places a listed level (or an inline one) and forgets what its start did (its first reset).
  GameLevel* Place(const std::string& listed) { return Forget(PlaceListed(listed)); }
  GameLevel* PlaceProbe() { return Forget(PlaceInline(kProbe)); }
  // The outcomes since the placement's own.
  Names Happened() const {
    // The clamp keeps the start iterator within the list should it hold fewer entries than base_.
    Names all = OutcomeNames();
    return Names(all.begin() + static_cast<std::ptrdiff_t>(std::min(base_, all.size())), all.end());
  }
  engine::Input& In() { return Engine().Module<engine::Input>(); }
  void Step(int frames = 1) { Engine().StepFrames(frames); }
  Vec2 PointOf(const std::string& path) { return engine::ScreenCenterOf(*Find(path)); }

  // Two fingers side by side about `at`, `from` apart, spread to `to` over four frames, then
  // lifted together (the lift takes two frames: ended, then gone).
  void TwoFingers(Vec2 at, float from, float to, bool lift = true) {
    // Each finger sits half the distance from the middle, which therefore stays put. The frame
    // before the first move lets the level take `from` as the distance the pinch begins at.
    In().FingerDown(10, at - Vec2{from / 2, 0});
    In().FingerDown(11, at + Vec2{from / 2, 0});
    Step();
    for (int i = 1; i <= 4; ++i) {
      // Even steps: from 200 to 1000 the distances are 400, 600, 800 and 1000.
      const float d = from + (to - from) * static_cast<float>(i) / 4;
      In().FingerMove(10, at - Vec2{d / 2, 0});
      In().FingerMove(11, at + Vec2{d / 2, 0});
      Step();
    }
    // Without the lift, fingers 10 and 11 stay down and the caller has to raise them.
    if (!lift) return;
    In().FingerUp(10);
    In().FingerUp(11);
    Step(2);
  }
  void LiftOne(int finger) {
    In().FingerUp(finger);
    Step(2);
  }
  // Call it from a test that can go on without it: a failed ASSERT returns from this helper only.
  void ShowPopup() {
    engine::Node& cover = Engine().GetWorld().CreateDetached("Cover");
    cover.Add<engine::Popup>();
    Engine().Module<engine::Ui>().RegisterPopup("Cover", cover);
    ASSERT_TRUE(Engine().Module<engine::Ui>().ShowPopup("Cover"));
    Step();
    ASSERT_TRUE(Engine().Module<engine::Ui>().AnyPopupVisible());
  }
  // Folds the angle into the range above -180 up to and including 180, so that turns to the right
  // read as negative: 270 becomes -90, and -180 becomes 180.
  static float ZDegrees(const engine::Transform& t) {
    float z = std::fmod(t.EulerAngles().z, 360.0f);
    if (z > 180) z -= 360;
    if (z <= -180) z += 360;
    return z;
  }
  // Hands the level through, null included, so the Place helpers can wrap it and the test checks
  // the pointer itself.
  GameLevel* Forget(GameLevel* level) {
    base_ = Outcomes().size();
    return level;
  }
  // Index of the first outcome that belongs to the test; what lies before it came from the start
  // of the level.
  std::size_t base_ = 0;

  static void ExpectScale(const engine::Transform& t, Vec3 expected) {
    EXPECT_NEAR(t.LocalScale().x, expected.x, 1e-4);
    EXPECT_NEAR(t.LocalScale().y, expected.y, 1e-4);
    EXPECT_NEAR(t.LocalScale().z, expected.z, 1e-4);
  }
};

// ---- the pinch --------------------------------------------------------------------------------

TEST_F(ZoomTest, CorrectMeansAboveNinetyPercentOfTheRange) {
  // The limit is min + 0.9 x (max - min) and must be exceeded. For 0.5 to 1 that is 0.95, so 0.95
  // itself is not enough. For 1 to 3 it is 2.8: the 2.7 case is 90 % of the maximum but not of the
  // range, and is refused.
  auto* level = dynamic_cast<ZoomProbeLevel*>(PlaceProbe());
  ASSERT_NE(level, nullptr);
  struct Case {
    float min, max, factor;
    bool correct;
  };
  for (const Case c : {Case{0.5f, 1, 0.96f, true}, Case{0.5f, 1, 0.95f, false}, Case{0.5f, 1, 1, true},
                       Case{0.5f, 1, 0.5f, false}, Case{1, 3, 3, true}, Case{1, 3, 2.7f, false}, Case{1, 3, 2.9f, true}}) {
    level->MinZoom = c.min;
    level->MaxZoom = c.max;
    // Written directly, as only the check is tested here and no pinch is needed.
    level->mZoomFactor = c.factor;
    EXPECT_EQ(level->CheckCorrect(), c.correct) << c.min << ".." << c.max << " at " << c.factor;
  }
}

TEST_F(ZoomTest, APinchStopsAtTheRangeAndKeepsTheProportionsItBeganWith) {
  auto* level = dynamic_cast<ZoomProbeLevel*>(PlaceProbe());
  ASSERT_NE(level, nullptr);
  engine::UiRect& target = *level->ZoomTarget;
  const Vec2 at = PointOf("Target");

  TwoFingers(at, 200, 1000);  // five times apart: stops at MaxZoom 1
  EXPECT_FLOAT_EQ(level->mZoomFactor, 1);
  ExpectScale(target, {1, 2, 1});
  TwoFingers(at, 200, 20);  // a tenth: stops at MinZoom 0.5
  EXPECT_FLOAT_EQ(level->mZoomFactor, 0.5f);
  // Half of the 1 : 2 proportions on each axis, so y stops at 1 while x and z stop at 0.5.
  ExpectScale(target, {0.5f, 1, 0.5f});
  // The next pinch goes on from the size it begins at: 1.5 x 0.5.
  TwoFingers(at, 200, 300);
  EXPECT_NEAR(level->mZoomFactor, 0.75f, 1e-5);
  ExpectScale(target, {0.75f, 1.5f, 0.75f});
  // Every pinch that ends is counted, also the first, which left the target at the size it already
  // had.
  EXPECT_EQ(level->zoomChanges, 3);

  level->ResetLevel();  // resets leave the target's size alone
  ExpectScale(target, {0.75f, 1.5f, 0.75f});
  EXPECT_TRUE(Happened().empty());
}

TEST_F(ZoomTest, LiftingOneFingerEndsThePinchOnceAndAPopupFreezesIt) {
  auto* level = dynamic_cast<ZoomProbeLevel*>(PlaceProbe());
  ASSERT_NE(level, nullptr);
  engine::UiRect& target = *level->ZoomTarget;
  const Vec2 at = PointOf("Target");

  // Ends at three quarters of the distance, with both fingers still down, so the pinch is still
  // running.
  TwoFingers(at, 400, 300, false);
  // A start distance other than zero marks a running pinch; it goes back to zero when the pinch
  // ends.
  EXPECT_NE(level->mStartZoomDistance, 0);
  EXPECT_EQ(level->zoomChanges, 0);
  LiftOne(11);
  EXPECT_EQ(level->zoomChanges, 1);
  EXPECT_EQ(level->mStartZoomDistance, 0);
  LiftOne(10);
  // The remaining finger and its lift must not end the same pinch a second time.
  Step(5);
  EXPECT_EQ(level->zoomChanges, 1);
  ExpectScale(target, {0.75f, 1.5f, 0.75f});

  ShowPopup();
  // Without the popup this would halve the size again. Neither the scale nor the count may change,
  // so the end of the pinch goes unnoticed too.
  TwoFingers(at, 400, 200);
  ExpectScale(target, {0.75f, 1.5f, 0.75f});
  EXPECT_EQ(level->zoomChanges, 1);
}

// ---- the shot ---------------------------------------------------------------------------------

TEST_F(ZoomTest, AShotUpCloseHitsAndWinsASecondLater) {
  auto* level = dynamic_cast<GameLevelZoom*>(Place("zoom_shoot"));
  ASSERT_NE(level, nullptr);
  // 640 / 200 is 3.2 times the distance, which the level cuts to its maximum of 3.
  ASSERT_TRUE(Pinch("Target", 200, 640));
  EXPECT_FLOAT_EQ(level->mZoomFactor, 3);
  ASSERT_TRUE(Tap("ShootButton"));
  // Read before the next step, so that the win's time can be measured from the shot.
  const double shot = Engine().GetClock().UnscaledTime();
  Step();
  engine::Animator& arrow = *level->ArrowAnimator;
  EXPECT_TRUE(arrow.GetBool("Correct"));
  EXPECT_EQ(arrow.CurrentState(), "ShootCorrect");
  EXPECT_FALSE(level->ShootButton->IsInteractable());

  // 0.9 seconds without a win and 1.1 with one bracket the delay; the recorded time below narrows
  // it to a twentieth of a second.
  Seconds(0.9);
  EXPECT_TRUE(Happened().empty());
  Seconds(0.2);
  ASSERT_EQ(Happened(), (Names{"win"}));
  // base_ is a valid index here because the ASSERT above proved that an outcome was added.
  EXPECT_NEAR(Outcomes()[base_].time - shot, 1.0, 0.05);
}

TEST_F(ZoomTest, AShotFromAfarMissesOneOfFourWaysAndGivesTheButtonBack) {
  auto* level = dynamic_cast<GameLevelZoom*>(Place("zoom_shoot"));
  ASSERT_NE(level, nullptr);
  engine::Animator& arrow = *level->ArrowAnimator;
  std::set<std::string> misses;
  // One shot shows one miss, so many are fired and the set collects the distinct ones. Each round
  // waits until the button is back, as the next tap needs it.
  for (int shot = 0; shot < 24; ++shot) {
    ASSERT_TRUE(Tap("ShootButton"));
    Step();
    EXPECT_FALSE(arrow.GetBool("Correct"));
    misses.insert(arrow.CurrentState());
    EXPECT_FALSE(level->ShootButton->IsInteractable());
    Seconds(0.9);
    EXPECT_FALSE(level->ShootButton->IsInteractable());
    Seconds(0.15);
    EXPECT_TRUE(level->ShootButton->IsInteractable());
  }
  // The set must match exactly: all four misses occur and no other state is entered.
  EXPECT_EQ(misses, (std::set<std::string>{"Wrong1", "Wrong2", "Wrong3", "Wrong4"}));
  // Missing is no failure, so not even a reset is recorded after 24 shots.
  EXPECT_TRUE(Happened().empty());
}

// ---- bowling ----------------------------------------------------------------------------------

class ZoomBowlingTest : public ZoomTest {
 protected:
  void SetUp() override {
    ZoomTest::SetUp();
    level_ = dynamic_cast<GameLevelZoomBowling*>(Place("zoom_bowling"));
    ASSERT_NE(level_, nullptr);
    Seconds(0.1);  // past the settling after the start
    ASSERT_TRUE(level_->mInitialized);
    // Read only once the level is initialised. Resets are expected to return the ball to exactly
    // this position.
    start_ = Ball().Position();
  }
  engine::UiRect& Ball() { return *level_->ZoomTarget; }
  engine::Transform& Arrow() { return level_->DirectionArrow->GetTransform(); }
  // Read anew at each call, so the aim is relative to where the ball is now.
  Vec2 BallPoint() { return Ball().Position().xy(); }
  // One finger down at the ball plus `offset`, kept down.
  void Aim(Vec2 offset) {
    // A finger number other than the 10 and 11 of TwoFingers, so the two helpers do not collide.
    In().FingerDown(12, BallPoint() + offset);
    Step();
  }
  // Lifts the aiming finger: ended in this frame, gone in the next.
  void LetGo() {
    In().FingerUp(12);
    // Two frames, because the roll begins in the first frame that has no finger at all.
    Step(2);
  }
  int PinsStanding() const {
    int n = 0;
    // A felled pin is switched off, so the active ones are those still standing.
    for (const auto& pin : level_->Pins) n += pin->Active() ? 1 : 0;
    return n;
  }
  GameLevelZoomBowling* level_ = nullptr;
  Vec3 start_;
};

TEST_F(ZoomBowlingTest, TheRunnersPinchGrowsTheBallWithoutAimingOrRolling) {
  // Both fingers leave in one frame; one left alone for a frame would aim, and its lift would roll.
  ASSERT_TRUE(Pinch("Ball", 150, 430));
  Step(5);
  // The fingers spread to 430 / 150, about 2.87 times, but growth ends once the factor has reached
  // 2.7. Where exactly it lands depends on the step that crosses this limit, so the test allows
  // the whole span between.
  EXPECT_GE(level_->mZoomFactor, 2.7f) << "pinches until 90 % of MaxZoom";
  EXPECT_LT(level_->mZoomFactor, 2.87f);
  EXPECT_NEAR(Ball().LocalScale().x, level_->mZoomFactor, 1e-4);
  EXPECT_FALSE(level_->mAiming);
  EXPECT_FALSE(level_->mAnimating);
  EXPECT_EQ(Ball().Position(), start_);
}

TEST_F(ZoomBowlingTest, ASecondPinchGoesOnFromTheSizeItBeginsAt) {
  TwoFingers(BallPoint(), 200, 300);  // 1.5, below the pinch limit
  EXPECT_NEAR(level_->mZoomFactor, 1.5f, 1e-4);
  // Were the size not taken up again at the start of the pinch, this would give 1.2 instead of 1.5
  // x 1.2 = 1.8.
  TwoFingers(BallPoint(), 100, 120);  // 1.2 times more
  EXPECT_NEAR(level_->mZoomFactor, 1.8f, 1e-4);
  EXPECT_NEAR(Ball().LocalScale().x, 1.8f, 1e-4);
}

TEST_F(ZoomBowlingTest, InputIsIgnoredForThreeTenthsOfASecondAfterAReset) {
  level_->ResetLevel();
  // The finger goes down during the pause and stays down. Aiming begins by itself once the pause
  // is over: not yet after 0.2 seconds, but after 0.35.
  Aim({0, 300});
  Seconds(0.2);
  EXPECT_FALSE(level_->mAiming);
  Seconds(0.15);
  EXPECT_TRUE(level_->mAiming);
}

// The angle is acos(x) - 90 degrees for the unit direction. Straight right has x = 1, so 0 - 90 =
// -90; up and left has x = -0.707, so 135 - 90 = 45. The sign of y plays no part, which is why
// aiming down gives the same arrow as aiming up.
TEST_F(ZoomBowlingTest, TheArrowTurnsByTheArccosineOfTheDirectionsX) {
  struct Case {
    Vec2 offset;
    float degrees;
  };
  Aim({0, 300});
  for (const Case c : {Case{{300, 0}, -90}, Case{{0, 300}, 0}, Case{{-300, 0}, 90}, Case{{-300, 300}, 45},
                       Case{{300, 300}, -45}, Case{{0, -300}, 0}, Case{{-300, -300}, 45}}) {
    In().FingerMove(12, BallPoint() + c.offset);
    Step();
    EXPECT_NEAR(ZDegrees(Arrow()), c.degrees, 1e-3) << c.offset.x << ", " << c.offset.y;
    // The direction keeps length 1 however far the finger is from the ball, so the distance does
    // not enter the roll.
    EXPECT_NEAR(level_->mDirection.Length(), 1, 1e-5);
  }
  // On the ball's centre: no direction (the arrow as for straight up).
  In().FingerMove(12, BallPoint());
  Step();
  // A zero offset must give a zero vector and not a division by zero. acos(0) is 90 degrees, hence
  // the upright arrow.
  EXPECT_EQ(level_->mDirection, Vec3{});
  EXPECT_NEAR(ZDegrees(Arrow()), 0, 1e-3);
  EXPECT_TRUE(level_->mAiming);
}

TEST_F(ZoomBowlingTest, ABigBallFellsEveryPinButWinsOnlyAtTheEndOfItsRoll) {
  ASSERT_TRUE(Pinch("Ball", 150, 430));
  Aim({0, 300});
  EXPECT_TRUE(level_->mAiming);
  LetGo();
  EXPECT_TRUE(level_->mAnimating) << "rolls in the first frame without a finger";
  EXPECT_FALSE(level_->DirectionArrow->ActiveSelf());

  // Stops at the moment the last pin falls, to show that the level is not yet decided then.
  Engine().RunUntil([&] { return PinsStanding() == 0; }, 120);
  EXPECT_EQ(PinsStanding(), 0);
  EXPECT_LT(level_->mBallDistance, level_->MaxBallDistance);
  EXPECT_NEAR(ZDegrees(level_->Pins[2]->GetTransform()), 45, 1e-3);
  EXPECT_TRUE(Happened().empty());

  Engine().RunUntil([&] { return !Happened().empty(); }, 120);
  EXPECT_EQ(Happened(), (Names{"win"}));
  EXPECT_GT(level_->mBallDistance, level_->MaxBallDistance);
  // The distance is checked once a frame, so it can pass the maximum by at most one frame's travel
  // at 60 frames a second. The small extra term allows for rounding.
  EXPECT_LE(level_->mBallDistance, level_->MaxBallDistance + level_->BallSpeed / 60 + 1e-3f);
}

// The ball is not pinched here, so it rolls at the size it was placed with and fells three of the
// five pins.
TEST_F(ZoomBowlingTest, ASmallBallLeavesPinsStandingFailsAndTheResetSetsThemUp) {
  Aim({0, 300});
  LetGo();
  Engine().RunUntil([&] { return level_->mBallDistance > 700; }, 120);
  EXPECT_EQ(PinsStanding(), 2) << "the small ball misses the outer pins";
  EXPECT_NEAR(ZDegrees(level_->Pins[2]->GetTransform()), 45, 1e-3);
  // A pin that was not hit keeps its upright angle, while a felled one is left tilted by 45
  // degrees.
  EXPECT_NEAR(ZDegrees(level_->Pins[0]->GetTransform()), 0, 1e-3);

  Engine().RunUntil([&] { return !Happened().empty(); }, 60);
  // The order matters: the failure is reported first, then the sign is shown, and the reset comes
  // last.
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
  EXPECT_EQ(PinsStanding(), 5);
  // Setting the pins up has to undo the tilt as well as switch them on again.
  for (const auto& pin : level_->Pins) EXPECT_NEAR(ZDegrees(pin->GetTransform()), 0, 1e-3);
  EXPECT_EQ(Ball().Position(), start_);
  EXPECT_FALSE(level_->mAnimating);
  EXPECT_TRUE(level_->DirectionArrow->ActiveSelf());
}

// A player who has enlarged the ball can try again without another pinch: the reset restores the
// position only, and factor and scale stay in step.
TEST_F(ZoomBowlingTest, TheResetBringsTheBallBackButKeepsItsSize) {
  ASSERT_TRUE(Pinch("Ball", 150, 430));
  const float factor = level_->mZoomFactor;
  Aim({300, 0});  // to the side: past every pin
  LetGo();
  Engine().RunUntil([&] { return !Happened().empty(); }, 120);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
  EXPECT_EQ(Ball().Position(), start_);
  EXPECT_FLOAT_EQ(level_->mZoomFactor, factor);
  EXPECT_NEAR(Ball().LocalScale().x, factor, 1e-4);
}

// With a zero direction the ball does not move, yet the roll still runs its course. It ends
// between 0.5 and 1.1 seconds after the release, and the level fails instead of waiting for ever.
TEST_F(ZoomBowlingTest, ABallAimedAtItsOwnCentreStaysAndFailsAfterItsRollTime) {
  Aim({0, 0});
  LetGo();
  Seconds(0.5);
  EXPECT_EQ(Ball().Position(), start_);
  EXPECT_TRUE(Happened().empty());
  Seconds(0.6);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
}

// ---- the mammoth ------------------------------------------------------------------------------

class ZoomMammothTest : public ZoomTest {
 protected:
  // Computed at the time of the call, because a pinch can shift the mammoth and change the way to
  // the cave.
  Vec2 ToCave() { return PointOf("Cave") - PointOf("Mammoth"); }
};

TEST_F(ZoomMammothTest, OnlyAPinchThatEndsSmallUnlocksTheMammoth) {
  auto* level = dynamic_cast<GameLevelZoomMammoth*>(Place("zoom_mammoth"));
  ASSERT_NE(level, nullptr);
  engine::UiRect& mammoth = *level->ZoomTarget;
  const Vec3 start = mammoth.Position();
  // The gesture itself is carried out and reports success; only the mammoth must stay where it is.
  ASSERT_TRUE(Drag("Mammoth", ToCave()));
  EXPECT_EQ(mammoth.Position(), start) << "locked before any pinch";

  // 160 / 400 is 0.4, which stops at the smallest size, 0.5. Ending there unlocks the dragging.
  ASSERT_TRUE(Pinch("Mammoth", 400, 160));
  Step();  // the pinch ends in the first frame without its fingers
  EXPECT_FLOAT_EQ(level->mZoomFactor, 0.5f);
  EXPECT_TRUE(level->mMammothDraggable->Interactable);
  ASSERT_TRUE(Pinch("Mammoth", 160, 400));  // back up from half: the full size
  Step();
  // 2.5 times from 0.5 would be 1.25, which stops at 1. A pinch that ends large locks the mammoth
  // again, so being small once is not enough.
  EXPECT_FLOAT_EQ(level->mZoomFactor, 1);
  EXPECT_FALSE(level->mMammothDraggable->Interactable);
  const Vec3 locked = mammoth.Position();  // the fingers of that pinch dragged it a little
  ASSERT_TRUE(Drag("Mammoth", ToCave()));
  EXPECT_EQ(mammoth.Position(), locked);

  ASSERT_TRUE(Pinch("Mammoth", 400, 160));
  level->ResetLevel();  // full size again, and locked
  // This level's reset restores the size, unlike the probe level's, and the lock has to follow it.
  ExpectScale(mammoth, {1, 1, 1});
  EXPECT_FALSE(level->mMammothDraggable->Interactable);
  EXPECT_TRUE(Happened().empty());
}

TEST_F(ZoomMammothTest, ASmallMammothDraggedIntoTheCaveWins) {
  ASSERT_NE(Place("zoom_mammoth"), nullptr);
  ASSERT_TRUE(Pinch("Mammoth", 400, 160));
  ASSERT_TRUE(Drag("Mammoth", ToCave()));
  Step();
  EXPECT_EQ(Happened(), (Names{"win"}));
}

// ---- the lamps --------------------------------------------------------------------------------

class EnlargeButtonTest : public ZoomTest {
 protected:
  void SetUp() override {
    ZoomTest::SetUp();
    level_ = dynamic_cast<GameLevelEnlargeButton*>(Place("enlarge_button"));
    ASSERT_NE(level_, nullptr);
  }
  std::vector<bool> Lit() const {
    std::vector<bool> lit;
    // Reads each lamp's own switch, so an inactive parent would not make a lit lamp look dark.
    for (const auto& lamp : level_->Lamps) lit.push_back(lamp->ActiveSelf());
    return lit;
  }
  GameLevelEnlargeButton* level_ = nullptr;
};

// Until the zoom is done Button2 and Button3 both toggle lamp 0. Afterwards each button toggles
// its own lamp, and a tap that leaves all three lit wins.
TEST_F(EnlargeButtonTest, BeforeTheZoomEveryButtonSwitchesTheFirstLampAndNothingWins) {
  ASSERT_TRUE(Tap("Button2"));
  EXPECT_EQ(Lit(), (std::vector<bool>{true, false, false}));
  ASSERT_TRUE(Tap("Button3"));
  EXPECT_EQ(Lit(), (std::vector<bool>{false, false, false}));
  // Lit by hand, because no button reaches these lamps before the zoom.
  level_->Lamps[1]->SetActive(true);
  level_->Lamps[2]->SetActive(true);
  ASSERT_TRUE(Tap("Button2"));
  EXPECT_EQ(Lit(), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(Happened().empty()) << "all on counts only after the zoom";

  ASSERT_TRUE(Pinch("Panel", 100, 450));
  Step();
  EXPECT_TRUE(level_->mZoomDone);
  // All three lamps are lit when the zoom ends, but that alone does not win; the check comes with
  // the next tap.
  EXPECT_TRUE(Happened().empty());
  ASSERT_TRUE(Tap("Button2"));
  // Button2 now switches its own lamp off. The second tap lights it again, which completes the set
  // and wins.
  EXPECT_EQ(Lit(), (std::vector<bool>{true, false, true}));
  ASSERT_TRUE(Tap("Button2"));
  EXPECT_EQ(Happened(), (Names{"win"}));
}

TEST_F(EnlargeButtonTest, TheLampsKeepTheirStateAcrossAResetButTheZoomMustBeDoneAgain) {
  ASSERT_TRUE(Pinch("Panel", 100, 450));
  Step();
  ASSERT_TRUE(Tap("Button3"));
  EXPECT_EQ(Lit(), (std::vector<bool>{false, false, true}));
  level_->ResetLevel();
  EXPECT_EQ(Lit(), (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(level_->mZoomDone);
  ASSERT_TRUE(Tap("Button3"));
  // With the zoom undone Button3 is back to toggling lamp 0, while its own lamp stays lit from
  // before the reset.
  EXPECT_EQ(Lit(), (std::vector<bool>{true, false, true}));
}

}  // namespace
