// The both-hands riddle, the shell game and its three-stage series on the virtual clock: the soft
// check, the prize never under a single pick, the held fingers, the series' ball index, stages,
// shuffle speeds and the time scale left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/clock.h"
#include "levels/thimbles.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using Names = std::vector<std::string>;

class ThimblesTest : public leveltest::LevelFixture {
 protected:
  // Null when the listed level is not a T, so callers check the result before they use it.
  template <class T>
  T* Place(const std::string& listed) {
    auto* level = dynamic_cast<T*>(PlaceListed(listed));
    // Read after the placement, so that outcomes from earlier rounds of a loop, or from the
    // placing itself, stay out of Happened and TimeOf.
    base_ = OutcomeNames().size();
    return level;
  }
  Names Happened() const {
    Names all = OutcomeNames();
    // The min keeps the range valid should the list be shorter than base_. With base_ at 3 and
    // five names recorded, the last two come back.
    return Names(all.begin() + static_cast<std::ptrdiff_t>(std::min(base_, all.size())), all.end());
  }
  double Now() { return Engine().GetClock().UnscaledTime(); }
  // Unscaled time of the first outcome of that kind since the placement, or -1.
  double TimeOf(autoplay::Outcome kind) const {
    // base_ was counted on OutcomeNames but indexes Outcomes here, so the two lists have to match
    // entry for entry.
    const auto& all = Outcomes();
    for (std::size_t i = base_; i < all.size(); ++i)
      if (all[i].kind == kind) return all[i].time;
    return -1;
  }
  // A missing node counts as not shown, and so does an active node under an inactive parent. A
  // false result therefore does not prove that the path exists.
  bool Shown(const std::string& path) {
    engine::Node* n = Find(path);
    return n && n->ActiveInHierarchy();
  }
  // Empty for a missing thimble, which equals no state name; a thimble that is found must carry an
  // Animator.
  std::string State(int thimble) {
    auto* t = Find("Thimble" + std::to_string(thimble));
    return t ? t->Get<engine::Animator>()->CurrentState() : "";
  }
  // -1 without a ball and 9 with more than one. As 9 is no thimble index, a second ball fails
  // every comparison with an expected place.
  int BallShown() {
    int shown = -1;
    for (int i = 0; i < 3; ++i)
      if (Shown("Ball" + std::to_string(i))) shown = shown < 0 ? i : 9;
    return shown;
  }
  std::size_t base_ = 0;
};

// The check is timed from the first release: the second hand comes up 0.3 s after it, and the win
// is still due 0.4 s after firstUp. A check restarted by the second hand would end at about 0.7 s.
TEST_F(ThimblesTest, BothHandsWithinTheSoftCheckWinWithTheCandyInTheFirstHand) {
  auto* level = Place<GameLevelSelectBothHands>("hands_candy");
  ASSERT_NE(level, nullptr);
  ASSERT_TRUE(level->LevelActive);
  auto f0 = Press("HandLeft");
  ASSERT_TRUE(f0);
  Seconds(0.05);
  Release(*f0);
  const double firstUp = Now();
  Seconds(0.25);
  auto f1 = Press("HandRight");  // 0.3 s after the first press
  ASSERT_TRUE(f1);
  Seconds(0.05);
  Release(*f1);
  Seconds(0.5);
  EXPECT_EQ(Happened(), (Names{"win"}));
  EXPECT_NEAR(TimeOf(autoplay::Outcome::Win) - firstUp, 0.4, 0.04);
  EXPECT_TRUE(Shown("HandLeft/Open") && Shown("HandRight/Open"));
  EXPECT_TRUE(Shown("HandLeft/Candy"));
  EXPECT_FALSE(Shown("HandRight/Candy"));
}

