// The race levels on the virtual clock at 60 fps: small inline templates with the default values
// for the rules, the listed levels for the shared failure road.
#include "levels/races.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "tests/levels/support/level_fixture.h"

namespace {

// The text is pasted between the brackets of the objects array, so it must be a comma-separated
// list without a trailing comma, and it must contain an object with id 1, because the template
// names that as its root.
std::string Bundle(const std::string& objects) {
  return R"({"format": "bundle/1", "assets": {"assets/levels/race_test.template": {"type": "Template", "root": 1, "objects": [)" +
         objects + "]}}}";
}

// Pedals with the default values: the opponent under the road, three lights, smoke, a speedometer.
const std::string kPedals = Bundle(R"(
  {"id": 1, "name": "race_test", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "components": [{"id": 900, "type": "GameLevelDragRaceWithPedals", "fields": {"Road": {"$ref": 2}, "CarPlayer": {"$ref": 901}, "CarOpponent": {"$ref": 902}, "TrafficLights": [{"$ref": 5}, {"$ref": 6}, {"$ref": 7}], "CarPlayerWheelSmoke": {"$ref": 903}, "SpeedometerArrow": {"$ref": 8}, "SpeedometerArrowMinAngle": 90, "SpeedometerArrowMaxAngle": -90}}]},
  {"id": 2, "name": "Road", "parent": 1, "rect": {"anchoredPosition": [0, 300], "sizeDelta": [1000, 200]}},
  {"id": 3, "name": "Opponent", "parent": 2, "rect": {"anchoredPosition": [-300, -50], "sizeDelta": [100, 40]}, "components": [{"id": 902, "type": "DragRaceCar"}]},
  {"id": 4, "name": "Player", "parent": 1, "rect": {"anchoredPosition": [-300, 350], "sizeDelta": [100, 40]}, "components": [{"id": 901, "type": "DragRaceCar", "fields": {"Wheels": [{"$ref": 9}], "WheelsRotationSpeed": 2}}]},
  {"id": 9, "name": "Wheel", "parent": 4, "rect": {"sizeDelta": [20, 20]}},
  {"id": 5, "name": "Light1", "parent": 1, "rect": {"anchoredPosition": [-100, 700], "sizeDelta": [50, 50]}},
  {"id": 6, "name": "Light2", "parent": 1, "rect": {"anchoredPosition": [0, 700], "sizeDelta": [50, 50]}},
  {"id": 7, "name": "Light3", "parent": 1, "rect": {"anchoredPosition": [100, 700], "sizeDelta": [50, 50]}},
  {"id": 10, "name": "Smoke", "parent": 1, "rect": {"sizeDelta": [10, 10]}, "components": [{"id": 903, "type": "ParticleEffect"}]},
  {"id": 8, "name": "Arrow", "parent": 1, "rect": {"anchoredPosition": [0, -200], "sizeDelta": [10, 100]}},
  {"id": 11, "name": "Brake", "parent": 1, "rect": {"anchoredPosition": [-250, -600], "sizeDelta": [300, 200]}, "components": [{"type": "Image"}, {"type": "PointerEvents", "fields": {"onPointerDown": [{"target": {"$ref": 900}, "method": "SetBreakPressed", "arg": true}], "onPointerUp": [{"target": {"$ref": 900}, "method": "SetBreakPressed", "arg": false}]}}]},
  {"id": 12, "name": "Throttle", "parent": 1, "rect": {"anchoredPosition": [250, -600], "sizeDelta": [300, 200]}, "components": [{"type": "Image"}, {"type": "PointerEvents", "fields": {"onPointerDown": [{"target": {"$ref": 900}, "method": "SetThrottle", "arg": true}], "onPointerUp": [{"target": {"$ref": 900}, "method": "SetThrottle", "arg": false}]}}]}
)");

// This race has one car and no lights. The broken face starts inactive, and since Find skips
// inactive nodes, a test can tell the timer's state from which of its two children Find returns.
const std::string kTimer = Bundle(R"(
  {"id": 1, "name": "race_test", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "components": [{"id": 900, "type": "GameLevelDragRaceWithPedalsTimer", "fields": {"Road": {"$ref": 2}, "CarPlayer": {"$ref": 901}, "TimerText": {"$ref": 904}, "TimerRegular": {"$ref": 5}, "TimerBroken": {"$ref": 6}}}]},
  {"id": 2, "name": "Road", "parent": 1, "rect": {"anchoredPosition": [0, 300], "sizeDelta": [1000, 200]}},
  {"id": 4, "name": "Player", "parent": 1, "rect": {"anchoredPosition": [-300, 350], "sizeDelta": [100, 40]}, "components": [{"id": 901, "type": "DragRaceCar"}]},
  {"id": 3, "name": "Timer", "parent": 1, "rect": {"anchoredPosition": [0, 600], "sizeDelta": [300, 150]}, "components": [{"type": "Image"}, {"type": "Button", "fields": {"onClick": [{"target": {"$ref": 900}, "method": "KickTimer"}]}}]},
  {"id": 5, "name": "TimerRegular", "parent": 3, "rect": {"sizeDelta": [300, 150]}, "components": [{"id": 904, "type": "Text", "fields": {"raycastTarget": false}}]},
  {"id": 6, "name": "TimerBroken", "parent": 3, "rect": {"sizeDelta": [300, 150]}, "active": false}
)");

// The simple race: cars 600 px from the finish, the bar 300 px below its place.
const std::string kDragRace = Bundle(R"(
  {"id": 1, "name": "race_test", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "components": [{"id": 900, "type": "GameLevelDragRace", "fields": {"FinishLine": {"$ref": 905}, "CarPlayer": {"$ref": 2}, "CarOpponent": {"$ref": 3}, "CarWheels": [{"$ref": 4}], "FinishPosition": {"$ref": 5}}}]},
  {"id": 2, "name": "Blue", "parent": 1, "rect": {"anchoredPosition": [-300, 400], "sizeDelta": [100, 40]}},
  {"id": 4, "name": "Wheel", "parent": 2, "rect": {"sizeDelta": [20, 20]}},
  {"id": 3, "name": "Red", "parent": 1, "rect": {"anchoredPosition": [-300, 200], "sizeDelta": [100, 40]}},
  {"id": 5, "name": "Finish", "parent": 1, "rect": {"anchoredPosition": [300, 300], "sizeDelta": [10, 10]}},
  {"id": 6, "name": "Bar", "parent": 1, "rect": {"anchoredPosition": [350, 0], "sizeDelta": [40, 300]}, "components": [{"type": "Image"}, {"id": 905, "type": "PuzzlePiece", "fields": {"StartPosition": [350, 0], "CorrectPosition": [350, 300]}}]},
  {"id": 7, "name": "Start", "parent": 1, "rect": {"anchoredPosition": [0, -600], "sizeDelta": [300, 150]}, "components": [{"type": "Image"}, {"type": "Button", "fields": {"onClick": [{"target": {"$ref": 900}, "method": "StartRace"}]}}]}
)");

// The zoo: the line at x 300; the player at the left in the top lane, two rivals below.
std::string ZooBundle(float playerX, float playerSpeed, float rivalX, float rivalSpeed) {
  // std::to_string writes a float in fixed notation with six decimals, so -400 becomes
  // -400.000000, which is still a valid JSON number.
  auto n = [](float v) { return std::to_string(v); };
  // The line is 40 wide around x 320, so its left edge is at 300. A runner is 100 wide, so one
  // placed at x 50 has its right edge at 100 and 200 px to go. The third runner has speed 0 and
  // stays out of the result.
  return Bundle(R"(
  {"id": 1, "name": "race_test", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "components": [{"id": 900, "type": "GameLevelZooRace", "fields": {"PersPlayer": {"$ref": 901}, "PersOpponents": [{"$ref": 902}, {"$ref": 903}], "FinishLine": {"$ref": 5}}}]},
  {"id": 5, "name": "Line", "parent": 1, "rect": {"anchoredPosition": [320, 0], "sizeDelta": [40, 1000]}},
  {"id": 2, "name": "Tortoise", "parent": 1, "rect": {"anchoredPosition": [)" + n(playerX) + R"(, 300], "sizeDelta": [100, 100]}, "components": [{"id": 901, "type": "GameLevelZooRacePers", "fields": {"Speed": )" + n(playerSpeed) + R"(}}]},
  {"id": 3, "name": "Hare", "parent": 1, "rect": {"anchoredPosition": [)" + n(rivalX) + R"(, 0], "sizeDelta": [100, 100]}, "components": [{"id": 902, "type": "GameLevelZooRacePers", "fields": {"Speed": )" + n(rivalSpeed) + R"(}}]},
  {"id": 4, "name": "Sleeper", "parent": 1, "rect": {"anchoredPosition": [-400, -300], "sizeDelta": [100, 100]}, "components": [{"id": 903, "type": "GameLevelZooRacePers", "fields": {"Speed": 0}}]},
  {"id": 6, "name": "Start", "parent": 1, "rect": {"anchoredPosition": [0, -700], "sizeDelta": [300, 150]}, "components": [{"type": "Image"}, {"type": "Button", "fields": {"onClick": [{"target": {"$ref": 900}, "method": "StartRace"}]}}]}
)");
}

// Without a format argument, std::to_chars gives the shortest text that reads back as the same
// float, so the result can be searched for in the log. It writes no terminating null, which is why
// the string is built from the pointer range. 32 characters are enough for a float in this form.
std::string Shortest(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Place puts an inline level on the screen and remembers how long the outcome log is by then;
// Names, Decided and First look at the entries from that mark on. A test can therefore place
// several levels in turn and judge each one by its own outcomes.
class RacesTest : public leveltest::LevelFixture {
 public:
  // For the scripted cases.
  using leveltest::LevelFixture::Press;
  using leveltest::LevelFixture::Release;
  using leveltest::LevelFixture::Seconds;

 protected:
  // Places an inline level; Names() leaves out the reset of its own start and the wrong sign that
  // comes with every failure.
  template <class L>
  L* Place(const std::string& bundle) {
    // The cast gives null when the placed level is of another type. The expectation below does not
    // stop the test, so callers check the pointer themselves before using it.
    auto* level = dynamic_cast<L*>(PlaceInline(bundle));
    EXPECT_NE(level, nullptr);
    // The mark is taken after the placement, so whatever the level logged while starting lies
    // before it and is not counted.
    base_ = Outcomes().size();
    return level;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (std::size_t i = base_; i < Outcomes().size(); ++i)
      if (Outcomes()[i].kind != autoplay::Outcome::WrongSign) names.emplace_back(autoplay::OutcomeName(Outcomes()[i].kind));
    return names;
  }
  // Unlike Names, this does not filter: an entry of any kind counts, including a reset or a wrong
  // sign.
  bool Decided() const { return Outcomes().size() > base_; }
  // at() throws when nothing has been logged since the mark, so wait for Decided first. The entry
  // may be a wrong sign, so the tests take its time from here and its name from Names.
  const autoplay::OutcomeEntry& First() const { return Outcomes().at(base_); }
  double Now() { return Engine().GetClock().UnscaledTime(); }
  std::size_t base_ = 0;
  // The result of Find is used unchecked in both helpers, so the path must lead to an active node.
  float WorldX(const std::string& path) { return Find(path)->GetTransform().Position().x; }
  float LocalZ(const std::string& path) {
    const float z = Find(path)->GetTransform().LocalEulerAngles().z;
    // Folds the angle into -180 to 180, so 270 reads as -90. Expected angles are folded in the
    // same way before they are compared.
    return std::remainder(z, 360.f);
  }
};

// ---- pedals --------------------------------------------------------------------------------------

struct PedalCase {
  const char* name;
  std::function<void(RacesTest&)> play;  // from the level's start until the race has run
  const char* outcome;
  // The expected WheelsWarmed at the end of the first frame in which the race is running.
  bool warmed;
};

// The lights go out 2, 3 and 4 s after the start and the race lasts 4 s more, so the result falls
// at about 8 s. Each script runs for 8.2 s in all: past the result, but short of the reset that
// follows a failure one second later.
TEST_F(RacesTest, PedalsWinOnlyWithWheelsWarmedThroughBothLightsOff) {
  const std::vector<PedalCase> cases = {
      {"the throttle alone, as the level starts it", [](RacesTest& t) { t.Seconds(8.2); }, "fail", false},
      {"the brake let go between the last two lights",
       [](RacesTest& t) {
         const int throttle = *t.Press("Throttle");
         const int brake = *t.Press("Brake");
         // 3.5 s lies between the second light at 3 s and the last at 4 s, so the brake is already
         // up when the last light goes out and the wheels do not count as warmed.
         t.Seconds(3.5);
         t.Release(brake);
         t.Seconds(4.7);
         t.Release(throttle);
       },
       "fail", false},
      {"the throttle pressed and released before the race: it stays off",
       [](RacesTest& t) {
         // The level starts with the throttle on, as the first case shows. Letting the pedal go
         // switches it off, and no later press brings it back.
         t.Release(*t.Press("Throttle"));
         t.Seconds(8.2);
       },
       "fail", false},
      // Last: a win takes the game on to its win window.
      {"brake and throttle held through the lights, brake let go at the start",
       [](RacesTest& t) {
         const int throttle = *t.Press("Throttle");
         const int brake = *t.Press("Brake");
         // 4.1 s is just past the last light, so both pedals are down at each light. The brake is
         // then let go for the race itself.
         t.Seconds(4.1);
         t.Release(brake);
         t.Seconds(4.1);
         t.Release(throttle);
       },
       "win", true},
  };
  for (const PedalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps a finish speed logged by one case from being found in the
    // next.
    engine::LogCapture log;
    // The watcher below runs every frame and tests this reference before it reads the level,
    // because a win takes the game on from the level while the script is still running.
    engine::Ref<GameLevelDragRaceWithPedals> level(Place<GameLevelDragRaceWithPedals>(kPedals));
    ASSERT_TRUE(level);
    // What the race looked like when it started and when it was decided.
    bool seen = false, warmedAtStart = false, decided = false;
    float player = 0, opponent = 0, speed = 0;
    // The values are sampled at the end of the very frame in which the race starts or is decided.
    // Reading them after the script would be too late, since it runs on for about 0.2 s after the
    // result.
    auto watch = Engine().Phase(engine::FramePhase::EndOfFrame).Add([&] {
      if (!level) return;
      // The comma joins both assignments under the one if, so the warmed state is stored once, on
      // the first frame of the race.
      if (level->mRaceStarted && !seen) seen = true, warmedAtStart = level->WheelsWarmed;
      if (Decided() && !decided)
        decided = true, player = level->CarPlayer->Distance(), opponent = level->CarOpponent->Distance(),
        speed = level->CarPlayer->Speed;
    });
    c.play(*this);
    // The callback holds references to locals of this loop pass, so it has to go before they do,
    // and before the ASSERT below, which can leave the function early.
    Engine().Phase(engine::FramePhase::EndOfFrame).Remove(watch);
    EXPECT_TRUE(seen);
    EXPECT_EQ(warmedAtStart, c.warmed);
    ASSERT_TRUE(decided);
    EXPECT_EQ(Names().front(), c.outcome);
    if (std::string(c.outcome) == "win") {
      EXPECT_GT(player, opponent);
      // The speed is logged on a win and must match the sampled float digit for digit, hence the
      // shortest form.
      EXPECT_TRUE(log.Contains("finish speed = " + Shortest(speed))) << speed;
    } else {
      EXPECT_LT(player, opponent);
      EXPECT_FALSE(log.Contains("finish speed"));
    }
  }
}

TEST_F(RacesTest, PedalsLightsGoOutOneASecondAndTheRaceMovesRoadOpponentWheelsAndArrow) {
  auto* level = Place<GameLevelDragRaceWithPedals>(kPedals);
  ASSERT_NE(level, nullptr);
  // Pressing the pedals may itself take frames. The first wait subtracts the time used since this
  // moment, so the checks fall at 1.9, 2.1, 3.1 and 4.1 s after the placement, on either side of
  // the lights at 2, 3 and 4 s.
  const double start = Now();
  // One digit for each light from left to right, 1 while it is on: 011 means that the first has
  // gone out.
  auto lights = [&] {
    std::string on;
    for (const char* name : {"Light1", "Light2", "Light3"}) on += Find(name) ? "1" : "0";
    return on;
  };
  // Find only sees active nodes; the smoke plays while both pedals are held when a light goes out.
  const int throttle = *Press("Throttle");
  const int brake = *Press("Brake");
  Seconds(1.9 - (Now() - start));
  EXPECT_EQ(lights(), "111");
  Seconds(0.2);
  EXPECT_EQ(lights(), "011");
  EXPECT_TRUE(level->CarPlayerWheelSmoke->IsPlaying());
  Seconds(1.0);
  EXPECT_EQ(lights(), "001");
  EXPECT_FALSE(level->mRaceStarted);
  Seconds(1.0);
  EXPECT_EQ(lights(), "000");
  EXPECT_FALSE(level->CarPlayerWheelSmoke->IsPlaying());
  EXPECT_TRUE(level->mRaceStarted);
  Release(brake);
  Seconds(1);
  const DragRaceCar& player = *level->CarPlayer;
  const DragRaceCar& opponent = *level->CarOpponent;
  // RoadMoveCoef -1: the road goes left by the player's distance, the opponent right by its own.
  EXPECT_NEAR(Find("Road")->GetTransform().LocalPosition().x, -player.Distance(), 1e-3);
  // The opponent is a child of the road, so its local x grows by its own distance alone, while on
  // the screen it also shifts with the road.
  EXPECT_NEAR(Find("Opponent")->GetTransform().LocalPosition().x, -300 + opponent.Distance(), 1e-3);
  // WheelsRotationSpeed is 2, so the wheel turns two degrees per unit of distance: a distance of
  // 100 gives 200 degrees, which folds to -160.
  EXPECT_NEAR(LocalZ("Player/Wheel"), std::remainder(2 * player.Distance(), 360.f), 1e-2);
  // The arrow runs from 90 at rest to -90 at speed 50, so a speed of 25 puts it at 0.
  EXPECT_NEAR(LocalZ("Arrow"), 90 - 180 * player.Speed / 50, 1e-2);
  Release(throttle);
}

struct CoastCase {
  const char* name;
  bool throttle, brake;
  float after;  // the speed 1 s after 10
};

// The speed is set by hand once the race runs, which replaces whatever the throttle had built up,
// and is then compared with the frame-by-frame product.
TEST_F(RacesTest, PedalsReleasedSlowTheCarByHalfItsSpeedASecondAndTheBrakeByAllOfItNeverToAStop) {
  // v' = -0.5 v and v' = -v, stepped at 60 fps; the brake does nothing under throttle.
  const std::vector<CoastCase> cases = {
      {"rolling", false, false, 10 * std::pow(1 - 0.5f / 60, 60.f)},
      {"braking", false, true, 10 * std::pow(1 - 1.f / 60, 60.f)},
  };
  for (const CoastCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* level = Place<GameLevelDragRaceWithPedals>(kPedals);
    ASSERT_NE(level, nullptr);
    // 300 frames are 5 s, enough for the lights, which take 4 s.
    ASSERT_TRUE(Engine().RunUntil([&] { return level->mRaceStarted; }, 300));
    level->CarPlayer->Speed = 10;
    level->SetThrottle(c.throttle);
    level->SetBreakPressed(c.brake);
    Seconds(1);
    // After 60 steps, 10 falls to about 6.05 when rolling and 3.65 when braking. The continuous
    // solutions would be 6.07 and 3.68, outside the tolerance, so the expected values depend on
    // the 60 fps step.
    EXPECT_NEAR(level->CarPlayer->Speed, c.after, 1e-3);
    // 3.9 s in all stays inside the 4 s race. Each step takes a share of the remaining speed, so
    // even braking still leaves about 0.2.
    Seconds(2.9);
    EXPECT_GT(level->CarPlayer->Speed, 0);
  }
  auto* level = Place<GameLevelDragRaceWithPedals>(kPedals);
  ASSERT_TRUE(Engine().RunUntil([&] { return level->mRaceStarted; }, 300));
  level->CarPlayer->Speed = 10;
  level->SetBreakPressed(true);  // the throttle is still on
  Seconds(1);
  EXPECT_GT(level->CarPlayer->Speed, 10);
}

struct FinishCase {
  float player, opponent;
  const char* outcome;
};

// The distances are set by hand and the check is called directly, so no race has to run. A tie
// counts as a loss. The winning pair comes last because a win takes the game on from the level.
TEST_F(RacesTest, PedalsWinOnlyStrictlyAhead) {
  for (const FinishCase& c : std::vector<FinishCase>{{5, 5, "fail"}, {4, 5, "fail"}, {5.001f, 5, "win"}}) {
    SCOPED_TRACE(std::to_string(c.player) + " against " + std::to_string(c.opponent));
    auto* level = Place<GameLevelDragRaceWithPedals>(kPedals);
    ASSERT_NE(level, nullptr);
    level->CarPlayer->SetDistance(c.player);
    level->CarOpponent->SetDistance(c.opponent);
    level->CheckLevelFinished();
    EXPECT_EQ(Names(), (std::vector<std::string>{c.outcome}));
  }
}

TEST_F(RacesTest, PedalsResetDuringTheLightsStopsTheOldLightsAndRunsOneRace) {
  auto* level = Place<GameLevelDragRaceWithPedals>(kPedals);
  ASSERT_NE(level, nullptr);
  // 2.5 s is after the first light and before the second, so the reset interrupts a sequence that
  // is half done.
  Seconds(2.5);
  ASSERT_EQ(Find("Light1"), nullptr);
  level->ResetLevel();
  const double reset = Now();
  EXPECT_NE(Find("Light1"), nullptr);  // all on again
  Seconds(2);  // the old lights would have started the race 4 s after the level's start
  EXPECT_FALSE(level->mRaceStarted);
  // The third light is checked and not the first, whose turn in the new sequence comes at just
  // about this moment, 2 s after the reset.
  EXPECT_NE(Find("Light3"), nullptr);
  ASSERT_TRUE(Engine().RunUntil([&] { return level->mRaceStarted; }, 300));
  EXPECT_NEAR(Now() - reset, 4, 1.5 / 60);
  Seconds(4.1);
  // The leading reset is the one called by hand above. The single fail shows that one race ran,
  // not two.
  EXPECT_EQ(Names(), (std::vector<std::string>{"reset", "fail"}));
  Seconds(1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"reset", "fail", "reset"}));
}

