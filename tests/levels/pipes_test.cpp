/*
 * Checks a pipe-joining level, first its connection graph alone, then scenes in which pipes are
 * dragged onto one another. A drag that reaches another pipe can join the two at once, before the
 * finger lifts; water then spreads through joins and chained pipes, and the level judges the
 * result. A win is reported three seconds after the join and a failure after one, with the blocker
 * shown and the game inactive in between. The scenes therefore check the state right after drawing
 * and again on both sides of the delay.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "levels/pipes.h"
#include "tests/levels/freehand_test_support.h"

namespace {

using engine::Vec2;
using Pipe = GameLevelGiveTheHorseWaterPipe;
using Level = GameLevelGiveTheHorseWater;

struct CountingHorseLevel : Level {
  int wins = 0, fails = 0;
  void FinishLevel() override {
    ++wins;
    Level::FinishLevel();
  }
  void LevelFailed() override {
    ++fails;
    Level::LevelFailed();
  }
};

// Edge (1, 0) is stored as {0, 1}, so the later (0, 1) is a duplicate and is dropped, as is the
// self-edge (2, 2). The search works in both directions, is not trapped by the cycle, and gives
// false for a node such as 6 that no edge mentions.
TEST(HorseGraphTest, EdgesAreStoredOnceSmallerFirstAndHasPathFollowsSimplePaths) {
  std::vector<Level::Edge> graph;
  Level::AddGraphEdge(graph, 1, 0);
  Level::AddGraphEdge(graph, 0, 1);
  Level::AddGraphEdge(graph, 2, 2);
  Level::AddGraphEdge(graph, 2, 1);
  Level::AddGraphEdge(graph, 0, 2);  // a cycle 0-1-2
  Level::AddGraphEdge(graph, 3, 2);
  Level::AddGraphEdge(graph, 4, 5);  // apart
  EXPECT_EQ(graph, (std::vector<Level::Edge>{{0, 1}, {1, 2}, {0, 2}, {2, 3}, {4, 5}}));
  EXPECT_TRUE(Level::HasPath(graph, 0, 3));
  EXPECT_TRUE(Level::HasPath(graph, 3, 0));
  EXPECT_FALSE(Level::HasPath(graph, 0, 5));
  EXPECT_FALSE(Level::HasPath(graph, 0, 6));
  EXPECT_FALSE(Level::HasPath({}, 0, 1));
}

// Call Build(), then AddPipe(), then fill in the level's source, middle and end pipes, then
// Start(). The tree is inactive until then, so the level wakes with its lists complete.
class HorseLevelTest : public freehandtest::Stage {
 protected:
  void Build() {
    root_ = &Ui("Level", {540, 960}, {1080, 1920});
    root_->SetActive(false);
    level_ = &root_->Add<CountingHorseLevel>();
    back_ = &Ui("PipesBack", {540, 960}, {1080, 1920}, root_);
    front_ = &Ui("Pipes", {540, 960}, {1080, 1920}, root_);
    segment_ = &UiImage("Segment", {0, 0}, {0, 20}, root_);
    segmentBack_ = &UiImage("SegmentBack", {0, 0}, {0, 20}, root_);
    end_ = &UiImage("End", {0, 0}, {30, 30}, root_);
    // Drawn pieces lie right under the finger, so they must not catch the pointer in place of the
    // pipe beneath.
    for (engine::Node* t : {segment_, segmentBack_, end_}) {
      t->Get<engine::Image>()->raycastTarget = false;
      t->SetActive(false);
    }
  }
  // The circle is a sibling of the pipe and much larger, 160 against 60, while the connector is a
  // child that starts hidden. Without withHorse the pipe's horse is left unset.
  Pipe& AddPipe(const std::string& name, Vec2 at, bool withHorse = false) {
    engine::Node& circle = UiImage(name + "Circle", at, {160, 160}, root_);
    engine::Node& node = UiImage(name, at, {60, 60}, root_);
    auto& pipe = node.Add<Pipe>();
    pipe.spriteTemplate = segment_;
    pipe.spriteBackTemplate = segmentBack_;
    pipe.pathParent = front_;
    pipe.pathParentBack = back_;
    pipe.endSprite = end_;
    pipe.pathColor = engine::Color(0.5f, 0.5f, 0.5f);
    pipe.waterColor = engine::Color(0, 0, 1);
    pipe.connectionCircle = circle.Get<engine::Image>();
    engine::Node& joint = UiImage(name + "Connector", at, {40, 40}, &node);
    joint.Get<engine::Image>()->raycastTarget = false;
    joint.SetActive(false);
    pipe.connector = joint.Get<engine::Image>();
    if (withHorse) {
      engine::Node& h = UiImage(name + "Horse", at + Vec2{0, 150}, {100, 100}, root_);
      h.Add<engine::Animator>();
      pipe.horse = &h.Add<GameLevelGiveTheHorseWaterHorse>();
    }
    return pipe;
  }
  void Start() {
    // Created here, after the pipes, so that the full-screen blocker is the last child of the
    // root.
    blocker_ = &UiImage("Blocker", {540, 960}, {1080, 1920}, root_);
    blocker_->SetActive(false);
    level_->levelBlocker = blocker_;
    root_->SetActive(true);
    Engine().Step();
  }
  // Draws from a pipe along the points; the finger stays down unless `release`.
  static void Lay(Pipe& pipe, std::vector<Vec2> points, bool release = true) {
    // A drag has to begin on the pipe itself, so its own position goes in front. The points are
    // taken by value, which leaves the caller's list unchanged.
    points.insert(points.begin(), pipe.GetTransform().Position().xy());
    DrawBy(pipe, points, release);
  }
  // Follows the horse pointer without a check, so use it only on pipes added with a horse.
  static bool Drinks(const Pipe& pipe) { return pipe.horse->Get<engine::Animator>()->GetTrigger("Drink"); }
  bool CircleShown(const Pipe& pipe) { return pipe.connectionCircle->GetNode().ActiveSelf(); }

  engine::Node* root_ = nullptr;
  engine::Node *back_ = nullptr, *front_ = nullptr;
  engine::Node *segment_ = nullptr, *segmentBack_ = nullptr, *end_ = nullptr, *blocker_ = nullptr;
  CountingHorseLevel* level_ = nullptr;
};

TEST_F(HorseLevelTest, TheSourceJoinedToTheOnlyHorseFillsBothAndWinsThreeSecondsLater) {
  Build();
  Pipe& source = AddPipe("Source", {200, 500});
  source.IsWaterSource = true;
  Pipe& end = AddPipe("End", {800, 500}, true);
  level_->sourcePipe = &source;
  level_->endPipes = {&end};
  Start();
  EXPECT_FALSE(CircleShown(end));

  Lay(source, {{400, 500}, {600, 500}}, false);
  EXPECT_TRUE(source.Dragging());
  EXPECT_TRUE(CircleShown(end));  // the other pipes' join targets show while drawing
  EXPECT_FALSE(CircleShown(source));
  // The finger is still down here: the join, the filling and the hidden circles all have to follow
  // from this one drag event.
  auto onEnd = At({800, 500});
  source.OnDrag(onEnd);

  EXPECT_TRUE(source.IsConncted && end.IsConncted);
  EXPECT_EQ(source.ConnectedPipe.Get(), &end);
  EXPECT_EQ(end.ConnectedPipe.Get(), &source);
  EXPECT_TRUE(source.Filled && end.Filled);
  EXPECT_TRUE(Drinks(end));
  EXPECT_FALSE(CircleShown(end));
  // The pipe runs from joint to joint; its images (and their backs) took the water's colour.
  EXPECT_EQ(source.GetPath().front(), Vec2(200, 500));
  EXPECT_EQ(source.GetPath().back(), Vec2(800, 500));
  ASSERT_FALSE(source.Images().empty());
  EXPECT_EQ(source.Images().size(), source.BackImages().size());
  for (const auto& image : source.Images()) EXPECT_EQ(image->Get<engine::Image>()->color, engine::Color(0, 0, 1));
  EXPECT_EQ(source.connector->color, engine::Color(0, 0, 1));
  engine::Node& middle = *source.Images()[2];  // (400, 500) to (600, 500)
  EXPECT_EQ(middle.GetTransform().Position().xy(), Vec2(500, 500));
  EXPECT_EQ(engine::RectOf(middle)->SizeDelta(), Vec2(200, 20));
  // The back piece is 8 units larger each way, 200 + 8 by 20 + 8, so it shows as a border of 4
  // around the front piece.
  EXPECT_EQ(engine::RectOf(*source.BackImages()[2])->SizeDelta(), Vec2(208, 28));

  EXPECT_TRUE(blocker_->ActiveSelf());
  EXPECT_FALSE(level_->GameActive());
  source.OnEndDrag(onEnd);
  EXPECT_FALSE(source.GetPath().empty());  // a joined pipe keeps its path
  // 2.9 seconds without a win and then 0.2 more put the delay between 2.9 and 3.1 seconds.
  Engine().RunFor(2.9);
  EXPECT_EQ(level_->wins, 0);
  Engine().RunFor(0.2);
  EXPECT_EQ(level_->wins, 1);
  EXPECT_EQ(level_->fails, 0);
  EXPECT_FALSE(blocker_->ActiveSelf());
}

// Both rounds fill E1 and must still fail. In the first, the water is complete but two pipes
// cross, and the crossing outweighs the win. In the second, E2 is listed as an end pipe too, and
// the source has been used up on E1.
TEST_F(HorseLevelTest, JoinsThatCrossOrCutAnEndOffFailOneSecondLater) {
  for (const bool crossing : {true, false}) {
    SCOPED_TRACE(crossing ? "a crossing that completes the water" : "an end cut off");
    Build();
    Pipe& source = AddPipe("Source", {200, 500});
    source.IsWaterSource = true;
    Pipe& j1 = AddPipe("J1", {500, 200});
    Pipe& j2 = AddPipe("J2", {500, 800});
    // The chain is set on both pipes, so water that arrives at J1 comes out at J2 without a drawn
    // pipe between them.
    j1.ChainedPipes = {&j2};
    j2.ChainedPipes = {&j1};
    Pipe& e1 = AddPipe("E1", {800, 100});
    Pipe& e2 = AddPipe("E2", {900, 1400});
    level_->sourcePipe = &source;
    level_->pipes = {&j1, &j2};
    level_->endPipes = crossing ? std::vector<engine::Ref<Pipe>>{&e1} : std::vector<engine::Ref<Pipe>>{&e1, &e2};
    Start();
    if (crossing) {
      Lay(source, {{350, 350}, {500, 200}});
      EXPECT_EQ(level_->fails, 0);
      EXPECT_TRUE(level_->GameActive());
      // The first pipe lies on the line x + y = 700. This route goes from a sum of 1300 down to
      // 600 and up again to 900, so it cuts that line twice.
      Lay(j2, {{300, 300}, {800, 100}});  // crosses the first pipe, and fills the end pipe
      EXPECT_TRUE(e1.Filled);
    } else {
      Lay(source, {{500, 300}, {800, 100}});  // straight to E1: nothing can reach E2 any more
      EXPECT_TRUE(e1.Filled);
    }
    EXPECT_TRUE(blocker_->ActiveSelf());
    Engine().RunFor(0.9);
    EXPECT_EQ(level_->fails, 0);
    Engine().RunFor(0.2);
    EXPECT_EQ(level_->fails, 1);
    EXPECT_EQ(level_->wins, 0);
    EXPECT_FALSE(blocker_->ActiveSelf());
    EXPECT_TRUE(level_->GameActive());
    // The failure reset the pipes in place.
    for (const auto& p : level_->AllPipes()) {
      EXPECT_FALSE(p->IsConncted || p->Filled) << p->Name();
      EXPECT_TRUE(p->GetPath().empty()) << p->Name();
      EXPECT_FALSE(p->connector->GetNode().ActiveSelf()) << p->Name();
    }
    World().Destroy(*root_);
    Engine().Step();
  }
}

TEST_F(HorseLevelTest, DrawingOntoAJoinedPipeEndsTheDragAndClearsIt) {
  Build();
  Pipe& source = AddPipe("Source", {200, 500});
  source.IsWaterSource = true;
  Pipe& a = AddPipe("A", {500, 200});
  Pipe& b = AddPipe("B", {500, 800});
  Pipe& end = AddPipe("End", {900, 500});
  level_->sourcePipe = &source;
  level_->pipes = {&a, &b};
  level_->endPipes = {&end};
  Start();
  Lay(a, {{500, 500}, {500, 800}});
  ASSERT_TRUE(a.IsConncted && b.IsConncted);
  EXPECT_FALSE(blocker_->ActiveSelf());  // the source can still reach the end

  // The finger stays down, so the clearing below comes from touching the joined pipe and not from
  // a release.
  Lay(source, {{350, 350}, {500, 200}}, false);
  EXPECT_FALSE(source.Dragging());
  EXPECT_FALSE(source.IsConncted);
  EXPECT_TRUE(source.GetPath().empty());
  EXPECT_TRUE(source.Images().empty() && source.BackImages().empty());
  EXPECT_FALSE(source.connector->GetNode().ActiveSelf());
  EXPECT_FALSE(CircleShown(end));
  auto more = At({600, 300});
  source.OnDrag(more);  // the rest of that drag draws nothing
  EXPECT_TRUE(source.GetPath().empty());
}

// A fake pipe can be drawn from but joins in neither direction. Its drawing lasts until the
// release, which clears it like any other that ended on nothing.
TEST_F(HorseLevelTest, FakePipesAndReleasesOnNothingJoinNothingAndClearTheDrawing) {
  Build();
  Pipe& source = AddPipe("Source", {200, 500});
  source.IsWaterSource = true;
  Pipe& fake = AddPipe("Fake", {500, 500});
  fake.isFakePipe = true;
  Pipe& end = AddPipe("End", {800, 500});
  level_->sourcePipe = &source;
  level_->pipes = {&fake};
  level_->endPipes = {&end};
  Start();

  // From the fake pipe: it draws, passes over the end pipe, and never joins.
  Lay(fake, {{650, 500}, {800, 500}}, false);
  EXPECT_FALSE(fake.GetPath().empty());
  EXPECT_FALSE(fake.IsConncted || end.IsConncted);
  EXPECT_TRUE(CircleShown(end) && CircleShown(source));
  auto release = At({800, 500});
  fake.OnEndDrag(release);
  EXPECT_TRUE(fake.GetPath().empty());
  EXPECT_TRUE(fake.Images().empty());

  // From the source over the fake pipe to an empty spot: no join onto the fake, nothing kept.
  Lay(source, {{350, 500}, {500, 500}, {600, 900}}, false);
  EXPECT_FALSE(source.IsConncted || fake.IsConncted);
  EXPECT_TRUE(source.connector->GetNode().ActiveSelf());
  // Until this release the connector is still shown, since passing over the fake pipe did not end
  // the drag.
  release = At({600, 900});
  source.OnEndDrag(release);
  EXPECT_TRUE(source.GetPath().empty());
  EXPECT_TRUE(source.Images().empty() && source.BackImages().empty());
  EXPECT_FALSE(source.connector->GetNode().ActiveSelf());
  for (const auto& p : level_->AllPipes()) EXPECT_FALSE(CircleShown(*p)) << p->Name();
  EXPECT_EQ(level_->fails + level_->wins, 0);
}

// Source2 is chained to the source, so it already holds water when it is drawn to the spare pipe.
// That route cuts the first pipe at y = 500, which would normally fail after one second. Running
// 3.1 seconds covers that moment as well as the pending win.
TEST_F(HorseLevelTest, AJoinWhileAnOutcomeIsPendingFillsButChecksNothing) {
  Build();
  Pipe& source = AddPipe("Source", {200, 500});
  source.IsWaterSource = true;
  Pipe& source2 = AddPipe("Source2", {200, 1200});
  source.ChainedPipes = {&source2};
  source2.ChainedPipes = {&source};
  Pipe& spare = AddPipe("Spare", {800, 1200});
  Pipe& end = AddPipe("End", {800, 500});
  level_->sourcePipe = &source;
  level_->pipes = {&source2, &spare};
  level_->endPipes = {&end};
  Start();
  Lay(source, {{500, 500}, {800, 500}});
  ASSERT_TRUE(end.Filled && source2.Filled);
  ASSERT_FALSE(level_->GameActive());
  // A crossing pipe during the pending win: it joins and fills, and fails nothing.
  Lay(source2, {{500, 300}, {600, 900}, {800, 1200}});
  EXPECT_TRUE(spare.IsConncted && spare.Filled);
  Engine().RunFor(3.1);
  EXPECT_EQ(level_->wins, 1);
  EXPECT_EQ(level_->fails, 0);
}

// Disabling is enough to drop the handlers, without destroying the level, and enabling it again
// has to add them back.
TEST_F(HorseLevelTest, ADisabledLevelListensToNothing) {
  Build();
  Pipe& source = AddPipe("Source", {200, 500});
  level_->sourcePipe = &source;
  Start();
  EXPECT_FALSE(Pipe::OnPipeConnected.Empty());
  root_->SetActive(false);
  EXPECT_TRUE(Pipe::OnPipeDragStarted.Empty());
  EXPECT_TRUE(Pipe::OnPipeDragEnded.Empty());
  EXPECT_TRUE(Pipe::OnPipeConnected.Empty());
  root_->SetActive(true);
  EXPECT_FALSE(Pipe::OnPipeConnected.Empty());
}

}  // namespace
