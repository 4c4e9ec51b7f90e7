// The jumping levels on the virtual clock at 60 fps, with small inline templates.
#include "levels/jumps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/input.h"
#include "game/shell/game_screen.h"
#include "game/ui/rect_overlap_util.h"
#include "tests/levels/support/level_fixture.h"

namespace {

// Length of one step on the virtual clock. Frame counts in the tests convert with it, for example
// 30 frames are half a second.
constexpr double kFrame = 1.0 / 60;

// Wraps a comma-separated list of JSON objects into a bundle with one template. The root is fixed
// at id 1, so the list must hold an object with that id, and the "$ref" numbers in the fields name
// the other objects by their ids.
std::string Bundle(const std::string& objects) {
  return R"({"format": "bundle/1", "assets": {"assets/levels/jump_test.template": {"type": "Template", "root": 1, "objects": [)" +
         objects + "]}}}";
}

// Writes a float with six decimals, for example -300.000000, which can be pasted into the JSON as
// a number.
std::string N(float v) { return std::to_string(v); }

// Ground top at y -250 across the scenery; the runner 100 x 100 at x -300; an obstacle and the
// finish in the scenery.
std::string DinoBundle(float runnerY, float cactusX, float flagX) {
  // The runner is 100 tall, so with the ground's top at -250 it stands at y -200. It hangs under
  // the root, not under Back, so scrolling Back brings the obstacle and finish to it. Its right
  // edge is at -250 and the cactus's left edge at cactusX - 50, so they meet after cactusX + 200
  // units of scroll: 300 units, or 0.75 s at speed 400, for cactusX 100.
  return Bundle(R"(
  {"id": 1, "name": "jump_test", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "components": [{"id": 900, "type": "GameLevelDinosaurRun", "fields": {"Dinosaur": {"$ref": 6}, "DinosaurColliders": [{"$ref": 6}], "JumpStartDirection": [0, 1400, 0], "Gravity": [0, -3000, 0], "FinishCollider": {"$ref": 5}, "FailColliders": [{"$ref": 4}], "GroundColliders": [{"$ref": 3}], "BackContainer": {"$ref": 2}, "Speed": 400}}]},
  {"id": 2, "name": "Back", "parent": 1, "rect": {"sizeDelta": [1080, 1920]}},
  {"id": 3, "name": "Ground", "parent": 2, "rect": {"anchoredPosition": [0, -300], "sizeDelta": [8000, 100]}},
  {"id": 4, "name": "Cactus", "parent": 2, "rect": {"anchoredPosition": [)" + N(cactusX) + R"(, -200], "sizeDelta": [100, 100]}},
  {"id": 5, "name": "Flag", "parent": 2, "rect": {"anchoredPosition": [)" + N(flagX) + R"(, 0], "sizeDelta": [40, 600]}},
  {"id": 6, "name": "Runner", "parent": 1, "rect": {"anchoredPosition": [-300, )" + N(runnerY) + R"(], "sizeDelta": [100, 100]}}
)");
}

// The rabbit 100 x 100 stands on a ledge (top -250) at x -300; the ground piece lies aside, its
// snap place in the gap; water right of the ledge.
std::string RabbitBundle(engine::Vec3 launch, engine::Vec2 carrot, int maxJumps, bool returnToGround) {
  // Ledge, water and snap place lie side by side with their tops at -250: x -400 to -200, -200 to
  // 200 and 200 to 400. Both the ledge and the movable piece are ground colliders. The piece
  // starts at y -600, well below its place, so the gap is open until a test drags it.
  return Bundle(R"(
  {"id": 1, "name": "jump_test", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "components": [{"id": 900, "type": "GameLevelDoubleJump", "fields": {"Rabbit": {"$ref": 2}, "RabbitImageStatic": {"$ref": 3}, "RabbitImageJump": {"$ref": 4}, "JumpStartDirection": [)" +
                N(launch.x) + ", " + N(launch.y) + R"(, 0], "Gravity": [0, -3000, 0], "CorrectCollider": {"$ref": 5}, "FailColliders": [{"$ref": 6}], "GroundColliders": [{"$ref": 7}, {"$ref": 8}], "CorrectionCollider": {"$ref": 9}, "MaxConsequentJumpsCount": )" +
                std::to_string(maxJumps) + R"(, "ReturnToGroundToWin": )" + (returnToGround ? "true" : "false") + R"(}}]},
  {"id": 8, "name": "Ledge", "parent": 1, "rect": {"anchoredPosition": [-300, -300], "sizeDelta": [200, 100]}},
  {"id": 6, "name": "Water", "parent": 1, "rect": {"anchoredPosition": [0, -300], "sizeDelta": [400, 100]}},
  {"id": 9, "name": "Place", "parent": 1, "rect": {"anchoredPosition": [300, -300], "sizeDelta": [200, 100]}},
  {"id": 5, "name": "Carrot", "parent": 1, "rect": {"anchoredPosition": [)" +
                N(carrot.x) + ", " + N(carrot.y) + R"(], "sizeDelta": [100, 100]}},
  {"id": 7, "name": "Piece", "parent": 1, "rect": {"anchoredPosition": [300, -600], "sizeDelta": [200, 100]}, "components": [{"type": "Image"}, {"type": "PuzzlePiece", "fields": {"StartPosition": [300, -600], "CheckPosition": false}}]},
  {"id": 2, "name": "Rabbit", "parent": 1, "rect": {"anchoredPosition": [-300, -200], "sizeDelta": [100, 100]}},
  {"id": 3, "name": "Standing", "parent": 2, "rect": {"sizeDelta": [100, 100]}},
  {"id": 4, "name": "Jumping", "parent": 2, "rect": {"sizeDelta": [100, 100]}, "active": false}
)");
}

// The gravity of -60 is meant per frame, unlike the per-second -3000 of the other two bundles. The
// penguin starts at y -500 with the fish straight above, so the climb until they touch is fishY +
// 400 units, 1200 for a fish at 800.
std::string PenguinBundle(float launch, float fishY) {
  return Bundle(R"(
  {"id": 1, "name": "jump_test", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "components": [{"id": 900, "type": "GameLevelPenguinJump", "fields": {"_penguin": {"$ref": 2}, "_penguinImageStatic": {"$ref": 3}, "_penguinImageJump": {"$ref": 4}, "_correctCollider": {"$ref": 5}, "_jumpVelocity": [0, )" +
                N(launch) + R"(, 0], "_gravity": [0, -60, 0]}}]},
  {"id": 2, "name": "Penguin", "parent": 1, "rect": {"anchoredPosition": [0, -500], "sizeDelta": [100, 100]}},
  {"id": 3, "name": "Standing", "parent": 2, "rect": {"sizeDelta": [100, 100]}},
  {"id": 4, "name": "Jumping", "parent": 2, "rect": {"sizeDelta": [100, 100]}, "active": false},
  {"id": 5, "name": "Fish", "parent": 1, "rect": {"anchoredPosition": [0, )" +
                N(fishY) + R"(], "sizeDelta": [100, 100]}}
)");
}

// Places one inline level at a time and reads its result from the recorded outcomes. Those pile up
// over a whole test, so base_ marks where the current placement begins and Names looks from there
// on.
class JumpsTest : public leveltest::LevelFixture {
 protected:
  // Returns null, with a failed expectation, when the bundle's level is not of type L, so callers
  // assert the pointer before using it. A pointer from an earlier placement should not be used
  // after the next call.
  template <class L>
  L* Place(const std::string& bundle) {
    // After a win the level screen moves on by itself and would dispose the next placement.
    for (const auto& name : Names())
      if (name == "win") Seconds(3);
    auto* level = dynamic_cast<L*>(PlaceInline(bundle));
    EXPECT_NE(level, nullptr);
    // Taken after placing, so outcomes of the previous level and of the waiting above do not show
    // up in Names.
    base_ = Outcomes().size();
    return level;
  }
  // Lists the outcomes since the last placement in order, leaving out WrongSign. A failure reads
  // as "fail", "reset", and an empty list means the level is still undecided.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (std::size_t i = base_; i < Outcomes().size(); ++i)
      if (Outcomes()[i].kind != autoplay::Outcome::WrongSign) names.emplace_back(autoplay::OutcomeName(Outcomes()[i].kind));
    return names;
  }
  // Steps frame by frame instead of in one long stretch, so a loop can stop at the first frame
  // that brings an outcome.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Seconds(kFrame);
  }
  engine::Vec3 Local(const std::string& path) { return Find(path)->GetTransform().LocalPosition(); }
  void Orient(engine::DeviceOrientation o) {
    Gestures().Orientation(o);
    Play();
  }
  std::size_t base_ = 0;
};

// ---- dinosaur -----------------------------------------------------------------------------------

TEST_F(JumpsTest, DinosaurFallsToTheGroundAndJumpsOnlyOnceStanding) {
  // From rest, 3000 units per second squared cover about 17 units in 6 frames and the full 100 in
  // about 16. The second press therefore still comes in mid-air, and the 20 further frames are
  // enough to land.
  auto* level = Place<GameLevelDinosaurRun>(DinoBundle(-100, 3000, 3500));  // 100 above the ground
  ASSERT_NE(level, nullptr);
  level->OnBtnJumpPressed();
  EXPECT_FALSE(level->mJumping) << "no jump while falling";
  Frames(6);
  level->OnBtnJumpPressed();
  EXPECT_FALSE(level->mJumping);
  EXPECT_LT(Local("Runner").y, -100);
  Frames(20);
  ASSERT_TRUE(level->mColliding);
  const float landed = Local("Runner").y;
  EXPECT_LE(landed, -200) << "the runner stands where a ground rectangle overlaps it";
  // One frame at the launch speed of 1400 covers 23.3 units. A fall of 100 units arrives at about
  // 775 units per second, some 13 a frame, so the bound leaves room for where in the frame contact
  // happens.
  EXPECT_GT(landed, -200 - 1400.0f / 60) << "it sinks less than one frame's fall";
  Frames(10);
  EXPECT_FLOAT_EQ(Local("Runner").y, landed) << "a standing runner does not move";
  level->OnBtnJumpPressed();
  EXPECT_TRUE(level->mJumping);
  Frames(10);
  // Ten frames of the jump rise about 233 units less some 42 for gravity, roughly 190, so 100 is a
  // clear margin.
  EXPECT_GT(Local("Runner").y, landed + 100);
  EXPECT_TRUE(Names().empty());
}

// Launch and gravity grow by the same factor, 2160 / 1080 = 2. The flight time 2v/g then stays at
// 0.93 s while the height v²/2g doubles from about 327 to 653 units.
TEST_F(JumpsTest, DinosaurOnAWideScreenScalesLaunchAndGravityButNotTheScroll) {
  // The level's container widened to 2160 from x 0: the level's top-right corner at twice the
  // design width.
  GameScreen* screen = GameScreen::Instance();
  ASSERT_NE(screen, nullptr);
  engine::Node* container = screen->LevelContainer ? screen->LevelContainer.Get() : &screen->GetNode();
  auto& rect = Extension::GetRect(*container);
  const float width = rect.Size().x;
  // The container is changed before Place because the scaled values are expected as soon as the
  // level is placed. The size grows to both sides, so moving it right by half the growth keeps the
  // left edge where it was.
  rect.SetSizeDelta(rect.SizeDelta() + engine::Vec2{2160 - width, 0});
  rect.SetAnchoredPosition(rect.AnchoredPosition() + engine::Vec2{(2160 - width) / 2, 0});
  auto* level = Place<GameLevelDinosaurRun>(DinoBundle(-200, 3000, 3500));
  ASSERT_NE(level, nullptr);
  // Checks the stage itself first: corner 2 is the top right one, and the factor of 2 expected
  // below depends on it being at x 2160.
  ASSERT_FLOAT_EQ(Extension::GetRect(*level).WorldCorners()[2].x, 2160);
  EXPECT_FLOAT_EQ(level->JumpStartDirection.y, 2800);
  EXPECT_FLOAT_EQ(level->Gravity.y, -6000);
  EXPECT_FLOAT_EQ(level->Speed, 400);
}

TEST_F(JumpsTest, DinosaurUpsideDownHangsWhileTheSceneryScrollsAndStillCollides) {
  // The cactus reaches the runner 2 s in; the runner jumps at once and hangs near the top.
  auto* level = Place<GameLevelDinosaurRun>(DinoBundle(-200, 500, 3500));
  ASSERT_NE(level, nullptr);
  Frames(2);
  ASSERT_TRUE(level->mColliding);
  level->OnBtnJumpPressed();
  // Twenty frames of the jump rise about 467 - 167 = 300 units, so the runner is near y 100, high
  // above the normal cactus, when the device turns.
  Frames(20);
  Orient(engine::DeviceOrientation::PortraitUpsideDown);
  EXPECT_TRUE(level->mUpsideDown);
  EXPECT_FLOAT_EQ(Find("Runner")->GetTransform().LocalScale().y, -1);
  const float hangY = Local("Runner").y;
  const float backX = Local("Back").x;
  level->OnBtnJumpPressed();  // ignored upside down
  Frames(30);
  EXPECT_FLOAT_EQ(Local("Runner").y, hangY);
  // Thirty frames are half a second, so the scenery moves 200 units although the runner hangs
  // still.
  EXPECT_NEAR(Local("Back").x, backX - 400 * 30 * kFrame, 1);
  EXPECT_TRUE(Names().empty());
  // Hanging at about 300 above the ground, the runner still meets a cactus as tall as that.
  Find("Cactus")->GetTransform().SetLocalScale({1, 8, 1});
  // Scaled by 8 the cactus spans y -600 to 200 around its centre and so covers the hanging runner
  // at about 100. It has some 350 units left to travel, about 53 frames, so 120 is a generous
  // limit that also ends the loop if no contact comes.
  for (int i = 0; i < 120 && Names().empty(); ++i) Frames(1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"fail", "reset"}));
  EXPECT_FLOAT_EQ(Local("Runner").y, -200) << "back at the start";
}

TEST_F(JumpsTest, DinosaurObstacleFailsAndResetsTheSceneFinishWins) {
  auto* level = Place<GameLevelDinosaurRun>(DinoBundle(-200, 100, 3500));
  ASSERT_NE(level, nullptr);
  // The cactus touches after 300 units of scroll, 45 frames at 400 units per second, so 60 frames
  // are enough. Stopping at the first outcome lets the checks below see the scene right after its
  // reset.
  for (int i = 0; i < 60 && Names().empty(); ++i) Frames(1);
  ASSERT_EQ(Names(), (std::vector<std::string>{"fail", "reset"}));
  // Up to one frame of scrolling, 6.7 units, is allowed in case the scenery moves on in the frame
  // that resets it.
  EXPECT_NEAR(Local("Back").x, 0, 400 * kFrame + 0.01) << "the scenery starts again";
  EXPECT_FLOAT_EQ(Local("Runner").x, -300);

  // The flag at x 0 is 40 wide, so its left edge meets the runner's right edge after 230 units,
  // about 35 frames. It spans y -300 to 300, so the runner reaches it without jumping.
  auto* won = Place<GameLevelDinosaurRun>(DinoBundle(-200, 3000, 0));
  ASSERT_NE(won, nullptr);
  Frames(60);
  EXPECT_EQ(Names(), (std::vector<std::string>{"win"}));
}

TEST_F(JumpsTest, DinosaurLandedDeeperThanTheFirstRiseStepStillJumps) {
  // A runner reset while falling fast keeps its fall: it lands 5 units above the ground at
  // 3000 units per second and sinks 45 units, deeper than the 23 units of a jump's first step.
  auto* level = Place<GameLevelDinosaurRun>(DinoBundle(-195, 3000, 3500));
  ASSERT_NE(level, nullptr);
  // The field holds the current velocity, not just a launch direction, so writing it makes the
  // runner fall fast at once.
  level->mJumpDirection = {0, -3000, 0};
  Frames(2);
  ASSERT_TRUE(level->mColliding);
  const float landed = Local("Runner").y;
  // Guards the premise: if the runner landed less deep, the first rise step would lift it off the
  // ground and the jumps below would prove nothing.
  ASSERT_LT(landed, -200 - 1400.0f / 60);
  for (int jump = 0; jump < 2; ++jump) {
    level->OnBtnJumpPressed();
    // After this one frame the runner still overlaps the ground, because 23 units up do not undo
    // 45 units down. The jump must not be taken for a landing here.
    Frames(1);
    EXPECT_TRUE(level->mJumping) << "jump " << jump << " ended in its first frame";
    Frames(10);
    EXPECT_GT(Local("Runner").y, landed + 100) << "jump " << jump;
    // A whole jump lasts about 0.93 s, or 56 frames. With the 11 already run, these 60 bring the
    // runner down again, ready for the second round.
    Frames(60);
    EXPECT_TRUE(level->mColliding);
    EXPECT_FALSE(level->mJumping);
  }
}

// ---- rabbit -------------------------------------------------------------------------------------

TEST_F(JumpsTest, RabbitJumpLimitAndTheGroundPieceLock) {
  struct Case {
    int max;
    int countAfterThird;
  };
  // A limit of 2 stops the third press at a count of 2, while 0 stands for no limit, so there the
  // third press counts as 3.
  for (const Case c : {Case{2, 2}, Case{0, 3}}) {
    SCOPED_TRACE(c.max);
    auto* level = Place<GameLevelDoubleJump>(RabbitBundle({0, 1400, 0}, {600, 600}, c.max, true));
    ASSERT_NE(level, nullptr);
    Frames(2);
    ASSERT_TRUE(level->_textObj);
    EXPECT_TRUE(level->_textObj->Interactable);
    level->OnBtnJumpPressed();
    EXPECT_FALSE(level->_textObj->Interactable) << "the first press locks the ground piece";
    EXPECT_TRUE(level->RabbitImageJump->ActiveSelf());
    Frames(5);
    level->OnBtnJumpPressed();
    Frames(5);
    // Five frames of gravity have taken 250 off the vertical speed, so it is below 1400 here. That
    // is what makes a third press that relaunches differ from one that is ignored.
    const float vy = level->mJumpDirection.y;
    level->OnBtnJumpPressed();
    EXPECT_EQ(level->mJumpsCount, c.countAfterThird);
    if (c.max > 0)
      EXPECT_FLOAT_EQ(level->mJumpDirection.y, vy) << "the press past the limit does nothing";
    else
      EXPECT_FLOAT_EQ(level->mJumpDirection.y, 1400);
  }
}

TEST_F(JumpsTest, RabbitCarrotCountsOnlyWhileFallingAndWinsOnLandingOrAtOnce) {
  // The carrot straight above: the rabbit passes it rising and again falling. A won level is
  // disposed by the level screen, so it is read only before the winning frame.
  for (const bool returnToGround : {true, false}) {
    SCOPED_TRACE(returnToGround);
    auto* level = Place<GameLevelDoubleJump>(RabbitBundle({0, 1400, 0}, {-300, 0}, 2, returnToGround));
    ASSERT_NE(level, nullptr);
    Frames(2);
    // The apex is about 327 above the start, near y 127. The rabbit and the carrot overlap for y
    // between -100 and 100, so the rabbit passes right through, clears the carrot and meets it
    // again on the way down.
    level->OnBtnJumpPressed();
    bool overlappedRising = false, hitBeforeWin = false;
    float lastY = 0;
    for (int i = 0; i < 90 && Names().empty(); ++i) {
      // Read ahead of the frame because that frame may win and dispose the level. After a win this
      // is the last height before it, which tells a win in the air from one at the landing.
      lastY = Local("Rabbit").y;
      Frames(1);
      // Leaves before the level is touched again, since the pointer may no longer be valid once it
      // has won.
      if (!Names().empty()) break;
      if (level->mJumpDirection.y >= 0) {
        EXPECT_FALSE(level->mCorrectColliderHit) << "touched while rising";
        overlappedRising = overlappedRising || Local("Rabbit").y > -150;
      }
      hitBeforeWin = hitBeforeWin || level->mCorrectColliderHit;
    }
    EXPECT_TRUE(overlappedRising);
    EXPECT_EQ(Names(), (std::vector<std::string>{"win"}));
    // With the return required, the touch is seen frames before the win and the last height is
    // close to the standing -200. Without it, touch and win fall in the same frame, so the flag is
    // not seen set and the rabbit is still level with the carrot.
    if (returnToGround) {
      EXPECT_TRUE(hitBeforeWin) << "the win waits for the landing";
      EXPECT_LT(lastY, -150);
    } else {
      EXPECT_FALSE(hitBeforeWin) << "the carrot wins at once";
      EXPECT_GT(lastY, -100);
    }
  }
}

TEST_F(JumpsTest, RabbitInTheWaterFailsUnlessTheCarrotWasTouched) {
  // A jump to the right lands in the water; a carrot on the way down turns that into a win.
  struct Case {
    engine::Vec2 carrot;
    std::vector<std::string> outcome;
  };
  // At 300 units per second sideways the rabbit is near x -160, y 127 at the apex and comes down
  // near x -20, in the water. The carrot at (-100, 67) is touched early in the descent, and that
  // touch outweighs the water even though a return to the ground is asked for. The one at (400,
  // 400) is out of reach.
  for (const Case& c : {Case{{-100, 67}, {"win"}}, Case{{400, 400}, {"fail", "reset"}}}) {
    auto* level = Place<GameLevelDoubleJump>(RabbitBundle({300, 1400, 0}, c.carrot, 2, true));
    ASSERT_NE(level, nullptr);
    Frames(2);
    level->OnBtnJumpPressed();
    for (int i = 0; i < 90 && Names().empty(); ++i) Frames(1);
    EXPECT_EQ(Names(), c.outcome);
  }
}

TEST_F(JumpsTest, RabbitGroundPieceSnapsIntoPlaceAndMovesOnlyBeforeTheFirstJump) {
  auto* level = Place<GameLevelDoubleJump>(RabbitBundle({0, 1400, 0}, {600, 600}, 2, true));
  ASSERT_NE(level, nullptr);
  Frames(2);
  // The drag ends at (330, -320), and the piece is expected to move on by itself to the exact
  // place at (300, -300).
  ASSERT_TRUE(Drag("Piece", {30, 280}));  // overlapping its place, 30 to the right and 20 low
  Frames(1);
  EXPECT_FLOAT_EQ(Local("Piece").x, 300);
  EXPECT_FLOAT_EQ(Local("Piece").y, -300);
  // Leaving the place again shows that snapping does not lock the piece. The drag takes it about
  // 400 down, too far to overlap the place.
  ASSERT_TRUE(Drag("Piece", {0, -400}));
  Frames(1);
  const float away = Local("Piece").y;
  EXPECT_LT(away, -600);
  level->OnBtnJumpPressed();
  // The result of the drag is not asserted; what matters is that the piece has not moved.
  Drag("Piece", {0, 400});
  EXPECT_FLOAT_EQ(Local("Piece").y, away) << "locked once the rabbit has jumped";
}

// ---- penguin ------------------------------------------------------------------------------------

TEST_F(JumpsTest, PenguinGravityOncePerFrameKeepsTheFirstDescentOrHovers) {
  // 600 and -60 a frame: exactly 0 after 10 frames (hovers); 610 ends at -50 (descends at that).
  struct Case {
    float launch;
    float vyAfter;
  };
  // From 610 the speed is 10 after ten frames and -50 after eleven, then stays there. From 600 it
  // lands on exactly 0 and no further gravity is added.
  for (const Case c : {Case{600, 0}, Case{610, -50}}) {
    SCOPED_TRACE(c.launch);
    auto* level = Place<GameLevelPenguinJump>(PenguinBundle(c.launch, 800));
    ASSERT_NE(level, nullptr);
    level->OnBtnJumpPressed();
    Frames(1);
    // The full 60 comes off in one frame; scaled by the frame time it would be just 1.
    EXPECT_FLOAT_EQ(level->_flyVelocity.y, c.launch - 60);
    Frames(15);
    EXPECT_FLOAT_EQ(level->_flyVelocity.y, c.vyAfter);
    const float y = Local("Penguin").y;
    Frames(10);
    // Gravity is not scaled by time but movement is: at -50 the penguin sinks 50 * 10 / 60 = 8.3
    // units in ten frames, and at 0 it stays where it is.
    EXPECT_NEAR(Local("Penguin").y, y + c.vyAfter * 10 * kFrame, 0.01);
  }
}

TEST_F(JumpsTest, PenguinClimbsWithEveryPressAndWinsAtTheFish) {
  auto* once = Place<GameLevelPenguinJump>(PenguinBundle(600, 800));
  ASSERT_NE(once, nullptr);
  once->OnBtnJumpPressed();
  // Twelve frames outlast the ten that use up a launch of 600, so this is the full height of a
  // single press.
  Frames(12);
  const float single = Local("Penguin").y;
  auto* level = Place<GameLevelPenguinJump>(PenguinBundle(600, 800));
  ASSERT_NE(level, nullptr);
  level->OnBtnJumpPressed();
  Frames(5);
  // The second press comes while the penguin still rises, after 35 units or more, so the gain of
  // the first adds to that of the second and exceeds the margin of 20.
  level->OnBtnJumpPressed();
  Frames(12);
  EXPECT_GT(Local("Penguin").y, single + 20);
  // Even if a press just restores 600, five frames climb (540 + 480 + 420 + 360 + 300) / 60 = 35
  // units. Forty rounds are 1400, more than the 1200 up to the fish.
  for (int i = 0; i < 40 && Names().empty(); ++i) {
    level->OnBtnJumpPressed();
    Frames(5);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"win"}));
}

TEST_F(JumpsTest, PenguinPictureSwitchesAfterATenthAndTheVelocitySurvivesAReset) {
  auto* level = Place<GameLevelPenguinJump>(PenguinBundle(600, 800));
  ASSERT_NE(level, nullptr);
  level->OnBtnJumpPressed();
  // A tenth of a second is six frames. The checks stand one frame to either side, at five and at
  // seven, so they do not hang on rounding at the boundary.
  Frames(5);
  EXPECT_TRUE(level->_penguinImageStatic->ActiveSelf());
  EXPECT_FALSE(level->_penguinImageJump->ActiveSelf());
  Frames(2);
  EXPECT_FALSE(level->_penguinImageStatic->ActiveSelf());
  EXPECT_TRUE(level->_penguinImageJump->ActiveSelf());
  // Copied before the reset for comparison; after seven frames the speed is 600 - 420 = 180.
  const engine::Vec3 v = level->_flyVelocity;
  level->ResetLevel();
  EXPECT_FLOAT_EQ(level->_flyVelocity.y, v.y);
  EXPECT_FLOAT_EQ(Local("Penguin").y, -500);
  EXPECT_TRUE(level->_penguinImageStatic->ActiveSelf());
  // The reset put back position and picture but not the speed, so the next frame already lifts the
  // penguin without a press.
  Frames(1);
  EXPECT_GT(Local("Penguin").y, -500) << "the kept velocity carries on from the start";
}

}  // namespace
