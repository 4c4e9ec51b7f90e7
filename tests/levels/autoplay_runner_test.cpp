// The autoplay runner on a probe level (test data) that records the input it saw each frame:
// what each step kind injects, how expectations take outcomes, and how a run fails.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>

#include "engine/core/type_registry.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/ui/test_aids.h"
#include "game/autoplay/autoplay_script.h"
#include "game/autoplay/level_autoplay.h"
#include "game/levelkit/game_level.h"
#include "game/text/localization.h"
#include "tests/levels/support/level_fixture.h"

// A level that opens its input at its start.
class ProbeLevel : public GameLevel {
 protected:
  // The base class's start runs first and the reset follows in the same call, so a script can tap
  // as its first step without one that opens the level.
  void OnStart() override {
    GameLevel::OnStart();
    ResetLevel();
  }
};
ENGINE_REGISTER_TYPE(ProbeLevel, GameLevel) {}

// Records, every frame, the touches (except those on the button row), the sensors, the device
// and the keyboard session it opens at its start.
class InputProbe : public engine::Component {
 public:
  // One record per update, held by value so that the checks can read it after the run has ended.
  // OnUpdate fills it as an aggregate, so its initialiser must follow the order of these members.
  struct Frame {
    // Unscaled clock time, so the spans the tests measure don't stretch or shrink with the game's
    // time scale.
    double time;
    std::vector<engine::Touch> touches;
    engine::Vec3 acceleration;
    engine::DeviceOrientation orientation;
    engine::BatteryStatus battery;
    int volume, maxVolume;
    std::string typed;
    engine::Keyboard::Status keyboard;
    float heard;  // the microphone's latest sample, as a level
  };
  // Static because a script's run gives the tests no handle on the component. The records
  // therefore outlive a run, and AutoplayRunnerTest::Run clears them before the next.
  static inline std::vector<Frame> frames;
  // Taken once at the start, and not cleared between runs; the gesture checks measure their
  // distances from it.
  static inline engine::Vec2 padCentre;

 protected:
  void OnStart() override {
    keyboard_ = GetEngine().Module<engine::Input>().OpenKeyboard("");
    // The clip is tested before use in OnUpdate: without one, a frame's heard stays 0.
    clip_ = GetEngine().Module<engine::Device>().Mic().Start(kMic, true, 10, 16000);
    if (engine::Node* pad = GetNode().Find("Pad")) padCentre = engine::ScreenCenterOf(*pad);
  }
  void OnUpdate() override {
    auto& input = GetEngine().Module<engine::Input>();
    auto& device = GetEngine().Module<engine::Device>();
    // The touches start empty and heard starts at 0; both are filled in below, where they need a
    // filter or a guard.
    Frame f{GetClock().UnscaledTime(), {}, input.Acceleration(), input.Orientation(), device.Battery(),
            device.VolumeSteps(), device.MaxVolumeSteps(), keyboard_->Text(), keyboard_->GetStatus(), 0};
    // The newest sample lies just before the microphone's position: at position 1600 it is sample
    // 1599. Position 0 would give index -1, so that frame keeps heard at 0.
    if (const int at = device.Mic().GetPosition(kMic); clip_ && at > 0) {
      std::vector<float> sample(1);
      clip_->GetData(sample, at - 1);
      // A sample swings to both sides of zero; its absolute value can be compared with the
      // player's loud and quiet levels.
      f.heard = std::abs(sample[0]);
    }
    // The filter goes by where the touch was pressed, not where it is now: one pressed at y 700
    // and dragged to 500 stays recorded to its end. Without the filter the closing tap on the win
    // button would count in every touch span and finger count below.
    for (const engine::Touch& t : input.Touches())
      if (t.pressPosition.y > 600) f.touches.push_back(t);  // the buttons are below
    frames.push_back(std::move(f));
  }

 private:
  // Start and GetPosition must be given the same name, or the position would not be that of the
  // recording in clip_.
  static constexpr const char* kMic = "Default microphone";
  std::shared_ptr<engine::Keyboard> keyboard_;
  std::shared_ptr<engine::AudioClip> clip_;
};
ENGINE_REGISTER_TYPE(InputProbe, engine::Component) {}

