/*
 * Fills and runs the win screen, the level-up screen, the list of characters and the final screen.
 * The win and level-up windows share CharacterWindow's code, which swaps in the model and names
 * for a character level. Both read their labels and switches from AppConfig, listen for purchase
 * messages and, if configured, for advertisement readiness, and stop listening in OnDisable. Tip
 * money goes to Game::TipMoney and level progress to CharacterLevels, from whose stored values the
 * win screen's bar is drawn. The final screen starts the game over from level 1.
 */
#include "game/meta/character_window.h"

#include <cmath>
#include <string>

#include "engine/content/content_check.h"
#include "engine/content/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "foundation/events/event_dispatcher.h"
#include "game/meta/character_levels.h"
#include "game/meta/one_time_offer.h"
#include "game/meta/win_window.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "game/services/iap_manager.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/text/locale_manager.h"
#include "game/text/text_format.h"
#include "game/ui/rate_app_controller.h"

using Ostrel::Framework::EventDispatcher;
using Ostrel::Framework::RewardedAdReadyEvent;
using Ostrel::Utils::LocaleManager;

ENGINE_REGISTER_TYPE(CharacterWindow, engine::Component) {
  type.Field("CharacterContainer", &CharacterWindow::CharacterContainer)
      .Field("CharacterLevelLabel", &CharacterWindow::CharacterLevelLabel)
      .Field("CharacterLevelNameLabel", &CharacterWindow::CharacterLevelNameLabel)
      .Field("MapCharacterContainer", &CharacterWindow::MapCharacterContainer)
      .Field("MapCharacterLevelNameLabel", &CharacterWindow::MapCharacterLevelNameLabel)
      .Method("ShowOfferPopup", &CharacterWindow::ShowOfferPopup)
      .Method("NoAdsButtonClick", &CharacterWindow::NoAdsButtonClick);
}
ENGINE_REGISTER_TYPE(WinWindow, CharacterWindow) {
  type.Field("LevelLabel", &WinWindow::LevelLabel)
      .Field("NoteLabel", &WinWindow::NoteLabel)
      .Field("AdTipsCount", &WinWindow::AdTipsCount)
      .Field("NewAdButtonText", &WinWindow::NewAdButtonText)
      .Field("AdTipButton", &WinWindow::AdTipButton)
      .Field("AdTipButtonAB", &WinWindow::AdTipButtonAB)
      .Field("AddLevelUpProgressButton", &WinWindow::AddLevelUpProgressButton)
      .Field("_oneTimeOfferButton", &WinWindow::_oneTimeOfferButton)
      .Field("_noAdsButton", &WinWindow::_noAdsButton)
      .Field("_scaleContent", &WinWindow::_scaleContent)
      .Field("_topPanel", &WinWindow::_topPanel)
      .Field("LevelUpProgressor", &WinWindow::LevelUpProgressor)
      .Field("ProgressorText", &WinWindow::ProgressorText)
      .Field("ProgressorAdButtonText", &WinWindow::ProgressorAdButtonText)
      .Method("ShowRewardedAd", &WinWindow::ShowRewardedAd);
}
ENGINE_REGISTER_TYPE(CharacterLevelUpWindow, CharacterWindow) {
  type.Field("_tipAddCount", &CharacterLevelUpWindow::_tipAddCount)
      .Field("_oneTimeOfferButton", &CharacterLevelUpWindow::_oneTimeOfferButton)
      .Field("_noAdsButton", &CharacterLevelUpWindow::_noAdsButton)
      .Field("_takeButton", &CharacterLevelUpWindow::_takeButton)
      .Field("_buttonsAB", &CharacterLevelUpWindow::_buttonsAB)
      .Field("_doubleRewardButton", &CharacterLevelUpWindow::_doubleRewardButton)
      .Method("ShowRewardedAd", &CharacterLevelUpWindow::ShowRewardedAd)
      .Method("ContinueBtnClick", &CharacterLevelUpWindow::ContinueBtnClick);
}
ENGINE_REGISTER_TYPE(CharactersListItem, engine::Component) {
  type.Field("CharacterLevel", &CharactersListItem::CharacterLevel)
      .Field("StateProgressor", &CharactersListItem::StateProgressor)
      .Field("CharacterLevelLabel", &CharactersListItem::CharacterLevelLabel)
      .Field("CharacterLevelNameLabel", &CharactersListItem::CharacterLevelNameLabel)
      .Field("GameLevelLabel", &CharactersListItem::GameLevelLabel)
      .Field("CharacterNextLevelLabel", &CharactersListItem::CharacterNextLevelLabel)
      .Field("CharacterLockedText", &CharactersListItem::CharacterLockedText);
}
ENGINE_REGISTER_TYPE(CharactersListWindow, engine::Component) { type.Field("Items", &CharactersListWindow::Items); }
ENGINE_REGISTER_TYPE(GameFinalWindow, engine::Component) {
  type.Method("ShowRateAppDialog", &GameFinalWindow::ShowRateAppDialog);
}