TEST_F(ThimblesTest, ASingleHandOpensEmptyClosesInputAndFailsLater) {
  for (int seed = 1; seed <= 6; ++seed) {
    for (int pick = 0; pick < 2; ++pick) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", hand " + std::to_string(pick));
      auto* level = Place<GameLevelSelectBothHands>("hands_candy");
      ASSERT_NE(level, nullptr);
      // Has to follow the placement, which sets a seed of its own.
      Seed(seed);
      const std::string picked = pick == 0 ? "HandLeft" : "HandRight";
      const std::string other = pick == 0 ? "HandRight" : "HandLeft";
      ASSERT_TRUE(Tap(picked));
      const double up = Now();
      while (level->SoftCheckPending()) Seconds(1.0 / 60);
      // The wait goes in whole frames, so it can overshoot; 0.04 s allows a little over two
      // frames.
      EXPECT_NEAR(Now() - up, 0.4, 0.04);
      EXPECT_FALSE(level->LevelActive);
      EXPECT_TRUE(Shown(picked + "/Open"));
      EXPECT_FALSE(Shown(other + "/Open"));
      EXPECT_FALSE(Shown(picked + "/Candy"));
      EXPECT_TRUE(Shown(other + "/Candy"));
      ASSERT_TRUE(Tap(other));
      // Hands lists the left hand first, so 1 - pick is the other one: 1 for pick 0 and 0 for pick
      // 1.
      EXPECT_FALSE(level->Hands[1 - pick]->Selected);  // input stays shut until the reset
      Seconds(0.5);
      EXPECT_TRUE(Happened().empty());
      // With the 0.5 s before it, this brackets the delay from check to failure: nothing is
      // recorded at the first stop, all three names are there at the second.
      Seconds(0.2);
      EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
      EXPECT_TRUE(level->LevelActive);
      EXPECT_FALSE(Shown(other + "/Candy"));
    }
  }
}

// Three hands in a row; each shows its candy only when opened.
std::string ThreeHands() {
  // The controller's Hands point at 21, 31 and 41, so the ids built in the loop below have to come
  // out as exactly these.
  std::string objects = R"({"id": 1, "name": "three", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
     "components": [{"id": 10, "type": "GameLevelSelectBothHands", "fields": {"Hands": [{"$ref": 21}, {"$ref": 31}, {"$ref": 41}]}}]})";
  for (int i = 0; i < 3; ++i) {
    // The tens digit of the hand's ids; the text below appends the last digit. Hand 0 gets node
    // 20, component 21 and children 22 to 24, hand 1 gets 30 to 34, hand 2 gets 40 to 44.
    const std::string id = std::to_string(2 + i);
    objects += R"(, {"id": )" + id + R"(0, "name": "Hand)" + std::to_string(i) + R"(", "parent": 1, "rect": {"anchoredPosition": [)" +
               std::to_string(-350 + 350 * i) + R"(, 0], "sizeDelta": [300, 300]}, "components": [{"type": "Image"},
         {"id": )" + id + R"(1, "type": "SelectableHand", "fields": {"LevelController": {"$ref": 10}, "OpenState": {"$ref": )" + id +
               R"(2}, "ClosedState": {"$ref": )" + id + R"(3}, "Candy": {"$ref": )" + id + R"(4}}}]},
       {"id": )" + id + R"(2, "name": "Open", "parent": )" + id + R"(0, "components": [{"type": "Image", "fields": {"raycastTarget": false}}]},
       {"id": )" + id + R"(3, "name": "Closed", "parent": )" + id + R"(0, "components": [{"type": "Image", "fields": {"raycastTarget": false}}]},
       {"id": )" + id + R"(4, "name": "Candy", "parent": )" + id + R"(0, "components": [{"type": "Image", "fields": {"raycastTarget": false}}]})";
  }
  return R"({"format": "bundle/1", "assets": {"assets/levels/three.template": {"type": "Template", "root": 1, "objects": [)" + objects + "]}}}";
}