// Counts the clicks and double clicks on the pad.
class TapCounter : public engine::Component {
 public:
  // A double click comes on top of its two clicks: two quick taps leave clicks at 2 and
  // doubleClicks at 1. Run sets both back to 0.
  static inline int clicks = 0;
  static inline int doubleClicks = 0;
  void Click() { ++clicks; }
  void DoubleClick() { ++doubleClicks; }
};
ENGINE_REGISTER_TYPE(TapCounter, engine::Component) {
  // Makes the two methods reachable by name. The strings are separate from the C++ names, so a
  // rename here must keep them in step with whatever refers to them.
  type.Method("Click", &TapCounter::Click).Method("DoubleClick", &TapCounter::DoubleClick);
}

namespace {

using autoplay::Json;
using Frames = std::vector<InputProbe::Frame>;

// The packaged content with the probe level listed last.
const std::filesystem::path& ProbeContent() {
  // Both statics are built at the first call, the directory before the content that is copied into
  // it. Later calls return the same path, so the tests share one copy and must leave it as it is.
  static const gametest::ScratchDir dir;
  static const std::filesystem::path content = [] {
    const std::filesystem::path to = dir.path() / "content";
    std::filesystem::copy(OSTREL_CONTENT_DIR, to, std::filesystem::copy_options::recursive);
    // This copy needs the "levels" directory that the copy above has made, as a recursive copy
    // creates its target directory but not that one's parents.
    std::filesystem::copy(OSTREL_TEST_DATA_DIR "/probe_level", to / "levels" / "probe_level",
                          std::filesystem::copy_options::recursive);
    // The packaged files are extended, not replaced, so the other levels stay listed. Each file
    // must end with a line break already, or the new entry would run on from its last line. The
    // temporary streams are closed at the end of their statements, before a run reads the files.
    std::ofstream(to / "levels" / "list.txt", std::ios::app) << "probe_level\n";
    std::ofstream(to / "levels" / "dependencies.txt", std::ios::app) << "probe_level;common_sprites\n";
    std::ofstream(to / "__catalog__.txt", std::ios::app) << "levels/probe_level/bundle.json\n";
    return to;
  }();
  return content;
}

// A script that doesn't parse throws the parser's own message, which fails the test with the
// reason. The file name given here must match the script's "level", which the parser compares with
// it, so this helper serves scripts for probe_level alone.
autoplay::Script Parse(const std::string& text) {
  std::string error;
  auto script = autoplay::ParseScript(text, "probe_level.json", &error);
  if (!script) throw std::runtime_error(error);
  return *script;
}

class AutoplayRunnerTest : public leveltest::GameBootFixture {
 protected:
  autoplay::Result Run(const std::string& script, autoplay::RunKind kind = autoplay::RunKind::Solve) {
    // The cases of one test run one after another in the same process; without this, a case would
    // also see the touches and clicks of the case before it.
    InputProbe::frames.clear();
    TapCounter::clicks = TapCounter::doubleClicks = 0;
    // The last argument is the limit in game seconds.
    return RunAutoplay(Parse(script), kind, ProbeContent(), 60);
  }
  // A solve script: the steps, then a tap on the win button.
  autoplay::Result Solve(const std::string& steps) {
    // The steps are one or more JSON objects joined by commas, with no comma at the end. The
    // wrapper adds what the parser demands of a solve script: a reason for having no fail run, and
    // a win as the last expectation.
    return Run(R"({"level": "probe_level", "noFail": "a probe", "solve": [)" + steps +
               R"(, {"tap": "Win"}, {"expect": "win", "within": 3}]})");
  }
};

// The frames that had a touch, and the frames from the first to the last touch.
Frames Touched(const Frames& frames) {
  // Frames without a touch are dropped, so neighbours in the result may lie apart in time.
  Frames out;
  for (const auto& f : frames)
    if (!f.touches.empty()) out.push_back(f);
  return out;
}
double TouchSeconds(const Frames& frames) {
  // The frame of the release still holds its touch, in the Ended phase, so the span runs from
  // press to release and includes pauses between touches. Without touches it is 0.
  const Frames t = Touched(frames);
  return t.empty() ? 0 : t.back().time - t.front().time;
}
float Dist(engine::Vec2 a, engine::Vec2 b) { return engine::Vec2::Distance(a, b); }

struct InjectCase {
  const char* name;
  std::string steps;
  // Gets all frames of the run, with those of the closing win tap. It returns nothing, as the
  // ASSERT macros require; a failed one leaves this check, and the loop goes on to the next case.
  std::function<void(const Frames&, engine::Vec2 pad)> check;
};

TEST_F(AutoplayRunnerTest, EachStepKindInjectsWhatTheTableSays) {
  const std::vector<InjectCase> cases = {
      {"tap with two fingers", R"({"tap": "Pad", "fingers": 2})",
       [](const Frames& fr, engine::Vec2 pad) {
         const Frames t = Touched(fr);
         ASSERT_EQ(t.size(), 2u);  // down, then up in the next frame
         ASSERT_EQ(t[0].touches.size(), 2u);
         EXPECT_LT(Dist(t[0].touches[0].position, pad), 1);
         // The second finger lands 120 to the right of the first, which is on the target itself.
         EXPECT_LT(Dist(t[0].touches[1].position, pad + engine::Vec2{120, 0}), 1);
         EXPECT_EQ(t[1].touches[0].phase, engine::TouchPhase::Ended);
       }},
      {"hold", R"({"hold": "Pad", "seconds": 0.5})",
       [](const Frames& fr, engine::Vec2 pad) {
         // The tolerance is one and a half frames at 60 a second: 1.5 / 60 = 0.025 s.
         EXPECT_NEAR(TouchSeconds(fr), 0.5, 1.5 / 60);
         EXPECT_LT(Dist(Touched(fr).back().touches[0].position, pad), 1);
       }},
      {"press, wait, release", R"({"press": "Pad"}, {"wait": 0.3}, {"release": "Pad"})",
       [](const Frames& fr, engine::Vec2) {
         // The finger stays down through the wait step, so the wait sets the span: 0.3 s, give or
         // take 2.5 / 60, about 0.042 s.
         EXPECT_NEAR(TouchSeconds(fr), 0.3, 2.5 / 60);
         EXPECT_EQ(Touched(fr).back().touches[0].phase, engine::TouchPhase::Ended);
       }},
      {"drag to an offset", R"({"drag": ["Pad", {"node": "Pad", "offset": [200, -100]}], "seconds": 0.3})",
       [](const Frames& fr, engine::Vec2 pad) {
         const Frames t = Touched(fr);
         // The finger goes down on the first target before it moves, and ends at the offset from
         // the second: 200 to the right and 100 down, as y grows upwards.
         EXPECT_LT(Dist(t.front().touches[0].position, pad), 1);
         EXPECT_LT(Dist(t.back().touches[0].position, pad + engine::Vec2{200, -100}), 1);
         EXPECT_NEAR(TouchSeconds(fr), 0.3, 2.5 / 60);
       }},
      {"rub", R"({"rub": "Pad", "length": 1500})",
       [](const Frames& fr, engine::Vec2 pad) {
         float walked = 0, minX = 1e9f, maxX = -1e9f;
         for (const auto& f : Touched(fr)) {
           // Adds up the straight moves between frames. A turn between two samples is cut short,
           // so the sum can fall a little below the length asked for; 15 is one hundredth of 1500.
           walked += f.touches[0].deltaPosition.Length();
           minX = std::min(minX, f.touches[0].position.x), maxX = std::max(maxX, f.touches[0].position.x);
         }
         EXPECT_NEAR(walked, 1500, 15);
         // Strokes across the rectangle, a tenth inside (sampled once a frame: corners are cut).
         EXPECT_NEAR(minX, pad.x - 0.4f * 700, 2000.f / 60);
         // A tenth of the width 700 left free at either side puts the turns at 350 - 70 = 280 from
         // the centre, which is 0.4 * 700. The tolerance is 2000 / 60, about 33.
         EXPECT_NEAR(maxX, pad.x + 0.4f * 700, 2000.f / 60);
       }},
      {"swipe", R"({"swipe": "Pad", "direction": "up", "length": 300})",
       [](const Frames& fr, engine::Vec2 pad) {
         EXPECT_LT(Dist(Touched(fr).back().touches[0].position, pad + engine::Vec2{0, 300}), 1);
         // The step names no duration, so just an upper bound is checked.
         EXPECT_LE(TouchSeconds(fr), 0.25);
       }},
      {"pinch", R"({"pinch": "Pad", "from": 400, "to": 200, "seconds": 0.3})",
       [](const Frames& fr, engine::Vec2 pad) {
         const Frames t = Touched(fr);
         ASSERT_EQ(t.front().touches.size(), 2u);
         EXPECT_NEAR(Dist(t.front().touches[0].position, t.front().touches[1].position), 400, 1);
         EXPECT_NEAR(Dist(t.back().touches[0].position, t.back().touches[1].position), 200, 1);
         // The midpoint must stay on the target: both fingers move in by the same amount, from 200
         // to 100 from the centre, and not one towards the other.
         EXPECT_LT(Dist((t.back().touches[0].position + t.back().touches[1].position) / 2, pad), 1);
       }},
      {"twist counter-clockwise", R"({"twist": "Pad", "degrees": 90, "radius": 150, "seconds": 0.3})",
       [](const Frames& fr, engine::Vec2) {
         const Frames t = Touched(fr);
         // The direction from the first finger to the second in degrees, from -180 to 180. With y
         // growing upwards, a larger angle is a turn counter-clockwise.
         auto angle = [](const InputProbe::Frame& f) {
           const engine::Vec2 d = f.touches[1].position - f.touches[0].position;
           return std::atan2(d.y, d.x) * 180 / std::numbers::pi;
         };
         ASSERT_EQ(t.back().touches.size(), 2u);
         // Brings the difference back into -180 to 180 when the angle jumps at the half circle:
         // from 170 to -100 the plain difference is -270, and the remainder by 360 is the true
         // turn of 90.
         const double turned = std::remainder(angle(t.back()) - angle(t.front()), 360.0);
         EXPECT_NEAR(turned, 90, 0.5);
         // The radius is measured from the centre to a finger, so the two are 2 * 150 = 300 apart.
         EXPECT_NEAR(Dist(t.back().touches[0].position, t.back().touches[1].position), 300, 1);
       }},
      {"fingers along their own points", R"({"fingers": [[[100, 1000], [100, 1200]], [[900, 1000], [900, 800]]], "seconds": 0.2})",
       [](const Frames& fr, engine::Vec2) {
         const Frames t = Touched(fr);
         ASSERT_EQ(t.back().touches.size(), 2u);
         // These points are screen positions and don't depend on the pad. Both paths start at y
         // 1000, above the 600 below which the probe drops a touch.
         EXPECT_LT(Dist(t.front().touches[0].position, {100, 1000}), 1);
         EXPECT_LT(Dist(t.back().touches[0].position, {100, 1200}), 1);
         EXPECT_LT(Dist(t.back().touches[1].position, {900, 800}), 1);
       }},
      {"tilt, then rest", R"({"tilt": [0.5, -0.8, 0], "seconds": 0.5}, {"wait": 0.1})",
       [](const Frames& fr, engine::Vec2) {
         double tilted = 0;
         // Starts at 1 because each matching frame adds the time since the frame before it.
         for (std::size_t i = 1; i < fr.size(); ++i)
           if (std::abs(fr[i].acceleration.x - 0.5f) < 1e-4f) tilted += fr[i].time - fr[i - 1].time;
         EXPECT_NEAR(tilted, 0.5, 1.5 / 60);
         // After the step the device is at rest again, with an acceleration of -1 along y. The
         // wait in the script gives it frames in which to get there.
         EXPECT_NEAR(fr.back().acceleration.y, -1, 1e-4);
       }},
      {"shake", R"({"shake": 0.4}, {"wait": 0.1})",
       [](const Frames& fr, engine::Vec2) {
         float strongest = 0;
         for (const auto& f : fr) strongest = std::max(strongest, std::abs(f.acceleration.x));
         EXPECT_NEAR(strongest, 2.5, 0.01);
         EXPECT_NEAR(fr.back().acceleration.x, 0, 1e-4);
       }},
      {"typing without submitting, then cancelling", R"({"type": "ab", "submit": false}, {"cancel": true})",
       [](const Frames& fr, engine::Vec2) {
         // Cancelling changes the session's status and leaves the typed text as it was.
         EXPECT_EQ(fr.back().typed, "ab");
         EXPECT_EQ(fr.back().keyboard, engine::Keyboard::Status::Canceled);
       }},
      {"microphone, then quiet", R"({"microphone": "loud", "seconds": 0.3}, {"wait": 0.2})",
       [](const Frames& fr, engine::Vec2) {
         double loud = 0;
         for (std::size_t i = 1; i < fr.size(); ++i)
           if (std::abs(fr[i].heard - engine::GesturePlayer::kLoudLevel) < 1e-4f) loud += fr[i].time - fr[i - 1].time;
         EXPECT_NEAR(loud, 0.3, 2.5 / 60);
         // After the step the microphone goes to the player's quiet level; the wait in the script
         // leaves frames in which to hear it.
         EXPECT_NEAR(fr.back().heard, engine::GesturePlayer::kQuietLevel, 1e-4);
       }},
      {"device state", R"({"orientation": "LandscapeLeft"}, {"charger": true}, {"volume": 5, "max": 15}, {"type": "hello"})",
       [](const Frames& fr, engine::Vec2) {
         // These steps set a state that lasts, so one look at the last frame, after the win tap,
         // covers all four. A "type" step without "submit" submits, hence the status Done.
         const auto& f = fr.back();
         EXPECT_EQ(f.orientation, engine::DeviceOrientation::LandscapeLeft);
         EXPECT_EQ(f.battery, engine::BatteryStatus::Charging);
         EXPECT_EQ(f.volume, 5);
         EXPECT_EQ(f.maxVolume, 15);
         EXPECT_EQ(f.typed, "hello");
         EXPECT_EQ(f.keyboard, engine::Keyboard::Status::Done);
       }},
  };
  for (const InjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const autoplay::Result result = Solve(c.steps);
    // The frames of a run that failed would say little about the injected input, so the test stops
    // here with the runner's message.
    ASSERT_TRUE(result.passed) << result.message << "\n" << result.diagnostics;
    // The checks take the last frame without asking whether there is one.
    ASSERT_FALSE(InputProbe::frames.empty());
    c.check(InputProbe::frames, InputProbe::padCentre);
  }
}

struct RepeatCase {
  const char* name;
  std::string step;
  // The clicks are also the number of touches that must begin. Ten quick taps expect one double
  // click, not five: later taps of the same series don't start a new one.
  int clicks, doubleClicks;
  // The time expected between taps; the case that names no interval in its step expects the
  // default of 0.1 s.
  double interval;
};

TEST_F(AutoplayRunnerTest, ARepeatedTapTapsCountTimesIntervalApartWithOneFinger) {
  const std::vector<RepeatCase> cases = {
      {"ten taps", R"({"tap": "Pad", "count": 10, "interval": 0.15})", 10, 1, 0.15},
      {"count 2 is a double click", R"({"tap": "Pad", "count": 2})", 2, 1, 0.1},
      {"too slow for a double click", R"({"tap": "Pad", "count": 2, "interval": 0.4})", 2, 0, 0.4},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const autoplay::Result result = Solve(c.step);
    ASSERT_TRUE(result.passed) << result.message << "\n" << result.diagnostics;
    // The win button's tap is no click on the pad.
    EXPECT_EQ(TapCounter::clicks, c.clicks);
    EXPECT_EQ(TapCounter::doubleClicks, c.doubleClicks);
    // The two lists run in parallel: at[i] is the time of the frame in which downs[i] began.
    std::vector<engine::Touch> downs;
    std::vector<double> at;
    for (const auto& f : InputProbe::frames)
      for (const engine::Touch& t : f.touches)
        if (t.phase == engine::TouchPhase::Began) downs.push_back(t), at.push_back(f.time);
    ASSERT_EQ(downs.size(), static_cast<std::size_t>(c.clicks));
    for (std::size_t i = 1; i < downs.size(); ++i) {
      EXPECT_EQ(downs[i].fingerId, downs[0].fingerId);
      // A tap comes in the first frame at or after its due time, so it may be late by up to one
      // frame but not early: for 0.15 s the gap lies between 0.15 and about 0.167 s. The 1e-6
      // takes up rounding.
      EXPECT_GE(at[i] - at[i - 1], c.interval - 1e-6);
      EXPECT_LT(at[i] - at[i - 1], c.interval + 1.0 / 60 + 1e-6);
    }
  }
}

TEST_F(AutoplayRunnerTest, TwoTapStepsOnOneTargetReuseTheFingerAndMakeADoubleClick) {
  // Unlike "count": 2, nothing here sets the time between the taps; the second step must follow
  // the first soon enough to make a double click.
  const autoplay::Result result = Solve(R"({"tap": "Pad"}, {"tap": "Pad"})");
  ASSERT_TRUE(result.passed) << result.message << "\n" << result.diagnostics;
  EXPECT_EQ(TapCounter::clicks, 2);
  EXPECT_EQ(TapCounter::doubleClicks, 1);
  std::vector<int> fingers;
  for (const auto& f : InputProbe::frames)
    for (const engine::Touch& t : f.touches)
      if (t.phase == engine::TouchPhase::Began) fingers.push_back(t.fingerId);
  ASSERT_EQ(fingers.size(), 2u);
  EXPECT_EQ(fingers[0], fingers[1]);
}

TEST_F(AutoplayRunnerTest, LocalTimeSetsTheDevicesLocalHourAndMinuteOnItsDate) {
  using namespace std::chrono;
  // Put in a vector so that one comparison covers all six parts and a failure prints them
  // together.
  auto localNow = [](const engine::Device& device) {
    const engine::LocalTime t = device.LocalNow();
    return std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second};
  };
  {
    // An engine without the game, to call SetLocalTime directly at chosen offsets. The block ends
    // its life before the scripted run below.
    engine::Engine engine;
    engine::Device& device = engine.Module<engine::Device>();
    device.SetUtcOffset(minutes(-330));  // late evening UTC, afternoon here
    // 23:00 UTC less 5 h 30 min is 17:30 on 10 March. Asking for 09:05 then goes back within that
    // day and not on to the next morning.
    engine.GetClock().SetUtcNow(sys_days{year{2025} / 3 / 10} + hours(23));
    autoplay::SetLocalTime(engine, {9, 5});
    EXPECT_EQ(localNow(device), (std::vector<int>{2025, 3, 10, 9, 5, 0}));
    device.SetUtcOffset(minutes(180));  // already the next day here
    // 23:00 UTC plus 3 h is 02:00 on 11 March. The result must keep the 11th: taking the date from
    // UTC would give the 10th. Offset and clock are both set anew, so nothing rests on what the
    // first half left behind.
    engine.GetClock().SetUtcNow(sys_days{year{2025} / 3 / 10} + hours(23));
    autoplay::SetLocalTime(engine, {23, 59});
    EXPECT_EQ(localNow(device), (std::vector<int>{2025, 3, 11, 23, 59, 0}));
  }
  const autoplay::Result result = Solve(R"({"localTime": "09:05"})");
  ASSERT_TRUE(result.passed) << result.message << "\n" << result.diagnostics;
  const engine::LocalTime now = Engine().Module<engine::Device>().LocalNow();
  // The run went on for a while after the step, so the seconds are not checked.
  EXPECT_EQ(now.hour, 9);
  EXPECT_EQ(now.minute, 5);
}