ENGINE_REGISTER_CONTENT_NAMES(names) {
  names.AddUiEvents({"ShowCharacterLevelUpPopup", "OnGameExitAndStart", "NoAdBuyed", "OneTimeOfferBuyed", "OnBtnCharacters"});
}

namespace {
bool ProgressMode() { return AppConfig::Instance().GetGameOverLevelUpProgressEnabled(); }
int LevelCount() { return static_cast<int>(CharacterLevels::Levels().size()); }
int CharLevel() { return UserData::Instance().CharLevel().Value(); }

// An unbound field is skipped here and in the two helpers below, so a window works without some of
// its labels, nodes or groups.
void SetText(const engine::Ref<engine::Text>& t, std::string text) {
  if (engine::Text* label = t.Get()) label->text = std::move(text);
}
void Show(const engine::Ref<engine::Node>& n, bool shown) {
  if (engine::Node* node = n.Get()) node->SetActive(shown);
}
void SetAlpha(const engine::Ref<engine::CanvasGroup>& g, bool lit) {
  if (engine::CanvasGroup* group = g.Get()) group->alpha = lit ? 1.f : 0.5f;
}
void LoadRewardedAd() {
  if (IAdService* ads = AdController::AdService()) ads->Rewarded().Load();
}
// Listeners get 1 whatever was granted: the value is a marker, not an amount.
// AddTipMoneyAnimController::ShowInShopWindow accepts 1 as a sign for the advertisement icon.
void RaiseTipsGranted() {
  if (!IAPManager::onTipsPurcachedSuccesfully.Empty()) IAPManager::onTipsPurcachedSuccesfully.Invoke(1);
}
// Removes every child at once from view (deactivated, then destroyed, last child first).
void ClearChildren(engine::World& world, const engine::Ref<engine::Node>& container) {
  engine::Node* node = container.Get();
  if (!node) return;
  // Counting down keeps the indexes still to visit valid, whether or not a destroyed child leaves
  // the list at once.
  for (std::size_t i = node->ChildCount(); i > 0; --i) {
    engine::Node* child = node->Child(i - 1);
    child->SetActive(false);
    world.Destroy(*child);
  }
}
std::string NameOf(int characterLevel) { return LocaleManager::GetString("CHAR_LEVEL_NAME_" + std::to_string(characterLevel)); }
}  // namespace

void ShowPurchaseButtons(const engine::Ref<engine::Node>& offerButton, const engine::Ref<engine::Node>& noAdsButton) {
  Show(offerButton, OneTimeOfferController::CheckOfferIsAvailable());
  Show(noAdsButton, !AdController::AdDisabled() && AppConfig::Instance().GetGameOverNoAdsBtnEnabled());
}

// ---- CharacterWindow ------------------------------------------------------------------------------

void CharacterWindow::RefreshCharacter() {
  // In classic mode the level is 0 while Game::MaxLevel is below the first threshold; character 1
  // is shown then. In progress mode the stored level is used and the argument does not matter.
  const int level = CharacterLevels::GetCharacterLevel(Game::MaxLevel);
  RefreshCharacter(level == 0 ? 1 : level);
}

