/*
 * Exercises the resolver that answers the content module's atlas requests by tag. A request goes
 * out through AtlasRequested with a callback, which waits in the resolver until an atlas with that
 * tag is added, or runs at once if a live one is already there. The fixture creates resolvers as
 * components on nodes of the test engine, while atlases come and go through static calls whose
 * effect shows in the current instance.
 */
#include <gtest/gtest.h>

#include "engine/content/content.h"
#include "engine/content/texture.h"
#include "game/shell/sprite_atlas_resolver.h"
#include "tests/game/support/game_test_support.h"

namespace {

std::shared_ptr<engine::SpriteAtlas> MakeAtlas(const std::string& tag) {
  return std::make_shared<engine::SpriteAtlas>("assets/" + tag + ".spriteatlas", tag,
                                               std::make_shared<engine::Texture>(tag + ".png", 4, 4));
}

class SpriteAtlasResolverTest : public gametest::GameFixture {
 protected:
  SpriteAtlasResolver& MakeResolver(const std::string& name = "Resolver") {
    engine::Node& n = Engine().GetWorld().CreateNode(name);
    return n.Add<SpriteAtlasResolver>();
  }
};

TEST_F(SpriteAtlasResolverTest, RequestsWaitAndAreServedInOrder) {
  SpriteAtlasResolver& resolver = MakeResolver();
  auto& content = Engine().Module<engine::Content>();
  std::vector<std::string> served;
  auto record = [&](const char* who) {
    // who is copied because the callback can run long after record has returned; a reference to
    // the parameter would dangle by then.
    return [&served, who](const std::shared_ptr<engine::SpriteAtlas>& a) { served.push_back(std::string(who) + ":" + a->Tag()); };
  };
  engine::LogCapture log;
  content.AtlasRequested.Invoke("birds", record("first"));
  content.AtlasRequested.Invoke("trees", record("second"));
  content.AtlasRequested.Invoke("birds", record("third"));
  EXPECT_TRUE(log.Contains("[SpriteAtlasResolver] OnSpriteAtlasRequested birds"));
  EXPECT_EQ(resolver.WaitingCount(), 3u);

  auto birds = MakeAtlas("birds");
  SpriteAtlasResolver::AddAtlas(birds);
  EXPECT_EQ(served, (std::vector<std::string>{"first:birds", "third:birds"}));
  EXPECT_EQ(resolver.WaitingCount(), 1u);
  content.AtlasRequested.Invoke("birds", record("later"));  // answered at once
  EXPECT_EQ(served.back(), "later:birds");

  // An unloaded atlas is not live: requests wait again.
  SpriteAtlasResolver::RemoveAtlas(birds);
  content.AtlasRequested.Invoke("birds", record("afterRemove"));
  // The trees request from the start still waits, and the new birds request joins it.
  EXPECT_EQ(resolver.WaitingCount(), 2u);
  auto birds2 = MakeAtlas("birds");
  SpriteAtlasResolver::AddAtlas(birds2);
  birds2->Unload();
  content.AtlasRequested.Invoke("birds", record("unloaded"));
  // Adding birds2 answered afterRemove, so only trees was waiting before this request; it brings
  // the count back to two.
  EXPECT_EQ(resolver.WaitingCount(), 2u);
}

TEST_F(SpriteAtlasResolverTest, ASecondResolverRemovesItselfAndTheFirstPersists) {
  SpriteAtlasResolver& first = MakeResolver("First");
  first.PredefinedAtlases.clear();
  MakeResolver("Second");
  Engine().Step();
  EXPECT_EQ(SpriteAtlasResolver::Instance(), &first);
  EXPECT_EQ(Engine().GetWorld().FindByName("Second"), nullptr);
  EXPECT_TRUE(first.GetNode().KeptAcrossScenes());
}

TEST_F(SpriteAtlasResolverTest, PredefinedAtlasesAreRegisteredWhenCreated) {
  engine::Node& n = Engine().GetWorld().CreateNode("Resolver");
  // The node is switched off before the component is added, so the predefined list can be filled
  // before activation registers it. The null entry checks that an empty slot is tolerated.
  n.SetActive(false);
  auto& resolver = n.Add<SpriteAtlasResolver>();
  auto common = MakeAtlas("common");
  resolver.PredefinedAtlases = {common, nullptr};
  n.SetActive(true);
  EXPECT_EQ(resolver.AtlasOf("common"), common);
}

}  // namespace
