/*
 * Runs the level screen: it loads the current level's bundle with the bundles it depends on,
 * places the template, and handles win, failure, skip, tips and the timed offer. LoadCurrentLevel
 * disposes of the old level before LoadLevel brings in the next. A win passes through FinishLevel,
 * the correct sign and DoFinishLevel, which raises the level and frees the old one; a skip of a
 * loaded level joins at DoFinishLevel. mLevelFinished stops a level from ending twice, and
 * loadFailed_ changes what the skip button does.
 */
#include "game/shell/game_screen.h"

#include <algorithm>
#include <cmath>

#include "engine/content/content_check.h"
#include "engine/content/instantiate.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/device/device.h"
#include "engine/ui/rect.h"
#include "foundation/events/event_dispatcher.h"
#include "foundation/message/invariant.h"
#include "game/levelkit/game_level.h"
#include "game/meta/character_levels.h"
#include "game/meta/policy_window.h"
#include "game/meta/prefs.h"
#include "game/meta/tip_window.h"
#include "game/meta/win_window.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "game/services/iap_manager.h"
#include "game/services/platform_services.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/platform_access.h"
#include "game/shell/sprite_atlas_resolver.h"
#include "game/text/locale_manager.h"
#include "game/text/time_helper.h"
#include "game/ui/rate_app_controller.h"
#include "game/ui/tap_listener.h"

ENGINE_REGISTER_TYPE(GameScreen, engine::Component) {
  type.Field("LevelContainer", &GameScreen::LevelContainer)
      .Field("WrongSign", &GameScreen::WrongSign)
      .Field("CorrectSign", &GameScreen::CorrectSign)
      .Field("Preloader", &GameScreen::Preloader)
      .Field("LoadFailedNotice", &GameScreen::LoadFailedNotice)
      .Field("LevelLabel", &GameScreen::LevelLabel)
      .Field("BottomPanel", &GameScreen::BottomPanel)
      .Field("BottomPanelNew", &GameScreen::BottomPanelNew)
      .Field("NewRestartButton", &GameScreen::NewRestartButton)
      .Field("SkipButton", &GameScreen::SkipButton)
      .Field("SkipPrice", &GameScreen::SkipPrice)
      .Field("SkipPriceText", &GameScreen::SkipPriceText)
      .Field("BuyTipIcon", &GameScreen::BuyTipIcon)
      .Field("TipPrice", &GameScreen::TipPrice)
      .Field("TipCurrentPrice", &GameScreen::TipCurrentPrice)
      .Field("AdTipButton", &GameScreen::AdTipButton)
      .Field("AdTipButtonDisabled", &GameScreen::AdTipButtonDisabled)
      .Field("AdTipMoneyCount", &GameScreen::AdTipMoneyCount)
      .Field("AdTipMoneyCountDisabled", &GameScreen::AdTipMoneyCountDisabled)
      .Field("OfferRewardText", &GameScreen::OfferRewardText)
      .Field("OfferRewardTextNew", &GameScreen::OfferRewardTextNew)
      .Field("OfferButton", &GameScreen::OfferButton)
      .Field("OfferButtonNew", &GameScreen::OfferButtonNew)
      .Field("OfferTimer", &GameScreen::OfferTimer)
      .Field("OfferTimerNew", &GameScreen::OfferTimerNew)
      .Field("TapListener", &GameScreen::TapListener)
      .Method("LoadCurrentLevel", &GameScreen::LoadCurrentLevel)
      .Method("LoadLevel", &GameScreen::LoadLevel)
      .Method("DisposeLevel", &GameScreen::DisposeLevel)
      .Method("RestartLevel", &GameScreen::RestartLevel)
      .Method("FinishLevel", &GameScreen::FinishLevel)
      .Method("LevelFailed", &GameScreen::LevelFailed)
      .Method("OnButtonSkipLevelPressed", &GameScreen::OnButtonSkipLevelPressed)
      .Method("SkipLevel", &GameScreen::SkipLevel)
      .Method("RefreshTipButton", &GameScreen::RefreshTipButton)
      .Method("ShowRewardedAd", &GameScreen::ShowRewardedAd);
}

ENGINE_REGISTER_CONTENT_NAMES(names) {
  names.AddUiEvents({"OnBtnTip", "ShowFinalPopup", "ShowSkipLevelPopup", "ShowSkipLevelNoMoneyPopup",
                     "LevelWinAnimationFinished", "LevelFailAnimationFinished", "ShowCharacterLevelUpPopup"});
}