void CharacterWindow::RefreshCharacter(int characterLevel) {
  // The same level again costs nothing: the models are neither destroyed nor built anew. This also
  // means that a level whose template was not found is not tried again until another level has
  // been shown.
  if (characterLevel == mCurrentCharacterLevel) return;
  // Must be set before RefreshTexts, which builds its labels from this field.
  mCurrentCharacterLevel = characterLevel;
  const bool map = AppConfig::Instance().GetMapEnabled();
  ClearChildren(GetWorld(), CharacterContainer);
  if (map) ClearChildren(GetWorld(), MapCharacterContainer);
  RefreshTexts();
  // The old models are gone and the texts are set by now, so without assets the window still names
  // the right character and shows no wrong one.
  if (!Game::Assets || !Game::Assets->Characters) return;
  std::shared_ptr<engine::TemplateAsset> templ = Game::Assets->Characters->FindByName("Character" + std::to_string(characterLevel));
  if (!templ) {
    engine::LogWarning("[CharacterWindow] No character template Character" + std::to_string(characterLevel));
    return;
  }
  engine::Content* content = &GetEngine().Module<engine::Content>();
  // The template is instantiated once per container, as the map keeps its own copy of the
  // character.
  if (engine::Node* container = CharacterContainer.Get()) engine::Instantiate(GetWorld(), *templ, container, content);
  if (map)
    if (engine::Node* container = MapCharacterContainer.Get()) engine::Instantiate(GetWorld(), *templ, container, content);
}

void CharacterWindow::RefreshTexts() {
  SetText(CharacterLevelLabel, LocaleManager::FormatString("CHAR_LEVEL_FORMAT", {mCurrentCharacterLevel}));
  SetText(CharacterLevelNameLabel, NameOf(mCurrentCharacterLevel));
  if (AppConfig::Instance().GetMapEnabled()) SetText(MapCharacterLevelNameLabel, NameOf(mCurrentCharacterLevel));
}

void CharacterWindow::ShowOfferPopup() { GetEngine().Module<engine::Ui>().ShowPopup("PopupOffer"); }

void CharacterWindow::NoAdsButtonClick() {
  if (IAPManager* shop = IAPManager::Instance()) shop->BuyRemoveAds();
}

// ---- WinWindow ----------------------------------------------------------------------------------

void WinWindow::OnEnable() {
  AppConfig& config = AppConfig::Instance();
  GetEngine().Module<engine::Ui>().Subscribe(this, &WinWindow::OnUiEventMessage);
  ApplyScale();
  SetText(AdTipsCount, FormatText("+{0}", {config.GetAdReward()}));
  ShowPurchaseButtons(_oneTimeOfferButton, _noAdsButton);
  SetLevelUpProgress();
  // The switch is read once per enable. When it is off, the buttons are never dimmed and
  // ShowRewardedAd asks for a video whatever its readiness; when it is on, dimming follows the
  // ready event.
  _disableRewardedButton = config.GetRewardedButtonsDisabled();
  if (_disableRewardedButton) {
    EventDispatcher::AddListener<RewardedAdReadyEvent>(this, &WinWindow::OnRewardedAdAvailable);
    SetAdButtonEnabled(AdController::RewardedVideoIsReady());
  }
  SetText(NewAdButtonText, FormatText("+{0}", {config.GetAdReward()}));
  if (OneTimeOfferController* offer = OneTimeOfferController::Instance) offer->ShowOfferPopup();
  SetText(LevelLabel, LocaleManager::FormatString("LEVEL_NUMBER", {Game::Level()}));
  // The note is copied because CurrentLevelWinNote is cleared below, which makes it valid for one
  // showing and keeps it from turning up after a later level.
  const std::string note = CurrentLevelWinNote;
  const std::string translated = note.empty() ? note : LocaleManager::GetString(note);
  // A translation equal to its key counts as missing. Both that case and an empty note fall back
  // to the common win text.
  SetText(NoteLabel, note.empty() || translated == note ? LocaleManager::GetString("LEVEL_COMMON_WIN_NOTE") : translated);
  CurrentLevelWinNote.clear();
  RefreshCharacter();
}

void WinWindow::OnDisable() {
  GetEngine().Module<engine::Ui>().Unsubscribe(this, &WinWindow::OnUiEventMessage);
  // Runs whether or not OnEnable added the listener, because that depended on the configuration.
  EventDispatcher::RemoveListener<RewardedAdReadyEvent>(this, &WinWindow::OnRewardedAdAvailable);
}

void WinWindow::ApplyScale() {
  engine::Node* content = _scaleContent.Get();
  if (!content) return;
  // The same test decides in SetLevelUpProgress whether the bar is shown: progress mode with a
  // level still to gain. The content is shrunk to 0.9 then, and is put back to full size at the
  // last level.
  const bool small = ProgressMode() && CharLevel() < LevelCount();
  content->GetTransform().SetLocalScale(small ? engine::Vec3{0.9f, 0.9f, 1} : engine::Vec3{1, 1, 1});
}

