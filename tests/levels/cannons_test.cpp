// The cannon levels on the virtual clock at 60 fps, with small inline templates: the ball starts
// at (-300, -100), the target lies on the field at y -300.
#include "levels/cannons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "tests/levels/support/level_fixture.h"

namespace {

constexpr double kFrame = 1.0 / 60;

// std::to_string prints a float with six decimals, -300 as "-300.000000", which JSON reads as a
// plain number, so the result can be pasted straight into a template.
std::string N(float v) { return std::to_string(v); }

// The parts both cannons share; `ballParent` 1 (the level) or 5 (the field).
std::string Scene(const std::string& level, float targetX, int ballParent) {
  // The ids here must match the "$ref" numbers in kShared and the bundle builders: 900 is the
  // level component, 901 the label's text, the rest are nodes. targetX is written twice, as the
  // rect's position and as StartPosition, because the draggable moves the target to its start
  // place; two different values would make the target jump.
  return R"({"format": "bundle/1", "assets": {"assets/levels/cannon_test.template": {"type": "Template", "root": 1, "objects": [
  {"id": 1, "name": "cannon_test", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "components": [)" +
         level + R"(]},
  {"id": 5, "name": "Field", "parent": 1, "rect": {"sizeDelta": [1080, 1920]}},
  {"id": 11, "name": "Target", "parent": 5, "rect": {"anchoredPosition": [)" +
         N(targetX) + R"(, -300], "sizeDelta": [160, 60]}, "components": [{"type": "Image"}, {"type": "DraggableItem", "fields": {"StartPosition": [)" + N(targetX) +
         R"(, -300]}}]},
  {"id": 12, "name": "Boom", "parent": 5, "rect": {"anchoredPosition": [0, -300], "sizeDelta": [100, 100]}, "components": [{"type": "Image", "fields": {"raycastTarget": false}}], "active": false},
  {"id": 3, "name": "Barrel", "parent": 1, "rect": {"anchoredPosition": [-300, -150], "sizeDelta": [100, 20]}},
  {"id": 4, "name": "Flash", "parent": 1, "rect": {"sizeDelta": [10, 10]}, "active": false},
  {"id": 6, "name": "Ball", "parent": )" +
         std::to_string(ballParent) + R"(, "rect": {"anchoredPosition": [-300, -100], "sizeDelta": [40, 40]}, "active": false},
  {"id": 7, "name": "Start", "parent": 1, "rect": {"anchoredPosition": [-300, -100], "sizeDelta": [10, 10]}},
  {"id": 8, "name": "Direction", "parent": 1, "rect": {"anchoredPosition": [-300, 500], "sizeDelta": [10, 10]}},
  {"id": 9, "name": "Shoot", "parent": 1, "rect": {"anchoredPosition": [0, -600], "sizeDelta": [100, 100]}},
  {"id": 10, "name": "Back", "parent": 1, "rect": {"anchoredPosition": [200, -600], "sizeDelta": [100, 100]}, "active": false},
  {"id": 13, "name": "Right", "parent": 1, "rect": {"anchoredPosition": [480, 0], "sizeDelta": [50, 50]}},
  {"id": 14, "name": "Left", "parent": 1, "rect": {"anchoredPosition": [-480, 0], "sizeDelta": [50, 50]}},
  {"id": 15, "name": "Value", "parent": 1, "rect": {"anchoredPosition": [0, -450], "sizeDelta": [200, 100]}, "components": [{"id": 901, "type": "Text"}]}
  ]}}})";
}

const char* kShared =
    R"("ValueLabel": {"$ref": 901}, "MinAngle": 0, "MaxAngle": 90, "Cannon": {"$ref": 3}, "ShootSprite": {"$ref": 4}, "Field": {"$ref": 5}, "Ball": {"$ref": 6}, "BallStartPoint": {"$ref": 7}, "ButtonShoot": {"$ref": 9}, "ButtonBack": {"$ref": 10}, "Target": {"$ref": 11}, "Boom": {"$ref": 12}, "TargetPointerRight": {"$ref": 13}, "TargetPointerLeft": {"$ref": 14})";

// The old cannon: launched straight up at 600, gravity 1000; the ball outside the field.
std::string OldBundle(float targetX, float ballSpeed, int value = 50) {
  // Direction stands straight above Start at the same x, so the ball itself never drifts sideways;
  // the field scrolls at ballSpeed instead. With ballSpeed 0 the ball comes down at x -300, where
  // it started.
  return Scene(R"({"id": 900, "type": "GameLevelCannonTarget", "fields": {)" + std::string(kShared) +
                   R"(, "Value": )" + std::to_string(value) + R"(, "BallDirectionPoint": {"$ref": 8}, "BallSpeed": )" + N(ballSpeed) +
                   R"(, "Gravity": 1000}})",
               targetX, 1);
}