TEST_F(AutoplayRunnerTest, ExpectationsTakeTheOutcomesInTheOrderTheyHappened) {
  // A failure, its wrong sign and its reset come in one call; nothing follows.
  const auto result = Run(R"({"level": "probe_level", "solve": [{"expect": "win"}],
      "fail": [{"tap": "Fail"}, {"expect": "fail", "within": 1}, {"expect": "wrongSign"}, {"expect": "reset"},
               {"expect": "nothing", "within": 0.5}]})",
                          autoplay::RunKind::Fail);
  EXPECT_TRUE(result.passed) << result.message << "\n" << result.diagnostics;
  EXPECT_EQ(result.exitCode, 0);
}

struct FailCase {
  const char* name;
  std::string script;
  autoplay::RunKind kind;
  // Parts and not the whole text, because a message can carry the time of an outcome, as after
  // "fail@".
  std::vector<std::string> said;  // parts of the message
};

TEST_F(AutoplayRunnerTest, AFailedRunNamesTheStepWhatWasExpectedAndWhatHappened) {
  // The opening of a solve script; a case that uses it supplies the steps and the closing
  // brackets.
  const std::string solve = R"({"level": "probe_level", "noFail": "a probe", "solve": [)";
  const std::vector<FailCase> cases = {
      {"missing target", solve + R"({"tap": "Nowhere"}, {"expect": "win"}]})", autoplay::RunKind::Solve,
       {"probe_level.json: solve step 1 (tap)", "no node 'Nowhere'", "the names under it: Pad, Buttons, Win"}},
      {"covered target", solve + R"({"tap": "Hidden"}, {"expect": "win"}]})", autoplay::RunKind::Solve,
       {"solve step 1 (tap)", "'Hidden'", "is covered by", "Buttons/Cover"}},
      {"an expectation not met", solve + R"({"tap": "Pad"}, {"expect": "win", "within": 0.5}]})", autoplay::RunKind::Solve,
       {"solve step 2 (expect)", "expected win within 0.5 s; happened: nothing"}},
      {"an unasked failure in a solve run", solve + R"({"tap": "Fail"}, {"tap": "Win"}, {"expect": "win"}]})",
       autoplay::RunKind::Solve, {"an unexpected failure at", "fail@"}},
      {"something where nothing was expected",
       R"({"level": "probe_level", "solve": [{"expect": "win"}],
           "fail": [{"tap": "Fail"}, {"expect": "nothing", "within": 1}, {"expect": "reset"}]})",
       autoplay::RunKind::Fail, {"fail step 2 (expect)", "expected nothing for 1 s; happened: fail@"}},
      {"a win during a fail run",
       R"({"level": "probe_level", "solve": [{"expect": "win"}], "fail": [{"tap": "Win"}, {"expect": "fail", "within": 2}]})",
       autoplay::RunKind::Fail, {"probe_level.json: fail step", "won during a fail run"}},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    const autoplay::Result result = Run(c.script, c.kind);
    EXPECT_FALSE(result.passed);
    // The tests here tell three codes apart: 0 for a run that passed, 1 for one that was played
    // and failed, 2 for one that names a level or language the game doesn't have.
    EXPECT_EQ(result.exitCode, 1);
    for (const std::string& part : c.said) EXPECT_NE(result.message.find(part), std::string::npos) << result.message;
    // The tree must begin with the level's own root, which shows that it was written while the
    // level was still loaded.
    EXPECT_NE(result.diagnostics.find("The level's UI tree:\nprobe_level"), std::string::npos) << result.diagnostics;
    EXPECT_NE(result.diagnostics.find("The last log lines:"), std::string::npos);
  }
}