void WinWindow::SetLevelUpProgress() {
  SetText(ProgressorAdButtonText, FormatText("+{0}%", {CharacterLevels::GetAdRewardPercentage()}));
  engine::ProgressBar* bar = LevelUpProgressor.Get();
  if (ProgressMode() && bar) {
    Show(_topPanel, false);
    if (CharLevel() < LevelCount()) {
      bar->GetNode().SetActive(true);
      const int progress = UserData::Instance().CharProgress().Value();
      // The bar first stands one point below the stored progress and moves on later. With a span
      // of 15 and progress 6 it starts at 5 / 15 and ends at 6 / 15, with 40 in the text. Progress
      // 0, as after a level-up, would give a negative start and is held at 0.
      bar->SetValue(std::max(0.f, CharacterLevels::GetNormalizeProgress(progress - 1)));
      const float after = CharacterLevels::GetNormalizeProgress(progress);
      // An advertisement can bring this method back within the waiting time. Without the stop, the
      // earlier routine would still run and set the bar to its outdated value.
      StopRoutine(progressRoutine_);
      if (ActiveAndEnabled()) progressRoutine_ = StartRoutine(ProgressRoutine(after));
      // The text tells at once where this win takes the bar.
      SetText(ProgressorText, LocaleManager::FormatString("USER_PROGRESS_SCALE",
                                                          {static_cast<int>(std::nearbyint(after * 100.f))}));
      ApplyScale();
      return;
    }
  }
  // Reached in classic mode, without a bar, and at the last character level: the top panel takes
  // the place of the bar.
  Show(_topPanel, true);
  if (bar) bar->GetNode().SetActive(false);
  ApplyScale();
}

engine::Routine WinWindow::ProgressRoutine(float value) {
  co_await engine::WaitSeconds{2.1};
  // The bar is looked up again after the wait, as it may have been destroyed in the meantime.
  if (engine::ProgressBar* bar = LevelUpProgressor.Get()) bar->SetValue(value);
}

// The change on screen is just the alpha; the flag stored here is what ShowRewardedAd tests before
// it shows a video.
void WinWindow::SetAdButtonEnabled(bool value) {
  SetAlpha(AdTipButton, value);
  SetAlpha(AdTipButtonAB, value);
  SetAlpha(AddLevelUpProgressButton, value);
  _isRewardedButtonEnabled = value;
}

// Asks for the readiness again instead of trusting the event, so the buttons show the state at
// this moment.
void WinWindow::OnRewardedAdAvailable(const RewardedAdReadyEvent&) { SetAdButtonEnabled(AdController::RewardedVideoIsReady()); }

void WinWindow::ShowRewardedAd(const std::string& value) {
  if (_disableRewardedButton) {
    if (!_isRewardedButtonEnabled) {
      // A press on a dimmed button requests a video instead of showing one; the ready event can
      // then light the button.
      LoadRewardedAd();
      return;
    }
    // Switched off before the video starts, so that a second press does not ask for another one.
    // The next ready event decides when the buttons come back.
    SetAdButtonEnabled(false);
  }
  // The window may close while the video runs. The reward is granted all the same, and the Ref
  // guards just the redrawing.
  engine::Ref<WinWindow> self = this;
  AdController::ShowRewardedVideo("Win Window", [self, value](bool success) {
    if (!success) return;
    if (value == "adTips") {
      Game::TipMoney = Game::TipMoney.Value() + AppConfig::Instance().GetAdReward();
      RaiseTipsGranted();
    } else if (value == "addLevelUpProgress") {
      CharacterLevels::IncreaseCharacterProgress(AppConfig::Instance().GetCharacterBoostProgress());
      if (WinWindow* window = self.Get()) {
        // Both calls come after the progress was added: the extra progress may have raised the
        // level, which changes the bar's span, the percentage on the button and the character
        // shown.
        window->SetLevelUpProgress();
        window->RefreshCharacter();
      }
    }
  });
}

void WinWindow::OnUiEventMessage(const engine::UiMessage& message) {
  if (message.name == "NoAdBuyed" || message.name == "OneTimeOfferBuyed") {
    // Either purchase hides both buttons, without asking for the state of the offer again.
    Show(_noAdsButton, false);
    Show(_oneTimeOfferButton, false);
  }
}

// ---- CharacterLevelUpWindow ---------------------------------------------------------------------

