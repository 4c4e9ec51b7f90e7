// The levels behind a swipe, a turn of the phone or a two-finger rotation: the lamps' dark-lamp
// draw and their swipe, the swipe lamp's distance, the rabbit's turn and answers, and the chess
// board's hand-over between the colours. Everything runs on the virtual clock at 60 fps.
#include "levels/swipe_rotate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/random.h"
#include "engine/input/input.h"
#include "game/levelkit/rotate_mechanics.h"
#include "game/levelkit/swipe_mechanics.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using engine::Vec2;
using engine::Vec3;
using Names = std::vector<std::string>;

// Paths handed to these helpers are resolved from the placed level's root, so a level has to be
// placed before Node, Shown, Point or Swipe is used.
class SwipeRotateTest : public leveltest::LevelFixture {
 protected:
  // Turns a frame count into virtual time at 60 fps: Frames(2) runs 2/60 s.
  void Frames(int n) { Seconds(n / 60.0); }
  engine::Node* Node(const std::string& path) { return Root().Find(path); }
  // Reads the node's own active flag and not its parents'. A path that finds nothing also gives
  // false, so a false result does not tell a hidden node from an absent one.
  bool Shown(const std::string& path) {
    engine::Node* n = Node(path);
    return n && n->ActiveSelf();
  }
  // Drops z to give a 2D gesture point. The node is dereferenced unchecked, so the path must
  // exist.
  Vec2 Point(const std::string& path) {
    const Vec3 p = Node(path)->GetTransform().Position();
    return {p.x, p.y};
  }
  // `by` is an offset from the start, not an end point: from {140, 960} by {300, 0} the finger
  // lifts at {440, 960}. The two extra frames let the level react before the caller checks it.
  void Swipe(Vec2 from, Vec2 by) {
    Gestures().Fingers({{from, from + by}}, 0.15);
    Play();
    Frames(2);
  }
};

// ---- the lamps and the button -----------------------------------------------------------------

// The first Range(0, 3) of a freshly seeded source.
int FirstDraw(std::uint64_t seed) { return engine::Random(seed).Range(0, 3); }

// A seed whose first draw is (or is not) `index`.
std::uint64_t SeedDrawing(int index, bool equal) {
  // A seed fixes its first draw, so a short search finds one for either case. Passing equal =
  // false accepts the first seed that draws one of the other two lamps.
  for (std::uint64_t seed = 1; seed < 1000; ++seed)
    if ((FirstDraw(seed) == index) == equal) return seed;
  // Records a failure without leaving the caller, which still needs a seed to go on with.
  ADD_FAILURE() << "no seed";
  return 1;
}

class LampsTest : public SwipeRotateTest {
 protected:
  // The cast gives null when the placed level is of another type, so each test asserts the result
  // before using it.
  GameLevelLampsAndButtons* Place() { return dynamic_cast<GameLevelLampsAndButtons*>(PlaceListed("lamps_and_buttons")); }
  // Which of the three looks are lit.
  std::vector<bool> Lit() { return {Shown("Lamp1/On"), Shown("Lamp2/On"), Shown("Lamp3/On")}; }
};

// Checks both branches of the press against a forced draw. With lamp 2 dark, a draw of 2 wraps the
// darkness round to 0, while a draw of 1 would simply make lamp 1 dark.
TEST_F(LampsTest, ADrawOfTheDarkLampMovesTheDarknessOnByOneAndAnyOtherDrawTakesIt) {
  GameLevelLampsAndButtons* level = Place();
  ASSERT_NE(level, nullptr);
  struct Case {
    int dark;      // before the press
    bool sameDraw;  // the draw equals the dark lamp
    int expected;  // -1: the draw itself
  };
  for (const Case c : {Case{0, true, 1}, Case{1, true, 2}, Case{2, true, 0}, Case{0, false, -1}, Case{2, false, -1}}) {
    SCOPED_TRACE(std::to_string(c.dark) + (c.sameDraw ? " drawn" : " not drawn"));
    // Set directly so that a case does not depend on where the previous press left the darkness.
    level->mOffIndex = c.dark;
    const std::uint64_t seed = SeedDrawing(c.dark, c.sameDraw);
    const int draw = FirstDraw(seed);
    // Reseeding right before the press makes the level's Range(0, 3) return `draw`. Anything that
    // took a random number in between would shift the sequence and break the case.
    Engine().GetRandom().Seed(seed);
    level->OnButtonPressed();
    const int expected = c.expected >= 0 ? c.expected : draw;
    EXPECT_EQ(level->mOffIndex, expected);
    // The looks must agree with the index: all three lit except the expected one.
    std::vector<bool> lit{true, true, true};
    lit[static_cast<std::size_t>(expected)] = false;
    EXPECT_EQ(Lit(), lit);
  }
  EXPECT_TRUE(Results().empty());
}