namespace {
engine::Ref<GameScreen>& InstanceSlot() {
  static engine::Ref<GameScreen> instance;
  return instance;
}
GameScreen*& ConstructedSlot() {  // set at construction, before the screen is a live object
  static GameScreen* constructed = nullptr;
  return constructed;
}

constexpr std::string_view kSpritesSuffix = "_sprites";
constexpr std::string_view kAtlasExtension = ".spriteatlas";
constexpr std::string_view kTemplateExtension = ".template";

// The length test comes first, so the subtraction cannot wrap when the suffix is longer than the
// text.
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
// A label that is not set is passed over, so a layout may leave it out; SetActive does the same
// for nodes.
void SetText(const engine::Ref<engine::Text>& t, std::string text) {
  if (engine::Text* label = t.Get()) label->text = std::move(text);
}
void SetActive(const engine::Ref<engine::Node>& n, bool active) {
  if (engine::Node* node = n.Get()) node->SetActive(active);
}
std::string Bool(bool v) { return v ? "True" : "False"; }
// A failing outcome listener is logged; the level screen's flow goes on.
void LogListenerFailure(const engine::Delegate<>& /*listener*/, std::exception_ptr error) {
  // Rethrowing is the way to reach the exception's text; the second handler takes thrown objects
  // that do not derive from std::exception.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    engine::LogError(std::string("[GameScreen] an outcome listener failed: ") + e.what());
  } catch (...) {
    engine::LogError("[GameScreen] an outcome listener failed");
  }
}
engine::Ui& UiOf(const engine::Component& c) { return c.GetEngine().Module<engine::Ui>(); }

// The offer's progress indicator, on the parent of its button: 1 shows the offer, 0 hides it.
engine::ProgressBar* OfferIndicator(const engine::Ref<engine::Node>& button) {
  // Null when the button is not set, has no parent, or its parent carries no progress bar.
  // RefreshOfferButtons then hides the button.
  engine::Node* b = button.Get();
  return b && b->Parent() ? b->Parent()->Get<engine::ProgressBar>() : nullptr;
}

// Does the template's root carry a level component?
bool RootIsLevel(const engine::TemplateAsset& asset) {
  // Looks at the template's description before anything is built, so a wrong template is refused
  // without leaving nodes behind. IsA also accepts types derived from GameLevel.
  const engine::TypeRegistry& types = engine::TypeRegistry::Global();
  const engine::TypeInfo* level = types.Find<GameLevel>();
  const engine::ObjectDesc* root = asset.Tree().FindObject(asset.Tree().root);
  if (!level || !root) return false;
  for (const auto& c : root->components)
    if (const engine::TypeInfo* info = types.Find(c.type); info && info->IsA(*level)) return true;
  return false;
}
}  // namespace

GameScreen::GameScreen() { ConstructedSlot() = this; }

GameScreen::~GameScreen() {
  // Cleared only when it still points here: a screen constructed later may have taken the slot.
  if (ConstructedSlot() == this) ConstructedSlot() = nullptr;
}

GameScreen* GameScreen::Instance() {
  // The created screen comes first; between construction and OnCreate the pointer set by the
  // constructor answers instead.
  if (GameScreen* live = InstanceSlot().Get()) return live;
  return ConstructedSlot();
}

void GameScreen::ResetStatics() {
  InstanceSlot().Reset();
  ConstructedSlot() = nullptr;
}

GameLevel* GameScreen::mGameLevel() const { return level_.Get(); }

void GameScreen::OnCreate() {
  InstanceSlot() = this;
  // The in-game log viewer is not part of this platform: there is no viewer to find.
}

void GameScreen::Subscribe() {
  // Makes repeated calls harmless to the pairing with Unsubscribe: one registration is made for
  // each enabled period.
  if (subscribed_) return;
  subscribed_ = true;
  UiOf(*this).Subscribe(this, &GameScreen::OnUiEventMessage);
  // Read once per subscription, so a configuration change reaches this flag at the next enable.
  _disableRewardedButton = AppConfig::Instance().GetRewardedButtonsDisabled();
  if (_disableRewardedButton)
    Ostrel::Framework::EventDispatcher::AddListener<Ostrel::Framework::RewardedAdReadyEvent>(
        this, &GameScreen::OnRewardedAdAvailable);
}

void GameScreen::Unsubscribe() {
  if (!subscribed_) return;
  subscribed_ = false;
  UiOf(*this).Unsubscribe(this, &GameScreen::OnUiEventMessage);
  Ostrel::Framework::EventDispatcher::RemoveListener<Ostrel::Framework::RewardedAdReadyEvent>(
      this, &GameScreen::OnRewardedAdAvailable);
}

void GameScreen::OnEnable() {
  Subscribe();
  RefreshTipButton();
}

void GameScreen::OnStart() {
  // The countdown starts with the waiting time, since the offer is hidden at first.
  _offerTimeLeft = static_cast<float>(AppConfig::Instance().GetGamePlayOfferTimeout());
  engine::Log("[GameScreen] - Start");
  if (!LevelContainer) LevelContainer = &GetNode();
  Game::TipMoney.AddListener(this, &GameScreen::OnTipMoneyChanged);
  // Remembers that OnStart ran: a screen destroyed before its start has no balance listener to
  // remove.
  tipListener_ = true;
  // The tap listener works on level 1 alone; LoadLevel and DoFinishLevel switch it off afterwards.
  if (::TapListener* tap = TapListener.Get()) tap->SetEnabled(Game::Level() < 2);
  RefreshOfferButtons();
}