// The newer cannon with linear eases; the ball inside the field. Value 40: landing local x 100, 300 up.
std::string NewBundle(float targetX, bool modifiers, const std::string& entries = R"([{"angle": 40, "endX": 100, "maxY": 300, "heightModifier": 0.5, "distanceModifier": 0.5}])") {
  // With parent 5 the ball's local x and the target's share one frame, so endX 100 can be compared
  // with targetX directly. `entries` is pasted as raw JSON, which lets a test pass a table with
  // duplicates or without modifiers.
  return Scene(R"({"id": 900, "type": "GameLevelCannonTargetNew", "fields": {)" + std::string(kShared) +
                   R"(, "Value": 40, "_useEasing": true, "_useModifiers": )" + (modifiers ? "true" : "false") +
                   R"(, "_maxHeight": 600, "_xEase": "Linear", "_yFirstEase": "Linear", "_ySecondEase": "Linear", "_shotParams": )" + entries + "}}",
               targetX, 5);
}

// Places inline templates and reports only the outcomes of the present placement. Tests count time
// in frames, 60 to a second, so a flight can be stopped at a known point.
class CannonsTest : public leveltest::LevelFixture {
 protected:
  template <class L>
  L* Place(const std::string& bundle) {
    // After a win the level screen moves on by itself and would dispose the next placement.
    for (const auto& name : Names())
      if (name == "win") Seconds(3);
    // A function that returns a value can't use ASSERT, so a failed cast is recorded and comes
    // back as null; callers test the pointer before they use it.
    auto* level = dynamic_cast<L*>(PlaceInline(bundle));
    EXPECT_NE(level, nullptr);
    // Taken after the placement, so whatever earlier levels or the placing itself reported stays
    // out of Names().
    base_ = Outcomes().size();
    Frames(2);  // the target's draggable takes its start place
    return level;
  }
  // Builds a fresh list on each call. Place relies on this: it loops over the names while
  // Seconds(3) runs the engine, which may add outcomes.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (std::size_t i = base_; i < Outcomes().size(); ++i) names.emplace_back(autoplay::OutcomeName(Outcomes()[i].kind));
    return names;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Seconds(kFrame);
  }
  // The result of Find is dereferenced unchecked, so the path must name a node of the placed
  // template.
  engine::Transform& T(const std::string& path) { return Find(path)->GetTransform(); }
  // A null reference counts as hidden, as does a node that is switched off.
  bool Shown(engine::Ref<engine::Node>& node) { return node && node->ActiveSelf(); }
  std::size_t base_ = 0;
};

// ---- both ---------------------------------------------------------------------------------------

template <class L>
void CheckValueTable(CannonsTest& t, L* level) {
  // ASSERT leaves only this helper, not the test that called it, so nothing that needs a valid
  // level may follow the call there.
  ASSERT_NE(level, nullptr);
  level->Value = 0;
  std::vector<int> seen;
  // Twenty presses reach 100; the five after them show that the value stays there.
  for (int i = 0; i < 25; ++i) {
    level->IncValue();
    seen.push_back(level->Value);
  }
  std::vector<int> expected;
  // Yields the 20 values 5, 10 ... 100; the resize then pads the list with 100 up to the 25
  // presses made above.
  for (int v = 5; v <= 100; v += 5) expected.push_back(v);
  expected.resize(25, 100);
  EXPECT_EQ(seen, expected) << "steps of 5, never past the maximum";
  EXPECT_EQ(level->ValueLabel->text, "100\u00b0");
  // Euler angles may come back a full turn off, so remainder folds them into -180 to 180 first.
  // Value 100 stands for MaxAngle, 90 degrees.
  EXPECT_NEAR(std::remainder(level->Cannon->GetTransform().LocalEulerAngles().z, 360.f), 90, 1e-3);
  // The limit is tested before the step, not after it: 97 is below 100, so it goes to 102, and 102
  // is then refused.
  level->Value = 97;
  level->IncValue();
  EXPECT_EQ(level->Value, 102) << "off the grid it may overshoot by less than a step";
  level->IncValue();
  EXPECT_EQ(level->Value, 102);
  // The lower limit mirrors the upper one: 3 is above 0 and drops to -2, where the second press
  // does nothing.
  level->Value = 3;
  level->DecValue();
  level->DecValue();
  EXPECT_EQ(level->Value, -2);
  level->Value = 35;
  level->DecValue();
  EXPECT_EQ(level->ValueLabel->text, "30\u00b0");
  // 30 of 100 over a range of 90 degrees is 27.
  EXPECT_NEAR(level->Cannon->GetTransform().LocalEulerAngles().z, 27, 1e-3);
  (void)t;
}