TEST_F(RacesTest, PedalsWithoutARoadOrAThirdLightSayWhatIsMissingOnceAndStillRace) {
  std::string bundle = kPedals;
  // Each cut takes its comma along, one after and one before, so the text stays valid JSON. If
  // kPedals changes and a cut is no longer found, erase throws instead of testing an uncut bundle.
  for (const std::string cut : {R"("Road": {"$ref": 2}, )", R"(, {"$ref": 7})"}) bundle.erase(bundle.find(cut), cut.size());
  engine::LogCapture log;
  auto* level = Place<GameLevelDragRaceWithPedals>(bundle);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(log.Count("[GameLevelDragRaceWithPedals] race_test: no Road"), 1u);
  // Together the two counts show that the missing road gives the one message from this level; the
  // shorter list of lights gives none.
  EXPECT_EQ(log.Count("[GameLevelDragRaceWithPedals]"), 1u);
  ASSERT_TRUE(Engine().RunUntil([&] { return level->mRaceStarted; }, 300));
  EXPECT_NE(Find("Light3"), nullptr);  // not one of the lights any more: left alone
  Seconds(4.1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"fail"}));
}

// ---- the timer race ----------------------------------------------------------------------------

struct TimerCase {
  const char* name;
  int kicks;
  bool throttle;
  const char* outcome;  // nullptr: nothing
  // Compared with the time of the first outcome; unused when no outcome is expected.
  double at;            // seconds after the throttle press
};