// Runs the whole level in order: thirty fruitless presses, a reset, the swipe that raises the
// lamp, and the press that wins. The engine's own random sequence is used here, so the checks hold
// for any draw.
TEST_F(LampsTest, PressesNeverLightAllThreeOrRepeatTheDarkLampUntilTheSwipeThenTheNextPressWins) {
  GameLevelLampsAndButtons* level = Place();
  ASSERT_NE(level, nullptr);
  const Vec3 lampStart = level->Lamp->LocalPosition();
  int dark = level->mOffIndex;
  for (int press = 0; press < 30; ++press) {
    ASSERT_TRUE(Tap("Button"));
    const std::vector<bool> lit = Lit();
    // Exactly one look is out after each press. ASSERT stops at the first bad press, and the
    // streamed number tells which one it was.
    ASSERT_EQ(std::count(lit.begin(), lit.end(), false), 1) << press;
    ASSERT_NE(level->mOffIndex, dark) << press;
    ASSERT_FALSE(lit[static_cast<std::size_t>(level->mOffIndex)]);
    dark = level->mOffIndex;
  }
  EXPECT_TRUE(Results().empty());

  // A restart keeps the dark lamp: the reset's press moves it on.
  level->ResetLevel();
  EXPECT_NE(level->mOffIndex, dark);

  // The swipe starts on the third lamp and goes 400 up. Whichever lamp was dark before, the third
  // one is out afterwards.
  Swipe(Point("Lamp3"), {0, 400});
  EXPECT_TRUE(level->FindMechanics<SwipeMechanics>()->IsDone());
  const Vec3 raised = level->Lamp->LocalPosition();
  EXPECT_NEAR(raised.y - lampStart.y, GameLevelLampsAndButtons::kLampRaise, 0.01);
  EXPECT_FALSE(Shown("Lamp3/On"));
  EXPECT_TRUE(Results().empty()) << "the swipe alone does not win";

  // With the lamp swiped away, this press lights the first two lamps and reports the win.
  ASSERT_TRUE(Tap("Button"));
  EXPECT_EQ(Results(), Names{"win"});
  EXPECT_TRUE(Shown("Lamp1/On"));
  EXPECT_TRUE(Shown("Lamp2/On"));
}

// The same lamps with the base's win on all mechanics asked for in the template.
constexpr const char* kLampsWinningOnTheSwipe = R"({"format": "bundle/1", "assets": {
  "assets/levels/probe.template": {"type": "Template", "root": 1, "objects": [
    {"id": 1, "name": "probe", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "components": [
      {"id": 10, "type": "GameLevelLampsAndButtons", "fields": {"LampOnSprites": [{"$ref": 21}, {"$ref": 22}, {"$ref": 23}],
        "Lamp": {"$ref": 20}, "Mechanics": [{"$ref": 50}], "WinOnAllMechanicsComplete": true}},
      {"type": "SwipeDetector", "fields": {"onSwipe": [{"target": {"$ref": 50}, "method": "OnSwipe", "dynamic": true}]}}]},
    {"id": 20, "name": "Lamp3", "parent": 1, "rect": {"sizeDelta": [200, 200]}, "components": [{"type": "Image"}]},
    {"id": 21, "name": "On1", "parent": 1, "rect": {"anchoredPosition": [-300, 0]}},
    {"id": 22, "name": "On2", "parent": 1, "rect": {"anchoredPosition": [300, 0]}},
    {"id": 23, "name": "On3", "parent": 20},
    {"id": 49, "name": "Mechanics", "parent": 1, "components": [{"id": 50, "type": "SwipeMechanics", "fields": {"SwipeDistance": 300}}]}]}}})";

// The template asks for a win on all mechanics and lists a single one, so a base listener still
// attached would win on the swipe. A listener count of one and an empty result list show that the
// level's handler took its place.
TEST_F(LampsTest, TheSwipeHandlerReplacesTheBasesCompletionListener) {
  auto* level = dynamic_cast<GameLevelLampsAndButtons*>(PlaceInline(kLampsWinningOnTheSwipe));
  ASSERT_NE(level, nullptr);
  auto* swipe = level->FindMechanics<SwipeMechanics>();
  ASSERT_EQ(swipe->Completed.Listeners().size(), 1u);
  // 400 is beyond the template's SwipeDistance of 300, so one swipe completes the mechanic.
  Swipe(Point("Lamp3"), {0, 400});
  ASSERT_TRUE(swipe->IsDone());
  EXPECT_FALSE(Shown("On3"));
  // Half a second gives a delayed win time to show up before the list is checked.
  Seconds(0.5);
  EXPECT_TRUE(Results().empty()) << "only the lamps' own handler ran";
}

// ---- the swipe lamp ---------------------------------------------------------------------------

