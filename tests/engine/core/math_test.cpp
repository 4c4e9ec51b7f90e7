/*
 * Covers vector and colour equality, quaternion rotation, rectangles and the seeded random
 * generator. Angles are in degrees and Euler results come back in the range from 0 to 360. Float
 * results are compared with a tolerance, since the conversion through a quaternion is not exact.
 */
#include "engine/core/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/core/random.h"

namespace {

using engine::Color;
using engine::Quat;
using engine::Vec2;
using engine::Vec3;

TEST(Math, EqualityUsesTheSquaredDifferenceRule) {
  EXPECT_EQ((Vec2{1, 1}), (Vec2{1.f + 5e-6f, 1}));  // 2.5e-11 < 1e-10
  EXPECT_NE((Vec2{1, 1}), (Vec2{1.f + 2e-5f, 1}));  // 4e-10
  // The squared difference is 8.1e-11, just under the 1e-10 limit.
  EXPECT_EQ((Vec3{0, 0, 0}), (Vec3{0, 0, 9e-6f}));
  EXPECT_NE((Color{1, 0, 0, 1}), (Color{1, 0, 0, 0.99f}));
  // The same pair passed as equal above; ExactlyEqual allows no tolerance.
  EXPECT_FALSE(engine::ExactlyEqual(Vec2{1, 1}, Vec2{1.f + 5e-6f, 1}));
}

TEST(Math, EulerRoundTripsInto0To360) {
  struct Case {
    Vec3 in, out;
  };
  // Results are brought into one turn: -90 becomes 270, 360 becomes 0, and 450 becomes 90.
  for (const Case& c : {Case{{0, 0, 90}, {0, 0, 90}}, Case{{0, 0, -90}, {0, 0, 270}},
                        Case{{30, 45, 60}, {30, 45, 60}}, Case{{0, 0, 360}, {0, 0, 0}},
                        Case{{0, 0, 450}, {0, 0, 90}}}) {
    Vec3 e = Quat::Euler(c.in).EulerAngles();
    EXPECT_NEAR(e.x, c.out.x, 1e-3);
    EXPECT_NEAR(e.y, c.out.y, 1e-3);
    EXPECT_NEAR(e.z, c.out.z, 1e-3);
  }
}

TEST(Math, RotationsApplyToVectors) {
  Vec3 v = Quat::Euler(0, 0, 90) * Vec3{1, 0, 0};
  EXPECT_NEAR(v.x, 0, 1e-6);
  EXPECT_NEAR(v.y, 1, 1e-6);
  EXPECT_NEAR(Quat::Angle(Quat::Identity(), Quat::Euler(0, 0, 30)), 30, 1e-3);
  Quat half = Quat::Slerp(Quat::Identity(), Quat::Euler(0, 0, 90), 0.5f);
  EXPECT_NEAR(half.EulerAngles().z, 45, 1e-3);
  // Shortest way: from 350 to 10 goes through 0, not 180.
  Quat mid = Quat::Slerp(Quat::Euler(0, 0, 350), Quat::Euler(0, 0, 10), 0.5f);
  EXPECT_NEAR(mid.EulerAngles().z, 0, 1e-3);
  // The signed short way round is +20, through 360, and not -340.
  EXPECT_NEAR(engine::DeltaAngle(350, 10), 20, 1e-4);
}

TEST(Math, RectContainsAndOverlapsWithTouchingEdges) {
  // b shares the edge x = 10 with a, while c leaves a gap of 0.01.
  engine::Rect a{0, 0, 10, 10}, b{10, 0, 5, 5}, c{10.01f, 0, 5, 5};
  EXPECT_TRUE(a.Overlaps(b));
  EXPECT_FALSE(a.Overlaps(c));
  EXPECT_TRUE(a.Contains({10, 10}));
  EXPECT_FALSE(a.Contains({10.5f, 1}));
}

TEST(Random, SeededRangesAreReproducibleAndInBounds) {
  engine::Random a(42), b(42), c(43);
  bool differs = false;
  std::set<int> seen;
  for (int i = 0; i < 1000; ++i) {
    int x = a.Range(0, 5);
    EXPECT_EQ(x, b.Range(0, 5));
    if (x != c.Range(0, 5)) differs = true;
    EXPECT_GE(x, 0);
    EXPECT_LT(x, 5);
    seen.insert(x);
    float f = a.Range(-1.f, 1.f);
    // b and c draw a float as well, so that all three generators have made the same draws when the
    // next int is compared.
    b.Range(-1.f, 1.f);
    c.Range(-1.f, 1.f);
    EXPECT_GE(f, -1.f);
    EXPECT_LE(f, 1.f);
  }
  EXPECT_TRUE(differs);
  // All of 0 to 4 turned up; the integer upper bound of 5 is excluded.
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(a.Range(3, 3), 3);
  // An empty or reversed range gives back its first argument.
  EXPECT_EQ(a.Range(3, 1), 3);
}

}  // namespace
