/*
 * Boots the packaged game, brings it to its main scene, puts a level on the level screen and plays
 * gestures on that level's nodes. A listed level goes in through a message to the interface, an
 * inline one through a bundle written to disk and loaded from there. Most gesture helpers build a
 * JSON step for Touch, which queues it and steps the engine until it is played; Press and Release
 * call the gesture player themselves. No level pointer is kept: Level() asks the screen each time.
 * Placement needs a finished SetUp, as it uses the screen and the recorder.
 */
#include "tests/levels/support/level_fixture.h"

#include <algorithm>
#include <fstream>

#include "engine/content/scenes.h"
#include "engine/content/sprite.h"
#include "engine/ui/ui.h"
#include "foundation/packaged/packaged_assets_reader.h"
#include "game/shell/game.h"
#include "game/shell/game_screen.h"
#include "game/shell/sprite_atlas_resolver.h"
#include "tests/game/support/fake_firebase_sdk.h"

namespace leveltest {

namespace {
constexpr double kSettleSeconds = 0.3;  // the level view's show animation (0.25 s) and a frame
}

// ---- GameBootFixture ----------------------------------------------------------------------------

void GameBootFixture::SetUp() { BootPackaged(); }

void GameBootFixture::TearDown() {
  Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
  GameFixture::TearDown();  // the engine, then every static (the registered ones too)
}

// Runs once from SetUp and again from each RunAutoplay, so Boot has to cope with a fixture that is
// already booted.
void GameBootFixture::BootPackaged(const std::filesystem::path& content) {
  Boot(content);
  Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
  gametest::InstallFakeFirebase();
}

void GameBootFixture::RunToMain() {
  // The preferences go in before the first scene loads, so the game already finds them while it
  // starts.
  autoplay::SeedPreferences(Store());
  auto& scenes = Engine().Module<engine::Scenes>();
  ASSERT_TRUE(scenes.Load("Loading"));
  // The scene's name alone is not enough: placement also needs the screen instance and the list of
  // level names. The limit is 3600 frames, one minute at 60 fps. A failed ASSERT returns only to
  // the caller, but GoogleTest then skips the test body when that caller is SetUp.
  ASSERT_TRUE(Engine().RunUntil(
      [&] { return scenes.ActiveScene() == "Main" && GameScreen::Instance() && Game::LevelsNames; }, 60 * 60))
      << "the game did not reach its main scene";
  Engine().RunFor(kSettleSeconds);
}

autoplay::Result GameBootFixture::RunAutoplay(const autoplay::Script& script, autoplay::RunKind kind,
                                              const std::filesystem::path& content, double maxSeconds) {
  BootPackaged(content);
  autoplay::LevelAutoplay run(Engine(), script, kind);
  run.Start();
  // A run can be over right after Start; its result is then returned without loading a scene.
  if (!run.Done()) {
    EXPECT_TRUE(Engine().Module<engine::Scenes>().Load("Loading"));
    Engine().RunUntil([&] { return run.Done(); }, static_cast<int>(maxSeconds * 60));
  }
  if (run.Done()) return run.GetResult();
  // On a timeout the result keeps its default values apart from the message, which shows whole
  // seconds: 2.5 is printed as 2.
  autoplay::Result timedOut;
  timedOut.message = script.file + ": the run did not end within " + std::to_string(static_cast<int>(maxSeconds)) + " s";
  return timedOut;
}

// ---- LevelFixture -------------------------------------------------------------------------------

void LevelFixture::SetUp() {
  GameBootFixture::SetUp();
  RunToMain();
  // Made only once the main scene is up, so it does not watch the boot.
  recorder_ = std::make_unique<autoplay::OutcomeRecorder>(Engine());
}

void LevelFixture::TearDown() {
  // The recorder was built on the engine and the bundle was loaded by it, so both go before the
  // base TearDown ends the engine.
  recorder_.reset();
  if (inline_) inline_->Unload(true);
  inline_.reset();
  if (!inlineDir_.empty()) {
    // With an error code the removal reports failure without throwing, so the base TearDown below
    // still runs.
    std::error_code ec;
    std::filesystem::remove_all(inlineDir_, ec);
  }
  GameBootFixture::TearDown();
}

GameLevel* LevelFixture::Level() const {
  GameScreen* screen = GameScreen::Instance();
  return screen ? screen->mGameLevel() : nullptr;
}

engine::Node& LevelFixture::Root() const {
  GameLevel* level = Level();
  // A reference cannot be null, so a missing level has to end in an exception; use Level() or
  // Find() where having none is acceptable.
  if (!level) throw std::logic_error("no level is placed");
  return level->GetNode();
}

// Gives null, without a test failure, when no level is placed or the path does not resolve, so a
// test can also check that a node is absent. Aim is the variant that reports.
engine::Node* LevelFixture::Find(const std::string& path) const {
  GameLevel* level = Level();
  if (!level) return nullptr;
  auto t = autoplay::ResolveTarget(const_cast<engine::Engine&>(*engine_), level->GetNode(), autoplay::Json(path), nullptr);
  return t ? t->node : nullptr;
}

// Turns the name into its index in the game's list, since the game selects levels by number: the
// third name becomes SetLevel(2). An empty or unlisted name is a test failure and leaves the
// current level as it is.
GameLevel* LevelFixture::PlaceListed(const std::string& name) {
  const auto& names = *Game::LevelsNames;
  const auto it = std::find(names.begin(), names.end(), name);
  if (name.empty() || it == names.end()) {
    ADD_FAILURE() << "the game does not list the level '" << name << "'";
    return nullptr;
  }
  Seed(1);
  // Cleared before the load, so what the level does during its own start is still recorded.
  recorder_->Clear();
  Game::SetLevel(static_cast<int>(it - names.begin()));
  Engine().Module<engine::Ui>().Send("OnBtnLevel");  // the level view shows and loads it
  // Waits at most 60 frames. Running out is not a failure in itself; only a level that is not
  // there at all is reported below.
  Engine().RunUntil([&] { return Level() && Level()->Started(); }, 60);
  Engine().RunFor(kSettleSeconds);
  if (!Level()) ADD_FAILURE() << "the level '" << name << "' was not placed";
  return Level();
}

GameLevel* LevelFixture::PlaceInline(const std::string& bundleJson) {
  GameScreen* screen = GameScreen::Instance();
  if (!screen) {
    ADD_FAILURE() << "no level screen";
    return nullptr;
  }
  // The level goes before its bundle, because the one now on screen may have been built from the
  // bundle of an earlier inline placement.
  screen->DisposeLevel();
  if (inline_) inline_->Unload(true);
  inline_.reset();
  if (inlineDir_.empty()) inlineDir_ = data_.path() / "inline_level";
  std::filesystem::create_directories(inlineDir_);
  // The stream is a temporary that is closed at the end of this statement, so the text is on disk
  // before LoadBundle reads it. Truncating lets each placement reuse the same file.
  std::ofstream(inlineDir_ / "bundle.json", std::ios::binary | std::ios::trunc) << bundleJson;

  engine::Content& content = Engine().Module<engine::Content>();
  // The shared atlas, as a level's dependency list would load it (the level screen unloads it with
  // the level).
  if (!content.FindLoadedBundle("levels/common"))
    if (auto common = content.LoadBundle("levels/common"))
      for (const std::string& asset : common->AssetNames())
        if (asset.ends_with(".spriteatlas"))
          if (auto atlas = common->Load<engine::SpriteAtlas>(asset)) SpriteAtlasResolver::AddAtlas(atlas);
  inline_ = content.LoadBundle(inlineDir_);
  if (!inline_) {
    ADD_FAILURE() << "the inline bundle does not load (see the log)";
    return nullptr;
  }
  std::shared_ptr<engine::TemplateAsset> templ;
  // The first template found is the level; later ones in the bundle are ignored.
  for (const std::string& asset : inline_->AssetNames())
    if (asset.ends_with(".template")) {
      templ = inline_->Load<engine::TemplateAsset>(asset);
      break;
    }
  if (!templ) {
    ADD_FAILURE() << "the inline bundle holds no template";
    return nullptr;
  }
  engine::Ui& ui = Engine().Module<engine::Ui>();
  // No button message is sent on this path, so the views are switched by hand.
  if (engine::View* view = ui.FindView("Main")) view->Hide(true);
  if (engine::View* view = ui.FindView("Level")) view->Show(true);
  // Both come right before the placement, so the level's start draws from seed 1 and its outcomes
  // are the first ones recorded.
  Seed(1);
  recorder_->Clear();
  GameLevel* placed = screen->PlaceLevel(*templ);
  if (!placed) {
    ADD_FAILURE() << "the inline template was not placed (see the log)";
    return nullptr;
  }
  Engine().RunUntil([&] { return Level() && Level()->Started(); }, 60);
  return Level();
}

std::vector<std::string> LevelFixture::OutcomeNames() const {
  std::vector<std::string> names;
  for (const auto& e : Outcomes()) names.emplace_back(autoplay::OutcomeName(e.kind));
  return names;
}

// Resolves a path to a target and reports any failure. With mustHit, a target that is not the
// first thing hit is dropped as well, so both cases end in the one message below.
std::optional<autoplay::ResolvedTarget> LevelFixture::Aim(const std::string& path, bool mustHit) {
  GameLevel* level = Level();
  if (!level) {
    ADD_FAILURE() << "no level is placed";
    return std::nullopt;
  }
  std::string error;
  auto t = autoplay::ResolveTarget(Engine(), level->GetNode(), autoplay::Json(path), &error);
  if (t && mustHit && !autoplay::HitsFirst(Engine(), *t, &error)) t.reset();
  if (!t) ADD_FAILURE() << path << ": " << error;
  return t;
}

engine::GesturePlayer& LevelFixture::Gestures() { return Engine().Module<engine::GesturePlayer>(); }

void LevelFixture::Play(double maxSeconds) {
  EXPECT_TRUE(Engine().RunUntil([&] { return Gestures().Idle(); }, static_cast<int>(maxSeconds * 60)))
      << "the gestures did not end within " << maxSeconds << " s";
}

// True means the step was queued. Gestures that do not end in time add a failure in Play but do
// not change the result.
bool LevelFixture::Touch(const autoplay::Json& step) {
  GameLevel* level = Level();
  if (!level) {
    ADD_FAILURE() << "no level is placed";
    return false;
  }
  std::string error;
  if (!autoplay::QueueTouchStep(Engine(), level->GetNode(), step, &error)) {
    ADD_FAILURE() << step.dump() << ": " << error;
    return false;
  }
  Play();
  return true;
}

bool LevelFixture::Tap(const std::string& path, int fingers) { return Touch({{"tap", path}, {"fingers", fingers}}); }

std::optional<int> LevelFixture::Press(const std::string& path) {
  auto t = Aim(path, true);
  if (!t) return std::nullopt;
  const int finger = Gestures().Press(t->point);
  // Returns with the finger still down; it stays there until Release is called with the number
  // returned.
  Play();
  return finger;
}

void LevelFixture::Release(int finger) {
  Gestures().Release(finger);
  Play();
}

bool LevelFixture::Drag(const std::string& path, engine::Vec2 by, double seconds) {
  auto t = Aim(path, true);
  if (!t) return false;
  // The offset is turned into an end point from the node's current position: a node at (300, 1000)
  // dragged by (50, -20) ends at (350, 980).
  return Touch({{"drag", {path, {t->point.x + by.x, t->point.y + by.y}}}, {"seconds", seconds}});
}

bool LevelFixture::Rub(const std::string& path, float length, double seconds) {
  return Touch({{"rub", path}, {"length", length}, {"seconds", seconds}});
}

bool LevelFixture::Pinch(const std::string& path, float from, float to, double seconds) {
  return Touch({{"pinch", path}, {"from", from}, {"to", to}, {"seconds", seconds}});
}

bool LevelFixture::Twist(const std::string& path, double degrees, float radius, double seconds) {
  return Touch({{"twist", path}, {"degrees", degrees}, {"radius", radius}, {"seconds", seconds}});
}

void LevelFixture::Seed(std::uint64_t seed) { Engine().GetRandom().Seed(seed); }

void LevelFixture::Seconds(double seconds) { Engine().RunFor(seconds); }

std::vector<std::string> LevelFixture::Results() const {
  std::vector<std::string> out;
  for (const std::string& o : OutcomeNames())
    if (o != "reset") out.push_back(o);
  return out;
}

std::vector<std::string> LevelFixture::Happened() const {
  std::vector<std::string> all = OutcomeNames();
  // base_ is the number of outcomes Place saw at the end of the start: with 1 and {"reset", "win"}
  // this gives {"win"}. A later placement clears the recorder and can leave fewer entries than
  // base_; the clamp then gives an empty list where the iterator would run past the end.
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(base_, all.size())), all.end());
}

engine::Popup* LevelFixture::ShowPopup() {
  engine::Node& cover = Engine().GetWorld().CreateDetached("Cover");
  cover.Add<engine::Popup>();
  Engine().Module<engine::Ui>().RegisterPopup("Cover", cover);
  engine::Popup* popup = Engine().Module<engine::Ui>().ShowPopup("Cover");
  // Three frames at 60 fps, so the popup state is checked after the engine has stepped.
  Seconds(0.05);
  EXPECT_TRUE(Engine().Module<engine::Ui>().AnyPopupVisible());
  return popup;
}

void LevelFixture::HidePopup(engine::Popup* popup) {
  popup->Hide(true);
  Seconds(0.05);
  EXPECT_FALSE(Engine().Module<engine::Ui>().AnyPopupVisible());
}

}  // namespace leveltest