void GameScreen::OnDisable() {
  Unsubscribe();
  EnableReporter(true);
  // A switch stopped with the screen would never clear its marker: the next enable starts anew.
  _offerRoutine = false;
  // Leaving counts as a break only while a placed level is unfinished. DisposeLevel clears level_,
  // so a level already put away is not reported.
  if (level_ && !mLevelFinished && Game::Level() > 0)
    AnalyticsTracker::Instance().TrackLevelBreak(Game::Level(), SecondsSincePlacement(), LevelTipsBought);
}

void GameScreen::OnDestroy() {
  if (InstanceSlot().Get() == this) InstanceSlot().Reset();
  if (ConstructedSlot() == this) ConstructedSlot() = nullptr;
  if (tipListener_) Game::TipMoney.RemoveListener(this, &GameScreen::OnTipMoneyChanged);
  tipListener_ = false;
}

void GameScreen::OnTipMoneyChanged(int /*value*/, int /*oldValue*/) { RefreshTipButton(); }

void GameScreen::HideTipWindow() {
  if (TipWindow* window = GetWorld().FindOne<TipWindow>()) window->Hide();
}

int GameScreen::SecondsSincePlacement() const {
  return static_cast<int>(GetClock().RealtimeSinceStartup() - mLevelStartTime);  // towards zero
}

// ---- loading ---------------------------------------------------------------------------------

void GameScreen::LoadCurrentLevel() {
  engine::Log("[GameScreen] - LoadCurrentLevel " + std::to_string(Game::Level()));
  // LoadLevel does not remove a level that is still placed. Without this call it would overwrite
  // mLevelBundle and add to the old dependency lists.
  DisposeLevel();
  LoadLevel();
}

