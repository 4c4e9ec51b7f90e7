// The wipe variant levels as packaged, played through the real input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/input/gesture_player.h"
#include "engine/ui/graphic.h"
#include "tests/levels/support/level_fixture.h"

namespace {

class WipeVariantLevelsTest : public leveltest::LevelFixture {
 protected:
  void Stroke(std::vector<engine::Vec2> points, double seconds = 1) {
    Gestures().Fingers({std::move(points)}, seconds);
    Play();
  }
  // Null when the node is missing or carries no RawImage; the test asserts both results before it
  // reads them.
  const engine::RawImage* Canvas(GameLevel& level, const std::string& name) {
    const engine::Node* node = level.GetNode().Find(name);
    return node ? node->Get<engine::RawImage>() : nullptr;
  }
};

TEST_F(WipeVariantLevelsTest, RaceWithBothLinesErasedTiesAndStartsOverThenWinsAfterItsAnimation) {
  engine::LogCapture log;
  GameLevel* level = PlaceListed("wipe_race_finish");
  ASSERT_NE(level, nullptr);
  const engine::RawImage* own = Canvas(*level, "OwnLine");
  const engine::RawImage* rival = Canvas(*level, "RivalLine");
  ASSERT_TRUE(own && rival);
  // Both lines are wiped before Start is tapped, the own one first. The sweep at each stroke's end
  // already hides the line, so both are disabled before the race is judged.
  Stroke({{95, 1190}, {485, 1190}});
  Stroke({{595, 1190}, {985, 1190}});
  EXPECT_FALSE(own->Enabled() || rival->Enabled());
  ASSERT_TRUE(Tap("Start"));
  Seconds(0.5);  // the tie plays
  EXPECT_TRUE(OutcomeNames().empty());
  EXPECT_FALSE(own->Enabled());
  Seconds(1);  // and its end starts the race over
  EXPECT_EQ(OutcomeNames(), (std::vector<std::string>{"reset"}));
  EXPECT_TRUE(own->Enabled() && rival->Enabled());
  EXPECT_FALSE(log.Contains("No LevelWinAnimator"));

  // Only the own line is wiped this time, so the race is won. OutcomeNames() accumulates: the
  // earlier reset stays first, and the unchanged list right after the tap shows that the win is
  // still pending.
  Stroke({{95, 1190}, {485, 1190}});
  ASSERT_TRUE(Tap("Start"));
  EXPECT_EQ(OutcomeNames(), (std::vector<std::string>{"reset"}));  // the win animation first
  Seconds(1);
  EXPECT_EQ(OutcomeNames(), (std::vector<std::string>{"reset", "win"}));
}

}  // namespace