void CharacterLevelUpWindow::OnStart() {
  AppConfig& config = AppConfig::Instance();
  // This field is the amount that ContinueBtnClick pays out; a watched video doubles it in
  // between.
  _levelUpReward = config.GetLevelUpReward();
  GetEngine().Module<engine::Ui>().Subscribe(this, &CharacterLevelUpWindow::OnUiEventMessage);
  SetText(_tipAddCount, FormatText("+{0}", {_levelUpReward}));
  RefreshCharacter();
  ShowPurchaseButtons(_oneTimeOfferButton, _noAdsButton);
  // Where the template has the button group, either that group or the single take button is
  // visible, not both. Without the group the take button stays as the template has it.
  if (_buttonsAB) {
    const bool doubled = config.GetGameOverDoubleRewardEnabled();
    Show(_buttonsAB, doubled);
    Show(_takeButton, !doubled);
  }
  _disableRewardedButton = config.GetRewardedButtonsDisabled();
  if (_disableRewardedButton) {
    EventDispatcher::AddListener<RewardedAdReadyEvent>(this, &CharacterLevelUpWindow::OnRewardedAdAvailable);
    SetAdButtonEnabled(AdController::RewardedVideoIsReady());
  }
}

void CharacterLevelUpWindow::OnDisable() {
  GetEngine().Module<engine::Ui>().Unsubscribe(this, &CharacterLevelUpWindow::OnUiEventMessage);
  EventDispatcher::RemoveListener<RewardedAdReadyEvent>(this, &CharacterLevelUpWindow::OnRewardedAdAvailable);
}

void CharacterLevelUpWindow::SetAdButtonEnabled(bool value) {
  SetAlpha(_doubleRewardButton, value);
  _isRewardedButtonEnabled = value;
}

void CharacterLevelUpWindow::OnRewardedAdAvailable(const RewardedAdReadyEvent&) {
  SetAdButtonEnabled(AdController::RewardedVideoIsReady());
}

void CharacterLevelUpWindow::ShowRewardedAd() {
  if (_disableRewardedButton) {
    if (!_isRewardedButtonEnabled) {
      LoadRewardedAd();
      return;
    }
    SetAdButtonEnabled(false);
  }
  engine::Ref<CharacterLevelUpWindow> self = this;
  AdController::ShowRewardedVideo("levelUp", [self](bool success) {
    CharacterLevelUpWindow* window = self.Get();
    // Unlike in WinWindow, nothing is granted once the window is gone, because the doubled amount
    // lives in the window until the player takes it.
    if (!success || !window) return;
    window->_levelUpReward *= 2;
    SetText(window->_tipAddCount, FormatText("+{0}", {window->_levelUpReward}));
    // Hiding the group takes the doubling button away and leaves the take button: a reward of 5
    // becomes 10, and the player can then collect it.
    Show(window->_buttonsAB, false);
    Show(window->_takeButton, true);
  });
}

void CharacterLevelUpWindow::ContinueBtnClick() {
  // The level-up reward is paid here and not when the window opens, so the doubling must be
  // finished before this runs.
  Game::TipMoney = Game::TipMoney.Value() + _levelUpReward;
  RaiseTipsGranted();
  if (engine::Popup* popup = engine::Popup::HolderOf(*this)) popup->Hide();
}

void CharacterLevelUpWindow::OnUiEventMessage(const engine::UiMessage& message) {
  if (message.name == "NoAdBuyed" || message.name == "OneTimeOfferBuyed") {
    Show(_noAdsButton, false);
    Show(_oneTimeOfferButton, false);
  }
}

// ---- CharactersListWindow -----------------------------------------------------------------------

void CharactersListWindow::OnStart() {
  // One level is worked out for all rows, so that they agree on which character is the current
  // one. In progress mode the argument is ignored in favour of the stored level.
  const int cl = CharacterLevels::GetCharacterLevel(Game::MaxLevel - 1);
  for (const auto& item : Items)
    if (CharactersListItem* row = item.Get()) row->Init(cl);
}