void GameScreen::LoadLevel() {
  // Works through the controls, the bundle name, the dependencies, the level bundle and the
  // placement. `failure` carries the reason from the step that went wrong to the single report
  // near the end, so later steps need no error paths of their own.
  AppConfig& config = AppConfig::Instance();
  const int level = Game::Level();
  // 1-4: skip control, tap listener, rewarded preload, log viewer.
  const auto noSkip = config.GetAbDisableSkipOnLevels();
  // A configured list of {3, 5} hides the button on levels 3 and 5; without a list it is shown on
  // every level.
  SetActive(SkipButton, !(noSkip && std::find(noSkip->begin(), noSkip->end(), level) != noSkip->end()));
  if (level > 1)
    if (::TapListener* tap = TapListener.Get()) tap->SetEnabled(false);
  if (IAdService* ads = AdController::AdService(); ads && !ads->Rewarded().IsReady()) ads->Rewarded().Load();
  EnableReporter(false);
  engine::Log("[GameScreen] - LoadLevel " + std::to_string(level));
  SetLoadFailed(false);
  // 6: a showing offer is shown again without restarting its countdown.
  if (config.GetGamePlayOfferEnabled()) {
    if (_offerShown) StartOfferSwitch(true, false);
    engine::Log("[GameScreen] offerEnabled = " + Bool(true) + " , elapsed time = " +
                Ostrel::Invariant::FormatFloat(_offerTimeLeft) + " / " +
                std::to_string(config.GetGamePlayOfferTimeout()));
  }
  SetActive(Preloader, true);
  SetText(LevelLabel, Ostrel::Utils::LocaleManager::FormatString("LEVEL_NUMBER", {level}));
  LevelTipsBought = 0;

  // 10: the level's bundle name.
  const std::size_t count = Game::LevelsNames ? Game::LevelsNames->size() : 0;
  std::string bundleName;
  bool hasName = false;
  // A level outside the list leaves the name empty, and so does index 0 with its placeholder; both
  // end with hasName false.
  if (level >= 0 && static_cast<std::size_t>(level) < count) {
    bundleName = (*Game::LevelsNames)[static_cast<std::size_t>(level)];
    hasName = !bundleName.empty();
  }
  engine::Log("- level bundle: " + bundleName + " (" + std::to_string(level) + " / " + std::to_string(count) + ")");

  // A level beyond the list (a stored level of a longer list): every level is solved. An empty
  // list (an unreadable file) has no end to reach: its levels fail to load below.
  if (Game::LevelsNames && Game::FinalLevel() > 0 && level > Game::FinalLevel()) {
    engine::Log("[GameScreen] - level " + std::to_string(level) + " is beyond the level list (" +
                std::to_string(Game::FinalLevel()) + " levels): the end of the list");
    SetActive(Preloader, false);
    // Sets the level back to 1 before RefreshTipButton compares it with the best level.
    ShowFinalPopup();
    RefreshTipButton();
    SetLevelUI();
    return;
  }

  engine::Content& content = GetEngine().Module<engine::Content>();
  std::shared_ptr<engine::TemplateAsset> templ;
  std::string failure;  // why no level is placed
  if (!hasName) failure = Game::LevelsNames ? "the level list names no bundle for it" : "the level list is not read";
  if (hasName) {
    // 12: the bundles it needs, and their sprite atlases.
    if (Game::LevelsDependencies) {
      auto it = Game::LevelsDependencies->find(bundleName);
      if (it != Game::LevelsDependencies->end()) {
        for (const std::string& needed : it->second) {
          engine::Log("- Loading dependencie bundle: " + needed);
          std::string file = needed;
          // The list may name "forest_sprites" while the file is "levels/forest"; names without
          // the suffix are used as they are.
          if (EndsWith(file, kSpritesSuffix)) file.resize(file.size() - kSpritesSuffix.size());
          auto bundle = content.LoadBundle(std::filesystem::path("levels") / file);
          if (!bundle) {
            engine::LogError("Failed to load dependencie bundle: " + needed);
            // A missing dependency does not stop the level: the remaining bundles are still tried.
            continue;
          }
          // Kept so that UnloadLevelBundle can unload it when the level goes.
          mDependencies.push_back(bundle);
          for (const std::string& asset : bundle->AssetNames()) {
            if (!EndsWith(asset, kAtlasExtension)) continue;
            engine::Log("-- dependencie atlas: " + asset);
            if (auto atlas = bundle->Load<engine::SpriteAtlas>(asset)) {
              engine::Log("--- atlas loaded");
              mDependencieAtlases.push_back(atlas);
              // Registered ahead of the placement, so the atlases are with the resolver by the
              // time the template is built.
              SpriteAtlasResolver::AddAtlas(atlas);
            }
          }
        }
      }
    }
    // 13: the level bundle.
    mLevelBundle = content.LoadBundle(std::filesystem::path("levels") / bundleName);
    if (!mLevelBundle) {
      // The content store has logged why: this line is the level's whole failure report.
      engine::LogError("Failed to load AssetBundle for level: " + bundleName);
      // An empty reason silences the general report below, while the failed state is still set.
      failure.clear();
    } else {
      // 14: its template.
      const std::string wanted = bundleName + std::string(kTemplateExtension);
      // Stands when the loop finds no match. For the bundle "forest" the asset's name has to end
      // with "forest.template".
      failure = "the bundle holds no asset ending with " + wanted;
      for (const std::string& asset : mLevelBundle->AssetNames()) {
        // The first match decides: if it cannot be read or has no level component, no other asset
        // is tried.
        if (!EndsWith(asset, wanted)) continue;
        templ = mLevelBundle->Load<engine::TemplateAsset>(asset);
        if (!templ) {
          failure = "its template " + asset + " cannot be read";
        } else if (!RootIsLevel(*templ)) {
          failure = "its template " + asset + " has no level component";
          templ.reset();
        }
        break;
      }
    }
  }

  // 15: the placement.
  bool placedLevel = false;
  if (templ) {
    // Comes after the template has been read and checked, so a level whose bundle or template is
    // unusable brings up no advertisement.
    GameLevel::ShowLevelStartAd();
    if (PlaceLevel(*templ))
      placedLevel = true;
    else
      failure = "its template cannot be built";
  }
  // No level placed: the player is told and may skip it or go home.
  if (!placedLevel) {
    if (!failure.empty())
      engine::LogError("[GameScreen] - FAILED to load GameLevel asset !!!!!!!!!!!!!! level " + std::to_string(level) +
                       (bundleName.empty() ? "" : " (" + bundleName + ")") + ": " + failure);
    // Also lets go of the dependencies loaded for a level that was not placed.
    UnloadLevelBundle();
    SetLoadFailed(true);
  }

  // 16.
  RefreshTipButton();
  // Reached with or without a level, so the buttons and the layout are right for the failed state
  // as well.
  SetLevelUI();
  LocalNotificationsController::Instance().RefreshNotifications();
}

GameLevel* GameScreen::PlaceLevel(const engine::TemplateAsset& templ) {
  // Without a configured container the screen's own node takes the level.
  engine::Node* container = LevelContainer ? LevelContainer.Get() : &GetNode();
  engine::Log("[GameScreen] - asset is GameLevel");
  engine::Log("[GameScreen] - LevelContainer is " + container->Name());
  engine::Node* node = engine::Instantiate(GetWorld(), templ, container, &GetEngine().Module<engine::Content>());
  GameLevel* placed = node ? node->Get<GameLevel>() : nullptr;
  if (!placed) {
    // The template was built but has no GameLevel on its root node, so the half-usable node is
    // removed before failure is reported.
    if (node) GetWorld().Destroy(*node);
    return nullptr;
  }
  level_ = placed;
  node->GetTransform().SetLocalScale({1, 1, 1});
  if (engine::UiRect* rect = engine::RectOf(*node)) {
    // Anchors from corner to corner stretch the level over its container.
    rect->SetAnchors({0, 0}, {1, 1});
    rect->SetAnchoredPosition({0, 0});
  }
  node->SetActive(true);
  // Opens the level for FinishLevel and the skips again, which refuse to work while this flag is
  // set. It changes only after a successful placement.
  mLevelFinished = false;
  mLevelStartTime = GetClock().RealtimeSinceStartup();
  AnalyticsTracker::Instance().TrackLevelStart(Game::Level(), 0, templ.RootName());
  SetActive(Preloader, false);
  return placed;
}