TEST_F(RacesTest, TimerRaceIsWonByTenKicksAloneAndLastsASecondLongerOnceBroken) {
  const std::vector<TimerCase> cases = {
      {"nine kicks", 9, true, "fail", 4},
      {"ten kicks, no throttle: nothing is decided", 10, false, nullptr, 0},
      {"ten kicks before the throttle", 10, true, "win", 5},  // last: a win ends the placement
  };
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* level = Place<GameLevelDragRaceWithPedalsTimer>(kTimer);
    ASSERT_NE(level, nullptr);
    for (int i = 0; i < c.kicks; ++i) level->KickTimer();
    // The tenth kick swaps the faces, and the race does not have to be running for that.
    EXPECT_EQ(Find("Timer/TimerBroken") != nullptr, c.kicks >= 10);
    EXPECT_EQ(Find("Timer/TimerRegular") != nullptr, c.kicks < 10);
    if (!c.throttle) {
      // 8 s is well beyond both race lengths, so a race started by the kicks alone would have been
      // decided by now.
      Seconds(8);
      EXPECT_FALSE(Decided());
      EXPECT_FALSE(level->mRaceStarted);
      continue;
    }
    // A tap on the throttle: the car barely moves, which changes nothing.
    const double pressed = Now();
    // The press starts the race clock and the release does not stop it. No frame runs between the
    // two calls.
    level->SetThrottle(true);
    level->SetThrottle(false);
    ASSERT_TRUE(Engine().RunUntil([&] { return Decided(); }, 600));
    EXPECT_EQ(Names().front(), c.outcome);
    EXPECT_NEAR(First().time - pressed, c.at, 2.5 / 60);
  }
}