TEST_F(CannonsTest, ValueStepsLabelAndBarrelOnBothCannons) {
  {
    SCOPED_TRACE("old");
    CheckValueTable(*this, Place<GameLevelCannonTarget>(OldBundle(500, 0)));
  }
  {
    SCOPED_TRACE("new");
    CheckValueTable(*this, Place<GameLevelCannonTargetNew>(NewBundle(500, false)));
  }
}

TEST_F(CannonsTest, ArrowsPointAtATargetWhollyOffTheLevel) {
  // The level spans world x 0 to 1080; the target is 160 wide, its local x + 540 is its world x.
  struct Case {
    float worldX;
    bool right, left;
  };
  auto* level = Place<GameLevelCannonTarget>(OldBundle(500, 0));
  ASSERT_NE(level, nullptr);
  // The target reaches 80 to each side of its centre. At 1160 it covers 1080 to 1240 and only
  // touches the right edge, which already counts as off; at 1100 it covers 1020 to 1180 and no
  // arrow shows. On the left, -80 and -20 are the matching pair.
  for (const Case c : {Case{1300, true, false}, Case{1160, true, false}, Case{1100, false, false}, Case{540, false, false},
                       Case{-20, false, false}, Case{-80, false, true}, Case{-300, false, true}}) {
    SCOPED_TRACE(c.worldX);
    engine::Vec3 p = T("Target").Position();
    p.x = c.worldX;
    T("Target").SetPosition(p);
    // Called by hand because the target was moved directly through its transform, not by a drag or
    // a scrolling field.
    level->RefreshTargetPointer();
    EXPECT_EQ(Shown(level->TargetPointerRight), c.right);
    EXPECT_EQ(Shown(level->TargetPointerLeft), c.left);
  }
}

// ---- old cannon ---------------------------------------------------------------------------------

TEST_F(CannonsTest, OldCannonLandsAtTheTargetsHeightAndWinsWithinHalfItsWidth) {
  struct Case {
    float dx;
    bool wins;
  };
  // dx is the target's distance from x -300, where the ball lands. Half the width is 80, so 79
  // wins on both sides and 81 misses.
  for (const Case c : {Case{0, true}, Case{79, true}, Case{-79, true}, Case{81, false}}) {
    SCOPED_TRACE(c.dx);
    // A won level is disposed by the level screen: held by a reference that notices.
    engine::Ref<GameLevelCannonTarget> level(Place<GameLevelCannonTarget>(OldBundle(-300 + c.dx, 0)));
    ASSERT_TRUE(level);
    level->OnButtonShootPressed();
    ASSERT_TRUE(level->mShooting);
    Frames(30);
    level->OnButtonBackPressed();
    EXPECT_TRUE(level->mShooting) << "Back is ignored while the ball flies";
    float lastY = 0;
    int frames = 30;
    // The reference is tested before mShooting because the winning frame can dispose the level.
    // The limit of 200 frames ends the loop if a shot never lands.
    while (level && level->mShooting && frames < 200) {
      lastY = level->Ball->GetTransform().Position().y;
      Frames(1);
      ++frames;
    }
    // The ball falls from y -100 to -300: 600t - 500t² = -200 gives t = 1.47 s.
    EXPECT_NEAR(frames * kFrame, 1.47, 0.05);
    // The checks below read the level and its nodes, which may be gone after a win, so a winning
    // case stops here.
    if (c.wins) {
      EXPECT_EQ(Names(), (std::vector<std::string>{"win"}));
      continue;
    }
    EXPECT_TRUE(Names().empty());
    const float targetY = T("Target").Position().y;
    // The landing comes on the first frame at or below the target's height, so the ball may end
    // slightly lower; lastY holds the frame before, still above it.
    EXPECT_LE(level->Ball->GetTransform().Position().y, targetY);
    EXPECT_GT(lastY, targetY);
    EXPECT_FALSE(level->Ball->ActiveSelf());
    ASSERT_TRUE(level->Boom->ActiveSelf());
    EXPECT_FLOAT_EQ(level->Boom->GetTransform().Position().x, level->Ball->GetTransform().Position().x);
    EXPECT_EQ(level->Boom->SiblingIndex(), static_cast<int>(level->Boom->Parent()->ChildCount()) - 1) << "drawn on top";
  }
}