void GameScreen::DisposeLevel() {
  engine::Log("[GameScreen] - DisposeLevel");
  SetLoadFailed(false);
  // With no level placed, the bundles are still released below, so the call suits any state.
  if (GameLevel* level = level_.Get()) {
    engine::Node& node = level->GetNode();
    node.SetActive(false);
    GetWorld().Destroy(node);
  }
  level_.Reset();
  // Follows the removal of the level, because the level's content comes from these bundles.
  UnloadLevelBundle();
}

void GameScreen::UnloadLevelBundle() {
  if (mLevelBundle) mLevelBundle->Unload(true);
  mLevelBundle.reset();
  // The atlases leave the resolver before their bundles are unloaded, so it cannot hand out one
  // whose bundle is gone. ReleaseUnused comes last, when the references held here have been
  // dropped.
  for (const auto& atlas : mDependencieAtlases) SpriteAtlasResolver::RemoveAtlas(atlas);
  mDependencieAtlases.clear();
  for (const auto& bundle : mDependencies) bundle->Unload(true);
  mDependencies.clear();
  GetEngine().Module<engine::Content>().ReleaseUnused();
}

void GameScreen::SetLoadFailed(bool failed) {
  loadFailed_ = failed;
  SetActive(LoadFailedNotice, failed);
  // Clearing the state hides the notice and nothing else; the preloader and the skip button remain
  // as the caller left them.
  if (!failed) return;
  SetActive(Preloader, false);
  SetActive(SkipButton, true);  // the way on, also on a level whose skip is switched off
}

void GameScreen::RestartLevel() {
  engine::Log("[GameScreen] - RestartLevel");
  // The level is reset in place: no bundle is loaded again, and this function leaves the tip count
  // and the start time as they are.
  if (GameLevel* level = level_.Get()) level->ResetLevel();
}

// ---- signs, win, failure -----------------------------------------------------------------------

engine::Routine GameScreen::SignRoutine(engine::Ref<engine::Node> sign, std::function<void()> callback) {
  // Without a sign the callback runs at once, so a layout lacking one does not hold up the win.
  if (!sign) {
    if (callback) callback();
    co_return;
  }
  sign->SetActive(true);
  float left = 1.f;
  do {
    co_await engine::NextFrame{};
    left -= GetClock().DeltaTime();
  } while (left > 0 && sign && sign->ActiveSelf());
  if (sign) sign->SetActive(false);
  if (callback) callback();
}

void GameScreen::ShowWrongSign(std::function<void()> callback) {
  // Vibration counts as switched on while the preference is not stored.
  if (GamePrefs().GetInt(Prefs::VIBRATION_ENABLED, 1) == 1) GetEngine().Module<engine::Device>().Vibrate();
  StartRoutine(SignRoutine(WrongSign, std::move(callback)));
  // Raised as soon as the routine is started, without waiting for the sign to disappear.
  WrongSignShown.InvokeGuarded(LogListenerFailure);
}

void GameScreen::ShowCorrectSign(std::function<void()> callback) {
  StartRoutine(SignRoutine(CorrectSign, std::move(callback)));
}

void GameScreen::LevelFailed() {
  // mLevelFinished is not touched here, so a failed attempt leaves the level open to be finished.
  LevelFailRan.InvokeGuarded(LogListenerFailure);
  ShowWrongSign(nullptr);
}

void GameScreen::FinishLevel() {
  EnableReporter(true);
  // A second win signal, for instance while the sign is showing, is ignored.
  if (mLevelFinished) return;
  engine::Log("[GameScreen] - FinishLevel");
  // The level change waits until the sign has gone. The routine belongs to this screen, which is
  // why the callback may capture `this`.
  StartRoutine(SignRoutine(CorrectSign, [this] { DoFinishLevel(); }));
  mLevelFinished = true;
  // Sent here and not in DoFinishLevel, so the time the sign is shown is not added to the playing
  // time.
  AnalyticsTracker::Instance().TrackLevelDone(Game::Level(), SecondsSincePlacement(), LevelTipsBought);
  WinAccepted.InvokeGuarded(LogListenerFailure);
}

