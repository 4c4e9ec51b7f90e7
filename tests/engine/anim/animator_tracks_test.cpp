/*
 * Plays keyed tracks through an Animator and checks what they write to a node and its two
 * children: position, rotation, scale, alpha and the active flag. The controller is built in code,
 * and the fixture leaves the animator disabled so that each test can choose when the tracks are
 * bound. Some checks advance the animator directly with Tick for exact times, others step engine
 * frames so that the clock's time scale counts. The last test needs no engine: it parses tracks
 * from JSON and checks the reason given for each bad list.
 */
#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/ui.h"

namespace {

using engine::AnimTrackDesc;
using P = AnimTrackDesc::Property;

// Each key is a time followed by its values: one for alpha, active and rotation, two for the
// anchored position, three for the local position and scale.
AnimTrackDesc Track(std::string path, P p, std::vector<AnimTrackDesc::Key> keys) {
  AnimTrackDesc t;
  t.path = std::move(path);
  t.property = p;
  t.keys = std::move(keys);
  return t;
}

// A cup that slides right and lifts, its shadow fading and its ball appearing half way.
std::shared_ptr<engine::AnimatorControllerAsset> CupController() {
  auto c = std::make_shared<engine::AnimatorControllerAsset>("cup.controller");
  c->entry = "Idle";
  c->states.push_back({"Idle", 0, false, {}});
  engine::AnimStateDesc move{"Move", 2, false, {}};
  move.tracks.push_back(Track("", P::AnchoredPosition, {{0, {-300, 0}}, {1, {0, 120}}, {2, {300, 0}}}));
  move.tracks.push_back(Track("Shadow", P::Alpha, {{0, {1}}, {1, {0.3f}}, {2, {1}}}));
  move.tracks.push_back(Track("Ball", P::Active, {{0, {0}}, {0.5f, {1}}}));
  // The keys cover only 0.5 s to 1.5 s of the 2 s state, so the track has to hold a value on both
  // sides.
  move.tracks.push_back(Track("", P::RotationZ, {{0.5f, {0}}, {1.5f, {90}}}));
  // x and y grow at different rates, so a mixed-up component would show in the checks.
  move.tracks.push_back(Track("Shadow", P::LocalScale, {{0, {1, 1, 1}}, {2, {3, 2, 1}}}));
  c->states.push_back(move);
  // The event and the last key share the time 1.5 s, which lets the watcher tell whether the
  // tracks are written before the event is sent.
  engine::AnimStateDesc fast{"Fast", 1.5f, false, {{1.5f, "Ended", nullptr}}};
  fast.tracks.push_back(Track("", P::AnchoredPosition, {{0, {0, 0}}, {1.5f, {150, 30}}}));
  c->states.push_back(fast);
  engine::AnimStateDesc spin{"Spin", 1, true, {}};
  spin.tracks.push_back(Track("Shadow", P::LocalPosition, {{0, {0, 0, 0}}, {1, {10, -10, 5}}}));
  c->states.push_back(spin);
  // The first track names a child that does not exist; the second is good and must still play.
  engine::AnimStateDesc lost{"Lost", 1, false, {}};
  lost.tracks.push_back(Track("Nobody", P::LocalPosition, {{0, {0, 0, 0}}, {1, {1, 1, 1}}}));
  lost.tracks.push_back(Track("", P::AnchoredPosition, {{0, {0, 0}}, {1, {50, 0}}}));
  c->states.push_back(lost);
  return c;
}

// Reads the position inside the event call itself, since a check after the frame could not show
// which came first, the track or the event.
struct EndWatcher : engine::Component {
  std::vector<float> seen;  // the cup's x when "Ended" fired
  void Ended() { seen.push_back(GetNode().GetTransform().LocalPosition().x); }
};

struct AnimatorTracksTest : ::testing::Test {
  engine::Engine e;
  engine::Node& root = e.GetWorld().CreateNode("Cup");
  engine::UiRect& rect = root.UseTransform<engine::UiRect>();
  engine::Node& shadow = e.GetWorld().CreateNode("Shadow");
  engine::Node& ball = e.GetWorld().CreateNode("Ball");
  engine::Image& shadowImage = shadow.Add<engine::Image>();
  engine::Animator* anim = nullptr;
  EndWatcher* watcher = nullptr;