TEST_F(ThimblesTest, ThreeHandsNeverShowTheCandyInThePickedHand) {
  struct Row {
    int pick;  // -1: the check runs without a pick
    // The hands allowed to hold the candy for this pick; over the seeds each of them also has to
    // turn up.
    std::vector<int> candyIn;
  };
  // Not simply every other hand: picking hand 0 leaves hand 1 alone, while the middle and the last
  // hand each leave two places.
  const Row rows[] = {{0, {1}}, {1, {0, 2}}, {2, {0, 1}}, {-1, {1}}};
  for (const Row& r : rows) {
    std::vector<bool> seen(3, false);
    for (int seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE("pick " + std::to_string(r.pick) + ", seed " + std::to_string(seed));
      auto* level = dynamic_cast<GameLevelSelectBothHands*>(PlaceInline(ThreeHands()));
      ASSERT_NE(level, nullptr);
      Seed(seed);  // a placement seeds 1
      if (r.pick >= 0) {
        ASSERT_TRUE(Tap("Hand" + std::to_string(r.pick)));
        // Past the 0.4 s check but well before the failure resets the hands, so the opened state
        // can still be read.
        Seconds(0.45);
      } else {
        level->CheckLevelFinished();
      }
      int candy = -1;
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Shown("Hand" + std::to_string(i) + "/Open"), i == r.pick) << i;
        EXPECT_FALSE(level->Hands[i]->Selected);
        // A second candy turns the result into 9, which no row allows.
        if (Shown("Hand" + std::to_string(i) + "/Candy")) candy = candy < 0 ? i : 9;
      }
      // Must stop the test, not just report: -1 or 9 would index outside the three entries of seen
      // on the next line.
      ASSERT_NE(std::find(r.candyIn.begin(), r.candyIn.end(), candy), r.candyIn.end()) << "candy in " << candy;
      seen[static_cast<std::size_t>(candy)] = true;
    }
    // Catches a choice that ignores the random numbers: for pick 1, eight seeds have to produce
    // both hand 0 and hand 2.
    for (int c : r.candyIn) EXPECT_TRUE(seen[static_cast<std::size_t>(c)]) << "pick " << r.pick << " never put the candy in " << c;
  }
}

TEST_F(ThimblesTest, AFingerHeldThroughTheShuffleSelectsItsThimbleWhenInputOpens) {
  auto* level = Place<GameLevelThimbles>("thimbles_ball");
  ASSERT_NE(level, nullptr);
  EXPECT_FALSE(level->LevelActive);
  EXPECT_EQ(BallShown(), 1);
  Seconds(1.1);
  EXPECT_EQ(BallShown(), -1);  // the cups have closed
  auto finger = Press("Thimble2");  // down while input is shut: ignored
  ASSERT_TRUE(finger);
  Seconds(0.5);
  EXPECT_FALSE(level->Thimbles[2]->Selected);
  while (!level->LevelActive) Seconds(1.0 / 60);
  // The held finger is not taken up in the frame that opens the input, but one frame later.
  EXPECT_FALSE(level->Thimbles[2]->Selected);
  Seconds(1.0 / 60);
  EXPECT_TRUE(level->Thimbles[2]->Selected);
  EXPECT_FALSE(level->Thimbles[0]->Selected);
  Release(*finger);
  Seconds(0.5);
  EXPECT_EQ(State(2), "Open");
  // The single pick has been checked and its cup is open, yet the failure follows a second after
  // the check, so no outcome is recorded at this point.
  EXPECT_EQ(Happened(), Names{});
}