void GameScreen::DoFinishLevel() {
  engine::Log("[GameScreen] - DoFinishLevel");
  engine::Ui& ui = UiOf(*this);
  // Finishing the last level leads to the final popup and back to level 1, with no character
  // progress added.
  if (Game::Level() == Game::FinalLevel()) {
    ShowFinalPopup();
    return;
  }
  HideTipWindow();
  // Tested before SetLevel raises the best level. Winning level 7 with a best of 7 adds progress;
  // replaying level 3 adds none.
  if (Game::Level() >= Game::MaxLevel) CharacterLevels::IncreaseCharacterProgress(1);
  if (GameLevel* level = level_.Get()) {
    // The note is copied out and the win message sent before DisposeLevel, while the level still
    // exists and Game::Level() is still the number just played.
    WinWindow::CurrentLevelWinNote = level->WinNote;
    ui.Send("OnGameWin");
    Game::SetLevel(Game::Level() + 1);
    DisposeLevel();
    Game::Save();
    // Detached, because the check may wait for the policy window, and the win flow must not wait
    // with it.
    PostWinCheck().Detach();
  }
  if (::TapListener* tap = TapListener.Get()) tap->SetEnabled(false);
}

void GameScreen::ShowFinalPopup() {
  UiOf(*this).Send("ShowFinalPopup");
  DisposeLevel();
  // Play starts over, but a best level above 1 stays, since SetLevel does not lower it.
  Game::SetLevel(1);
}

engine::Task<> GameScreen::PostWinCheck() {
  const bool approved = co_await PolicyWindow::CheckPolicyApproved();
  // The best level has already been raised: after winning level 1 it is 2, so the first win brings
  // neither advertisement nor rating dialog.
  if (!approved || Game::MaxLevel <= 2) co_return;
  if (AppConfig::Instance().GetAlternativeAds() == 0) {
    // A shown advertisement ends the check, so the rating dialog does not follow it.
    if (IAdService* ads = AdController::AdService(); ads && ads->Interstitial().Show("Game", {})) co_return;
  }
  const int best = Game::MaxLevel;
  // True for 4, 10, 15, 20 and so on; 5 is left out by the comparison. The best level counts, not
  // the one just won.
  if (best == 4 || (best > 5 && best % 5 == 0)) RateAppController::ShowRateAppDialog();
}

// ---- skip ----------------------------------------------------------------------------------------

void GameScreen::OnButtonSkipLevelPressed() {
  // Comes before the price checks: a level that could not be loaded is skipped without payment.
  if (loadFailed_) {
    SkipUnloadedLevel();
    return;
  }
  // A level below the best one has been passed before, so skipping it is free.
  if (Game::Level() < Game::MaxLevel) {
    DoSkipLevel();
    return;
  }
  AppConfig& config = AppConfig::Instance();
  if (Game::TipMoney.Value() < config.GetSkipPrice()) {
    AnalyticsTracker::Instance().TrackWindowShown("Skip fail popup");
    UiOf(*this).Send("ShowSkipLevelNoMoneyPopup");
    return;
  }
  // The new layout shows the price next to the button and skips at once; the other one asks in a
  // popup first.
  if (config.GetGamePlayNewUI()) {
    SkipLevel();
    return;
  }
  AnalyticsTracker::Instance().TrackWindowShown("Skip popup");
  engine::Log("[GameScreen] Skip level popup show");
  UiOf(*this).Send("ShowSkipLevelPopup");
}

void GameScreen::SkipLevel() {
  const int price = AppConfig::Instance().GetSkipPrice();
  // Checked again, as the call may come from a popup opened earlier. Testing mLevelFinished here
  // keeps a player from paying for a level already won whose sign is still showing. A balance
  // equal to the price is enough.
  if (mLevelFinished || Game::TipMoney.Value() < price) return;
  Game::TipMoney = Game::TipMoney.Value() - price;
  DoSkipLevel();
}

void GameScreen::DoSkipLevel() {
  // Shared by the free and the paid skip. It goes to DoFinishLevel without a sign, so a skip at
  // the best level adds character progress like a win.
  if (mLevelFinished) return;
  mLevelFinished = true;
  AnalyticsTracker::Instance().TrackLevelSkip(Game::Level(), SecondsSincePlacement(), LevelTipsBought);
  DoFinishLevel();
}

void GameScreen::SkipUnloadedLevel() {
  // A list holding just its placeholder gives 0: there is no next level and no end to show.
  if (Game::FinalLevel() < 1) {
    engine::LogWarning("[GameScreen] - no level to skip to: the level list is empty");
    return;
  }
  engine::Log("[GameScreen] - skipping level " + std::to_string(Game::Level()) + ", which could not be loaded");
  // Also covers a level beyond the end of the list, which starts over from level 1.
  if (Game::Level() >= Game::FinalLevel()) {
    ShowFinalPopup();
    return;
  }
  // Bypasses DoFinishLevel, which needs a placed level in order to move on. The level was not
  // played, so neither a skip event nor character progress is recorded, and the next one is loaded
  // directly.
  Game::SetLevel(Game::Level() + 1);
  Game::Save();
  LoadCurrentLevel();
}

