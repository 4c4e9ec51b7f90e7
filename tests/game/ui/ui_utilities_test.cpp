/*
 * Checks small interface helpers on a bare engine: rectangle tests, tweens, animation events,
 * random animation starts, butterfly flight, links and time differences. Components are often
 * added to an inactive node, set up, and then activated, because activation or the next frame
 * makes them read their settings. The tests of random behaviour seed a second generator like the
 * engine's and repeat the same draws to predict the values. Frames pass only when a test steps the
 * engine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/device/device.h"
#include "engine/ui/rect.h"
#include "engine/ui/ui.h"
#include "game/ui/butterflies_anim.h"
#include "game/ui/micro_animation_randomizer.h"
#include "game/ui/rect_overlap_util.h"
#include "game/ui/tween_rect.h"
#include "game/ui/ui_tools.h"

namespace {

// gtest builds a new fixture for each test, so nodes, clock and random state never carry over.
struct UiUtilitiesTest : ::testing::Test {
  engine::Engine e;

  // A root rectangle: its pivot (the centre) at `centre`, world units = screen pixels.
  engine::UiRect& Box(engine::Vec2 centre, engine::Vec2 size, float degrees = 0) {
    engine::Node& n = e.GetWorld().CreateNode("Box");
    engine::UiRect& r = engine::EnsureRect(n);
    r.SetSizeDelta(size);
    r.SetAnchoredPosition(centre);
    r.SetLocalEulerAngles({0, 0, degrees});
    return r;
  }
};

// Touching counts as overlapping: two 100-wide boxes with centres 100 apart share the edge at x =
// 50. With centres 100.01 apart they no longer meet. Each pair is also tested swapped, as the
// answer must not depend on the order.
TEST_F(UiUtilitiesTest, RectOverlapsByTheCornerRule) {
  struct Case {
    const char* name;
    engine::Vec2 a, aSize, b, bSize;
    bool overlaps;
  };
  const Case cases[] = {
      {"apart", {0, 0}, {100, 100}, {300, 0}, {100, 100}, false},
      {"shared edge", {0, 0}, {100, 100}, {100, 0}, {100, 100}, true},
      {"shared corner", {0, 0}, {100, 100}, {100, 100}, {100, 100}, true},
      {"0.01 apart", {0, 0}, {100, 100}, {100.01f, 0}, {100, 100}, false},
      {"0.01 apart vertically", {0, 0}, {100, 100}, {0, 100.01f}, {100, 100}, false},
      {"inside", {0, 0}, {300, 300}, {20, -30}, {40, 40}, true},
      {"crossing", {0, 0}, {300, 20}, {0, 0}, {20, 300}, true},
  };
  for (const Case& c : cases) {
    engine::UiRect& a = Box(c.a, c.aSize);
    engine::UiRect& b = Box(c.b, c.bSize);
    EXPECT_EQ(RectOverlapUtil::RectOverlaps(a, b), c.overlaps) << c.name;
    EXPECT_EQ(RectOverlapUtil::RectOverlaps(b, a), c.overlaps) << c.name << " (swapped)";
    EXPECT_EQ(engine::RectsOverlap(a, b), c.overlaps) << c.name << ": unrotated, both tests agree";
  }
}

TEST_F(UiUtilitiesTest, RotatedRectsUseTheCornersAsTheyAre) {
  // Turned by 45 degrees the square's bottom-left corner lies at the bottom and its top-right one
  // at the top, both at x = 0: the corner rule sees a zero-width strip, while the square really
  // reaches the small box (as its axis-aligned box does).
  engine::UiRect& diamond = Box({0, 0}, {100, 100}, 45);
  // This box spans 30 to 50 on both axes. Its near corner (30, 30) lies inside the diamond, whose
  // edge there is at x + y = 70.7, but the strip at x = 0 never reaches it.
  engine::UiRect& box = Box({40, 40}, {20, 20});
  EXPECT_FALSE(RectOverlapUtil::RectOverlaps(diamond, box));
  EXPECT_TRUE(engine::RectsOverlap(diamond, box));
}

// A box that fills the 1080 by 1920 screen exactly is still inside. Moving its centre by half a
// unit, to 540.5 or 959.5, pushes one edge out and fails the test.
TEST_F(UiUtilitiesTest, RectInsideScreenIsInclusive) {
  EXPECT_TRUE(RectOverlapUtil::RectInsideScreen(Box({540, 960}, {1080, 1920})));
  EXPECT_FALSE(RectOverlapUtil::RectInsideScreen(Box({540.5f, 960}, {1080, 1920})));
  EXPECT_FALSE(RectOverlapUtil::RectInsideScreen(Box({540, 959.5f}, {1080, 1920})));
  EXPECT_TRUE(RectOverlapUtil::RectInsideScreen(Box({50, 50}, {100, 100})));
}

// The rectangle is found from a component or from its node. A node without one raises an error
// instead of returning null, so callers need no null check but must expect the exception.
TEST_F(UiUtilitiesTest, GetRectThrowsForAPlainTransform) {
  engine::UiRect& rect = Box({0, 0}, {10, 10});
  auto& actions = rect.GetNode().Add<engine::AnimationEventActions>();
  EXPECT_EQ(&Extension::GetRect(actions), &rect);
  EXPECT_EQ(&Extension::GetRect(rect.GetNode()), &rect);
  engine::Node& plain = e.GetWorld().CreateNode("Plain");
  try {
    Extension::GetRect(plain.Add<engine::AnimationEventActions>());
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("not a UI rect"), std::string::npos) << error.what();
  }
}

TEST_F(UiUtilitiesTest, TweenComponentsPlayAndResetByName) {
  engine::UiRect& own = Box({10, 20}, {100, 50});
  // The node stays inactive until both tweens are set up, so they start with their final targets
  // and values.
  own.GetNode().SetActive(false);
  auto& move = own.GetNode().Add<TweenRectAnchoredPosition>();
  move.TargetValue = {210, 20};
  move.Duration = 0.5f;
  engine::UiRect& other = Box({0, 0}, {100, 50});
  auto& size = own.GetNode().Add<TweenRectSize>();
  // This tween sits on one node and resizes another, which shows that an explicit target wins over
  // the component's own rectangle.
  size.Target = &other;
  size.TargetSize = {300, 150};
  size.Duration = 0.5f;
  own.GetNode().SetActive(true);
  e.Step();
  EXPECT_EQ(move.Target.Get(), &own) << "its own rectangle when unset";

  EXPECT_TRUE(move.Call("Play"));
  EXPECT_TRUE(size.Call("Play"));
  // Five frames are well short of the 0.5 s duration, so both tweens are caught midway.
  e.StepFrames(5);
  const float x = own.AnchoredPosition().x;
  EXPECT_GT(x, 10);
  EXPECT_NE(x, std::round(x)) << "no snapping to whole units";
  EXPECT_GT(other.SizeDelta().x, 100);

  // Reset puts the start values back at once; the running tweens go on to their end.
  EXPECT_TRUE(move.Call("Reset"));
  EXPECT_TRUE(size.Call("Reset"));
  EXPECT_EQ(own.AnchoredPosition(), engine::Vec2(10, 20));
  EXPECT_EQ(other.SizeDelta(), engine::Vec2(100, 50));
  e.StepFrames(40);
  EXPECT_EQ(own.AnchoredPosition(), engine::Vec2(210, 20));
  EXPECT_EQ(other.SizeDelta(), engine::Vec2(300, 150));
  // With the tween finished, nothing writes the position any more, so this reset lasts.
  move.Reset();
  EXPECT_EQ(own.AnchoredPosition(), engine::Vec2(10, 20));
}

// One looping state that calls DisableAnimator by name at 0.95 of its length. The event needs a
// receiver with that method on the animated node; without one the state simply serves as something
// to play.
std::shared_ptr<engine::AnimatorControllerAsset> LoopController() {
  auto c = std::make_shared<engine::AnimatorControllerAsset>("wings.controller");
  c->entry = "Flap";
  engine::AnimStateDesc flap{"Flap", 1, true, {}};
  flap.events.push_back({0.95f, "DisableAnimator", nullptr});
  c->states.push_back(flap);
  return c;
}

TEST_F(UiUtilitiesTest, AnimationEventActionsDisableTheAnimatorTheObjectOrDestroyIt) {
  engine::Node& wings = e.GetWorld().CreateNode("Wings");
  auto& animator = wings.Add<engine::Animator>();
  animator.controller = LoopController();
  wings.Add<engine::AnimationEventActions>();
  // Switching the animator off and on before the first frame must not lose the entry state or its
  // event. The checks below bracket the event: not yet after 50 frames, done after 65.
  animator.SetEnabled(false);
  animator.SetEnabled(true);
  e.StepFrames(50);
  EXPECT_TRUE(animator.Enabled());
  e.StepFrames(15);  // the event at 0.95 of the state
  EXPECT_FALSE(animator.Enabled());

  engine::Node& lamp = e.GetWorld().CreateNode("Lamp");
  auto& lampActions = lamp.Add<engine::AnimationEventActions>();
  // Call returns true when the method is known, even if it finds nothing to act on.
  EXPECT_TRUE(lampActions.Call("DisableAnimator"));  // no animator there: nothing
  EXPECT_TRUE(lampActions.Call("DisableObject"));
  EXPECT_FALSE(lamp.ActiveSelf());

  // The reference does not keep the node alive: it turns false once the node is destroyed, which
  // the following frame completes.
  engine::Ref<engine::Node> smoke = &e.GetWorld().CreateNode("Smoke");
  EXPECT_TRUE(smoke->Add<engine::AnimationEventActions>().Call("DestroyObject"));
  e.Step();
  EXPECT_FALSE(smoke);
}

TEST_F(UiUtilitiesTest, MicroAnimationRandomizerRestartsAtARandomTime) {
  e.GetRandom().Seed(5);
  // Same seed as the engine's generator, so both give the same sequence as long as the component
  // draws one number per activation. A further draw would make the second flower fail.
  engine::Random expected(5);
  for (int i = 0; i < 2; ++i) {
    engine::Node& n = e.GetWorld().CreateNode("Flower");
    n.SetActive(false);
    auto& animator = n.Add<engine::Animator>();
    animator.controller = LoopController();
    n.Add<MicroAnimationRandomizer>();
    n.SetActive(true);
    // No frame is stepped first: the random start time is already set when activation returns.
    EXPECT_EQ(animator.CurrentState(), "Flap");
    EXPECT_NEAR(animator.NormalizedTime(), expected.Range(0.0f, 1.0f), 1e-6);
  }
}

TEST_F(UiUtilitiesTest, ButterfliesDrawInOrderAndSkipMissingEntries) {
  engine::Node& root = e.GetWorld().CreateNode("Garden");
  root.SetActive(false);
  auto& anim = root.Add<ButterfliesAnim>();
  engine::Node& a = e.GetWorld().CreateNode("A", &root);
  a.GetTransform().SetLocalPosition({100, 200, 5});
  a.GetTransform().SetLocalScale({2, 2, 3});
  engine::Node& b = e.GetWorld().CreateNode("B", &root);
  // The empty entry gets no data and uses up no random numbers, yet Count still includes it: three
  // entries, two data records.
  anim.Butterflies = {&a, nullptr, &b};
  // Seeding comes just before activation so that no earlier draw shifts the sequence.
  e.GetRandom().Seed(11);
  root.SetActive(true);
  e.Step();

  const float started = static_cast<float>(e.GetClock().Time());
  ASSERT_EQ(anim.Data().size(), 2u);
  EXPECT_EQ(anim.Count(), 3);
  engine::Random r(11);
  for (std::size_t i = 0; i < 2; ++i) {
    const ButterfliesAnim::ButterflyData& d = anim.Data()[i];
    const engine::Vec3 scale = i == 0 ? engine::Vec3{2, 2, 3} : engine::Vec3{1, 1, 1};
    // The draws below must stay in the component's own order: scale, phase, time scale, both
    // amplitudes, fly time, fly mode. Swapping two of them changes the values compared from there
    // on.
    const float multiplier = r.Range(0.7f, 0.95f);
    EXPECT_NEAR(d.startScale.x, scale.x * multiplier, 1e-6) << i;
    // The random factor leaves the depth scale alone: A keeps its 3.
    EXPECT_NEAR(d.startScale.z, scale.z, 1e-6) << i;
    EXPECT_NEAR(d.phase, r.Range(0.0f, 2 * engine::kPi), 1e-6) << i;
    EXPECT_NEAR(d.timeScale, r.Range(0.5f, 1.0f), 1e-6) << i;
    EXPECT_NEAR(d.amplitudeX, r.Range(90.0f, 180.0f), 1e-4) << i;
    EXPECT_NEAR(d.amplitudeY, r.Range(60.0f, 110.0f), 1e-4) << i;
    EXPECT_NEAR(d.flyTime, started + r.Range(0.5f, 2.0f), 1e-5) << i;
    EXPECT_EQ(d.flyMode, r.Range(0.0f, 1.0f) > 0.5f ? 1 : 0) << i;
  }

  e.StepFrames(30);
  const ButterfliesAnim::ButterflyData& d = anim.Data()[0];
  const float t = static_cast<float>(e.GetClock().Time());
  // The path is a function of game time, not a sum of steps, so the position can be worked out
  // afresh for this frame. It swings around the place where the node started, here (100, 200), and
  // leaves z at 5.
  const float angle = d.phase + d.timeScale * t;
  const engine::Vec3 p = a.GetTransform().LocalPosition();
  EXPECT_NEAR(p.x, 100 + d.amplitudeX * std::cos(angle) - 0.444f * d.amplitudeX * std::sin(0.333f * angle), 1e-2);
  EXPECT_NEAR(p.y, 200 + d.amplitudeY * std::sin(1.333f * angle) + 0.333f * d.amplitudeY * std::cos(0.666f * angle), 1e-2);
  EXPECT_EQ(p.z, 5);
  const engine::Vec3 step = d.currentPosition - d.previousPosition;
  // The butterfly faces along its last step, less 90 degrees: flying straight up, atan2 gives 90
  // and the rotation is 0. DeltaAngle compares around the circle, so 359 and -1 count as equal.
  EXPECT_NEAR(engine::DeltaAngle(a.GetTransform().LocalEulerAngles().z, std::atan2(step.y, step.x) * engine::kRad2Deg - 90), 0, 1e-2);

  // The flight follows game time only.
  e.GetClock().SetTimeScale(0);
  e.StepFrames(10);
  EXPECT_EQ(a.GetTransform().LocalPosition(), p);
}

TEST_F(UiUtilitiesTest, LinksTimeDifferencesAndTheScreenshotHint) {
  engine::Node& n = e.GetWorld().CreateNode("Links");
  EXPECT_TRUE(n.Add<OpenURL>().Call("Open", std::string("market://details?id=game")));
  EXPECT_EQ(e.Module<engine::Device>().OpenedUrls(), std::vector<std::string>{"market://details?id=game"});

  const auto min = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  // The result is the first time minus the second, in seconds with fractions: 90500 ms later gives
  // 90.5, and 3 s earlier gives -3.
  EXPECT_FLOAT_EQ(TimeConverter::TimeDifference(min + std::chrono::milliseconds(90500), min), 90.5f);
  EXPECT_FLOAT_EQ(TimeConverter::TimeDifference(min, min + std::chrono::seconds(3)), -3.0f);

  // The capture must exist before the tool starts, as its hint is logged once in the first frame.
  engine::LogCapture log;
  n.Add<CaptureScreenshotTool>();
  e.Step();
  EXPECT_EQ(log.Count("[CaptureScreenshotTool]"), 1u);
}

}  // namespace
