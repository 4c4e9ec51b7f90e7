/*
 * Checks how object trees become live nodes, from a loaded template, from JSON written in the
 * test, or by copying a subtree that already lives in the world. JSON first goes through
 * ParseObjectTree, which checks structure, and then through BuildObjectTree or Instantiate, which
 * match it with the registered types and create the nodes. References inside the tree must end at
 * the new copy's own nodes and components, while assets and outside nodes stay shared. A tree with
 * a mistake must leave the world's node count as it was.
 */
#include "engine/content/instantiate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/physics/physics2d.h"
#include "tests/engine/content/fixture_types.h"
#include "tests/engine/test_support.h"

namespace {

using engine::Content;
using engine::Node;

const std::string kBundles = std::string(OSTREL_TEST_DATA_DIR) + "/bundles";

TEST(Instantiate, EachCopyOfATemplateRefersToItsOwnChildrenAndSharesAssets) {
  engine::Engine e;
  engine::World& world = e.GetWorld();
  Content content(kBundles);
  // Collects the resolver callbacks so that the test decides when the atlas arrives, well after
  // both copies exist.
  std::vector<Content::AtlasCallback> waiting;
  content.AtlasRequested.Add([&](const std::string& tag, const Content::AtlasCallback& cb) {
    EXPECT_EQ(tag, "common");
    waiting.push_back(cb);
  });
  auto bundle = content.LoadBundle("fixture");
  ASSERT_TRUE(bundle);
  auto tmpl = bundle->Load<engine::TemplateAsset>("assets/levels/fixture_a.template");
  ASSERT_TRUE(tmpl);
  Node& container = world.CreateNode("Container");
  // Content is passed along so that the copy's sprite field can request its atlas; the parent is
  // given at creation rather than set afterwards.
  Node* a = engine::Instantiate(world, *tmpl, &container, &content);
  Node* b = engine::Instantiate(world, *tmpl, &container, &content);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Parent(), &container);
  EXPECT_EQ(a->Name(), "fixture_a");
  auto* ha = a->Get<FixtureHolder>();
  auto* hb = b->Get<FixtureHolder>();
  ASSERT_TRUE(ha && hb);
  // Set in OnCreate from child, childPart and count, so it proves that references are linked
  // before the lifecycle begins, including one to a component on a child node.
  EXPECT_TRUE(ha->filledAtCreate);
  EXPECT_EQ(ha->child.Get(), a->Find("Child"));
  EXPECT_EQ(hb->child.Get(), b->Find("Child"));
  // Two copies pointing at one child would mean that the reference was resolved in the template or
  // in the first copy instead of per copy.
  EXPECT_NE(ha->child.Get(), hb->child.Get());
  EXPECT_EQ(ha->childPart.Get(), a->Find("Child")->Get<FixturePart>());
  // The reference back from child to parent is checked as well, because it closes a cycle: the
  // holder names the part and the part names the holder.
  EXPECT_EQ(ha->childPart->owner.Get(), ha);
  EXPECT_EQ(hb->childPart->owner.Get(), hb);
  EXPECT_EQ(ha->count, 3);
  ASSERT_TRUE(ha->outside);
  EXPECT_EQ(ha->outside.Get(), hb->outside.Get());
  EXPECT_EQ(ha->outside->Text(), "hello");

  // The sprite waits for the atlas tagged "common" and resolves once it is supplied.
  EXPECT_EQ(ha->icon.Tag(), "common");
  EXPECT_FALSE(ha->icon);
  // Two copies with the same icon tag raise one request, and its callback fills the icon of both.
  ASSERT_EQ(waiting.size(), 1u);
  auto common = content.LoadBundle("common");
  auto atlas = common->Load<engine::SpriteAtlas>("assets/sprites/common.spriteatlas");
  waiting[0](atlas);
  EXPECT_TRUE(ha->icon);
  EXPECT_TRUE(hb->icon);
  EXPECT_EQ(ha->icon->Name(), "dirt");