  void SetUp() override {
    engine::TypeRegistry::Global().Register<EndWatcher, engine::Component>("AnimatorTracksTestWatcher", [](engine::TypeBuilder<EndWatcher>& t) {
      t.Method("Ended", &EndWatcher::Ended);
    });
    // The children must be in place before the animator is enabled, because the track paths are
    // looked up then.
    shadow.SetParent(&root, false);
    ball.SetParent(&root, false);
    // The ball starts inactive, so finding it active later proves that the track switched it on.
    ball.SetActive(false);
    watcher = &root.Add<EndWatcher>();
    anim = &root.Add<engine::Animator>();
    anim->SetEnabled(false);
    anim->controller = CupController();
  }
  // Runs even when an ASSERT leaves a test early, so the scale of 3 is undone in that case too.
  void TearDown() override { e.GetClock().SetTimeScale(1); }
};

TEST_F(AnimatorTracksTest, KeysInterpolateHoldAndStep) {
  anim->SetEnabled(true);
  struct Row {
    float time, x, y, alpha, rotation, scaleX, scaleY;
    bool ball;
  };
  // The row at 0.25 s, worked out: x is -300 + 300 * 0.25 = -225, y is 120 * 0.25 = 30, alpha is 1
  // - 0.7 * 0.25 = 0.825. The scale has its keys 2 s apart, so it is only an eighth of the way: 1
  // + 2 * 0.125 = 1.25 for x and 1.125 for y.
  const Row rows[] = {
      {0, -300, 0, 1, 0, 1, 1, false},
      {0.25f, -225, 30, 0.825f, 0, 1.25f, 1.125f, false},  // rotation held before its first key
      {0.5f, -150, 60, 0.65f, 0, 1.5f, 1.25f, true},       // the step at its key
      {1, 0, 120, 0.3f, 45, 2, 1.5f, true},
      {1.5f, 150, 60, 0.65f, 90, 2.5f, 1.75f, true},
      {2, 300, 0, 1, 90, 3, 2, true},
      {5, 300, 0, 1, 90, 3, 2, true},  // held after the last key
  };
  // Each row plays the state from its start and gets there in one Tick, so a single large step
  // must land on the same values as many small ones would.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.time);
    anim->Play("Move", -1, 0);
    anim->Tick(r.time);
    EXPECT_NEAR(rect.AnchoredPosition().x, r.x, 1e-3f);
    EXPECT_NEAR(rect.AnchoredPosition().y, r.y, 1e-3f);
    EXPECT_NEAR(shadowImage.color.a, r.alpha, 1e-4f);
    EXPECT_NEAR(root.GetTransform().LocalEulerAngles().z, r.rotation, 1e-2f);
    EXPECT_NEAR(shadow.GetTransform().LocalScale().x, r.scaleX, 1e-4f);
    EXPECT_NEAR(shadow.GetTransform().LocalScale().y, r.scaleY, 1e-4f);
    EXPECT_EQ(ball.ActiveSelf(), r.ball);
  }
  // A step back before the first key holds the first values, and the step value turns off again.
  anim->Play("Move", -1, 0);
  anim->Tick(0.1f);
  EXPECT_FALSE(ball.ActiveSelf());
  // A state without tracks leaves everything where it was.
  anim->Play("Idle");
  // Set after Play, so the Tick would overwrite it if any track of "Move" were still being
  // applied.
  rect.SetAnchoredPosition({7, 8});
  anim->Tick(1);
  EXPECT_EQ(rect.AnchoredPosition().x, 7);
}

TEST_F(AnimatorTracksTest, ScaledTimeLoopsAndEventsSeeTheirKeys) {
  anim->SetEnabled(true);
  // Three times as fast: a 1.5 s state ends in 0.5 s of real time, and its end event sees the last key.
  e.GetClock().SetTimeScale(3);
  anim->Play("Fast");
  // A frame is worth 3/60 = 0.05 s here, so 29 frames reach 1.45 s and x = 145, just short of the
  // event.
  e.StepFrames(29);
  EXPECT_TRUE(watcher->seen.empty());
  EXPECT_LT(rect.AnchoredPosition().x, 150);
  // Two frames pass the end at 1.5 s with room for rounding; the event must still come once and
  // see x at exactly the last key.
  e.StepFrames(2);
  ASSERT_EQ(watcher->seen.size(), 1u);
  EXPECT_NEAR(watcher->seen[0], 150, 1e-3f);
  // Unscaled time ignores the time scale.
  e.GetClock().SetTimeScale(3);
  anim->unscaledTime = true;
  anim->Play("Fast");
  // 30 frames are 0.5 s of real time, a third of the state, so x is 150 / 3 = 50. Scaled time
  // would already have reached 150.
  e.StepFrames(30);
  EXPECT_NEAR(rect.AnchoredPosition().x, 50, 1e-2f);
  anim->unscaledTime = false;
  e.GetClock().SetTimeScale(1);

  // A looping state wraps its tracks with its time.
  anim->Play("Spin");
  anim->Tick(0.75f);
  anim->Tick(0.5f);  // 1.25 s: a quarter into the second turn
  // The time wraps from 1.25 s to 0.25 s, which gives x = 10 * 0.25 = 2.5 and z = 5 * 0.25 = 1.25.
  EXPECT_NEAR(shadow.GetTransform().LocalPosition().x, 2.5f, 1e-4f);
  EXPECT_NEAR(shadow.GetTransform().LocalPosition().z, 1.25f, 1e-4f);
}