void CharactersListItem::Init(int cl) {
  const int k = CharacterLevel;
  const bool progressMode = ProgressMode();
  if (engine::ProgressBar* state = StateProgressor.Get()) {
    // The state value is 2 for characters already passed, 1 for the current one and 0 for those
    // still ahead.
    if (k < cl) {
      state->SetValue(2, true);
      Show(CharacterLockedText, false);
    } else if (k == cl) {
      state->SetValue(1, true);
      Show(CharacterLockedText, false);
    } else {
      state->SetValue(0, true);
      // For characters ahead, classic mode leaves the locked text as the template has it; progress
      // mode hides it in every row.
      if (progressMode) Show(CharacterLockedText, false);
    }
  }
  SetText(CharacterLevelLabel, LocaleManager::FormatString("CHAR_LEVEL_FORMAT", {k}));
  // Each row names its own character level.
  SetText(CharacterLevelNameLabel, NameOf(k));
  const std::vector<int> levels = CharacterLevels::Levels();
  // An index outside the list gives 0 here, while CharacterLevels takes the nearest threshold
  // instead.
  auto at = [&](int i) { return i >= 0 && i < static_cast<int>(levels.size()) ? levels[static_cast<std::size_t>(i)] : 0; };
  if (k >= 2) {
    if (progressMode) {
      // The current level's threshold plus the progress within it. With thresholds {1, 10, 25},
      // level 2 and progress 4 this is 14, so row 3 shows 25 - 14 = 11.
      const int reached = UserData::Instance().CharProgress().Value() + (cl >= 2 ? at(cl - 1) : 0);
      SetText(GameLevelLabel, LocaleManager::FormatString("POPUP_USER_LEVEL_NOTE_GAMES_TO_NEXT_LEVEL", {at(k - 1) - reached}));
    } else {
      // Classic mode shows the threshold itself: 25 for row 3 with thresholds {1, 10, 25}.
      SetText(GameLevelLabel, LocaleManager::FormatString("CHAR_GAME_LEVEL_TO_OPEN_FORMAT", {at(k - 1)}));
    }
  }
  if (!progressMode) engine::Log("[CharacterListItem] up in level " + std::to_string(at(k - 1)));
  if (k == cl) {
    const int games = CharacterLevels::GetGamesToLevelUp(Game::MaxLevel - 1);
    if (progressMode) {
      // Progress mode tests the stored level for the maximum, because the stored level does not
      // depend on Game::MaxLevel and the difference in games says nothing about it.
      SetText(CharacterNextLevelLabel, CharLevel() >= LevelCount()
                                           ? LocaleManager::GetString("CHAR_MAX_LEVEL")
                                           : LocaleManager::FormatString("POPUP_USER_LEVEL_GAINED", {games}));
    } else {
      // In classic mode a next threshold is always above the game level, so the difference is at
      // least 1 and 0 can stand for the last level.
      SetText(CharacterNextLevelLabel, games <= 0 ? LocaleManager::GetString("CHAR_MAX_LEVEL")
                                                  : LocaleManager::FormatString("POPUP_USER_LEVEL_NOTE_GAMES_TO_NEXT_LEVEL", {games}));
    }
  }
}

// ---- GameFinalWindow ----------------------------------------------------------------------------

void GameFinalWindow::OnStart() {
  AnalyticsTracker::Instance().TrackWindowShown("GameFinalWindow");
  GetEngine().Module<engine::Ui>().Subscribe(this, &GameFinalWindow::OnUiEventMessage);
  // Remembers that OnStart ran, so that OnDestroy does not unsubscribe a window that was destroyed
  // before it started.
  subscribed_ = true;
}

void GameFinalWindow::OnDestroy() {
  if (subscribed_) GetEngine().Module<engine::Ui>().Unsubscribe(this, &GameFinalWindow::OnUiEventMessage);
  subscribed_ = false;
}

void GameFinalWindow::ShowRateAppDialog() { RateAppController::ShowRateAppDialog(); }

void GameFinalWindow::OnUiEventMessage(const engine::UiMessage& message) {
  // The subscription lasts until OnDestroy, so a hidden window still gets the message; the check
  // keeps it from starting the restart routine.
  if (message.name == "OnGameExitAndStart" && ActiveAndEnabled()) StartRoutine(RestartRoutine());
}

engine::Routine GameFinalWindow::RestartRoutine() {
  // Resumes in the next frame, so the messages below are not sent from inside the handler of
  // "OnGameExitAndStart".
  co_await engine::NextFrame{};
  engine::Ui& ui = GetEngine().Module<engine::Ui>();
  ui.Send("OnGameExit");
  // The level is set between the two messages: after the exit, and before "OnBtnLevel" goes out,
  // so that its receivers find the new level in place.
  Game::SetLevel(1);
  ui.Send("OnBtnLevel");
}