TEST_F(CannonsTest, OldCannonScrollsTheFieldAndBackKeepsTheTargetAndTheAngle) {
  // In 1.47 s the field scrolls about 589 to the left, which brings the target from 700 to about
  // 111, far from the ball at -300. The shot misses and the level stays alive for the checks on
  // Back.
  auto* level = Place<GameLevelCannonTarget>(OldBundle(700, 400));
  ASSERT_NE(level, nullptr);
  const float fieldX = T("Field").Position().x;
  level->IncValue();
  level->OnButtonShootPressed();
  Frames(30);
  // Half a second at 400 per second moves the field 200 to the left.
  EXPECT_NEAR(T("Field").Position().x, fieldX - 400 * 30 * kFrame, 0.5);
  while (level->mShooting) Frames(1);
  T("Target").SetLocalPosition({123, -250, 0});  // where a drag left it (the height restored below)
  // Ending a drag hides the explosion and restores the target's height but keeps its new x; the
  // handler takes a null event.
  level->OnTargetEndDrag(nullptr);
  EXPECT_FALSE(level->Boom->ActiveSelf());
  level->OnButtonBackPressed();
  EXPECT_FLOAT_EQ(T("Field").Position().x, fieldX);
  EXPECT_FLOAT_EQ(T("Target").LocalPosition().x, 123) << "a reset leaves the target where it was put";
  EXPECT_FLOAT_EQ(T("Target").LocalPosition().y, -300);
  EXPECT_EQ(level->Value, 55) << "the angle survives a reset";
  EXPECT_TRUE(level->ButtonShoot->ActiveSelf());
  EXPECT_FALSE(level->ButtonBack->ActiveSelf());
  EXPECT_FALSE(level->Ball->ActiveSelf());
}

// ---- newer cannon -------------------------------------------------------------------------------

TEST_F(CannonsTest, NewCannonValue40FliesTwoSecondsUpThenDownFromTheApex) {
  auto* level = Place<GameLevelCannonTargetNew>(NewBundle(700, false));
  ASSERT_NE(level, nullptr);
  const float startX = level->Ball->Position().x;
  const float startY = T("Start").Position().y;
  const float targetY = T("Target").Position().y;
  level->OnButtonShootPressed();
  Frames(60);
  // The linear rise covers 300 in 60 frames, 5 per frame, so a tolerance of 6 allows for being one
  // frame off.
  EXPECT_NEAR(level->Ball->Position().y, startY + 300, 6) << "1 s up";
  Frames(30);
  EXPECT_NEAR(level->Ball->Position().y, (startY + 300 + targetY) / 2, 6) << "the fall starts from the apex";
  // The ball is a child of the field: its local x grows while the field moves left by the same
  // amount, so its world x stays put.
  EXPECT_NEAR(level->Ball->Position().x, startX, 0.01) << "the field scrolls under the ball";
  // 118 frames are 1.97 s and the next three make 2.02 s, which puts the landing between the two
  // checks.
  Frames(28);
  EXPECT_FALSE(level->Boom->ActiveSelf());
  Frames(3);
  EXPECT_TRUE(level->Boom->ActiveSelf()) << "landed after 2 s";
  EXPECT_FALSE(level->Ball->GetNode().ActiveSelf());
  EXPECT_FLOAT_EQ(level->Ball->LocalPosition().x, 100);
  EXPECT_FLOAT_EQ(level->Ball->Position().y, targetY);
  EXPECT_TRUE(level->_targetDraggable->Interactable);
  EXPECT_TRUE(Names().empty()) << "a miss";
}

TEST_F(CannonsTest, NewCannonTargetDragsOnlyAfterALandingWithinTheLevelAndKeepsItsPlace) {
  auto* level = Place<GameLevelCannonTargetNew>(NewBundle(300, false));
  ASSERT_NE(level, nullptr);
  // The result of this drag isn't asserted, since the target must not follow it.
  Drag("Target", {-200, 0});
  EXPECT_FLOAT_EQ(T("Target").LocalPosition().x, 300) << "not before a shot";
  level->OnButtonShootPressed();
  // 125 frames are 2.08 s, just past the two-second flight. The ball lands at 100, 200 short of
  // the target's centre, so it misses and the target becomes draggable.
  Frames(125);
  ASSERT_TRUE(level->_targetDraggable->Interactable);
  ASSERT_TRUE(Drag("Target", {-100, -50}));
  const float dropped = T("Target").LocalPosition().x;
  EXPECT_LT(dropped, level->Ball->LocalPosition().x + 500 - 80);
  EXPECT_FLOAT_EQ(T("Target").LocalPosition().y, -300) << "the height comes back";
  ASSERT_TRUE(Drag("Target", {900, 0}));
  // The limit applies to the target's centre, so half of it still shows and can be dragged back.
  EXPECT_FLOAT_EQ(T("Target").Position().x, 1080) << "held at the level's right edge";
  const float kept = T("Target").LocalPosition().x;
  level->OnButtonBackPressed();
  EXPECT_FLOAT_EQ(T("Target").LocalPosition().x, kept);
  EXPECT_FALSE(level->_targetDraggable->Interactable);
}