TEST_F(AnimatorTracksTest, AMissingPathLogsOnceWhenEnabledAndTheOtherTracksPlay) {
  // The capture must stand before the animator is enabled, or the line about the missing path
  // would be missed.
  engine::LogCapture log;
  anim->SetEnabled(true);
  int lines = 0;
  for (const auto& l : log.Lines())
    if (l.level == engine::LogLevel::Error && l.text.find("\"Nobody\"") != std::string::npos) ++lines;
  // The animator enters "Idle", not "Lost", so the line shows that tracks are checked for the
  // whole controller and not just for the state being played.
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "state \"Lost\" track 0"));
  anim->Play("Lost");
  e.StepFrames(60);
  EXPECT_NEAR(rect.AnchoredPosition().x, 50, 1e-3f);
  size_t errors = 0;
  for (const auto& l : log.Lines())
    if (l.level == engine::LogLevel::Error) ++errors;
  EXPECT_EQ(errors, 1u);  // playing the state adds nothing
}

TEST(AnimatorTrackContent, ParsesTracksAndNamesTheBadOne) {
  // Puts the given text in as the tracks of a second state, "Shuffle"; "Idle" has none, which must
  // parse to an empty list.
  auto json = [](const char* tracks) {
    return engine::ContentJson::parse(std::string(R"({"states": [{"name": "Idle"}, {"name": "Shuffle", "seconds": 2, "tracks": )") +
                                      tracks + "}]}");
  };
  std::string why;
  auto ok = engine::ParseAnimatorController(
      "cup.controller",
      json(R"([{"path": "", "property": "anchoredPosition", "keys": [[0, -300, 0], [1.0, 0, 120], [2.0, 300, 0]]},
               {"path": "Shadow", "property": "active", "keys": [[0, 1], [1, 0]]}])"),
      &why);
  ASSERT_TRUE(ok) << why;
  const auto* s = ok->FindState("Shuffle");
  ASSERT_EQ(s->tracks.size(), 2u);
  EXPECT_EQ(s->tracks[0].property, P::AnchoredPosition);
  // The time is kept apart from the values, so value[1] of the key [1.0, 0, 120] is 120.
  EXPECT_EQ(s->tracks[0].keys[1].value[1], 120);
  EXPECT_EQ(s->tracks[1].path, "Shadow");
  EXPECT_TRUE(ok->FindState("Idle")->tracks.empty());

  struct Bad {
    const char* tracks;
    const char* reason;
  };
  // The second case has a good track first, so its message must count to track 1. In the third,
  // key 2 at 0.5 s comes after a key at 1 s.
  const Bad bad[] = {
      {R"([{"property": "colour", "keys": [[0, 1]]}])", "state Shuffle, track 0 (self colour): unknown property \"colour\""},
      {R"([{"property": "alpha", "keys": [[0, 1]]}, {"path": "A", "property": "localScale", "keys": [[0, 1, 1]]}])",
       "state Shuffle, track 1 (A localScale): key 0 must be [time, 3 values]"},
      {R"([{"property": "rotationZ", "keys": [[0, 10], [1, 20], [0.5, 0]]}])", "state Shuffle, track 0 (self rotationZ): key 2 is out of time order"},
      {R"([{"property": "alpha", "keys": []}])", "track 0 (self alpha): needs a list of \"keys\""},
      {R"([{"property": "alpha", "keys": [[0, "x"]]}])", "track 0 (self alpha): key 0 holds a value that is not a number"},
      {R"({"property": "alpha"})", "\"tracks\" of Shuffle must be a list"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.tracks);
    // Cleared so that the reason of the case before cannot satisfy this one.
    why.clear();
    EXPECT_FALSE(engine::ParseAnimatorController("cup.controller", json(b.tracks), &why));
    EXPECT_NE(why.find(b.reason), std::string::npos) << why;
  }
}

}  // namespace
