/*
 * Runs tweens on a node, on UI components and on plain variables, and checks their values,
 * callbacks and end by stepping the engine in frames of 1/60 s. The fixture takes the Tweens
 * module from its own engine, so a tween moves only when a test steps that engine. Where a tween
 * must finish on its target the check is exact, while values on the way are compared with a
 * tolerance. The ease and curve functions are tested at the end without an engine.
 */
#include "engine/anim/tween.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"

namespace {

using engine::Vec3;

struct TweenTest : ::testing::Test {
  engine::Engine e;
  engine::Tweens& tweens = e.Module<engine::Tweens>();
  engine::Node& node = e.GetWorld().CreateNode("N");
  engine::Transform& t = node.GetTransform();
};

TEST_F(TweenTest, InOutQuadMoveIsAtTheMidpointHalfWayAndExactlyOnTargetAtTheEnd) {
  t.SetPosition({0, 0, 0});
  bool done = false;
  tweens.Move(t, {100, 200, 0}, 1.5f).SetEase(engine::Ease::InOutQuad).OnComplete([&] { done = true; });
  e.StepFrames(45);  // 0.75 s
  EXPECT_NEAR(t.Position().x, 50, 1e-3);
  EXPECT_NEAR(t.Position().y, 100, 1e-3);
  EXPECT_FALSE(done);
  e.StepFrames(45);
  // An exact comparison: the last frame must write the target itself, not a value that adds up to
  // nearly the same.
  EXPECT_TRUE(engine::ExactlyEqual(t.Position(), Vec3{100, 200, 0}));
  EXPECT_TRUE(done);
  EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenTest, KillWithoutCompletionSkipsOnCompleteWithCompletionJumpsToTheEnd) {
  int completed = 0, killed = 0;
  auto a = tweens.LocalMoveX(t, 10, 1).OnComplete([&] { ++completed; }).OnKill([&] { ++killed; });
  e.StepFrames(10);
  a.Kill(false);
  EXPECT_FALSE(a.Active());
  // Far longer than the 1 s tween, so a completion that was only put off by the kill would show.
  e.StepFrames(100);
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(killed, 1);
  EXPECT_LT(t.LocalPosition().x, 10);

  auto b = tweens.LocalMoveX(t, 20, 1).OnComplete([&] { ++completed; });
  b.Kill(true);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(t.LocalPosition().x, 20);  // started and finished inside the kill
}

TEST_F(TweenTest, IntTweenWritesOnlyWholeNumbersAndEndsOnItsTarget) {
  int value = 120;
  std::vector<int> written;
  // The tween starts from what the getter returns, 120, and counts down; the loop below allows a
  // repeated number but no step back up.
  tweens.Int([&] { return value; }, [&](int v) { value = v; written.push_back(v); }, 100, 1).SetEase(engine::Ease::Linear);
  e.RunFor(1.5);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), 100);
  for (std::size_t i = 1; i < written.size(); ++i) EXPECT_LE(written[i], written[i - 1]);
  EXPECT_EQ(value, 100);
}

TEST_F(TweenTest, DelayScaledAndUnscaledTime) {
  float a = 0, b = 0;
  tweens.Float([&] { return a; }, [&](float v) { a = v; }, 1, 0.5f).SetDelay(0.5f).SetEase(engine::Ease::Linear);
  tweens.Float([&] { return b; }, [&](float v) { b = v; }, 1, 0.5f).SetUnscaled().SetEase(engine::Ease::Linear);
  e.GetClock().SetTimeScale(0);
  // One second of real time at scale 0: the unscaled tween of 0.5 s finishes, while the other does
  // not even use up its delay.
  e.StepFrames(60);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);  // real time went on
  e.GetClock().SetTimeScale(1);
  e.StepFrames(30);
  EXPECT_NEAR(a, 0, 1e-6);  // the delay just passed
  // 15 frames are 0.25 s, half of the 0.5 s tween, so the linear value is 0.5.
  e.StepFrames(15);
  EXPECT_NEAR(a, 0.5f, 1e-4);
}

TEST_F(TweenTest, SequenceAppendJoinInsertAndCallbacksRunInTimeOrder) {
  std::vector<std::string> log;
  engine::Sequence s = tweens.NewSequence();
  // Join starts with the tween appended before it, and Insert takes its own start time. So the
  // ends fall at 0.2 s (insert), 0.25 s (scale), 0.5 s (move, then the callback) and 1 s (moveY),
  // which is the order expected in the log.
  s.Append(tweens.LocalMoveX(t, 10, 0.5f).OnComplete([&] { log.push_back("move"); }))
      .Join(tweens.Scale(t, 2, 0.25f).OnComplete([&] { log.push_back("scale"); }))
      .AppendCallback([&] { log.push_back("callback"); })
      .Append(tweens.LocalMoveY(t, 5, 0.5f).OnComplete([&] { log.push_back("moveY"); }))
      .Insert(0.1f, tweens.Float([] { return 0.f; }, [](float) {}, 1, 0.1f).OnComplete([&] { log.push_back("insert"); }));
  s.OnComplete([&] { log.push_back("sequence"); });
  EXPECT_FLOAT_EQ(s.Duration(), 1.0f);
  e.RunFor(1.1);
  EXPECT_EQ(log, (std::vector<std::string>{"insert", "scale", "move", "callback", "moveY", "sequence"}));
  EXPECT_EQ(t.LocalPosition().x, 10);
  EXPECT_EQ(t.LocalPosition().y, 5);
  EXPECT_EQ(t.LocalScale().x, 2);
}