// ---- tips and layout -------------------------------------------------------------------------------

std::optional<int> GameScreen::ShownTipPrice() const {
  const auto prices = AppConfig::Instance().GetTipsPrices();
  if (!prices || prices->empty()) return std::nullopt;
  const int last = static_cast<int>(prices->size()) - 1;
  // With prices {3, 5, 8}, a count of 0 or 1 gives 3, 2 gives 5, and 3 or more gives 8. The clamp
  // needs a non-empty list, which the check above ensures.
  const int i = std::clamp(LevelTipsBought - 1, 0, last);
  return (*prices)[static_cast<std::size_t>(i)];
}

void GameScreen::OnUiEventMessage(const engine::UiMessage& message) {
  if (message.name == "OnBtnTip") OnBtnTip();
}

void GameScreen::OnBtnTip() {
  if (!level_) {  // nothing to help with: no tip is sold
    engine::Log("[GameScreen] Tip button without a level");
    return;
  }
  engine::Ui& ui = UiOf(*this);
  const std::optional<int> price = ShownTipPrice();
  if (!price) engine::LogError("[GameScreen] No tip prices are configured (\"tipsPrice\"): the tip cannot be priced");
  // Once a tip of this level has been bought, its window opens whatever the balance is. A first
  // tip needs a price and the money for it.
  if (LevelTipsBought > 0 || (price && Game::TipMoney.Value() >= *price)) {
    ui.ShowPopup("PopupTip");
    return;
  }
  // Without a price the buying popup still opens, but no failed-purchase event is sent.
  if (price)
    AnalyticsTracker::Instance().TrackEvent(
        "Tip fail event",
        Ostrel::Dictionary{{"tip price", *price}, {"count", LevelTipsBought}, {"tips", Game::TipMoney.Value()}});
  ui.ShowPopup("PopupBuyTip");
}

void GameScreen::RefreshTipButton() {
  AppConfig& config = AppConfig::Instance();
  const std::optional<int> price = ShownTipPrice();
  if (config.GetGamePlayNewUI()) {
    // Asks for the current readiness, because the ready event may have come before this refresh or
    // while the screen was disabled.
    if (_disableRewardedButton && AdTipButton) SetAdTipButtonEnable(AdController::RewardedVideoIsReady());
    if (AdTipMoneyCount && AdTipMoneyCountDisabled) {
      const std::string reward = FormatText("+{0}", {config.GetAdReward()});
      SetText(AdTipMoneyCount, reward);
      SetText(AdTipMoneyCountDisabled, reward);
    }
    if (TipCurrentPrice && TipPrice && level_) {
      // The price shows while the level has tips left: with two tips, it disappears once
      // LevelTipsBought reaches 2.
      if (price && LevelTipsBought < static_cast<int>(level_->Tips.size())) {
        SetActive(TipPrice, true);
        SetText(TipCurrentPrice, std::to_string(*price));
      } else {
        SetActive(TipPrice, false);
      }
    }
    SetText(SkipPriceText, std::to_string(config.GetSkipPrice()));
    // Uses the same comparison as OnButtonSkipLevelPressed, so the price appears exactly when a
    // loaded level's skip costs money.
    SetActive(SkipPrice, Game::Level() >= Game::MaxLevel);
  } else {
    // The icon marks a tip that the balance does not cover; a missing price counts as not covered.
    SetActive(BuyTipIcon, !price || Game::TipMoney.Value() < *price);
  }
}

void GameScreen::SetAdTipButtonEnable(bool value) {
  // Returning early leaves _isRewardedButtonEnabled as it was, so the flag follows calls made with
  // the new layout and both buttons present.
  if (!AppConfig::Instance().GetGamePlayNewUI() || !AdTipButton || !AdTipButtonDisabled) return;
  SetActive(AdTipButtonDisabled, !value);
  _isRewardedButtonEnabled = value;
}

void GameScreen::SetLevelUI() {
  AppConfig& config = AppConfig::Instance();
  const std::string reward = FormatText("+{0}", {config.GetGamePlayOfferReward()});
  const bool newUi = config.GetGamePlayNewUI();
  SetActive(NewRestartButton, newUi);
  SetActive(BottomPanel, !newUi);
  SetActive(BottomPanelNew, newUi);
  // Only the label of the layout in use is filled; the other panel is hidden.
  SetText(newUi ? OfferRewardTextNew : OfferRewardText, reward);
  RefreshOfferButtons();
}

void GameScreen::EnableReporter(bool value) {
  engine::Log("[GameScreen] Reporter enabled : " + Bool(value));
  // The in-game log viewer (opened by 15 circle gestures, 9999 while a level loads) does not exist
  // on this platform.
}

