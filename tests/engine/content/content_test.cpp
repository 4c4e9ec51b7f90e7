/*
 * Exercises bundle loading, typed asset lookup, late atlas binding and unloading against fixture
 * files and small bundles written to a scratch directory. A test builds its own Content over a
 * root directory, opens a bundle by name and takes shared pointers to assets out of it. Failures
 * come back as empty results plus one logged error, so a log collector is opened just before the
 * calls expected to fail and its error lines are counted. The atlas tests also play the resolver,
 * keeping the callback and calling it after the bundle is loaded.
 */
#include "engine/content/content.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/test_support.h"

namespace {

using engine::AssetKind;
using engine::Content;
using engine::SpriteAtlas;

const std::string kBundles = std::string(OSTREL_TEST_DATA_DIR) + "/bundles";

TEST(Content, BundleListsAndLoadsItsAssets) {
  Content content(kBundles);
  auto bundle = content.LoadBundle("fixture");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->Name(), "fixture");
  EXPECT_EQ(bundle->AssetNames(),
            (std::vector<std::string>{"assets/levels/fixture_a.template", "assets/levels/win.controller",
                                      "assets/levels/notes.txt", "assets/data/characters.asset"}));
  auto tmpl = bundle->Load<engine::TemplateAsset>("assets/levels/fixture_a.template");
  ASSERT_TRUE(tmpl);
  EXPECT_EQ(tmpl->RootName(), "fixture_a");
  EXPECT_EQ(tmpl->Tree().objects.size(), 2u);
  // An asset leads back to the bundle it was loaded from, and the same shared object is expected,
  // not merely one of equal name.
  EXPECT_EQ(tmpl->SourceBundle(), bundle);
  EXPECT_EQ(bundle->Load<engine::TemplateAsset>("assets/levels/fixture_a.template"), tmpl);  // loaded once

  auto ctl = bundle->Load<engine::AnimatorControllerAsset>("assets/levels/win.controller");
  ASSERT_TRUE(ctl);
  EXPECT_EQ(ctl->entry, "Idle");
  ASSERT_NE(ctl->FindState("Win"), nullptr);
  EXPECT_EQ(ctl->FindState("Win")->events.at(0).method, "SendEvent");
  EXPECT_EQ(ctl->transitions.at(1).exitTime, true);
  EXPECT_EQ(bundle->Load<engine::TextAsset>("assets/levels/notes.txt")->Text(), "hello");
  EXPECT_EQ(bundle->Load<engine::DataAsset>("assets/data/characters.asset")->ClassName(), "CharactersDatabase");

  // The collector is opened after the successful loads, so the count of two covers just the two
  // failing lookups below.
  enginetest::LogLines log;
  EXPECT_FALSE(bundle->Load<engine::TextAsset>("assets/levels/fixture_a.template"));  // another kind
  EXPECT_FALSE(bundle->LoadAsset("assets/levels/FIXTURE_A.template"));                // exact names
  EXPECT_EQ(log.Errors().size(), 2u);
}

TEST(Content, FailedBundleLoadsGiveNothingAndOneErrorLine) {
  enginetest::ScratchDir dir;
  { std::ofstream(dir / "not_json") << "{oops"; }
  { std::ofstream(dir / "old_format") << R"({"format":"bundle/0","assets":{}})"; }
  { std::ofstream(dir / "bad_kind") << R"({"format":"bundle/1","assets":{"a":{"type":"Mesh"}}})"; }
  Content content(dir.path());
  for (const char* name : {"missing", "not_json", "old_format", "bad_kind"}) {
    // A fresh collector per name makes each failure answer for its own single line; one shared
    // collector would let a silent failure hide behind a noisy one.
    enginetest::LogLines log;
    EXPECT_FALSE(content.LoadBundle(name)) << name;
    EXPECT_EQ(log.Errors().size(), 1u) << name;
  }
  Content packaged(kBundles);
  // The pointer is kept because the bundle has to be still open for the duplicate attempt below,
  // and is needed afterwards to unload it.
  auto first = packaged.LoadBundle("fixture");
  ASSERT_TRUE(first);
  enginetest::LogLines log;
  // A duplicate is recognised by the file it leads to and not by the spelling of the name:
  // "fixture" under the root and the absolute path meet in one file, so the second load is
  // refused.
  EXPECT_FALSE(packaged.LoadBundle(kBundles + "/fixture"));  // the same file, by its absolute path
  EXPECT_EQ(log.Errors().size(), 1u);
  first->Unload(true);
  EXPECT_TRUE(packaged.LoadBundle("fixture"));  // loads again once unloaded
}