  common->Unload(true);
  EXPECT_FALSE(atlas->Loaded());
  EXPECT_FALSE(ha->icon);
  bundle->Unload(true);
  EXPECT_FALSE(ha->outside);  // an unloaded asset reads as null
}

// Builds a tree of two objects around the given holder fields: root 1 carrying the holder as
// component 10, and an inactive child 2 carrying a part as component 20. Tests refer to these ids
// in their fields. Text in extraObjects goes straight after the second object, so it has to start
// with a comma.
engine::ContentJson Tree(const std::string& fields, const std::string& extraObjects = "") {
  return engine::ContentJson::parse(R"({"root":1,"objects":[
    {"id":1,"name":"root","components":[{"id":10,"type":"FixtureHolder","fields":)" + fields + R"(}]},
    {"id":2,"name":"kid","parent":1,"active":false,"components":[{"id":20,"type":"FixturePart"}]})" +
                                    extraObjects + "]}");
}

TEST(Instantiate, FieldKindsFromContent) {
  engine::Engine e;
  auto tree = engine::ParseObjectTree(
      Tree(R"({"speed":2,"mood":"Angry","tint":[1,0,0],"list":[{"$ref":2},{"$ref":20},null],
               "records":[{"level":4,"where":{"$ref":2}}],
               "onClick":[{"target":{"$ref":20},"method":"Hear","arg":"adTips"},
                          {"target":{"$ref":2},"method":"Count","arg":7}]})"),
      true, nullptr);
  ASSERT_TRUE(tree);
  auto tops = engine::BuildObjectTree(e.GetWorld(), *tree, nullptr, {}, nullptr);
  ASSERT_TRUE(tops);
  // The build gives back the top nodes, and this tree has one, the object without a parent.
  Node* root = tops->front();
  auto* h = root->Get<FixtureHolder>();
  Node* kid = root->Find("kid");
  EXPECT_FALSE(kid->ActiveSelf());
  EXPECT_EQ(h->speed, 2.0f);
  EXPECT_EQ(h->mood, FixtureMood::Angry);
  EXPECT_EQ(h->tint.g, 0.0f);
  // The tint was written with three numbers, so alpha comes from the default of 1.
  EXPECT_EQ(h->tint.a, 1.0f);
  ASSERT_EQ(h->list.size(), 3u);
  EXPECT_EQ(h->list[0].Get(), kid);
  EXPECT_EQ(h->list[1].Get(), kid);  // a component id in a node list gives its node
  EXPECT_FALSE(h->list[2]);
  ASSERT_EQ(h->records.size(), 1u);
  EXPECT_EQ(h->records[0].level, 4);
  EXPECT_EQ(h->records[0].where.Get(), kid);
  h->onClick.Invoke();
  // Both calls reach the same part in the order they are listed, although the second targets node
  // 2 and not component 20. The number 7 arrives as an int and Count stores it as the text "7".
  EXPECT_EQ(kid->Get<FixturePart>()->heard, (std::vector<std::string>{"adTips", "7"}));
}

