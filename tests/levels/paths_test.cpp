/*
 * Checks a path-drawing level, first its segment geometry alone, then small whole levels whose
 * routes are drawn with simulated drags. A level test builds an inactive tree, adds characters,
 * activates it with Start(), draws, and lets the engine run before it reads positions, path images
 * and the win and fail counts. Walks begin once the characters all have a route, so a test that
 * only inspects a drawing leaves a second character undrawn. Levels listen to their characters
 * through static events, which outlive any one level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/physics/physics2d.h"
#include "levels/paths.h"
#include "tests/levels/freehand_test_support.h"

namespace {

using engine::Vec2;

// Counts each outcome and then calls the real handler, so the level still resets or finishes as it
// would in play.
struct CountingPathLevel : PathLevel {
  int wins = 0, fails = 0;
  void FinishLevel() override {
    ++wins;
    PathLevel::FinishLevel();
  }
  void LevelFailed() override {
    ++fails;
    PathLevel::LevelFailed();
  }
};

// Each row is tried in both orders, since the result must not depend on which segment asks.
// Collinear segments give false even when they overlap, as they have no single meeting point. The
// last row leaves a gap of 0.01, so any tolerance must be smaller than that.
TEST(SegmentTest, IntersectsCountsCrossingsAndTouchingEndsOnly) {
  struct Case {
    const char* name;
    Segment a, b;
    bool crosses;
  };
  const Case cases[] = {
      {"X crossing", {{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}, true},
      {"T touching at an end", {{0, 0}, {10, 0}}, {{5, 0}, {5, 10}}, true},
      {"end on end", {{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, true},
      {"collinear overlap", {{0, 0}, {10, 0}}, {{5, 0}, {15, 0}}, false},
      {"parallel", {{0, 0}, {10, 0}}, {{0, 1}, {10, 1}}, false},
      {"lines cross beyond the ends", {{0, 0}, {10, 0}}, {{20, 5}, {30, -5}}, false},
      {"just short of touching", {{0, 0}, {10, 0}}, {{5, 0.01f}, {5, 10}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Intersects(c.b), c.crosses) << c.name;
    EXPECT_EQ(c.b.Intersects(c.a), c.crosses) << c.name << " (turned round)";
  }
}

// The result is the zero-based index of the first crossing segment, and 0 also stands for no
// crossing, so a hit on segment 0 is reported as none. In the six-point route, segments 0 and 1
// stay on y = 0 and segment 2 climbs from (5, 0) to (5, 10) through y = 5, which gives 2.
TEST(SegmentTest, FindIntersectionsIgnoresTheFirstSegment) {
  const auto crossing = PathLevel::GetSegmentsFromPath({{0, 5}, {20, 5}});
  // Only the first segment crosses: no crossing.
  EXPECT_EQ(PathLevel::FindIntersections(PathLevel::GetSegmentsFromPath({{10, 0}, {10, 10}, {30, 10}}), crossing), 0);
  // The third segment is the first that crosses.
  EXPECT_EQ(PathLevel::FindIntersections(
                PathLevel::GetSegmentsFromPath({{-10, 0}, {-5, 0}, {5, 0}, {5, 10}, {15, 10}, {15, 0}}), crossing),
            2);
  EXPECT_EQ(PathLevel::FindIntersections(PathLevel::GetSegmentsFromPath({{0, 50}, {10, 50}, {20, 50}}), crossing), 0);
  EXPECT_TRUE(PathLevel::GetSegmentsFromPath({{1, 1}}).empty());
}

// False needs both ends beyond the same side of the box; a true result may still be no crossing.
// In the last case the diagonal is at y = 8 where x = 8, well above the short segment, yet the
// answer is true.
TEST(SegmentTest, SegmentHorseIsACoarseBoxTest) {
  const SegmentHorse a({0, 0}, {10, 10});
  EXPECT_FALSE(a.Intersects({{20, 0}, {30, 10}}));   // both ends to the right
  EXPECT_FALSE(a.Intersects({{0, -5}, {10, -1}}));   // both ends below
  EXPECT_TRUE(a.Intersects({{0, 10}, {10, 0}}));     // a real crossing
  EXPECT_TRUE(a.Intersects({{8, 1}, {9, 2}}));       // inside the box, no crossing: still true
}

// Call Build(), then AddCharacter() and any settings, then Start(). The node pointers go stale
// when the root is destroyed, until the next Build(). That call does not empty walkers_, so a test
// that builds twice clears it by hand.
class PathLevelTest : public freehandtest::Stage {
 protected:
  struct Walker {
    PathLevelCharacter* character;
    engine::Node* target;
  };

  // A level with one character per (start, target) pair; call Start() once all is set.
  void Build() {
    root_ = &Ui("Level", {540, 960}, {1080, 1920});
    root_->SetActive(false);
    level_ = &root_->Add<CountingPathLevel>();
    paths_ = &Ui("Paths", {540, 960}, {1080, 1920}, root_);
    segment_ = &UiImage("Segment", {0, 0}, {0, 12}, root_);
    segment_->SetActive(false);
    end_ = &UiImage("End", {0, 0}, {30, 30}, root_);
    end_->SetActive(false);
  }
  // The returned reference points into walkers_, whose storage may move on the next call, so
  // callers take the character pointer out at once.
  Walker& AddCharacter(Vec2 start, Vec2 target) {
    const std::string name = "C" + std::to_string(walkers_.size());
    engine::Node& node = UiImage(name, start, {40, 40}, root_);
    node.Add<engine::BoxCollider2D>().isTrigger = true;
    auto& c = node.Add<PathLevelCharacter>();
    c.spriteTemplate = segment_;
    c.endSprite = end_;
    c.pathParent = paths_;
    c.pathColor = engine::Color(1, 0, 0);
    c.moveTransform = engine::RectOf(Ui(name + "Marker", start, {20, 20}, root_));
    engine::Node& t = Ui(name + "Target", target, {80, 80}, root_);
    c.targetTransform = engine::RectOf(t);
    level_->characters.emplace_back(&c);
    walkers_.push_back({&c, &t});
    return walkers_.back();
  }
  void Start() {
    root_->SetActive(true);
    Engine().Step();
  }
  Vec2 PositionOf(const PathLevelCharacter& c) { return c.GetTransform().Position().xy(); }

  engine::Node* root_ = nullptr;
  engine::Node* paths_ = nullptr;
  engine::Node* segment_ = nullptr;
  engine::Node* end_ = nullptr;
  CountingPathLevel* level_ = nullptr;
  std::vector<Walker> walkers_;
};

TEST_F(PathLevelTest, RecordingKeepsItsDistanceStaysInsideTheConstraintAndDrawsSegments) {
  Build();
  PathLevelCharacter& c = *AddCharacter({400, 500}, {690, 400}).character;
  // The bounds span 300 to 700 on both axes. The limits of 310 and 690 leave 10 on each side,
  // which is half the 20-unit marker and not half the 40-unit image.
  c.constraintRect = engine::RectOf(Ui("Bounds", {500, 500}, {400, 400}, root_));  // x, y within 310..690
  AddCharacter({100, 1500}, {300, 1500});  // a second character keeps the walks from starting
  Start();

  DrawBy(c, {{400, 500}, {402, 500}, {420, 500}, {800, 500}, {803, 500}, {690, 400}});
  // (402, 500) is nearer than saveDistance; (803, 500) is far from the clamped (690, 500).
  const std::vector<Vec2> expected{{400, 500}, {420, 500}, {690, 500}, {690, 500}, {690, 400}};
  // The distance check uses the raw pointer, while the stored point is clamped. The pointer at x =
  // 803 is 113 away from (690, 500), so that point is stored twice and segment 2 has no length.
  ASSERT_EQ(c.GetPath().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(c.GetPath()[i], expected[i]) << i;
  EXPECT_TRUE(c.ReadyForMove);
  EXPECT_TRUE(c.FinalPointCorrect());
  EXPECT_FALSE(c.Moving());

  // One image per segment, then the end mark, all under the path container in the path colour.
  ASSERT_EQ(c.PathImages().size(), 5u);
  engine::Node& first = *c.PathImages()[0];
  EXPECT_EQ(first.Parent(), paths_);
  EXPECT_TRUE(first.ActiveSelf());
  EXPECT_EQ(first.Get<engine::Image>()->color, engine::Color(1, 0, 0));
  EXPECT_EQ(first.GetTransform().Position().xy(), Vec2(410, 500));
  EXPECT_EQ(engine::RectOf(first)->SizeDelta(), Vec2(20, 12));
  // Segment 3 falls from (690, 500) to (690, 400): midpoint y = 450, length 100, and straight down
  // is 270 degrees.
  engine::Node& down = *c.PathImages()[3];
  EXPECT_EQ(down.GetTransform().Position().xy(), Vec2(690, 450));
  EXPECT_EQ(engine::RectOf(down)->SizeDelta(), Vec2(100, 12));
  EXPECT_NEAR(down.GetTransform().EulerAngles().z, 270, 1e-3);
  EXPECT_EQ(c.PathImages()[4]->GetTransform().Position().xy(), Vec2(690, 400));
  EXPECT_TRUE(segment_->Alive() && !segment_->ActiveSelf());  // the template stays as it was
}

// Segment 1 of route A and segment 3 of route B meet at (400, 300). A walker stops where its
// crossing segment begins, so neither reaches that point. The rect covers 850 to 950 by 1450 to
// 1550, which leaves the crossing outside: the indexes are still recorded, but both walkers go on
// to their targets.
TEST_F(PathLevelTest, CrossingRoutesStopAtTheirCrossingSegmentUnlessTheCrossingIsOutsideTheRect) {
  const std::vector<Vec2> routeA{{100, 100}, {300, 100}, {500, 500}, {700, 500}};
  const std::vector<Vec2> routeB{{100, 500}, {100, 700}, {300, 700}, {300, 500}, {500, 100}, {700, 100}};
  for (const bool rectAway : {false, true}) {
    SCOPED_TRACE(rectAway ? "crossing outside the rect" : "no rect");
    Build();
    // With a reset on failure both walkers would be put back at their starts, hiding where they
    // stopped.
    level_->ResetOnLevelFailed = false;  // both walkers stay where they stopped
    PathLevelCharacter& a = *AddCharacter(routeA.front(), routeA.back()).character;
    PathLevelCharacter& b = *AddCharacter(routeB.front(), routeB.back()).character;
    if (rectAway) {
      engine::UiRect* away = engine::RectOf(Ui("CrossingRect", {900, 1500}, {100, 100}, root_));
      a.intersectionRect = away;
      b.intersectionRect = away;
    }
    Start();
    DrawBy(a, routeA);
    DrawBy(b, routeB);
    EXPECT_EQ(a.IntersectIndex, 1);
    EXPECT_EQ(b.IntersectIndex, 3);
    Engine().RunFor(1.5);
    EXPECT_TRUE(a.MoveComplete && b.MoveComplete);
    if (rectAway) {
      EXPECT_EQ(PositionOf(a), routeA.back());
      EXPECT_EQ(PositionOf(b), routeB.back());
      EXPECT_EQ(level_->wins, 1);
      EXPECT_EQ(level_->fails, 0);
    } else {
      EXPECT_EQ(PositionOf(a), routeA[1]);
      EXPECT_EQ(PositionOf(b), routeB[3]);
      EXPECT_EQ(level_->wins, 0);
      EXPECT_EQ(level_->fails, 2);  // each stopped walker reports
    }
    EXPECT_TRUE(a.PathImages().empty() && a.GetPath().empty());  // a walk's end clears its path
    World().Destroy(*root_);
    Engine().Step();
    walkers_.clear();
  }
}

// Route a is 200 units long and route b about 1471 (200 + 600 + 671), yet both take one second, so
// the speed follows from the length.
TEST_F(PathLevelTest, EveryWalkLastsTheJourneyWhateverItsLength) {
  Build();
  PathLevelCharacter& a = *AddCharacter({100, 300}, {300, 300}).character;
  PathLevelCharacter& b = *AddCharacter({100, 900}, {900, 1200}).character;
  b.journeyDuration = 1;
  Start();
  std::vector<double> ends;
  PathLevelCharacter::OnMoveComplete.Add([&] { ends.push_back(Now()); });
  DrawBy(a, {{100, 300}, {200, 300}, {300, 300}});
  DrawBy(b, {{100, 900}, {300, 900}, {300, 1500}, {900, 1200}});
  // Both walks begin when the last route is finished, so the clock is read after the second
  // drawing.
  const double start = Now();
  Engine().RunFor(2);
  ASSERT_EQ(ends.size(), 2u);
  for (double end : ends) {
    EXPECT_GE(end - start, 1.0 - 1e-6);
    EXPECT_LE(end - start, 1.0 + 4.0 / 60);  // at most a frame per segment
  }
  EXPECT_EQ(level_->wins, 1);
  // Walking right turns a character to face right (mirrored art).
  EXPECT_EQ(a.GetTransform().LocalScale().x, -1);
}

TEST_F(PathLevelTest, AStopItemStunsForASecondAndAHalfAndTheWalkerThenSkipsWholePoints) {
  Build();
  PathLevelCharacter& c = *AddCharacter({100, 300}, {1100, 300}).character;
  c.journeyDuration = 10;  // 20 segments of half a second
  engine::Node& puddle = Ui("Puddle", {232, 300}, {10, 60}, root_);
  puddle.Add<engine::BoxCollider2D>();
  puddle.Add<PathLevelStopItem>();
  Start();
  std::vector<Vec2> route;
  for (int i = 0; i <= 20; ++i) route.push_back({100.f + 50 * i, 300});
  DrawBy(c, route);
  Engine().RunUntil([&] { return c.Stunned(); }, 600);
  ASSERT_TRUE(c.Stunned());
  const double stunAt = Now();
  const int pointAtStun = c.CurrentPoint();
  const Vec2 whereStunned = PositionOf(c);
  // The puddle's left edge is at x = 227. A walker 40 units wide touches it with its centre near
  // 207, just past point 2 at x = 200.
  EXPECT_EQ(pointAtStun, 2);
  Engine().RunFor(1.4);
  EXPECT_EQ(PositionOf(c), whereStunned);  // stands still
  Engine().RunUntil([&] { return !c.Stunned(); }, 60);
  EXPECT_NEAR(Now() - stunAt, 1.5, 2.0 / 60);
  Engine().Step();
  // The pause counted as walking time: the overrun of about three segments is skipped whole.
  EXPECT_GE(c.CurrentPoint(), pointAtStun + 3);
  for (int i = 0; i < c.CurrentPoint(); ++i) EXPECT_FALSE(c.PathImages()[i]->ActiveSelf()) << i;
  Engine().RunUntil([&] { return c.MoveComplete; }, 900);
  EXPECT_EQ(level_->wins, 1);
}

// A bad route is not refused while it is drawn; it fails once it is walked. The single point has
// nothing to walk and must still end in a failure. The other route stops at x = 500, while the
// target covers 860 to 940.
TEST_F(PathLevelTest, RoutesThatDoNotEndOnTheirTargetFailWhenWalked) {
  struct Case {
    const char* name;
    std::vector<Vec2> route;
  };
  const Case cases[] = {
      {"a single point", {{100, 300}}},
      {"released off the target", {{100, 300}, {300, 300}, {500, 300}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Build();
    PathLevelCharacter& c = *AddCharacter({100, 300}, {900, 300}).character;
    Start();
    DrawBy(c, k.route);
    Engine().RunFor(1.5);
    EXPECT_EQ(level_->fails, 1);
    EXPECT_EQ(level_->wins, 0);
    EXPECT_EQ(PositionOf(c), Vec2(100, 300));  // the failure put it back
    World().Destroy(*root_);
    Engine().Step();
    walkers_.clear();
  }
}

// The reset comes while the finger is down, so the rest of that gesture still sends drag and end
// events. They must neither record points nor mark the character ready.
TEST_F(PathLevelTest, AResetDuringADragStopsThatDragsRecording) {
  Build();
  PathLevelCharacter& c = *AddCharacter({100, 300}, {500, 300}).character;
  AddCharacter({100, 1500}, {300, 1500});
  Start();
  DrawBy(c, {{100, 300}, {200, 300}}, false);
  ASSERT_EQ(c.GetPath().size(), 2u);
  level_->ResetLevel();
  EXPECT_TRUE(c.GetPath().empty());
  EXPECT_TRUE(c.PathImages().empty());
  auto step = At({300, 300});
  c.OnDrag(step);
  c.OnEndDrag(step);
  EXPECT_TRUE(c.GetPath().empty());
  EXPECT_FALSE(c.ReadyForMove);
  DrawBy(c, {{100, 300}, {300, 300}, {500, 300}});  // the next drag records again
  EXPECT_EQ(c.GetPath().size(), 3u);
  EXPECT_TRUE(c.ReadyForMove);
}

// One contact makes LevelFailed run twice. The second run has to leave the level as the first
// reset it, with the walker at its start, no path and the level active.
TEST_F(PathLevelTest, WalkingIntoAWallFailsForEachReportAndResetsSafely) {
  Build();
  PathLevelCharacter& c = *AddCharacter({100, 300}, {700, 300}).character;
  engine::Node& wall = UiImage("Wall", {400, 300}, {20, 200}, root_);
  wall.Add<engine::BoxCollider2D>();
  wall.Add<PathLevelObstacle>();
  Start();
  DrawBy(c, {{100, 300}, {400, 300}, {700, 300}});
  Engine().RunFor(1.5);
  EXPECT_EQ(level_->fails, 2);  // the character's contact and the wall's own report
  EXPECT_EQ(level_->wins, 0);
  EXPECT_FALSE(c.Moving());
  EXPECT_EQ(PositionOf(c), Vec2(100, 300));
  EXPECT_TRUE(c.GetPath().empty());
  EXPECT_TRUE(level_->LevelActive);
}

// A drop is judged by its distance from the other item's place. (800, 1000) is 200 away from (800,
// 1200) and is refused; (830, 1130) is about 76 away and swaps.
TEST_F(PathLevelTest, SwapItemsExchangePlacesWithinAHundredUnitsAndGoBackBeyond) {
  Build();
  auto& one = Ui("Target1", {800, 500}, {80, 80}, root_).Add<PathLevelSwapItem>();
  auto& two = Ui("Target2", {800, 1200}, {80, 80}, root_).Add<PathLevelSwapItem>();
  Start();
  const Vec2 onePlace = one.swapPosition, twoPlace = two.swapPosition;

  DrawBy(one, {{800, 500}, {800, 900}, {800, 1000}});  // 200 units short of the other
  EXPECT_FALSE(one.Moving());
  Engine().RunFor(0.6);
  EXPECT_EQ(one.GetTransform().Position().xy(), Vec2(800, 500));
  EXPECT_EQ(one.swapPosition, onePlace);

  DrawBy(one, {{800, 500}, {800, 1000}, {830, 1130}});  // within 100 units
  EXPECT_TRUE(one.Moving());
  auto ignored = At({0, 0});
  one.OnDrag(ignored);  // a moving item does not follow the pointer
  Engine().RunFor(0.6);
  EXPECT_FALSE(one.Moving());
  EXPECT_EQ(one.GetTransform().Position().xy(), Vec2(800, 1200));
  EXPECT_EQ(two.GetTransform().Position().xy(), Vec2(800, 500));
  // The home places change hands along with the positions, and the reset below has to restore
  // both.
  EXPECT_EQ(one.swapPosition, twoPlace);
  EXPECT_EQ(two.swapPosition, onePlace);

  level_->ResetLevel();
  EXPECT_EQ(one.GetTransform().Position().xy(), Vec2(800, 500));
  EXPECT_EQ(two.swapPosition, twoPlace);
}

// The release at (780, 520) is about 28 from the third item and 281 from the second.
TEST_F(PathLevelTest, WithThreeSwapItemsADropSwapsWithTheOneInReachOnly) {
  Build();
  auto& one = Ui("Item1", {200, 500}, {80, 80}, root_).Add<PathLevelSwapItem>();
  auto& two = Ui("Item2", {500, 500}, {80, 80}, root_).Add<PathLevelSwapItem>();
  auto& three = Ui("Item3", {800, 500}, {80, 80}, root_).Add<PathLevelSwapItem>();
  Start();
  DrawBy(one, {{200, 500}, {500, 700}, {780, 520}});  // far from the second, near the third
  Engine().RunFor(0.6);
  EXPECT_EQ(one.GetTransform().Position().xy(), Vec2(800, 500));
  EXPECT_EQ(three.GetTransform().Position().xy(), Vec2(200, 500));
  EXPECT_EQ(two.GetTransform().Position().xy(), Vec2(500, 500));
  EXPECT_FALSE(one.Moving() || two.Moving() || three.Moving());
}

// The pen spans 290 to 310, and a margin of 10 on each side leaves only 300. The total length is
// then 0, so a share of it cannot be used to time a segment.
TEST_F(PathLevelTest, ARouteWithoutLengthStillEndsItsWalk) {
  Build();
  PathLevelCharacter& c = *AddCharacter({300, 300}, {700, 300}).character;
  c.constraintRect = engine::RectOf(Ui("Pen", {300, 300}, {20, 20}, root_));  // every point clamps to (300, 300)
  Start();
  DrawBy(c, {{300, 300}, {500, 300}, {700, 300}});
  ASSERT_EQ(c.GetPath().size(), 3u);
  EXPECT_EQ(c.GetPath()[2], Vec2(300, 300));
  Engine().RunFor(0.5);
  EXPECT_FALSE(c.Moving());
  // Either outcome is accepted; what matters is that the walk ends and is reported exactly once.
  EXPECT_EQ(level_->wins + level_->fails, 1);
}

// The events are static, so a handler left behind would outlast its level. The check before the
// destruction shows that a handler was there, which gives the empty events afterwards their
// meaning.
TEST_F(PathLevelTest, ADestroyedLevelListensToNothing) {
  Build();
  AddCharacter({100, 300}, {500, 300});
  Start();
  EXPECT_FALSE(PathLevelCharacter::OnPathPainted.Empty());
  World().Destroy(*root_);
  Engine().Step();
  EXPECT_TRUE(PathLevelCharacter::OnPathPainted.Empty());
  EXPECT_TRUE(PathLevelCharacter::OnCharacterContact.Empty());
  EXPECT_TRUE(PathLevelCharacter::OnMoveComplete.Empty());
  EXPECT_TRUE(PathLevelObstacle::OnObstacleTriggered.Empty());
}

}  // namespace
