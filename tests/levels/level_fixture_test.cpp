// The level-test fixture itself: a level placed from inline JSON or from the list through the
// level screen, outcomes with their frames, gestures on node paths.
#include <gtest/gtest.h>

#include "engine/ui/rect.h"
#include "game/shell/game_screen.h"
#include "tests/levels/support/level_fixture.h"

namespace {

class LevelFixtureTest : public leveltest::LevelFixture {};

TEST_F(LevelFixtureTest, AnInlineTemplateIsPlacedLikeALoadedLevel) {
  GameLevel* level = PlaceInline(R"({"format": "bundle/1", "assets": {
    "assets/levels/inline.template": {"type": "Template", "root": 1, "objects": [
      {"id": 1, "name": "inline", "rect": {"anchoredPosition": [50, 50], "sizeDelta": [10, 10]},
       "components": [{"id": 10, "type": "GameLevel"}]},
      {"id": 2, "name": "Go", "parent": 1, "rect": {"anchoredPosition": [0, -300], "sizeDelta": [300, 300]},
       "components": [{"type": "Image", "fields": {"sprite": {"$sprite": ["common", "star"]}}},
                      {"type": "Button", "fields": {"onClick": [{"target": {"$ref": 10}, "method": "FinishLevel"}]}}]}]}}})");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->GetNode().Parent()->Name(), "LevelContainer");
  // Stretched over the container, as the level screen places every level.
  const engine::UiRect* rect = engine::RectOf(level->GetNode());
  EXPECT_EQ(rect->AnchorMax().x, 1);
  EXPECT_EQ(rect->AnchoredPosition().x, 0);
  EXPECT_TRUE(Tap("Go"));
  ASSERT_EQ(OutcomeNames(), (std::vector<std::string>{"win"}));
  EXPECT_EQ(Outcomes()[0].time, Engine().GetClock().UnscaledTime());  // the frame the finger went up
  EXPECT_TRUE(GameScreen::Instance()->LevelFinished());
}

TEST_F(LevelFixtureTest, AListedLevelFailsAndResetsInOneFrameThenWins) {
  ASSERT_NE(PlaceListed("fixture_wrong_button"), nullptr);
  EXPECT_TRUE(OutcomeNames().empty());  // a plain GameLevel does not reset itself at its start
  ASSERT_TRUE(Tap("Green"));
  ASSERT_EQ(OutcomeNames(), (std::vector<std::string>{"fail", "wrongSign", "reset"}));
  EXPECT_EQ(Outcomes()[0].frame, Outcomes()[2].frame);
  Seconds(1.1);  // the wrong sign goes
  ASSERT_TRUE(Tap("Star"));
  EXPECT_EQ(OutcomeNames().back(), "win");
}

}  // namespace