TEST_F(TweenTest, KillByNodeAndDestroyedTargetsStopQuietly) {
  engine::Node& other = e.GetWorld().CreateNode("O");
  auto& img = other.Add<engine::Image>();
  engine::UiRect& r = engine::EnsureRect(other);
  auto fade = tweens.Fade(img, 0, 1);
  auto size = tweens.Size(r, {300, 300}, 1);
  auto mine = tweens.Scale(t, 3, 1);
  // Killing by node reaches the tweens of its components, here the image's fade and the rect's
  // size, and leaves the one on the other node alone.
  EXPECT_EQ(tweens.Kill(other), 2);
  EXPECT_FALSE(fade.Active());
  EXPECT_FALSE(size.Active());
  EXPECT_TRUE(mine.Active());

  auto again = tweens.ColorTo(img, engine::Color(1, 0, 0), 1);
  // The tween outlives its target here; it must end by itself within the next frames, and img must
  // not be used any more.
  e.GetWorld().Destroy(other);
  e.StepFrames(3);
  EXPECT_FALSE(again.Active());
}

TEST_F(TweenTest, ShakePunchAndYoyoLoopsEndWhereTheyShould) {
  t.SetLocalPosition({5, 5, 0});
  tweens.ShakePosition(t, 0.5f, {20, 20, 0});
  bool moved = false;
  // 20 frames stay inside the 0.5 s shake. Every frame is looked at because a single one might
  // happen to be at the rest position.
  for (int i = 0; i < 20; ++i) {
    e.Step();
    moved = moved || !(t.LocalPosition() == Vec3{5, 5, 0});
  }
  EXPECT_TRUE(moved);
  e.StepFrames(20);
  EXPECT_TRUE(engine::ExactlyEqual(t.LocalPosition(), Vec3{5, 5, 0}));

  tweens.PunchScale(t, {0.2f, 0.2f, 0}, 0.3f);
  e.StepFrames(30);
  EXPECT_EQ(t.LocalScale(), (Vec3{1, 1, 1}));

  float v = 0;
  // Two loops of 0.5 s each: up to 1 after 30 frames and back to 0 after 60.
  tweens.Float([&] { return v; }, [&](float x) { v = x; }, 1, 0.5f).SetLoops(2, engine::LoopType::Yoyo).SetEase(engine::Ease::Linear);
  e.StepFrames(30);
  EXPECT_NEAR(v, 1, 1e-4);
  e.StepFrames(30);
  EXPECT_EQ(v, 0);
}

TEST_F(TweenTest, LocalRotateTakesTheShortestWay) {
  t.SetLocalEulerAngles({0, 0, 350});
  // From 350 to 10 the short way is 20 degrees up through 360, so half way is 0; the long way
  // would pass 180.
  tweens.LocalRotate(t, {0, 0, 10}, 1).SetEase(engine::Ease::Linear);
  e.StepFrames(30);
  EXPECT_NEAR(t.LocalEulerAngles().z, 0, 1e-2);
  e.StepFrames(30);
  EXPECT_NEAR(t.LocalEulerAngles().z, 10, 1e-3);
}

TEST(Ease, EveryEaseMapsTheEndsExactly) {
  // The loop relies on InOutBounce being the last value of the enum; an ease added after it would
  // not be tested.
  for (int i = 0; i <= static_cast<int>(engine::Ease::InOutBounce); ++i) {
    auto ease = static_cast<engine::Ease>(i);
    EXPECT_EQ(engine::Evaluate(ease, 0), 0.f) << i;
    EXPECT_EQ(engine::Evaluate(ease, 1), 1.f) << i;
  }
  // In its first half the ease is 2 * t * t, so 0.25 gives 2 * 0.0625 = 0.125.
  EXPECT_NEAR(engine::Evaluate(engine::Ease::InOutQuad, 0.25f), 0.125f, 1e-6);
  // The curve rises from 0 to 2 between times 0 and 1 and is flat at both keys, so by symmetry it
  // is at 1 half way. Past its last key it stays at 2.
  engine::AnimationCurve c{{{0, 0, 0, 0}, {1, 2, 0, 0}}};
  EXPECT_NEAR(c.Evaluate(0.5f), 1, 1e-6);
  EXPECT_EQ(c.Evaluate(3), 2);
}

}  // namespace
