// Every wiping level of the game copies each of its pictures into its canvas at its start: the
// content check builds templates without starting them, so a picture whose size differs from its
// canvas (or that cannot be read) shows only here.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "game/autoplay/autoplay_script.h"
#include "levels/wiping.h"
#include "tests/levels/support/level_fixture.h"

namespace {

class WipeLevelsTest : public leveltest::LevelFixture {};

TEST_F(WipeLevelsTest, EveryWipeLevelCopiesEachPictureAtItsStart) {
  int checked = 0;
  for (const std::string& name : autoplay::ReadLevelList(OSTREL_CONTENT_DIR)) {
    if (name.rfind("wipe_", 0) != 0) continue;
    engine::LogCapture log;
    GameLevel* placed = PlaceListed(name);
    auto* level = dynamic_cast<GameLevelWipe*>(placed);
    if (!level) continue;  // a rubbing level: no pictures
    ++checked;
    EXPECT_FALSE(log.Contains("[GameLevelWipe]")) << name;
    // Canvases a level adds after the copy (the difficulties level's grabbed header) come last.
    ASSERT_LE(level->Textures().size(), level->imagesCanvas.size()) << name;
    for (size_t i = 0; i < level->Textures().size(); ++i) {
      ASSERT_TRUE(level->imagesCanvas[i]) << name << " canvas " << i;
      const engine::Texture* shown = level->imagesCanvas[i]->texture.Get();
      ASSERT_NE(shown, nullptr) << name << " canvas " << i;
      EXPECT_EQ(shown, level->Textures()[i].get()) << name << " canvas " << i;
      EXPECT_EQ(level->CheckErasePrecent(*shown), 0.0f) << name << " canvas " << i << " starts partly erased";
    }
  }
  EXPECT_GE(checked, 1);
}

}  // namespace
