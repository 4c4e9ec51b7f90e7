/*
 * Steps a clock by hand and checks its three time lines: scaled, unscaled and real. BeginFrame
 * moves all of them, AdvanceRealTime moves real time alone, and the time scale affects only the
 * scaled one. The UTC clock runs on the same steps unless a source is injected.
 */
#include "engine/core/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(Clock, FramesAdvanceScaledUnscaledAndRealTime) {
  engine::Clock c;
  EXPECT_EQ(c.FrameCount(), 0);
  EXPECT_EQ(c.Time(), 0.0);
  c.BeginFrame(0.5f);
  EXPECT_EQ(c.FrameCount(), 1);
  EXPECT_FLOAT_EQ(c.DeltaTime(), 0.5f);
  c.SetTimeScale(0);
  c.BeginFrame(0.25f);
  EXPECT_EQ(c.DeltaTime(), 0.0f);
  EXPECT_FLOAT_EQ(c.UnscaledDeltaTime(), 0.25f);
  EXPECT_DOUBLE_EQ(c.Time(), 0.5);
  EXPECT_DOUBLE_EQ(c.UnscaledTime(), 0.75);
  c.SetTimeScale(2);
  c.BeginFrame(0.25f);
  // 0.5 from the first frame, nothing from the frozen one, then 0.25 * 2 = 0.5.
  EXPECT_DOUBLE_EQ(c.Time(), 1.0);
  c.AdvanceRealTime(10);
  EXPECT_DOUBLE_EQ(c.UnscaledTime(), 1.0);
  EXPECT_DOUBLE_EQ(c.RealtimeSinceStartup(), 11.0);
  c.SetTimeScale(-3);
  // A negative scale is clamped to zero, so scaled time cannot run backwards.
  EXPECT_EQ(c.TimeScale(), 0.0f);
}

// The float nearest to 1/60 lies slightly above it, so sixty steps reach 1.0 and do not stop just
// short.
TEST(Clock, SixtyFramesAtSixtyFpsReachOneSecond) {
  engine::Clock c;
  for (int i = 0; i < 59; ++i) c.BeginFrame(1.f / 60);
  EXPECT_LT(c.Time(), 1.0);
  c.BeginFrame(1.f / 60);
  EXPECT_GE(c.Time(), 1.0);
}

TEST(Clock, WallClockIsVirtualInjectableAndReplaceable) {
  using namespace std::chrono;
  engine::Clock c;
  EXPECT_EQ(c.UtcNow(), engine::Clock::DefaultUtcStart());
  c.SetUtcNow(system_clock::time_point(seconds(1000)));
  c.BeginFrame(2.0f);
  EXPECT_EQ(c.UtcUnixSeconds(), 1002);
  c.SetUtcSource([] { return system_clock::time_point(seconds(5)); });
  EXPECT_EQ(c.UtcUnixSeconds(), 5);
  c.SetUtcSource(nullptr);  // the virtual wall clock goes on from where the source stood
  c.BeginFrame(1.0f);
  EXPECT_EQ(c.UtcUnixSeconds(), 6);
}

}  // namespace
