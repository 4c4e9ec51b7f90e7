#pragma once
// Level tests: the packaged game booted to its main scene, one level placed through the level
// screen's own placement path, its outcomes recorded, and input played through the gesture
// player on the virtual clock.
//
//   class MyLevelTest : public leveltest::LevelFixture {};
//   TEST_F(MyLevelTest, TheStarWins) {
//     PlaceListed("fixture_tap_star");          // or PlaceInline(R"({"format": "bundle/1", ...})")
//     ASSERT_TRUE(Tap("Star"));
//     Seconds(0.5);
//     EXPECT_EQ(OutcomeNames(), (std::vector<std::string>{"win"}));
//   }
//
// Node paths are those of autoplay targets: "Star" is the first node of that name under the
// level's root, "Panel/Star" a path under it. A gesture on a node that is missing, inactive or
// covered by another element adds a test failure naming the reason and returns false; otherwise
// the gesture is played to its end (the engine steps until the gesture player is idle). Sensors
// and the device go through Gestures() directly; Play() plays what is queued.
//
// Every registered static is reset before the boot and after the test; the engine's random
// source is seeded with 1 before each placement (Seed changes it).
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/content.h"
#include "engine/input/gesture_player.h"
#include "game/autoplay/level_autoplay.h"
#include "game/levelkit/game_level.h"
#include "tests/game/support/game_test_support.h"

namespace engine {
class Popup;
}

namespace leveltest {

// An engine with a started platform over the game's packaged content (or `content`), the fakes
// the game tests use, and the preferences an autoplay run seeds; nothing is loaded yet.
class GameBootFixture : public gametest::GameFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  void BootPackaged(const std::filesystem::path& content = OSTREL_CONTENT_DIR);
  // Loads the game's first scene and steps until the main scene is up and settled.
  void RunToMain();
  // Boots the game of `content` afresh and runs one autoplay script on it, headless at 60 fps;
  // the result as the runner gives it.
  autoplay::Result RunAutoplay(const autoplay::Script& script, autoplay::RunKind kind,
                               const std::filesystem::path& content = OSTREL_CONTENT_DIR, double maxSeconds = 120);
};

class LevelFixture : public GameBootFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Places the level bundle listed under that name, through GameScreen::LoadCurrentLevel.
  GameLevel* PlaceListed(const std::string& name);
  // Places the template of a bundle given as JSON (docs/CONTENT.md); its sprites may use the
  // shared "common" atlas.
  GameLevel* PlaceInline(const std::string& bundleJson);
  GameLevel* Level() const;
  engine::Node& Root() const;  // the placed level's root (fails the test without a level)
  engine::Node* Find(const std::string& path) const;

  // Outcomes since the placement, with their unscaled times and frames.
  const std::vector<autoplay::OutcomeEntry>& Outcomes() const { return recorder_->Entries(); }
  std::vector<std::string> OutcomeNames() const;
  // The outcomes without the resets.
  std::vector<std::string> Results() const;

  // Places a listed level, or an inline bundle when the text is JSON, as a T (a test failure when
  // it is none), and forgets what its start did: Happened() lists the outcomes after that.
  template <class T>
  T* Place(const std::string& listedOrInline) {
    T* level = dynamic_cast<T*>(listedOrInline.front() == '{' ? PlaceInline(listedOrInline) : PlaceListed(listedOrInline));
    EXPECT_NE(level, nullptr) << listedOrInline.substr(0, 40);
    base_ = OutcomeNames().size();  // the start's own reset is not an outcome of the test
    return level;
  }
  std::vector<std::string> Happened() const;
  std::size_t base_ = 0;

  // A popup of the test's own over the level (levels hold their input while one is up), and
  // hiding it again; each checks that the popup state followed.
  engine::Popup* ShowPopup();
  void HidePopup(engine::Popup* popup);

  // Gestures on nodes (see the header comment); offsets and distances in screen pixels.
  bool Tap(const std::string& path, int fingers = 1);
  std::optional<int> Press(const std::string& path);  // the finger, for Release
  void Release(int finger);
  bool Drag(const std::string& path, engine::Vec2 by, double seconds = 0.5);
  bool Rub(const std::string& path, float length, double seconds = 0.5);
  bool Pinch(const std::string& path, float from, float to, double seconds = 0.5);
  bool Twist(const std::string& path, double degrees, float radius = 200, double seconds = 0.5);
  engine::GesturePlayer& Gestures();
  // Steps until the gesture player is idle (at most `maxSeconds`).
  void Play(double maxSeconds = 30);

  void Seed(std::uint64_t seed);
  // Steps the engine by this much unscaled time, one 60 fps frame at a time.
  void Seconds(double seconds);

 private:
  std::optional<autoplay::ResolvedTarget> Aim(const std::string& path, bool mustHit);
  bool Touch(const autoplay::Json& step);
  std::unique_ptr<autoplay::OutcomeRecorder> recorder_;
  std::shared_ptr<engine::Bundle> inline_;
  std::filesystem::path inlineDir_;
};

}  // namespace leveltest