TEST_F(CannonsTest, NewCannonBackInFlightEndsTheShotWithoutLanding) {
  // The target lies where value 40 lands: only the landing could win.
  auto* level = Place<GameLevelCannonTargetNew>(NewBundle(100, false));
  ASSERT_NE(level, nullptr);
  level->OnButtonShootPressed();
  Frames(30);
  level->OnButtonBackPressed();
  EXPECT_FALSE(level->Ball->GetNode().ActiveSelf());
  EXPECT_TRUE(level->ButtonShoot->ActiveSelf());
  const engine::Vec3 field = T("Field").Position();
  // Three seconds outlast the 1.5 s left of the flight, so a tween that survived Back would land
  // on the target and report a win.
  Frames(180);
  EXPECT_EQ(Names(), (std::vector<std::string>{"reset"})) << "no landing, no win";
  EXPECT_FALSE(level->Boom->ActiveSelf());
  EXPECT_FALSE(level->_targetDraggable->Interactable);
  EXPECT_FLOAT_EQ(T("Field").Position().x, field.x) << "nothing moves after the kill";
  // A second shot from the same state lands and wins, so Back has ended the first one without
  // blocking the next.
  level->OnButtonShootPressed();
  Frames(125);
  EXPECT_EQ(Names(), (std::vector<std::string>{"reset", "win"}));
}

TEST_F(CannonsTest, NewCannonTableErrorsAndAValueWithoutAnEntry) {
  // The capture must exist before Place, because the table is read and its duplicate reported
  // during the placement.
  engine::LogCapture log;
  auto* level = Place<GameLevelCannonTargetNew>(NewBundle(700, false, R"([{"angle": 40, "endX": 100, "maxY": 300}, {"angle": 40, "endX": 500, "maxY": 10}, {"angle": 50, "endX": 0, "maxY": 0}])"));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(log.Count("two shot entries"), 1u);
  ASSERT_EQ(level->_shotParamDic.size(), 2u);
  EXPECT_FLOAT_EQ(level->_shotParamDic.at(40).endX, 100) << "the first entry is kept";
  level->IncValue();  // 45: no entry
  level->OnButtonShootPressed();
  // Three seconds, longer than a normal flight: without an entry for 45 the ball is shown but
  // neither moves nor lands, and Back is what hides it.
  Frames(180);
  EXPECT_TRUE(level->Ball->GetNode().ActiveSelf());
  EXPECT_FLOAT_EQ(level->Ball->Position().y, T("Start").Position().y) << "the ball stays at the start";
  EXPECT_FALSE(level->Boom->ActiveSelf());
  level->OnButtonBackPressed();
  EXPECT_FALSE(level->Ball->GetNode().ActiveSelf());
}

TEST_F(CannonsTest, NewCannonWithModifiersMeasuresTheDistanceOnce) {
  // The ball starts at local x -300, the target 1000 further; value 40 lands half way.
  auto* level = Place<GameLevelCannonTargetNew>(NewBundle(700, true));
  ASSERT_NE(level, nullptr);
  const float startY = T("Start").Position().y;
  level->OnButtonShootPressed();
  Frames(60);
  EXPECT_NEAR(level->Ball->Position().y, startY + 600 * 0.5f, 6) << "_maxHeight x heightModifier";
  Frames(65);
  EXPECT_FLOAT_EQ(level->_distanceToTarget, 1000);
  // The landing is start plus distance times distanceModifier: -300 + 1000 x 0.5 = 200.
  EXPECT_FLOAT_EQ(level->Ball->LocalPosition().x, 200);
  // The target now lies where the first distance lands. Measured again, the distance would be 500
  // and the ball would land at -300 + 250 = -50, a miss, so the win below shows that 1000 was
  // kept.
  T("Target").SetLocalPosition({200, -300, 0});
  level->OnButtonBackPressed();
  level->OnButtonShootPressed();
  Frames(125);
  EXPECT_EQ(Names(), (std::vector<std::string>{"reset", "win"})) << "the second shot still flies the first distance";
}

}  // namespace