TEST(Instantiate, MistakesInContentBuildNothingAndLogOneLine) {
  struct Case {
    const char* what;
    std::string fields;
    const char* mentions;
  };
  // These trees are all sound in structure and go wrong against the registered types, for example
  // 1.5 for the int field count, or reference 10, a FixtureHolder, where childPart wants a
  // FixturePart.
  const std::vector<Case> cases = {
      {"unknown field", R"({"cout":1})", "has no field cout"},
      {"wrong kind", R"({"count":"three"})", "count"},
      {"fraction for int", R"({"count":1.5})", "count"},
      {"enum typo", R"({"mood":"Angy"})", "Angy"},
      {"misspelt operation", R"({"onClick":[{"target":{"$ref":20},"method":"Haer"}]})", "Haer"},
      {"argument of the wrong kind", R"({"onClick":[{"target":{"$ref":20},"method":"Count","arg":"x"}]})", "Count"},
      {"reference of the wrong type", R"({"childPart":{"$ref":10}})", "childPart"},
      {"record field typo", R"({"records":[{"levl":1}]})", "levl"},
      {"asset without a bundle", R"({"outside":{"$asset":"x"}})", "outside"},
  };
  for (const Case& c : cases) {
    engine::Engine e;
    auto tree = engine::ParseObjectTree(Tree(c.fields), true, nullptr);
    ASSERT_TRUE(tree) << c.what;
    engine::TemplateAsset asset("t.template", *tree, {});
    // Taken before the attempt, so that a root created and then left behind by a half-finished
    // build would show up as a difference.
    const auto nodes = e.GetWorld().NodeCount();
    enginetest::LogLines log;
    EXPECT_EQ(engine::Instantiate(e.GetWorld(), asset, nullptr, nullptr), nullptr) << c.what;
    ASSERT_EQ(log.Errors().size(), 1u) << c.what;
    EXPECT_NE(log.Errors()[0].find(c.mentions), std::string::npos) << c.what << ": " << log.Errors()[0];
    EXPECT_EQ(e.GetWorld().NodeCount(), nodes) << c.what;
  }
  engine::Engine e;
  // An unregistered component type passes the parse as well; the check against the types reports
  // it through the error string without building anything.
  auto unknownType = engine::ContentJson::parse(R"({"root":1,"objects":[{"id":1,"components":[{"type":"FixtureHoldr"}]}]})");
  std::string error;
  EXPECT_FALSE(engine::CheckObjectTree(e.GetWorld(), *engine::ParseObjectTree(unknownType, true, nullptr), {}, &error));
  EXPECT_NE(error.find("FixtureHoldr"), std::string::npos);
}

TEST(Instantiate, LayerNamesTakeThePhysicsNumbersWhoeverNamesThemFirst) {
  engine::Engine e;
  auto& physics = e.Module<engine::Physics2D>();
  // Registered first so that object 2, which names the same layer in content, must take over this
  // number instead of getting a new one.
  const int other = physics.AddLayer("Other");  // code names a layer before the content does
  auto tree = engine::ParseObjectTree(engine::ContentJson::parse(R"({"root":1,"objects":[
      {"id":1,"layer":"DrawCheckPoint"},
      {"id":2,"parent":1,"layer":"Other"},
      {"id":3,"parent":1,"layer":"UI"},
      {"id":4,"parent":1,"layer":3},
      {"id":5,"parent":1,"layer":"DrawCheckPoint"}]})"),
                                      true, nullptr);
  ASSERT_TRUE(tree);
  auto tops = engine::BuildObjectTree(e.GetWorld(), *tree, nullptr, {}, nullptr);
  ASSERT_TRUE(tops && tops->size() == 1u);
  Node& root = *tops->front();
  const int check = physics.NameToLayer("DrawCheckPoint");
  // Layer names that are new to the physics module get numbers from 8 up, while "UI" below already
  // stands for 5 and a plain number such as 3 is taken as written.
  EXPECT_GE(check, 8);
  EXPECT_NE(check, other);
  EXPECT_EQ(root.layer, check);
  // A mask has one bit per layer, so the node's layer number used as a shift must give the mask of
  // its name.
  EXPECT_EQ(physics.GetMask({"DrawCheckPoint"}), 1 << root.layer);
  EXPECT_EQ(root.Children()[0]->layer, other);
  EXPECT_EQ(root.Children()[1]->layer, 5);
  EXPECT_EQ(root.Children()[2]->layer, 3);
  EXPECT_EQ(root.Children()[3]->layer, check);
  EXPECT_EQ(physics.AddLayer("DrawCheckPoint"), check);  // and code asking later gets the same number

  // These values are refused while parsing, before any world or physics module is involved: an
  // empty name, a fraction and a boolean.
  const std::vector<std::pair<std::string, std::string>> wrong = {
      {R"("")", "the name is empty"}, {"1.5", "a whole number or a layer name"}, {"true", "a whole number or a layer name"}};
  for (const auto& [value, mentions] : wrong) {
    std::string error;
    EXPECT_FALSE(engine::ParseObjectTree(
        engine::ContentJson::parse(R"({"root":1,"objects":[{"id":1,"layer":)" + value + "}]}"), true, &error))
        << value;
    EXPECT_NE(error.find(mentions), std::string::npos) << value << ": " << error;
  }

  // Uses up the remaining layer numbers; AddLayer answers with a negative value when none is left,
  // which ends the loop.
  for (int i = 0; physics.AddLayer("Filler" + std::to_string(i)) >= 0; ++i) {
  }
  auto full = engine::ParseObjectTree(engine::ContentJson::parse(R"({"root":1,"objects":[{"id":1,"layer":"Late"}]})"),
                                      true, nullptr);
  // The name itself is valid, so the tree still parses. The shortage appears when the build asks
  // for a number, and it has to fail there before creating a node.
  ASSERT_TRUE(full);
  std::string error;
  const auto nodes = e.GetWorld().NodeCount();
  EXPECT_FALSE(engine::BuildObjectTree(e.GetWorld(), *full, nullptr, {}, &error));
  EXPECT_NE(error.find("layer \"Late\" has no free layer number"), std::string::npos) << error;
  EXPECT_EQ(e.GetWorld().NodeCount(), nodes);
}

