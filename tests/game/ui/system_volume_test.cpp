/*
 * Checks the plug-in that reads the device's media volume and passes volume reports on to
 * listeners. Volume steps set on the device are read back directly, or arrive as a platform
 * message addressed to the plug-in's node by name. The single instance lives in statics that
 * outlast an engine, so each test starts and ends with a reset.
 */
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/device/device.h"
#include "game/shell/game_statics.h"
#include "game/ui/system_volume_plugin.h"

namespace {

using SystemVolume::Internal::SystemVolumePlugin;

// The engine is declared first because the device reference is taken from it. Both resets
// therefore run while the engine exists: after the members are built and before they are
// destroyed.
struct SystemVolumeTest : ::testing::Test {
  SystemVolumeTest() { gamestatics::ResetAll(); }
  ~SystemVolumeTest() override { gamestatics::ResetAll(); }

  // Each call adds another listener, so a test calls it once; a second call would record every
  // report twice.
  SystemVolumePlugin& Plugin() {
    SystemVolumePlugin* plugin = SystemVolumePlugin::Instance();
    EXPECT_TRUE(plugin);
    plugin->OnChangeVolume.Add([this](float v) { heard.push_back(v); });
    return *plugin;
  }

  engine::Engine e;
  engine::Device& device = e.Module<engine::Device>();
  std::vector<float> heard;
};

TEST_F(SystemVolumeTest, ReadsTheMediaVolumeOnEveryCall) {
  SystemVolumePlugin& plugin = Plugin();
  EXPECT_EQ(plugin.GetNode().Name(), "SystemVolumePlugin");
  EXPECT_TRUE(plugin.GetNode().KeptAcrossScenes());
  device.SetMediaVolumeSteps(5, 15);
  EXPECT_NEAR(plugin.GetSystemVolume(), 0.3333f, 1e-4);
  device.SetMediaVolumeSteps(15, 15);
  EXPECT_EQ(plugin.GetSystemVolume(), 1.0f);
  EXPECT_EQ(SystemVolumePlugin::Instance(), &plugin);
  EXPECT_EQ(e.GetWorld().FindAll<SystemVolumePlugin>().size(), 1u);
}

// The whole text must be a number: a comma, a trailing letter, a leading space or "nan" is dropped
// without a call. The message still counts as delivered, since its target was found.
TEST_F(SystemVolumeTest, ReportsThatAreNumbersReachTheListeners) {
  Plugin();
  struct Case {
    const char* text;
    bool heard;
  };
  for (const Case c : {Case{"0.4", true}, Case{"1", true}, Case{"abc", false}, Case{"0,4", false}, Case{"0.4x", false},
                       Case{"", false}, Case{" 0.4", false}, Case{"nan", false}}) {
    heard.clear();
    EXPECT_TRUE(device.DeliverPlatformMessage("SystemVolumePlugin", "OnChangeSystemVolume", c.text)) << c.text;
    EXPECT_EQ(heard.size(), c.heard ? 1u : 0u) << c.text;
  }
  heard.clear();
  device.DeliverPlatformMessage("SystemVolumePlugin", "OnChangeSystemVolume", "0.4");
  EXPECT_EQ(heard, std::vector<float>{0.4f});
}

TEST_F(SystemVolumeTest, AVolumeStepReachesTheListenersThroughThePlatformMessage) {
  Plugin();
  // 6 of 15 steps is 0.4.
  device.SetMediaVolumeSteps(6, 15);
  EXPECT_TRUE(heard.empty()) << "delivered at the next frame";
  e.Step();
  EXPECT_EQ(heard, std::vector<float>{0.4f});
}

// The steps build on each other: a placed plug-in is adopted, a later one takes over, and a
// destroyed one is not replaced until the statics are reset.
TEST_F(SystemVolumeTest, AfterADestroyInstanceIsNoneUntilTheStaticsReset) {
  engine::Node& existing = e.GetWorld().CreateNode("FromTemplate");
  SystemVolumePlugin& placed = existing.Add<SystemVolumePlugin>();
  // Adding the component renames its node, as platform messages find the plug-in by that name.
  EXPECT_EQ(existing.Name(), "SystemVolumePlugin");
  EXPECT_EQ(SystemVolumePlugin::Instance(), &placed) << "the registered plug-in is taken, none is made";

  // A second plug-in replaces the first.
  SystemVolumePlugin& second = e.GetWorld().CreateNode("Second").Add<SystemVolumePlugin>();
  e.Step();
  EXPECT_EQ(SystemVolumePlugin::Instance(), &second);
  EXPECT_EQ(e.GetWorld().FindAll<SystemVolumePlugin>().size(), 1u);

  e.GetWorld().Destroy(second.GetNode());
  e.Step();
  EXPECT_EQ(SystemVolumePlugin::Instance(), nullptr);
  EXPECT_EQ(e.GetWorld().FindOne<SystemVolumePlugin>(), nullptr) << "nothing is made after a destroy";

  gamestatics::ResetAll();
  EXPECT_NE(SystemVolumePlugin::Instance(), nullptr);
}

}  // namespace