TEST_F(AutoplayRunnerTest, ALevelTheGameDoesNotListEndsTheRunWithCode2) {
  std::string error;
  // Parsing accepts a level the game doesn't list, as it compares the name with the file's name
  // alone; the list is consulted by the run. The helper Run can't be used here, since it parses
  // under the name probe_level.json.
  auto script = autoplay::ParseScript(R"({"level": "no_such_level", "noFail": "x", "solve": [{"expect": "win"}]})",
                                      "no_such_level.json", &error);
  ASSERT_TRUE(script) << error;
  const autoplay::Result result = RunAutoplay(*script, autoplay::RunKind::Solve);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.message.find("does not list the level 'no_such_level'"), std::string::npos) << result.message;
}

TEST_F(AutoplayRunnerTest, TheRunPlaysInTheScriptsLanguageEnglishUnlessItNamesOne) {
  EXPECT_EQ(Parse(R"({"level": "probe_level", "noFail": "n", "solve": [{"expect": "win"}]})").language, "English");
  EXPECT_EQ(Parse(R"({"level": "probe_level", "language": "Russian", "noFail": "n", "solve": [{"expect": "win"}]})").language,
            "Russian");
  auto& prefs = Store();
  prefs.SetString(Localization::kLanguagePreference, "German");  // what the machine had chosen
  // Seeding replaces a language that is already stored, so a run doesn't depend on what was chosen
  // before it.
  autoplay::SeedPreferences(prefs);
  EXPECT_EQ(prefs.GetString(Localization::kLanguagePreference), "English");
  autoplay::SeedPreferences(prefs, "Russian");
  EXPECT_EQ(prefs.GetString(Localization::kLanguagePreference), "Russian");

  // Any language name that isn't empty gets through the parser; whether the game has it is found
  // out by the run, which then ends with code 2.
  const autoplay::Result result =
      Run(R"({"level": "probe_level", "language": "Klingon", "noFail": "n", "solve": [{"tap": "Win"}, {"expect": "win"}]})");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.message.find("the game has no language 'Klingon'"), std::string::npos) << result.message;
}

