/*
 * Drives the main view through its life. Enabling redraws the character and the labels and turns
 * the map camera on; start picks the layout, then either sends a new player into the first level
 * or launches the daily bonus check. UpdateUI sets refreshMap once it has drawn the level chips,
 * so later enables redraw them as well. Whether the map is in use is asked of AppConfig anew each
 * time. The bonus check and the bonus button's message both open the popup through ShowDailyPopup.
 */
#include "game/meta/start_screen.h"

#include "engine/content/content_check.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "game/meta/character_levels.h"
#include "game/meta/map_controller.h"
#include "game/meta/one_time_offer.h"
#include "game/meta/policy_window.h"
#include "game/meta/prefs.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/game_statics.h"
#include "game/shell/platform_access.h"
#include "game/text/locale_manager.h"

using Ostrel::Utils::LocaleManager;

ENGINE_REGISTER_TYPE(StartScreen, CharacterWindow) {
  type.Field("GameLevelLabel", &StartScreen::GameLevelLabel)
      .Field("CharacterNextLevelLabel", &StartScreen::CharacterNextLevelLabel)
      .Field("MapCamera", &StartScreen::MapCamera)
      .Field("MapController", &StartScreen::MapController)
      .Field("ButtonDailyBonus", &StartScreen::ButtonDailyBonus)
      .Field("mapModeObjects", &StartScreen::mapModeObjects)
      .Field("classicModeObjects", &StartScreen::classicModeObjects)
      .Method("ShowDailyPopup", &StartScreen::ShowDailyPopup)
      .Method("MapPlayButtonClick", &StartScreen::MapPlayButtonClick)
      .Method("RefreshAfterPopups", &StartScreen::RefreshAfterPopups);
}
ENGINE_REGISTER_CONTENT_NAMES(names) { names.AddUiEvents({"OnBtnDailyBonus", "OnBtnShop", "OnBtnOptions", "OnBtnLevels"}); }
GAME_REGISTER_STATICS_RESET(StartScreen::ResetStatics);

namespace {
constexpr int kTargetFrameRate = 60;

void SetText(const engine::Ref<engine::Text>& t, std::string text) {
  if (engine::Text* label = t.Get()) label->text = std::move(text);
}
}  // namespace

bool StartScreen::MapOn() const { return AppConfig::Instance().GetMapEnabled(); }

void StartScreen::OnCreate() { Instance = this; }

// Clears Instance only while it still points here, so a newer start screen that has already
// registered itself is kept. The game is saved in either case.
void StartScreen::OnDestroy() {
  if (Instance == this) Instance = nullptr;
  Game::Save();
}

void StartScreen::OnStart() {
  engine::Log("[StartScreen] - Start");
  if (OneTimeOfferController::CheckOfferIsAvailable()) GetEngine().Module<engine::Ui>().QueuePopup("PopupOffer");
  UpdateUI();
  if (Game::MaxLevel > 1) {
    // Detached, because the check may have to wait for the policy answer and start must not wait
    // with it.
    CheckAndShowDailyBonusPopup().Detach();
  } else {
    // A new player goes straight into the first level.
    Game::SetLevel(1);
    GetEngine().Module<engine::Ui>().Send("OnBtnLevel");
  }
  GetClock().SetTargetFrameRate(kTargetFrameRate);
}

void StartScreen::OnEnable() {
  GetEngine().Module<engine::Ui>().Subscribe(this, &StartScreen::OnUiEventMessage);
  RefreshCharacter();
  RefreshTexts();
  if (!MapOn()) return;
  if (engine::Node* camera = MapCamera.Get()) camera->SetActive(true);
  // Stays false until UpdateUI has drawn the chips itself, so an enable before that does not draw
  // them a first time here.
  if (refreshMap)
    if (::MapController* map = MapController.Get()) map->RefreshLevelChips(Game::MaxLevel, true, true);
}