TEST_F(RacesTest, TimerTextShowsTheRemainingSecondsAndHundredthsUntilBroken) {
  auto* level = Place<GameLevelDragRaceWithPedalsTimer>(kTimer);
  ASSERT_NE(level, nullptr);
  const engine::Text& text = *level->TimerText;
  EXPECT_EQ(text.text, "04:00");  // at the start
  // The text shows 4 s minus the race time, cut and not rounded: 1.655 leaves 2.345, shown as
  // 02:34, and 3.995 leaves 0.005, shown as 00:00.
  const std::vector<std::pair<float, std::string>> cases = {
      {0.f, "04:00"}, {1.655f, "02:34"}, {3.995f, "00:00"}, {2.5f, "01:50"}, {4.f, "00:00"}};
  for (const auto& [time, shown] : cases) {
    level->mRaceTime = time;
    level->RefreshTimerText();
    EXPECT_EQ(text.text, shown) << "after " << time << " s";
  }
  for (int i = 0; i < 10; ++i) level->KickTimer();
  level->RefreshTimerText();
  EXPECT_EQ(text.text, "");
}

TEST_F(RacesTest, TimerThrottleIsIgnoredWhileTheInputIsClosedAndKicksAreNot) {
  auto* level = Place<GameLevelDragRaceWithPedalsTimer>(kTimer);
  ASSERT_NE(level, nullptr);
  level->SetThrottle(true);
  // Without ten kicks the race fails at 4 s, which closes the input until the reset one second
  // later.
  ASSERT_TRUE(Engine().RunUntil([&] { return Decided(); }, 600));
  ASSERT_FALSE(level->LevelActive);
  level->SetThrottle(false);
  level->SetThrottle(true);
  level->KickTimer();
  EXPECT_EQ(level->mKickTimerCount, 1);
  // 1.1 s takes the level past its reset, which clears the throttle, the kicks and the text. The
  // kick taken while the input was closed is therefore lost as well.
  Seconds(1.1);
  ASSERT_TRUE(level->LevelActive);
  EXPECT_FALSE(level->mRaceStarted);
  EXPECT_FALSE(level->Throttle);
  EXPECT_EQ(level->mKickTimerCount, 0);
  EXPECT_EQ(level->TimerText->text, "04:00");
}