TEST_F(SwipeRotateTest, SwipeLampShortSwipesAddUpTheLampStopsAtItsPlaceAndOnlyThenTheSwitchWins) {
  auto* level = dynamic_cast<GameLevelSwipeLamp*>(PlaceListed("swipe_lamp"));
  ASSERT_NE(level, nullptr);
  const Vec3 start = level->LampStartPosition, final = level->LampFinalPosition;
  ASSERT_FLOAT_EQ(level->Lamp->LocalPosition().x, start.x);
  const Vec2 from{140, 960};
  struct Step {
    float length;
    float total;  // the distance afterwards
  };
  // The lamp follows the summed distance in proportion: after 600 of 1000 it stands 60% of the way
  // from its start to its final x.
  for (const Step s : {Step{300, 300}, Step{300, 600}, Step{300, 900}}) {
    Swipe(from, {s.length, 0});
    EXPECT_NEAR(level->mSwipeDistance, s.total, 0.5);
    EXPECT_NEAR(level->Lamp->LocalPosition().x, start.x + (final.x - start.x) * s.total / 1000, 0.5);
  }
  // 900 + 300 would make 1200, but the distance is held at 1000 and the lamp at its final place.
  Swipe(from, {300, 0});  // past the full distance
  Swipe(from, {-300, 0});  // a left swipe takes nothing back
  EXPECT_FLOAT_EQ(level->mSwipeDistance, 1000);
  EXPECT_FLOAT_EQ(level->Lamp->LocalPosition().x, final.x);
  EXPECT_TRUE(Results().empty());

  level->ResetLevel();
  EXPECT_FLOAT_EQ(level->mSwipeDistance, 0);
  // After the reset one swipe gives 600 of 1000, so the switch is still dead. The second swipe
  // reaches the limit, and the same tap then wins.
  Swipe(from, {600, 0});
  ASSERT_TRUE(Tap("Switch"));
  EXPECT_FALSE(Shown("Glow"));
  EXPECT_TRUE(Results().empty()) << "the switch before the full distance does nothing";
  Swipe(from, {600, 0});
  ASSERT_TRUE(Tap("Switch"));
  EXPECT_TRUE(Shown("Glow"));
  EXPECT_EQ(Results(), Names{"win"});
}

// ---- the rabbit -------------------------------------------------------------------------------

TEST_F(SwipeRotateTest, RabbitOnlyTheRightAnswerAfterTheTurnWins) {
  struct Case {
    bool turn;
    const char* answer;
    Names results;
  };
  // The four cases cover each answer with and without the turn. A failure reports two results in
  // this order, and the complete list is compared.
  const Case cases[] = {
      {false, "YesButton", {"fail", "wrongSign"}},
      {false, "NoButton", {"fail", "wrongSign"}},
      {true, "NoButton", {"fail", "wrongSign"}},
      {true, "YesButton", {"win"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.turn ? "turned, " : "not turned, ") + c.answer);
    // The engine is shared by all cases, and a turned case leaves the device upside down, so
    // portrait is restored before the next level is placed.
    Engine().Module<engine::Input>().SetOrientation(engine::DeviceOrientation::Portrait);
    auto* level = dynamic_cast<GameLevelRabbitInAHat*>(PlaceListed("rabbit_in_a_hat"));
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(Shown("Question"));
    EXPECT_FALSE(Shown("QuestionTurned"));
    if (c.turn) {
      Engine().Module<engine::Input>().SetOrientation(engine::DeviceOrientation::PortraitUpsideDown);
      // The level needs frames to notice the new orientation, so its state is checked after
      // stepping.
      Frames(2);
      EXPECT_TRUE(level->mRotateDone);
      EXPECT_FALSE(Shown("Question"));
      EXPECT_TRUE(Shown("QuestionTurned"));
      EXPECT_TRUE(Shown("YesButton/YesTurned"));
    }
    // Taken before the tap because the check is on the increase, whatever the count was by then.
    const int resets = level->ResetCount();
    ASSERT_TRUE(Tap(c.answer));
    EXPECT_EQ(Results(), c.results);
    if (c.results.front() == "fail") {
      EXPECT_EQ(level->ResetCount(), resets + 1) << "the failure resets the level";
      // After a turned failure the device is still upside down, so which question shows is checked
      // for the unturned cases alone.
      if (!c.turn) {
        EXPECT_TRUE(Shown("Question"));
      }
    }
  }
}

// ---- the chess board --------------------------------------------------------------------------