TEST(Instantiate, CopyOfALiveSubtreeRemapsInsideAndKeepsOutside) {
  engine::Engine e;
  engine::World& world = e.GetWorld();
  Node& outsider = world.CreateNode("Outsider");
  Node& root = world.CreateNode("Item");
  Node& kid = world.CreateNode("Kid", &root);
  auto& h = root.Add<FixtureHolder>();
  auto& part = kid.Add<FixturePart>();
  // The links are set up to cover the cases of remapping: child to parent, parent to child, a node
  // outside the subtree, a list mixing both kinds, a reference within a record and the target of a
  // bound call.
  part.owner = &h;
  h.child = &kid;
  h.childPart = &part;
  h.external = &outsider;
  h.count = 5;
  h.runtimeOnly = 9;
  h.list = {&kid, &outsider};
  h.records = {{2, &kid}};
  h.onClick.calls.push_back({&part, "Hear", engine::Value{std::string("hi")}, false});
  kid.SetActive(false);
  root.GetTransform().SetLocalPosition({3, 4, 0});

  Node& holder = world.CreateNode("Holder");
  // This overload takes a live node as its source, and the copy goes under a different parent than
  // the original, which has none.
  Node* copy = engine::Instantiate(world, root, &holder);
  ASSERT_TRUE(copy);
  auto* hc = copy->Get<FixtureHolder>();
  Node* kc = copy->Find("Kid");
  ASSERT_TRUE(hc && kc);
  EXPECT_NE(kc, &kid);
  EXPECT_EQ(hc->child.Get(), kc);
  EXPECT_EQ(hc->childPart.Get(), kc->Get<FixturePart>());
  EXPECT_EQ(kc->Get<FixturePart>()->owner.Get(), hc);
  EXPECT_EQ(hc->external.Get(), &outsider);
  EXPECT_EQ(hc->list[0].Get(), kc);
  EXPECT_EQ(hc->list[1].Get(), &outsider);
  EXPECT_EQ(hc->records[0].where.Get(), kc);
  EXPECT_EQ(hc->count, 5);
  // The source holds 9, but this field is not registered, so the copy keeps the 0 that its
  // constructor gave it.
  EXPECT_EQ(hc->runtimeOnly, 0);
  EXPECT_FALSE(kc->ActiveSelf());
  EXPECT_EQ(copy->GetTransform().LocalPosition().x, 3.0f);
  EXPECT_EQ(copy->Parent(), &holder);
  hc->onClick.Invoke();
  EXPECT_EQ(kc->Get<FixturePart>()->heard, std::vector<std::string>{"hi"});
  // Had the bound call kept its old target, the word would have landed in the original part
  // instead.
  EXPECT_TRUE(part.heard.empty());
}

}  // namespace