// ---- the simple drag race -----------------------------------------------------------------------

TEST_F(RacesTest, DragRaceStartedTwiceRunsOneRaceAndWinsAtFourSecondsWithTheBarPlaced) {
  auto* level = Place<GameLevelDragRace>(kDragRace);
  ASSERT_NE(level, nullptr);
  Seconds(0.1);  // the piece takes its start place one frame after its start
  // Moves the bar up by 300, from its start at (350, 0) to its correct place at (350, 300).
  ASSERT_TRUE(Drag("Bar", {0, 300}));
  ASSERT_TRUE(level->FinishLine->Placed());
  const float finishX = WorldX("Finish");
  ASSERT_TRUE(Tap("Start"));
  const double started = Now();
  Seconds(0.25);
  // The wheels turn clockwise once a second of race.
  EXPECT_NEAR(level->_raceTime, Now() - started, 1.5 / 60);
  // About a quarter of a second into the race the wheel stands near -90 degrees.
  EXPECT_NEAR(LocalZ("Blue/Wheel"), std::remainder(-360 * level->_raceTime, 360.f), 1e-2);
  // If this second tap restarted the race, the win would come at least 0.25 s late, far outside
  // the 2.5 frames allowed below.
  ASSERT_TRUE(Tap("Start"));
  Seconds(3.5);
  EXPECT_FALSE(Decided());
  ASSERT_TRUE(Engine().RunUntil([&] { return Decided(); }, 60));
  EXPECT_EQ(Names(), (std::vector<std::string>{"win"}));
  EXPECT_NEAR(First().time - started, 4, 2.5 / 60);
  // Both cars arrive at the finish, so the result rests on the bar and not on which car is ahead.
  EXPECT_NEAR(WorldX("Blue"), finishX, 1e-3);
  EXPECT_NEAR(WorldX("Red"), finishX, 1e-3);
}