TEST(Content, MalformedAssetsFailAtLoadWithTheirReason) {
  enginetest::ScratchDir dir;
  // The copied picture is 8 pixels wide, which is what puts the "outside" sprite out of bounds:
  // its rect starts at x 6 with width 4 and so ends at 10.
  std::filesystem::copy_file(kBundles + "/common/common.png", dir / "a.png");
  {
    // The entries fail for different reasons. Parent 9 and reference 7 name ids that their trees
    // do not hold, "two_roots" leaves object 2 without a parent beside root 1, and the transition
    // leads to state B where A is the sole state. "escape" climbs out of the bundle's directory
    // with "..".
    std::ofstream(dir / "b") << R"({"format":"bundle/1","assets":{
      "outside": {"type":"SpriteAtlas","tag":"t","texture":"a.png","sprites":{"s":{"rect":[6,0,4,4]}}},
      "escape": {"type":"Texture","file":"../a.png"},
      "no_png": {"type":"Texture","file":"missing.png"},
      "broken_tree": {"type":"Template","root":1,"objects":[{"id":1},{"id":2,"parent":9}]},
      "bad_ref": {"type":"Template","root":1,"objects":[{"id":1,"components":[{"type":"X","fields":{"r":{"$ref":7}}}]}]},
      "two_roots": {"type":"Template","root":1,"objects":[{"id":1},{"id":2}]},
      "bad_state": {"type":"AnimatorController","states":[{"name":"A"}],"transitions":[{"to":"B","trigger":"x"}]},
      "ok": {"type":"Texture","file":"a.png","readable":false,"filter":"Point"}}})";
  }
  Content content(dir.path());
  auto b = content.LoadBundle("b");
  // The bundle itself opens although seven of its eight entries are malformed, since an entry's
  // contents are examined when that asset is loaded.
  ASSERT_TRUE(b);
  for (const auto& name : b->AssetNames()) {
    if (name == "ok") continue;
    enginetest::LogLines log;
    EXPECT_FALSE(b->LoadAsset(name)) << name;
    ASSERT_EQ(log.Errors().size(), 1u) << name;
    // The error has to carry the asset's name, otherwise a content author could not tell which
    // entry of the bundle to correct.
    EXPECT_NE(log.Errors()[0].find(name), std::string::npos);
  }
  auto tex = b->Load<engine::Texture>("ok");
  ASSERT_TRUE(tex);
  EXPECT_FALSE(tex->Readable());
  EXPECT_EQ(tex->Filter(), engine::FilterMode::Point);
  EXPECT_EQ(tex->Width(), 8);
}

// The late atlas path as the game's atlas resolver uses it: the first sprite of a tag raises one
// request; the resolver keeps the callback until it has an atlas of that tag.
TEST(Content, SpritesWaitForTheirAtlasByTagAndUnloadWithIt) {
  Content content(kBundles);
  std::vector<std::string> requested;
  // The callbacks are stored by value because they are called long after the event handler has
  // returned.
  std::vector<Content::AtlasCallback> waiting;
  content.AtlasRequested.Add([&](const std::string& tag, const Content::AtlasCallback& cb) {
    requested.push_back(tag);
    waiting.push_back(cb);
  });
  auto dirt = content.RequestSprite("common", "dirt");
  auto star = content.RequestSprite("common", "star");
  EXPECT_EQ(requested, std::vector<std::string>{"common"});
  // An unresolved sprite reference tests false but still knows its tag.
  EXPECT_FALSE(dirt);
  EXPECT_EQ(dirt.Tag(), "common");

  auto common = content.LoadBundle("common");
  ASSERT_TRUE(common);
  auto atlas = common->Load<SpriteAtlas>("assets/sprites/common.spriteatlas");
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->Tag(), "common");
  // One call serves both waiting references: dirt and star were requested separately, yet a single
  // callback was handed out for their tag.
  waiting.at(0)(atlas);
  ASSERT_TRUE(dirt);
  ASSERT_TRUE(star);
  EXPECT_EQ(star->PivotX(), 0.0f);
  auto pixels = engine::ReadSpritePixels(*dirt.Get());
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->size(), 16u);
  // Sixteen pixels were read, so index 0 here and index 15 below are the first and the last of a
  // sprite.
  EXPECT_EQ(pixels->at(0), (engine::Color32{120, 80, 40, 255}));
  EXPECT_EQ(engine::ReadSpritePixels(*star.Get())->at(15), (engine::Color32{255, 220, 0, 255}));

  // Bound now: a later sprite of the tag resolves at once; an unknown sprite name stays empty.
  EXPECT_TRUE(content.RequestSprite("common", "star"));
  {
    enginetest::LogLines log;
    EXPECT_FALSE(content.RequestSprite("common", "nope"));
    EXPECT_EQ(log.Errors().size(), 1u);
  }
  EXPECT_EQ(requested.size(), 1u);

  common->Unload(true);
  // The test still holds a pointer to the atlas, so the object is alive, but unloading with true
  // marks it as not loaded. References to its sprites then read as empty and the tag loses its
  // binding.
  EXPECT_FALSE(atlas->Loaded());
  EXPECT_FALSE(dirt);
  EXPECT_EQ(content.BoundAtlas("common"), nullptr);
  auto again = content.RequestSprite("common", "dirt");
  EXPECT_EQ(requested.size(), 2u);  // asks again once the atlas is gone
  EXPECT_FALSE(again);
}

TEST(Content, UnloadWithoutObjectsKeepsThemUntilReleased) {
  Content content(kBundles);
  auto common = content.LoadBundle("common");
  ASSERT_TRUE(common);
  auto atlas = common->Load<SpriteAtlas>("assets/sprites/common.spriteatlas");
  auto sprite = atlas->Find("dirt");
  // With false the bundle closes and leaves the content's list, while the assets already handed
  // out stay usable.
  common->Unload(false);
  EXPECT_FALSE(common->Loaded());
  EXPECT_TRUE(content.LoadedBundles().empty());
  EXPECT_TRUE(atlas->Loaded());
  atlas.reset();  // the sprite alone keeps the atlas
  EXPECT_EQ(content.ReleaseUnused(), 0);
  EXPECT_TRUE(sprite->Loaded());
  sprite.reset();
  EXPECT_EQ(content.ReleaseUnused(), 1);

  // In an open bundle an unused asset is released and loads again on demand.
  auto fixture = content.LoadBundle("fixture");
  // Keeping just a weak pointer leaves the asset without an owner in the test once this statement
  // ends. A shared pointer here would count as use and ReleaseUnused would return 0.
  std::weak_ptr<engine::TextAsset> weak = fixture->Load<engine::TextAsset>("assets/levels/notes.txt");
  EXPECT_EQ(content.ReleaseUnused(), 1);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(fixture->Load<engine::TextAsset>("assets/levels/notes.txt")->Text(), "hello");
}

}  // namespace