TEST_F(ThimblesTest, AllThreeThimblesWithinTheSoftCheckWin) {
  auto* level = Place<GameLevelThimbles>("thimbles_ball");
  ASSERT_NE(level, nullptr);
  // Long enough for the cups to close and the shuffle to end; the assertion below stops the test
  // if the input is still shut.
  Seconds(3.2);
  ASSERT_TRUE(level->LevelActive);
  // The taps are 0.1 s apart, so all three fall inside the 0.4 s that begin with the first.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Tap("Thimble" + std::to_string(i)));
    Seconds(0.1);
  }
  Seconds(0.4);
  EXPECT_EQ(Happened(), (Names{"win"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(State(i), "Open");
  EXPECT_TRUE(BallShown() == 0 || BallShown() == 1);
}

TEST_F(ThimblesTest, ASingleThimbleNeverHidesTheBallAndFailsASecondAfterTheCheck) {
  for (int pick = 0; pick < 3; ++pick) {
    std::vector<int> balls;
    // Several seeds per thimble, since the place of the ball is drawn at random when two are
    // possible.
    for (int seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("thimble " + std::to_string(pick) + ", seed " + std::to_string(seed));
      auto* level = Place<GameLevelThimbles>("thimbles_ball");
      ASSERT_NE(level, nullptr);
      Seed(seed);
      Seconds(3.2);
      ASSERT_TRUE(Tap("Thimble" + std::to_string(pick)));
      while (level->SoftCheckPending()) Seconds(1.0 / 60);
      const double check = Now();
      EXPECT_FALSE(level->LevelActive);
      balls.push_back(BallShown());
      EXPECT_NE(BallShown(), pick);
      Seconds(0.1);
      // The picked cup opens first and alone; 0.55 s after the check the other two are open as
      // well, still ahead of the failure at 1 s.
      for (int i = 0; i < 3; ++i) EXPECT_EQ(State(i) == "Open", i == pick) << i;
      Seconds(0.45);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(State(i), "Open") << i;
      Seconds(0.5);
      EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
      EXPECT_NEAR(TimeOf(autoplay::Outcome::Fail) - check, 1.0, 0.04);
    }
    // The same places as for three hands: thimble 0 sends the ball under 1, thimble 1 under 0 or
    // 2, thimble 2 under 0 or 1.
    const std::vector<int> allowed = pick == 0 ? std::vector<int>{1} : pick == 1 ? std::vector<int>{0, 2} : std::vector<int>{0, 1};
    // Checked both ways: each ball seen is allowed, which also rejects -1 and 9, and each allowed
    // place was seen at least once.
    for (int b : balls) EXPECT_NE(std::find(allowed.begin(), allowed.end(), b), allowed.end()) << "thimble " << pick << ": ball " << b;
    for (int b : allowed) EXPECT_NE(std::find(balls.begin(), balls.end(), b), balls.end()) << "thimble " << pick << " never showed the ball under " << b;
  }
}

class ThimblesSerieTest : public ThimblesTest {
 protected:
  GameLevelThimblesSerie* level = nullptr;
  void SetUp() override {
    ThimblesTest::SetUp();
    level = Place<GameLevelThimblesSerie>("thimbles_series");
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests can use
    // level without a check of their own.
    ASSERT_NE(level, nullptr);
  }
  float Scale() { return Engine().GetClock().TimeScale(); }
  // Until the shuffle has ended (input open).
  void AwaitPicking() {
    // At most 600 frames, so a shuffle that does not end fails here instead of hanging. The
    // assertion leaves only this helper; the calling test runs on.
    for (int i = 0; i < 60 * 10 && !level->LevelActive; ++i) Seconds(1.0 / 60);
    ASSERT_TRUE(level->LevelActive);
  }
};

TEST_F(ThimblesSerieTest, StagesAdvanceOnWinsAndTheBallIndexOnEveryReset) {
  EXPECT_EQ(level->mSerie, 1);
  EXPECT_EQ(level->mCorrectIndex, 2);
  EXPECT_FALSE(Shown("Zero"));
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(Shown("Tick" + std::to_string(i)));
  Seconds(1.1);
  EXPECT_FLOAT_EQ(Scale(), 0.5f);  // fair stages shuffle at half speed
  AwaitPicking();
  EXPECT_FLOAT_EQ(Scale(), 1.f);
  ASSERT_TRUE(Tap("Thimble2"));  // at once, no soft check
  EXPECT_FALSE(level->LevelActive);
  EXPECT_EQ(BallShown(), 2);
  Seconds(1.05);
  // The stage win shows its tick and resets into stage 2 without reaching the level screen.
  EXPECT_EQ(Happened(), (Names{"reset"}));
  EXPECT_TRUE(Shown("Tick1"));
  EXPECT_EQ(level->mSerie, 2);
  // The index went from 2 round to 0, so thimble 0 is right in the next stage.
  EXPECT_EQ(level->mCorrectIndex, 0);
  EXPECT_FALSE(Shown("Zero"));

  AwaitPicking();
  ASSERT_TRUE(Tap("Thimble1"));  // wrong: the stage is played again, the index moves on
  Seconds(1.05);
  EXPECT_EQ(Happened(), (Names{"reset", "fail", "wrongSign", "reset"}));
  EXPECT_EQ(level->mSerie, 2);
  EXPECT_EQ(level->mCorrectIndex, 1);
  EXPECT_TRUE(Shown("Tick1"));
  EXPECT_FALSE(Shown("Tick2"));
  // Each reset tells the thimbles' animators where the fair shuffle has to end.
  EXPECT_FLOAT_EQ(Find("Thimble0")->Get<engine::Animator>()->GetFloat("CorrectIndex"), 1.f);
}

TEST_F(ThimblesSerieTest, SeveralPicksAlwaysLoseAndTheLastPickIsTheHighestIndex) {
  AwaitPicking();
  // Thimble 2 is right, but with two picks the other one is judged and opens first.
  auto f2 = Press("Thimble2");
  auto f0 = Press("Thimble0");
  ASSERT_TRUE(f2 && f0);
  // Lifting one finger is enough to judge the picks while the other is still down; releasing the
  // second adds no further failure.
  Release(*f2);
  EXPECT_EQ(State(0), "Open");
  EXPECT_NE(State(2), "Open");
  Release(*f0);
  Seconds(1.05);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
  EXPECT_FALSE(Shown("Tick1"));

  // A wrong pair: the highest index (1) is judged.
  AwaitPicking();  // index 0 now
  auto a = Press("Thimble2");
  auto b = Press("Thimble1");
  ASSERT_TRUE(a && b);
  Release(*a);
  Release(*b);
  // With the ball at 0 both picks are wrong. Thimble 2 opens and thimble 1 stays closed, whichever
  // finger was lifted first.
  EXPECT_EQ(State(2), "Open");
  EXPECT_NE(State(1), "Open");
  Seconds(1.05);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset", "fail", "wrongSign", "reset"}));
}

TEST_F(ThimblesSerieTest, TheThirdStageIsRiggedUnlessTheZeroIsScratched) {
  level->mSerie = 3;
  level->ResetLevel();  // index 2 -> 0
  ASSERT_EQ(level->mCorrectIndex, 0);
  EXPECT_TRUE(Shown("Zero"));
  Seconds(1.05);
  EXPECT_FLOAT_EQ(Scale(), 3.f);
  AwaitPicking();
  EXPECT_FLOAT_EQ(Scale(), 1.f);
  ASSERT_TRUE(Tap("Thimble0"));  // the right one, and still a loss
  while (level->SoftCheckPending()) Seconds(1.0 / 60);
  // This stage has a soft check again, and by its end the ball lies elsewhere, although thimble 0
  // was the right index.
  EXPECT_NE(BallShown(), 0);
  Seconds(1.05);
  // The first reset comes from the direct ResetLevel call above, the last one from the failure.
  EXPECT_EQ(Happened(), (Names{"reset", "fail", "wrongSign", "reset"}));
  ASSERT_EQ(level->mCorrectIndex, 1);

  // Scratched while the cups close: half speed, and the right pick wins the level.
  ASSERT_TRUE(Rub("Zero", 1000));
  ASSERT_TRUE(level->ScratchableZero->IsDone());
  Seconds(0.6);
  EXPECT_FLOAT_EQ(Scale(), 0.5f);
  AwaitPicking();
  ASSERT_TRUE(Tap("Thimble1"));
  Seconds(1.05);
  // Only a win is added: unlike the first stage, which merely reset, the last one does reach the
  // level screen.
  EXPECT_EQ(Happened(), (Names{"reset", "fail", "wrongSign", "reset", "win"}));
  EXPECT_TRUE(Shown("Tick3"));
}

TEST_F(ThimblesSerieTest, LeavingInTheMiddleOfAFastShuffleRestoresTheTimeScale) {
  level->mSerie = 3;
  level->ResetLevel();
  Seconds(1.2);
  // Has to hold before the destroy; at normal speed the final comparison would pass without
  // anything being restored.
  ASSERT_FLOAT_EQ(Scale(), 3.f);
  Engine().GetWorld().Destroy(Root());
  Seconds(1.0 / 60);
  EXPECT_FLOAT_EQ(Scale(), 1.f);
}

}  // namespace