TEST_F(RacesTest, DragRaceWithoutTheBarFailsAndTheCarsGoBackAtTheReset) {
  auto* level = Place<GameLevelDragRace>(kDragRace);
  ASSERT_NE(level, nullptr);
  const float blueX = WorldX("Blue"), redX = WorldX("Red");
  ASSERT_TRUE(Tap("Start"));
  const double started = Now();
  ASSERT_TRUE(Engine().RunUntil([&] { return Decided(); }, 600));
  EXPECT_EQ(Names(), (std::vector<std::string>{"fail"}));
  EXPECT_NEAR(Now() - started, 4, 2.5 / 60);
  Seconds(1.1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"fail", "reset"}));
  EXPECT_NEAR(WorldX("Blue"), blueX, 1e-3);
  EXPECT_NEAR(WorldX("Red"), redX, 1e-3);
  EXPECT_FALSE(level->_isRaceStarted);
}

TEST_F(RacesTest, DragRaceResetMidRaceEndsThatRaceWithoutAResult) {
  auto* level = Place<GameLevelDragRace>(kDragRace);
  ASSERT_NE(level, nullptr);
  const float blueX = WorldX("Blue");
  ASSERT_TRUE(Tap("Start"));
  Seconds(2);
  level->ResetLevel();
  // 5 s after the first tap the old race would have ended, so a lone reset in the log shows that
  // it was really stopped.
  Seconds(3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"reset"}));
  EXPECT_NEAR(WorldX("Blue"), blueX, 1e-3);
  ASSERT_TRUE(Tap("Start"));  // a new race runs its full time
  // 3.9 s without a result and a failure by 4.1 s show that the new race did not inherit the 2 s
  // already run by the old one.
  Seconds(3.9);
  EXPECT_EQ(Names(), (std::vector<std::string>{"reset"}));
  Seconds(0.2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"reset", "fail"}));
}

