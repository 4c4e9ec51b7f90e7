// The item demo levels of the toolkit, loaded from their bundles and won through real input.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/instantiate.h"
#include "engine/input/gesture_player.h"
#include "engine/ui/test_aids.h"
#include "tests/engine/ui/ui_fixture.h"
#include "tests/game/support/game_test_support.h"

namespace {

using engine::Vec2;

// Strokes back and forth across a rectangle's middle, `halfWidth` either side of its centre.
std::vector<Vec2> Zigzag(Vec2 centre, float halfWidth, int strokes) {
  std::vector<Vec2> points{centre};
  for (int i = 0; i < strokes; ++i)
    points.push_back(centre + Vec2{i % 2 == 0 ? halfWidth : -halfWidth, static_cast<float>(i % 3) * 10});
  return points;
}

class ToolkitLevelsTest : public gametest::GameFixture {};

TEST_F(ToolkitLevelsTest, ItemDemoLevelsAreWonThroughTheirInput) {
  struct Case {
    const char* level;
    std::function<void(engine::GesturePlayer&, const engine::Node& level)> play;
  };
  const auto centre = [](const engine::Node& level, const char* name) { return engine::ScreenCenterOf(*level.Find(name)); };
  const Case cases[] = {
      {"toolkit_rub_picture",
       [&](engine::GesturePlayer& g, const engine::Node& l) { g.Fingers({Zigzag(centre(l, "Picture"), 250, 4)}, 1); }},
      {"toolkit_puzzle_piece",
       [&](engine::GesturePlayer& g, const engine::Node& l) {
         g.Fingers({{centre(l, "Piece"), centre(l, "Place")}}, 0.5);
       }},
      {"toolkit_rub_zone",
       [&](engine::GesturePlayer& g, const engine::Node& l) { g.Fingers({Zigzag(centre(l, "Bar"), 400, 3)}, 1); }},
  };
  engine::Content content(OSTREL_CONTENT_DIR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    enginetest::LogLines log;
    auto bundle = content.LoadBundle(std::string("levels/") + c.level);
    ASSERT_TRUE(bundle);
    auto tmpl = bundle->Load<engine::TemplateAsset>(std::string("assets/levels/") + c.level + ".template");
    ASSERT_TRUE(tmpl);
    engine::Node& canvas = uitest::MakeCanvas(Engine());
    engine::Node* level = engine::Instantiate(Engine().GetWorld(), *tmpl, &canvas, &content);
    ASSERT_TRUE(level);
    const auto won = [&] { return log.Contains("[GameLevel] OnLevelWinAnimationFinished"); };
    Engine().StepFrames(2);
    EXPECT_FALSE(won());
    auto& gestures = Engine().Module<engine::GesturePlayer>();
    c.play(gestures, *level);
    Engine().RunUntil([&] { return gestures.Idle() || won(); }, 300);
    Engine().StepFrames(2);
    EXPECT_TRUE(won());
    EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
    Engine().GetWorld().Destroy(canvas);
    Engine().Step();
  }
}

}  // namespace
