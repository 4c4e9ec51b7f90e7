// The packaged start screen: the new-player road, the daily bonus behind the policy gate, the
// starter offer, its texts, the language switch, and the level map.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/content/object_tree.h"
#include "engine/content/scenes.h"
#include "engine/device/device.h"
#include "engine/device/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/test_aids.h"
#include "engine/ui/ui.h"
#include "foundation/packaged/packaged_assets_reader.h"
#include "game/levelkit/game_level.h"
#include "game/meta/map_controller.h"
#include "game/meta/options_window.h"
#include "game/meta/start_screen.h"
#include "game/services/ad_controller.h"
#include "game/services/user_data.h"
#include "game/shell/game.h"
#include "game/shell/game_screen.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"
#include "tests/game/support/scripted_shop.h"

namespace {

using Remote = std::vector<std::pair<std::string, std::string>>;

// Runs the start screen from the shipped content instead of small test data. A test sets stored
// values, the ad service and the shop first and then calls Launch, because the start flow reads
// them while the scenes load.
class StartScreenTest : public gametest::GameFixture {
 protected:
  void SetUp() override {
    Boot(OSTREL_CONTENT_DIR);
    // The reader's state outlives a single test, so it is reset both before and after each one.
    Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
  }
  void TearDown() override {
    AdController::SetAdService(nullptr);
    Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
    GameFixture::TearDown();
  }
  // Starts the packaged game with the given best level and remote values.
  void Launch(int maxLevel, Remote remote = {}) {
    // The best level and the remote values have to be in place before "Loading" runs. The ASSERTs
    // below leave only Launch on a failure; the calling test carries on.
    Store().SetInt("MaxLevel", maxLevel);
    gametest::InstallFakeFirebase(std::move(remote));
    auto& scenes = Engine().Module<engine::Scenes>();
    ASSERT_TRUE(scenes.Load("Loading"));
    // Nothing here loads "Main": the loading scene must get there by itself within 600 frames.
    ASSERT_TRUE(Engine().RunUntil([&] { return scenes.ActiveScene() == "Main"; }, 600));
    Engine().StepFrames(30);
  }
  gametest::ScriptedShop& AddShop() {
    engine::Node& n = Engine().GetWorld().CreateNode("Shop");
    // Launch changes scenes twice after this, and the shop has to survive both changes. That is
    // also why AddShop can be called before Launch.
    Engine().GetWorld().KeepAcrossScenes(n);
    auto& shop = n.Add<gametest::ScriptedShop>();
    shop.products = {{"tk2_starter", "$1.99"}};
    return shop;
  }
  engine::Ui& Ui() { return Engine().Module<engine::Ui>(); }
  int Sent(const std::string& name) {
    int n = 0;
    // The comparison adds 1 for each exact match, so repeated sends are counted too.
    for (const auto& s : Ui().SentLog()) n += s == name;
    return n;
  }
  std::vector<std::string> Popups() {
    std::vector<std::string> out;
    for (engine::Popup* p : Ui().VisiblePopups()) out.push_back(p->popupName);
    return out;
  }
  engine::Node* Find(const std::string& path) { return Engine().GetWorld().FindByPath(path); }
  std::string TextAt(const std::string& path) {
    engine::Node* n = Find(path);
    engine::Text* t = n ? n->Get<engine::Text>() : nullptr;
    return t ? t->text : "<none>";
  }
  bool Shown(const std::string& path) {
    engine::Node* n = Find(path);
    // A hidden parent hides the node as well. A path that does not exist also counts as not shown.
    return n && n->ActiveInHierarchy();
  }
  // The path is relative to the popup's own node. The result is false when the popup is not
  // visible, when it has no such node or when the tap itself fails.
  bool TapIn(const std::string& popup, const std::string& path) {
    for (engine::Popup* p : Ui().VisiblePopups())
      if (p->popupName == popup)
        if (engine::Node* n = p->GetNode().Find(path)) {
          const bool tapped = engine::TapNode(Engine(), *n);
          // Two frames let the tap take effect. The function then returns at once, so the loop
          // never goes on over a popup list that the tap may have changed.
          Engine().StepFrames(2);
          return tapped;
        }
    return false;
  }
  MapController* Map() { return Engine().GetWorld().FindOne<MapController>(); }
  gametest::ScriptedAds ads_;
};

// A best level of 1 is what makes the player new: "OnBtnLevel" is sent during Launch, without a
// tap from the test.
TEST_F(StartScreenTest, ANewPlayerGoesStraightIntoLevelOne) {
  AdController::SetAdService(&ads_);
  // The capture starts before Launch, so it also holds what is logged while the scenes load.
  engine::LogCapture log;
  Launch(1);
  EXPECT_EQ(Sent("OnBtnLevel"), 1);
  EXPECT_EQ(Game::Level(), 1);
  ASSERT_NE(GameScreen::Instance()->mGameLevel(), nullptr);
  EXPECT_EQ(GameScreen::Instance()->mGameLevel()->GetNode().Name(), "fixture_tap_star");
  EXPECT_TRUE(Shown("Canvas/LevelView"));
  EXPECT_EQ(Engine().GetClock().TargetFrameRate(), 60);
  // No daily check for a new player, although the bonus is due and consent is granted.
  EXPECT_FALSE(log.Contains(engine::LogLevel::Info, "[StartScreen] - DailyBonusReady"));
  // Neither the bonus nor the policy popup may open, and the stored approval stays 0: the gate was
  // not asked.
  EXPECT_TRUE(Popups().empty());
  EXPECT_EQ(Store().GetInt("PolicyApproved", 0), 0);
}

TEST_F(StartScreenTest, TheDailyBonusOpensBehindThePolicyGate) {
  struct Case {
    const char* what;
    // With -1 the key is left out of the store, so the case runs on the game's own default, under
    // which the bonus is on.
    int enabled;  // -1: not stored
    bool newScreen, granted;
    std::vector<std::string> popups;
    // Whether the daily bonus button is shown. It is listed apart from the popups because the two
    // differ when consent is refused: the button is there, but the policy popup opens instead of
    // the bonus.
    bool button;
  };
  const Case cases[] = {
      {"due and approved", -1, false, true, {"PopupDailyBonus"}, true},
      {"the new screen", -1, true, true, {"PopupDailyBonusAB"}, true},
      {"switched off", 0, false, true, {}, false},
      {"consent refused", -1, false, false, {"PopupPolicy"}, true},
  };
  for (const Case& c : cases) {
    // Each case runs its own SetUp and TearDown inside the pair that the test framework calls.
    // Both therefore run twice in a row, SetUp at the start and TearDown at the end, and must bear
    // that.
    SetUp();
    // ads_ is a member and SetUp does not reset it, so each case has to set the consent again.
    ads_.consentGranted = c.granted;
    AdController::SetAdService(&ads_);
    if (c.enabled >= 0) Store().SetInt("DailyBonusEnabled", c.enabled);
    // The template shows the button; the gate decides.
    Launch(3, {{"dailyNewScreen", c.newScreen ? "1" : "0"}});
    EXPECT_EQ(Popups(), c.popups) << c.what;
    EXPECT_EQ(Shown("Canvas/MainView/DailyBonus"), c.button) << c.what;
    EXPECT_EQ(Sent("OnBtnLevel"), 0) << c.what;
    // The approval follows the consent alone: with the bonus switched off no popup opens, yet the
    // granted consent is still stored.
    EXPECT_EQ(Store().GetInt("PolicyApproved", 0), c.granted ? 1 : 0) << c.what;
    if (!c.granted) {
      // The policy popup's OK stores the approval and closes it.
      ASSERT_TRUE(TapIn("PopupPolicy", "Panel/Ok")) << c.what;
      Engine().StepFrames(30);
      EXPECT_EQ(Store().GetInt("PolicyApproved", 0), 1);
      // The bonus does not follow the approval by itself; after OK no popup is left.
      EXPECT_TRUE(Popups().empty());
    }
    TearDown();
  }
}

TEST_F(StartScreenTest, WithoutAnAdServiceTheGateWaitsAndTheButtonStillOpensTheBonus) {
  Launch(3);
  // Together with the 30 frames in Launch this is longer than the 120 frames an unresolved consent
  // gets. Without a service that limit does not apply, so the policy popup must not open either.
  Engine().StepFrames(120);
  EXPECT_TRUE(Popups().empty());
  // The button opens the bonus directly, although the gate is still waiting and nothing is
  // approved.
  ASSERT_TRUE(engine::TapNode(Engine(), "Canvas/MainView/DailyBonus"));
  Engine().StepFrames(2);
  EXPECT_EQ(Popups(), std::vector<std::string>{"PopupDailyBonus"});
}

TEST_F(StartScreenTest, TheStarterOfferIsQueuedAtStartWhenAvailable) {
  // A stored approval lets the gate answer at once, and with the bonus off the offer is the only
  // popup left to expect.
  Store().SetInt("PolicyApproved", 1);
  Store().SetInt("DailyBonusEnabled", 0);
  AddShop();
  // The best level 5 is past the first offer level 3, and the shop added above sells the starter
  // product.
  Launch(5, {{"starterEnabled", "1"}, {"starterFirstLevel", "3"}});
  EXPECT_EQ(Popups(), std::vector<std::string>{"PopupOffer"});
}

TEST_F(StartScreenTest, TheTextsShowTheBestLevelAndTheGamesToTheNextCharacterLevel) {
  struct Case {
    const char* what;
    bool progress;
    int maxLevel, charLevel, charProgress;
    std::string next;
  };
  // The thresholds set below are 0, 10, 25, 45 and 70, and character level 1 aims at 10. Classic
  // counts levels: at best level 5 four are behind the player, 10 - 4 = 6. Progress counts the
  // stored value: 10 - 2 = 8. Character level 5 has used up all five entries, so there is no next
  // one.
  const Case cases[] = {
      {"classic", false, 5, 1, 0, "6 games to the next level"},
      {"classic, last character level", false, 80, 5, 0, "Top level reached"},
      {"progress", true, 5, 1, 2, "8 games to the next level"},
      {"progress, last character level", true, 80, 5, 0, "Top level reached"},
  };
  for (const Case& c : cases) {
    SetUp();
    Store().SetInt("DailyBonusEnabled", 0);
    // The character values go in after SetUp and before Launch, so the first text drawn already
    // uses them.
    UserData::Instance().CharLevel().SetValue(c.charLevel);
    UserData::Instance().CharProgress().SetValue(c.charProgress);
    Launch(c.maxLevel, {{"levelupLevels", "0,10,25,45,70"}, {"gameoverLevelupProgress", c.progress ? "1" : "0"}});
    EXPECT_EQ(TextAt("Canvas/MainView/GameLevel"), "Level " + std::to_string(c.maxLevel)) << c.what;
    EXPECT_EQ(TextAt("Canvas/MainView/Classic/NextLevel"), c.next) << c.what;
    TearDown();
  }
}

TEST_F(StartScreenTest, ALanguageSwitchRefreshesTheStartScreenAndTheOptions) {
  Launch(5);
  ASSERT_TRUE(engine::TapNode(Engine(), "Canvas/MainView/TopBar/Options"));
  Engine().StepFrames(30);
  // An ASSERT, because the next line goes through OptionsWindow::mInstance, which needs the open
  // window.
  ASSERT_EQ(Popups(), std::vector<std::string>{"PopupOptions"});
  EXPECT_EQ(OptionsWindow::mInstance->LanguageText->text, "English");
  ASSERT_TRUE(TapIn("PopupOptions", "Panel/Language"));
  Engine().StepFrames(30);
  ASSERT_TRUE(TapIn("PopupLanguages", "Panel/Russian"));
  Engine().StepFrames(30);
  EXPECT_EQ(Popups(), std::vector<std::string>{"PopupOptions"});  // the language popup closed
  // The level text lies under the options popup and was drawn before the switch, so it has to be
  // redrawn while the screen stays open.
  EXPECT_EQ(TextAt("Canvas/MainView/GameLevel"), "Уровень 5");
  EXPECT_EQ(OptionsWindow::mInstance->LanguageText->text, "Русский");
  // Russian is the second entry of LanguageSprites, index 1.
  EXPECT_EQ(OptionsWindow::mInstance->LanguageIcon->sprite, OptionsWindow::mInstance->LanguageSprites[1].sprite);
}

// ---- the level map ----

TEST_F(StartScreenTest, TheMapShowsTheChipStatesAndWalksTheAvatarToANewBestLevel) {
  Store().SetInt("DailyBonusEnabled", 0);
  // "mapEnabled" swaps the classic view for the map: the map and its camera show, and the classic
  // part is hidden.
  Launch(5, {{"mapEnabled", "1"}});
  MapController* map = Map();
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(Shown("Map"));
  EXPECT_TRUE(Shown("MapCamera"));
  EXPECT_FALSE(Shown("Canvas/MainView/Classic"));
  EXPECT_EQ(TextAt("Canvas/MainView/GameLevel"), "Level 5");
  EXPECT_EQ(TextAt("Canvas/MainView/MapMode/MapCharacterName"), "Beginner");
  EXPECT_NE(Find("Canvas/MainView/MapMode/MapCharacter/Character1"), nullptr);
  // Stops the test before chips are looked up on a map that did not load in full.
  ASSERT_GE(map->levelChips.size(), 200u);
  for (int level = 1; level <= 8; ++level) {
    MapLevelChip& chip = *map->GetChipByLevel(level);
    // 0 is complete, 1 active, 2 locked, measured against the best level 5: level 4 gives 0, level
    // 5 gives 1, level 6 gives 2. Exactly one of the three state nodes may be active.
    const int expected = level < 5 ? 0 : level == 5 ? 1 : 2;
    EXPECT_EQ(chip.completeState->ActiveSelf(), expected == 0) << level;
    EXPECT_EQ(chip.activeState->ActiveSelf(), expected == 1) << level;
    EXPECT_EQ(chip.lockedState->ActiveSelf(), expected == 2) << level;
    EXPECT_EQ(chip.container->IsInteractable(), expected != 2) << level;
    // A locked chip hides its number, so the text is compared only for the others.
    EXPECT_EQ(chip.levelNumberText->GetNode().ActiveSelf(), expected != 2) << level;
    if (expected != 2) {
      EXPECT_EQ(chip.levelNumberText->text, std::to_string(level));
    }
  }
  MapLevelAvatar* avatar = map->levelAvatar.Get();
  // Both positions are taken now as the two ends of the walk checked further down.
  const engine::Vec3 chip5 = map->GetChipByLevel(5)->GetTransform().Position();
  const engine::Vec3 chip6 = map->GetChipByLevel(6)->GetTransform().Position();
  EXPECT_NEAR(avatar->GetTransform().Position().y, chip5.y, 0.1);

  // A locked chip does nothing; the current one starts its level.
  ASSERT_TRUE(engine::TapNode(Engine(), map->GetChipByLevel(6)->GetNode()));
  Engine().StepFrames(2);
  EXPECT_EQ(Sent("OnBtnLevel"), 0);
  ASSERT_TRUE(engine::TapNode(Engine(), map->GetChipByLevel(5)->GetNode()));
  Engine().StepFrames(2);
  EXPECT_EQ(Sent("OnBtnLevel"), 1);
  EXPECT_EQ(Game::Level(), 5);
  Engine().StepFrames(30);
  ASSERT_NE(GameScreen::Instance()->mGameLevel(), nullptr);
  // The list is indexed by the level number itself, without subtracting 1.
  EXPECT_EQ(GameScreen::Instance()->mGameLevel()->GetNode().Name(), (*Game::LevelsNames)[5]);
  EXPECT_FALSE(Shown("MapCamera"));  // hidden with the start screen

  // Level 5 won: home again, the avatar walks from chip 5 to chip 6 in 1.5 s, then chip 6's
  // effect shows.
  Game::SetLevel(6);
  // The level is raised before the exit is sent, so the returning start screen finds a best level
  // that is one ahead of the avatar.
  Ui().Send("OnGameExit");
  Engine().Step();
  EXPECT_TRUE(Shown("MapCamera"));
  // One frame after the return the avatar still stands at chip 5, although chip 6 is already
  // marked active.
  EXPECT_NEAR(avatar->GetTransform().Position().y, chip5.y, 0.1);
  EXPECT_TRUE(map->GetChipByLevel(6)->activeState->ActiveSelf());
  // 45 frames are 0.75 s, half of the 1.5 s walk. The margins of 1 below make sure the avatar is
  // between the chips and not resting on either.
  Engine().StepFrames(45);
  const float halfway = avatar->GetTransform().Position().y;
  EXPECT_GT(halfway, chip5.y + 1);
  EXPECT_LT(halfway, chip6.y - 1);
  EXPECT_FALSE(map->GetChipByLevel(6)->fx->ActiveSelf());
  // 1 + 45 + 46 = 92 frames since the exit, just past the 90 that the walk takes.
  Engine().StepFrames(46);
  EXPECT_NEAR(avatar->GetTransform().Position().y, chip6.y, 0.1);
  EXPECT_TRUE(map->GetChipByLevel(6)->fx->ActiveSelf());
}

TEST_F(StartScreenTest, TheMapCameraFitsTheScreenAndAFlickSlowsDownToAStop) {
  Store().SetInt("DailyBonusEnabled", 0);
  Launch(30, {{"mapEnabled", "1"}});
  MapController* map = Map();
  ASSERT_NE(map, nullptr);
  MapCameraDragController& drag = *map->mapCameraDragController;
  engine::Camera& camera = *drag.MapCamera;
  EXPECT_FLOAT_EQ(camera.orthographicSize, 960);
  Engine().Module<engine::Screen>().SetSize(1080, 2340);
  // The camera takes over a new screen size in a frame, not inside SetSize.
  Engine().Step();
  // The orthographic size is half the visible height: 2340 / 2 = 1170, as 1920 / 2 = 960 above.
  EXPECT_FLOAT_EQ(camera.orthographicSize, 1170);
  Engine().Module<engine::Screen>().SetSize(1080, 1920);
  Engine().Step();

  // A flick from the middle of the screen downwards moves the map down: the camera goes up and
  // keeps going, slower each frame, after the finger lifted.
  const float before = camera.GetTransform().Position().y;
  // The finger moves 400 down, from 1100 to 700. The camera must already have risen by more than
  // 300 when it lifts; the rest of the way belongs to the glide.
  engine::Drag(Engine(), {300, 1100}, {300, 700}, 5);
  EXPECT_EQ(Sent("OnBtnLevel"), 0);  // no chip took the drag as a click
  ASSERT_TRUE(drag.Decelerating());
  const float lifted = camera.GetTransform().Position().y;
  EXPECT_GT(lifted, before + 300);
  float speed = drag.Velocity();
  // 0.2 is the speed at which the glide counts as stopped, so the flick has to start above it.
  EXPECT_GT(speed, 0.2f);
  int frames = 0;
  // The frame limit ends the loop if the glide never stops; the check after the loop then fails
  // instead of the test hanging.
  while (drag.Decelerating() && frames < 2000) {
    Engine().Step();
    ++frames;
    // Equal speeds are allowed from one frame to the next, a rise is not.
    EXPECT_LE(drag.Velocity(), speed);
    speed = drag.Velocity();
  }
  EXPECT_FALSE(drag.Decelerating());
  EXPECT_LE(std::abs(drag.Velocity()), 0.2f);
  EXPECT_GT(camera.GetTransform().Position().y, lifted + 100);
}

// Checks the limits alone, without the game fixture or a scene: one camera, one content rectangle
// and the drag controller wired by hand.
TEST(MapCameraBounds, CheckBoundsKeepsTheViewportOnTheMap) {
  engine::Engine engine(engine::EngineConfig{.workerThreads = 0});
  engine::World& w = engine.GetWorld();
  engine::Node& cam = w.CreateNode("Camera");
  engine::Camera& camera = cam.Add<engine::Camera>();
  camera.orthographicSize = 960;  // the viewport is 1920 high
  engine::Node& content = w.CreateNode("Map");
  engine::UiRect& rect = engine::EnsureRect(content);
  // With the pivot at the bottom edge the content grows upwards from the node's y of 0, which
  // gives the range noted below.
  rect.SetPivot({0.5f, 0});
  rect.SetSizeDelta({1080, 4000});  // from 0 to 4000
  auto& drag = content.Add<MapCameraDragController>();
  drag.MapCamera = &camera;
  drag.Content = &rect;
  struct Case {
    float y;
    bool corrected;
    float after;
  };
  // The camera's centre must stay half a view, 960, away from both ends: from 960 to 4000 - 960 =
  // 3040. The limits themselves count as inside. 500 and -300 are lifted to 960, and 3500 is
  // lowered to 3040.
  const Case cases[] = {{960, false, 960}, {2000, false, 2000}, {3040, false, 3040},
                        {500, true, 960},  {-300, true, 960},   {3500, true, 3040}};
  for (const Case& c : cases) {
    cam.GetTransform().SetPosition({0, c.y, 0});
    engine::Vec3 pos = cam.GetTransform().LocalPosition();
    // The position is passed by reference and corrected in place, and the camera is moved as well;
    // the two checks below cover both.
    EXPECT_EQ(drag.CheckBounds(pos), c.corrected) << c.y;
    EXPECT_FLOAT_EQ(cam.GetTransform().Position().y, c.after) << c.y;
    EXPECT_FLOAT_EQ(pos.y, c.after) << c.y;
  }
}

// The shipped map has a chip for every listed level.
std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty text, not an error.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
// An empty text when the map of the scene covers the list, else why not.
std::string MapCoversTheList(const std::string& sceneJson, const std::string& listText) {
  int chips = 0;
  const engine::ContentJson scene = engine::ContentJson::parse(sceneJson);
  // Objects without components fall back to an empty array and components without a type to "", so
  // neither stops the count.
  for (const auto& object : scene["objects"])
    for (const auto& c : object.value("components", engine::ContentJson::array()))
      chips += c.value("type", "") == "MapLevelChip";
  int levels = 0;
  std::istringstream lines(listText);
  // Blank lines and lines that begin with '#' are not levels. A '#' later in a line does not
  // exclude it.
  for (std::string line; std::getline(lines, line);) levels += !line.empty() && line[0] != '#';
  // Spare chips are fine; only too few are reported.
  if (chips >= levels) return {};
  return "the map has " + std::to_string(chips) + " chips for " + std::to_string(levels) +
         " levels: run tools/make_level_map.py";
}

TEST(LevelMapContent, TheMapHasAChipForEveryListedLevel) {
  const std::string scene = ReadFile(std::string(OSTREL_CONTENT_DIR) + "/scenes/Main.json");
  const std::string list = ReadFile(std::string(OSTREL_CONTENT_DIR) + "/levels/list.txt");
  // Comparing with the empty text puts the reason and both counts into the failure message.
  EXPECT_EQ(MapCoversTheList(scene, list), "");
  // The check tells a short map.
  const std::string shortMap = R"({"objects": [{"id": 1, "name": "Chip1", "components": [{"type": "MapLevelChip"}]}]})";
  // One chip against the two lines "a" and "b" must give the full message, so the check above
  // cannot pass merely because nothing is ever reported.
  EXPECT_EQ(MapCoversTheList(shortMap, "a\nb\n"), "the map has 1 chips for 2 levels: run tools/make_level_map.py");
}

}  // namespace