// ---- the zoo race -------------------------------------------------------------------------------

TEST_F(RacesTest, ZooRaceFrameWhereThePlayerAndARivalTouchTheLineIsAWin) {
  // Both 200 px from the line at the same speed: they touch it in the same frame.
  auto* level = Place<GameLevelZooRace>(ZooBundle(50, 100, 50, 100));
  ASSERT_NE(level, nullptr);
  ASSERT_TRUE(Tap("Start"));
  // 200 px at speed 100 take 2 s, and the rest is slack. The exact list also shows that the
  // rival's touch adds no failure after the win.
  Seconds(2.5);
  EXPECT_EQ(Names(), (std::vector<std::string>{"win"}));
}

// The hare has 200 px to go at speed 200 and arrives after about 1 s, when the tortoise has moved
// some 50 of its 650 px, so the failure is certain and both have left their places by then.
TEST_F(RacesTest, ZooRunnersStandStillWhileTheInputIsClosedAndGoBackAtTheReset) {
  auto* level = Place<GameLevelZooRace>(ZooBundle(-400, 50, 50, 200));
  ASSERT_NE(level, nullptr);
  const float tortoiseX = WorldX("Tortoise"), hareX = WorldX("Hare");
  Seconds(0.5);
  EXPECT_EQ(WorldX("Hare"), hareX);  // not started
  ASSERT_TRUE(Tap("Start"));
  ASSERT_TRUE(Engine().RunUntil([&] { return Decided(); }, 300));
  EXPECT_EQ(Names(), (std::vector<std::string>{"fail"}));
  const float tortoiseAtFail = WorldX("Tortoise"), hareAtFail = WorldX("Hare");
  EXPECT_GT(tortoiseAtFail, tortoiseX);
  // 0.9 s ends just before the reset, and the next 0.2 s cross it. The positions are compared
  // exactly, since a runner that stands still must not drift at all.
  Seconds(0.9);
  EXPECT_EQ(WorldX("Tortoise"), tortoiseAtFail);
  EXPECT_EQ(WorldX("Hare"), hareAtFail);
  Seconds(0.2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"fail", "reset"}));
  EXPECT_EQ(WorldX("Tortoise"), tortoiseX);
  EXPECT_EQ(WorldX("Hare"), hareX);
  EXPECT_FALSE(level->PersOpponents[0]->RaceStarted);
}