TEST(AutoplayScriptCheck, ListedLevelsAndScriptsMustMatch) {
  // The packaged list without one of its levels, and with one that has no script.
  std::vector<std::string> levels = autoplay::ReadLevelList(OSTREL_CONTENT_DIR);
  // The script of this level is still in the directory, so it becomes a script without a listed
  // level; the name added next is a listed level without a script. Just the list in memory
  // changes.
  std::erase(levels, "fixture_last_button");
  levels.push_back("probe_level");
  const auto problems = autoplay::CheckScripts(levels, autoplay::DefaultScriptDir());
  // Exactly two problems also means that the other levels and scripts match. The missing script is
  // reported before the unlisted one.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("no autoplay script for the level 'probe_level'"), std::string::npos) << problems[0];
  EXPECT_EQ(problems[1], "fixture_last_button.json: the level 'fixture_last_button' is not in the level list");
}

TEST(AutoplayScriptCheck, AMistakeNamesTheFileTheStepAndTheMember) {
  // A valid closing step, added so that the mistake in a case is the one thing wrong with it;
  // without it the parser could complain about the missing win instead.
  const std::string win = R"({"expect": "win"})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"level": "x", "noFail": "n", "solve": [{"tap": "Star", "finger": 2}, )" + win + "]}",
       "x.json: solve step 1 (tap): unknown member 'finger'"},
      {R"({"level": "x", "noFail": "n", "solve": [{"tapp": "Star"}, )" + win + "]}", "x.json: solve step 1: unknown step 'tapp'"},
      {R"({"level": "x", "noFail": "n", "solve": [{"tap": "A", "hold": "B"}, )" + win + "]}",
       "x.json: solve step 1: two step kinds, 'tap' and 'hold'"},
      {R"({"level": "x", "noFail": "n", "solve": [{"drag": ["A"]}, )" + win + "]}",
       "x.json: solve step 1 (drag): member 'drag' must list two or more targets"},
      {R"({"level": "x", "noFail": "n", "solve": [{"tap": {"node": "A", "offest": [1, 2]}}, )" + win + "]}",
       "x.json: solve step 1 (tap): member 'tap': unknown member 'offest' of a node target"},
      {R"({"level": "x", "solve": [)" + win + R"(], "fail": [{"tap": "A"}, {"expect": "fial"}]})",
       "x.json: fail step 2 (expect): member 'expect' must be \"win\", \"fail\", \"wrongSign\", \"reset\" or \"nothing\""},
      {R"({"level": "x", "noFail": "n", "solve": [{"tap": "A", "count": 0}, )" + win + "]}",
       "x.json: solve step 1 (tap): member 'count' must be a whole number of at least 1"},
      {R"({"level": "x", "noFail": "n", "solve": [{"tap": "A", "count": 3, "interval": 0}, )" + win + "]}",
       "x.json: solve step 1 (tap): member 'interval' must be a number of seconds above 0"},
      {R"({"level": "x", "noFail": "n", "solve": [{"shake": 0}, )" + win + "]}",
       "x.json: solve step 1 (shake): member 'shake' must be a number of seconds above 0"},
      {R"({"level": "x", "noFail": "n", "solve": [{"localTime": "9:05"}, )" + win + "]}",
       "x.json: solve step 1 (localTime): member 'localTime' must be \"hh:mm\" (00:00 to 23:59)"},
      {R"({"level": "x", "noFail": "n", "solve": [{"localTime": "24:00"}, )" + win + "]}",
       "x.json: solve step 1 (localTime): member 'localTime' must be \"hh:mm\" (00:00 to 23:59)"},
      {R"({"level": "y", "noFail": "n", "solve": [)" + win + "]}", "x.json: member 'level' is 'y', not the file's name 'x'"},
      {R"({"level": "x", "noFail": "n", "solve": [{"tap": "A"}]})", "x.json: \"solve\" must end with {\"expect\": \"win\"}"},
      {R"({"level": "x", "solve": [)" + win + "]}", "x.json: needs member 'fail' (or 'noFail' with the reason)"},
      {R"({"level": "x", "solve": [)" + win + R"(], "fail": [{"tap": "A"}, {"expect": "nothing"}]})",
       "x.json: \"fail\" must expect \"fail\", \"wrongSign\" or \"reset\""},
      {R"({"level": "x", "slove": []})", "x.json: unknown member 'slove'"},
      {R"({"level": "x", "language": "", "noFail": "n", "solve": [)" + win + "]}",
       "x.json: member 'language' must name a language of the text table"},
  };
  for (const auto& [text, said] : cases) {
    std::string error;
    EXPECT_FALSE(autoplay::ParseScript(text, "x.json", &error)) << text;
    // The whole message is compared, so a change to the parser's wording has to be made here too.
    // The checks in this loop don't stop the test, and every case is tried.
    EXPECT_EQ(error, said);
  }
}

}  // namespace
