/*
 * Loads fixture scenes at once and over several frames, and checks which objects are created,
 * destroyed or kept. Probe components named in the scene files write their lifecycle into one
 * shared list, which shows the order of events. Objects of the old scene go at the end of a frame,
 * so the tests step the engine before looking for them.
 */
#include "engine/content/scenes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/content.h"
#include "tests/engine/test_support.h"

// Records its lifecycle in one list shared by all probes.
class SceneProbe : public engine::Component {
 public:
  std::string label;
  // A function-local static gives all probes one list that outlives every engine, so each test has
  // to clear it first.
  static std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
  }

 protected:
  void OnCreate() override { Events().push_back("create " + label); }
  void OnDestroy() override { Events().push_back("destroy " + label); }
};
ENGINE_REGISTER_TYPE(SceneProbe, engine::Component) { type.Field("label", &SceneProbe::label); }

namespace {

struct ScenesTest : ::testing::Test {
  engine::Engine e;
  // Initialised from e, so it must stay declared after it.
  engine::Scenes& scenes = e.Module<engine::Scenes>();
  ScenesTest() {
    e.Module<engine::Content>().SetPackagedRoot(OSTREL_TEST_DATA_DIR);
    SceneProbe::Events().clear();
  }
};

TEST_F(ScenesTest, LoadingSceneLoadsMainAsynchronouslyKeepingPersistentObjects) {
  // Held through a Ref, which turns empty when the node is destroyed, so it can be tested
  // afterwards where a plain reference would dangle.
  engine::Ref<engine::Node> stray = e.GetWorld().CreateNode("Stray");  // made before any scene: goes too
  ASSERT_TRUE(scenes.Load("Loading"));
  EXPECT_EQ(scenes.ActiveScene(), "Loading");
  EXPECT_EQ(SceneProbe::Events(), (std::vector<std::string>{"create loader", "create services", "create atlases"}));
  e.Step();
  EXPECT_FALSE(stray);
  engine::Ref<engine::Node> services = e.GetWorld().FindByPath("Services");
  ASSERT_TRUE(services);
  // Dropping the creation lines of the first scene leaves only what the change to Main causes.
  SceneProbe::Events().clear();

  auto load = scenes.LoadAsync("Main");
  ASSERT_TRUE(load);
  EXPECT_FALSE(scenes.LoadAsync("Main"));  // one load at a time
  std::vector<float> progress;
  int frames = 0;
  // The limit of 10 frames ends the test with a failure instead of a hang if the load does not
  // finish.
  while (!load->done && frames < 10) {
    e.Step();
    ++frames;
    progress.push_back(load->progress);
  }
  EXPECT_EQ(frames, engine::Scenes::kDefaultLoadFrames);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LT(progress.front(), 1.0f);
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_FALSE(load->failed);
  EXPECT_EQ(scenes.ActiveScene(), "Main");
  e.Step();  // the old scene's objects go at the end of a frame
  EXPECT_EQ(SceneProbe::Events(), (std::vector<std::string>{"create start", "destroy loader"}));
  EXPECT_TRUE(services);
  EXPECT_NE(e.GetWorld().FindByPath("Services/Atlases"), nullptr);
  EXPECT_NE(e.GetWorld().FindByPath("Canvas/StartScreen"), nullptr);
  EXPECT_EQ(e.GetWorld().FindByPath("Overlay"), nullptr);  // never created, destroyed quietly
  EXPECT_EQ(e.GetWorld().FindByPath("Canvas")->GetTransform().LocalPosition().y, 960.0f);
}

TEST_F(ScenesTest, BrokenOrMissingScenesChangeNothing) {
  ASSERT_TRUE(scenes.Load("Main"));
  e.Step();
  for (const char* name : {"Nowhere", "../scenes/Main", "Broken"}) {
    enginetest::LogLines log;
    EXPECT_FALSE(scenes.Load(name)) << name;
    EXPECT_EQ(log.Errors().size(), 1u) << name;
  }
  enginetest::LogLines log;
  // A load handle is returned even though the scene cannot be built, so callers learn of this
  // failure from the handle's failed flag and not from a null result.
  auto load = scenes.LoadAsync("Broken");  // the structure is fine; the typo shows when it is built
  ASSERT_TRUE(load);
  e.StepFrames(engine::Scenes::kDefaultLoadFrames);
  EXPECT_TRUE(load->done);
  EXPECT_TRUE(load->failed);
  EXPECT_EQ(log.Errors().size(), 1u);
  // One more frame gives a wrongly scheduled removal of Main's objects the chance to happen before
  // they are looked up.
  e.Step();
  EXPECT_EQ(scenes.ActiveScene(), "Main");
  EXPECT_NE(e.GetWorld().FindByPath("Canvas/StartScreen"), nullptr);
}

}  // namespace
