/*
 * Starts the platform on a scratch folder and checks that pausing and quitting the engine each
 * save the preferences, first by count and then from the file itself.
 */
#include "engine/platform/platform.h"

#include <gtest/gtest.h>

#include "engine/platform/sqlite_preference_store.h"
#include "tests/engine/test_support.h"

namespace {

TEST(Platform, EnginePauseAndQuitSaveThePreferences) {
  enginetest::ScratchDir dir;
  {
    engine::Engine e;
    auto& platform = e.Module<engine::Platform>();
    EXPECT_THROW(platform.Prefs(), std::logic_error);
    engine::ApplicationOptions opt;
    opt.persistentDataPath = dir.path();
    platform.Start(opt);
    int quits = 0;
    platform.App().AddQuitListener([&] { ++quits; });
    platform.Prefs().SetInt("MaxLevel", 7);
    e.Step();
    e.Pause(true);
    EXPECT_EQ(platform.Prefs().SaveCount(), 1);
    e.Pause(false);
    platform.Prefs().SetInt("TipMoney", 30);
    e.Quit();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(platform.Prefs().SaveCount(), 2);
    enginetest::LogLines log;
    platform.Start(opt);  // a second start changes nothing
    EXPECT_EQ(log.Errors().size(), 1u);
  }
  // Opened after the engine is gone, so the values can come only from the file: 7 was saved by the
  // pause, 30 by the quit.
  engine::SqlitePreferenceStore stored(dir / engine::SqlitePreferenceStore::kDefaultFileName);
  EXPECT_EQ(stored.GetInt("MaxLevel"), 7);
  EXPECT_EQ(stored.GetInt("TipMoney"), 30);
}

}  // namespace