void StartScreen::OnDisable() {
  GetEngine().Module<engine::Ui>().Unsubscribe(this, &StartScreen::OnUiEventMessage);
  if (MapOn())
    if (engine::Node* camera = MapCamera.Get()) camera->SetActive(false);
}

void StartScreen::UpdateUI() {
  const bool map = MapOn();
  SetActiveList(mapModeObjects, map);
  SetActiveList(classicModeObjects, !map);
  if (!map) return;
  if (::MapController* controller = MapController.Get()) controller->RefreshLevelChips(Game::MaxLevel, false, true);
  refreshMap = true;
}

void StartScreen::SetActiveList(const std::vector<engine::Ref<engine::Node>>& objects, bool active) {
  for (const auto& object : objects)
    if (engine::Node* node = object.Get()) node->SetActive(active);
}

void StartScreen::RefreshTexts() {
  CharacterWindow::RefreshTexts();
  SetText(GameLevelLabel, LocaleManager::FormatString("LEVEL_NUMBER", {Game::MaxLevel == 0 ? 1 : Game::MaxLevel}));
  const bool progressMode = AppConfig::Instance().GetGameOverLevelUpProgressEnabled();
  const int thresholds = static_cast<int>(CharacterLevels::Levels().size());
  int games = 0;
  if (progressMode) {
    int next = 0;
    const int min = CharacterLevels::GetMinMaxLevels(next);
    // GetMinMaxLevels returns the lower bound and writes the upper one into next, so it has to run
    // before next is read. With bounds 10 and 15 and a progress of 2, games is (15 - 10) - 2 = 3.
    games = (next - min) - UserData::Instance().CharProgress().Value();
  } else {
    games = CharacterLevels::GetGamesToLevelUp(Game::MaxLevel - 1);
  }
  // The number of thresholds doubles as the top character level: with 5 of them, level 4 still
  // shows the games left and level 5 shows the maximum text.
  const bool below = progressMode ? UserData::Instance().CharLevel().Value() < thresholds
                                  : CharacterLevels::GetCharacterLevel(Game::MaxLevel - 1) < thresholds;
  SetText(CharacterNextLevelLabel, below ? LocaleManager::FormatString("CHAR_GAMES_TO_NEXT_LEVEL", {games})
                                         : LocaleManager::GetString("CHAR_MAX_LEVEL"));
}

// Without approval nothing changes, not even the bonus button. A missing preference store counts
// as enabled. The button follows that setting alone, so it is shown even when no bonus is due and
// no popup opens.
engine::Task<> StartScreen::CheckAndShowDailyBonusPopup() {
  const bool approved = co_await PolicyWindow::CheckPolicyApproved();
  if (!approved) co_return;
  engine::PreferenceStore* prefs = GamePrefsOrNull();
  const int enabled = prefs ? prefs->GetInt(Prefs::DAILY_BONUS_ENABLED, 1) : 1;
  if (enabled != 0 && Game::CheckDailyBonusReady()) ShowDailyPopup();
  if (engine::Node* button = ButtonDailyBonus.Get()) button->SetActive(enabled != 0);
}

void StartScreen::ShowDailyPopup() {
  engine::Log("[StartScreen] - DailyBonusReady");
  GetEngine().Module<engine::Ui>().ShowPopup(AppConfig::Instance().GetDailyNewScreenEnabled() ? "PopupDailyBonusAB" : "PopupDailyBonus");
}

// The level is set before the message goes out, so a handler that reads the current level finds
// the best one.
void StartScreen::MapPlayButtonClick() {
  Game::SetLevel(Game::MaxLevel);
  GetEngine().Module<engine::Ui>().Send("OnBtnLevel");
}

void StartScreen::RefreshAfterPopups() {
  if (!MapOn()) return;
  if (::MapController* map = MapController.Get()) map->SrollToLevel(Game::MaxLevel, false);
}

void StartScreen::OnUiEventMessage(const engine::UiMessage& message) {
  if (message.name == "OnBtnDailyBonus") ShowDailyPopup();
}