// ---- the failure road of all four ---------------------------------------------------------------

TEST_F(RacesTest, EveryRaceReportsAFailureAtOnceAndResetsOneSecondLaterEveryTime) {
  // Counts over the whole log and not from the mark, because PlaceListed does not move it. The
  // checks therefore compare with the counts taken at the start of each round.
  auto count = [&](autoplay::Outcome kind) {
    return std::count_if(Outcomes().begin(), Outcomes().end(), [kind](const autoplay::OutcomeEntry& e) { return e.kind == kind; });
  };
  for (const char* name : {"race_finish_line", "race_pedals", "race_timer", "zoo_race"}) {
    SCOPED_TRACE(name);
    GameLevel* level = PlaceListed(name);
    ASSERT_NE(level, nullptr);
    // The second round catches a reset that would work for the first failure alone.
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round == 1 ? "first failure" : "second failure");
      const auto fails = count(autoplay::Outcome::Fail), resets = count(autoplay::Outcome::Reset);
      const double failed = Now();
      level->LevelFailed();
      EXPECT_EQ(count(autoplay::Outcome::Fail), fails + 1);  // the level screen hears it at once
      // The reset below arrives although this flag is off, so it does not depend on it.
      EXPECT_FALSE(level->ResetOnLevelFailed);
      EXPECT_FALSE(level->LevelActive);
      Seconds(0.95);
      EXPECT_EQ(count(autoplay::Outcome::Reset), resets);
      ASSERT_TRUE(Engine().RunUntil([&] { return count(autoplay::Outcome::Reset) > resets; }, 60));
      // The run stops in the frame that logs the reset, so the last entry is taken as that reset
      // and its time is measured from the failure.
      EXPECT_NEAR(Outcomes().back().time - failed, 1, 1.5 / 60);
      EXPECT_TRUE(level->LevelActive);
    }
  }
}

}  // namespace