class ChessTest : public SwipeRotateTest {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can use level_ and rotate_
  // without checking them again.
  void SetUp() override {
    SwipeRotateTest::SetUp();
    level_ = dynamic_cast<GameLevelRotateChess*>(PlaceListed("rotate_chess"));
    ASSERT_NE(level_, nullptr);
    rotate_ = level_->FindMechanics<RotateMechanics>();
    ASSERT_NE(rotate_, nullptr);
  }
  std::vector<PuzzlePiece*> Pieces() {
    std::vector<PuzzlePiece*> out;
    for (const auto* list : {&level_->WhiteItems, &level_->BlackItems})
      for (const auto& p : *list) out.push_back(p.Get());
    return out;
  }
  // A piece counts as mirrored when its y scale is negative. The size of the scale is not looked
  // at.
  void ExpectMirrored(bool mirrored) {
    for (PuzzlePiece* p : Pieces()) EXPECT_EQ(p->GetTransform().LocalScale().y < 0, mirrored) << p->GetNode().Name();
  }
  // Exactly one colour may be draggable: each piece of the other colour has to be disabled as
  // well.
  void ExpectBlackDrags(bool black) {
    for (const auto& p : level_->WhiteItems) EXPECT_EQ(p->Enabled(), !black) << p->GetNode().Name();
    for (const auto& p : level_->BlackItems) EXPECT_EQ(p->Enabled(), black) << p->GetNode().Name();
  }
  // Drags a piece by its point onto another node's point.
  bool DragOnto(const std::string& piece, const std::string& onto) {
    // The offset is measured between current world positions at the time of the call, so it also
    // fits a board that has been turned.
    return Drag(piece, Point("Board/" + onto) - Point("Board/" + piece), 0.4);
  }

  GameLevelRotateChess* level_ = nullptr;
  RotateMechanics* rotate_ = nullptr;
};

TEST_F(ChessTest, BeforeTheTurnOnlyWhiteMoves) {
  ExpectBlackDrags(false);
  const Vec2 queen = Point("Board/BlackQueen");
  // Drag returning true says that the gesture ran, not that the piece moved. The position checks
  // below show that it stayed.
  ASSERT_TRUE(Drag("BlackQueen", {0, -200}));
  EXPECT_NEAR(Point("Board/BlackQueen").x, queen.x, 0.01);
  EXPECT_NEAR(Point("Board/BlackQueen").y, queen.y, 0.01);
  const Vec2 bishop = Point("Board/WhiteBishop");
  ASSERT_TRUE(Drag("WhiteBishop", {-100, 100}));
  // Half of the 100 dragged is enough to prove movement without fixing the exact landing place.
  EXPECT_LT(Point("Board/WhiteBishop").x, bishop.x - 50);
  EXPECT_TRUE(Results().empty());
}

TEST_F(ChessTest, EachCompletedTurnHandsTheDragsToBlackAndFlipsEveryPieceEvenAfterAReset) {
  ASSERT_TRUE(Twist("Board", 180, 300, 1.0));
  Frames(2);  // the fingers have let go
  ASSERT_TRUE(rotate_->IsDone());
  ExpectMirrored(false);  // the board is still settling (0.5 s)
  Seconds(0.6);
  EXPECT_NEAR(rotate_->RotationTarget->LocalEulerAngles().z, 180, 0.01);
  ExpectMirrored(true);
  ExpectBlackDrags(true);

  level_->ResetLevel();
  ExpectMirrored(true);  // a reset undoes nothing
  ExpectBlackDrags(true);
  EXPECT_TRUE(Shown("Board/WhiteKing"));

  // The board already stands at its angle: the next completion flips the pieces back.
  rotate_->Complete();
  // The completion toggles the flip but sets the drags: the second one brings the y scales back to
  // positive, while black keeps the moves.
  Seconds(0.6);
  ExpectMirrored(false);
  ExpectBlackDrags(true);
  EXPECT_TRUE(Results().empty()) << "the turn alone does not win";
}

TEST_F(ChessTest, AfterTheTurnTheQueenOnTheKingsSquareWinsAndAnyOtherBlackPieceDoesNot) {
  ASSERT_TRUE(Twist("Board", 180, 300, 1.0));
  Seconds(0.6);
  // The rook goes to the same square first, which shows that the win depends on the piece and not
  // just on the square being reached.
  ASSERT_TRUE(DragOnto("BlackRook", "MateSquare"));
  EXPECT_TRUE(Results().empty());
  EXPECT_TRUE(Shown("Board/WhiteKing"));

  ASSERT_TRUE(DragOnto("BlackQueen", "MateSquare"));
  EXPECT_EQ(Results(), Names{"win"});
  EXPECT_FALSE(Shown("Board/WhiteKing"));
  engine::Node& queen = *Node("Board/BlackQueen");
  // Later siblings are drawn over earlier ones, so the last index puts the queen above the rest of
  // the board.
  EXPECT_EQ(queen.SiblingIndex(), static_cast<int>(queen.Parent()->Children().size()) - 1) << "drawn on top";
}

}  // namespace