// ---- rewarded advertisements and the gameplay offer ---------------------------------------------------

void GameScreen::OnRewardedAdAvailable(const Ostrel::Framework::RewardedAdReadyEvent& /*e*/) { SetAdTipButtonEnable(true); }

void GameScreen::ShowRewardedAd(const std::string& location) {
  if (_disableRewardedButton) {
    // With the switch on, a press without a ready advertisement asks for one to be loaded and does
    // nothing else.
    if (!_isRewardedButtonEnabled) {
      if (IAdService* ads = AdController::AdService()) ads->Rewarded().Load();
      return;
    }
    // Disabled before the showing starts, so further presses cannot request a second one. A ready
    // event, or a refresh that finds one ready, enables it again.
    SetAdTipButtonEnable(false);
  }
  // The callback may run after this screen has gone. The reward needs only static state and is
  // paid regardless; closing the offer needs the screen and is left out without it.
  engine::Ref<GameScreen> self = this;
  AdController::ShowRewardedVideo("level", [self, location](bool success) {
    if (!success) return;
    AppConfig& config = AppConfig::Instance();
    if (location == "lamps") {
      Game::TipMoney = Game::TipMoney.Value() + config.GetAdReward();
    } else if (location == "offer") {
      Game::TipMoney = Game::TipMoney.Value() + config.GetGamePlayOfferReward();
      if (GameScreen* screen = self.Get()) screen->StartOfferSwitch(false, true);
    }
    // Raised after each successful showing, also for a location that matches neither case and pays
    // nothing here.
    if (!IAPManager::onTipsPurcachedSuccesfully.Empty()) IAPManager::onTipsPurcachedSuccesfully.Invoke(1);
  });
}

void GameScreen::StartOfferSwitch(bool show, bool restart) {
  // Set before the routine starts, so OnUpdate cannot start a second switch beside it. The routine
  // clears it at each of its ends, and OnDisable clears it for a routine that is stopped.
  _offerRoutine = true;
  StartRoutine(GamePlayOfferSetEnable(show, restart));
}

void GameScreen::OnUpdate() {
  AppConfig& config = AppConfig::Instance();
  if (!config.GetGamePlayOfferEnabled()) return;
  // One counter serves both phases: with a timeout of 60 and a duration of 30, the offer stays
  // hidden for 60 seconds, then is switched on for 30, then off again.
  if (_offerTimeLeft <= 0 && !_offerRoutine) {
    StartOfferSwitch(!_offerShown, true);
    return;
  }
  _offerTimeLeft -= GetClock().DeltaTime();
  SetText(config.GetGamePlayNewUI() ? OfferTimerNew : OfferTimer, TimeHelper::GetTextTimeFormat(_offerTimeLeft, false));
}

void GameScreen::RefreshOfferButtons() {
  const bool newUi = AppConfig::Instance().GetGamePlayNewUI();
  for (const auto& [button, current] : {std::pair{&OfferButton, !newUi}, std::pair{&OfferButtonNew, newUi}}) {
    const engine::ProgressBar* indicator = OfferIndicator(*button);
    // The indicator's target decides, so a call right after SetValue sees the new state. The
    // button of the layout not in use is hidden in any case.
    SetActive(*button, current && indicator && indicator->TargetValue() > indicator->minValue);
  }
}

engine::Routine GameScreen::GamePlayOfferSetEnable(bool show, bool restart) {
  const engine::Ref<engine::Node>& button = AppConfig::Instance().GetGamePlayNewUI() ? OfferButtonNew : OfferButton;
  // Held as a reference that can become empty, since the node may be destroyed during the waits
  // below.
  engine::Ref<engine::ProgressBar> indicator = OfferIndicator(button);
  if (!indicator) {
    _offerRoutine = false;
    co_return;
  }
  if (!show) {
    indicator->SetValue(0);
    RefreshOfferButtons();
    // Gives the indicator a second to run down before the offer counts as hidden and the next
    // waiting time begins.
    co_await engine::WaitSeconds{1.0};
    _offerShown = false;
    _offerTimeLeft = static_cast<float>(AppConfig::Instance().GetGamePlayOfferTimeout());
    _offerRoutine = false;
    co_return;
  }
  // The offer is paid for with a rewarded advertisement, so it does not appear before one is
  // ready. The wait has no limit, and _offerRoutine stays set for as long as it lasts.
  co_await engine::WaitUntil{[] { return AdController::RewardedVideoIsReady(); }};
  if (indicator) indicator->SetValue(1);
  RefreshOfferButtons();
  _offerShown = true;
  // Without a restart the offer keeps the time it had left, so loading another level does not
  // prolong it.
  if (restart) _offerTimeLeft = static_cast<float>(AppConfig::Instance().GetGamePlayOfferDuration());
  _offerRoutine = false;
}
