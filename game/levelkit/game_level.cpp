/*
 * Carries a level from set-up through its outcome to the report to the game screen. InitLevel
 * hooks the listed mechanics, whose completion can lead to FinishLevel. FinishLevel and
 * LevelFailed close the input, then either finish at once or start an animator and wait for a
 * named UI event. Both routes meet in the two animation-finished methods, which call GameScreen;
 * after a failure the level can then reset itself. The UI subscription is made when an animation
 * starts and dropped at its event or on destruction.
 */
#include "game/levelkit/game_level.h"

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"
#include "game/levelkit/game_level_item.h"
#include "game/meta/prefs.h"
#include "game/services/ad_controller.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/game_screen.h"

ENGINE_REGISTER_TYPE(GameLevel, engine::Component) {
  type.Field("Tips", &GameLevel::Tips)
      .Field("ActivateOnWin", &GameLevel::ActivateOnWin)
      .Field("DeactivateOnWin", &GameLevel::DeactivateOnWin)
      .Field("LevelWinAnimator", &GameLevel::LevelWinAnimator)
      .Field("LevelWinAnimatorTrigger", &GameLevel::LevelWinAnimatorTrigger)
      .Field("LevelFailAnimator", &GameLevel::LevelFailAnimator)
      .Field("LevelFailAnimatorTrigger", &GameLevel::LevelFailAnimatorTrigger)
      .Field("WinNote", &GameLevel::WinNote)
      .Field("ResetOnLevelFailed", &GameLevel::ResetOnLevelFailed)
      .Field("Mechanics", &GameLevel::Mechanics)
      .Field("WinOnAllMechanicsComplete", &GameLevel::WinOnAllMechanicsComplete)
      .Field("AllMechanicsMustBeCompleted", &GameLevel::AllMechanicsMustBeCompleted)
      .Method("InitLevel", &GameLevel::InitLevel)
      .Method("ResetLevel", &GameLevel::ResetLevel)
      .Method("ResetItemsAndMechanics", &GameLevel::ResetItemsAndMechanics)
      .Method("CheckLevelFinished", &GameLevel::CheckLevelFinished)
      .Method("FinishLevel", &GameLevel::FinishLevel)
      .Method("LevelFailed", &GameLevel::LevelFailed)
      .Method("PlayLevelFailAnimation", &GameLevel::PlayLevelFailAnimation)
      .Method("OnLevelWinAnimationFinished", &GameLevel::OnLevelWinAnimationFinished)
      .Method("OnLevelFailAnimationFinished", &GameLevel::OnLevelFailAnimationFinished)
      .Method("ShowCorrectSign", &GameLevel::ShowCorrectSign)
      .Method("ShowWrongSign", &GameLevel::ShowWrongSign);
}

void GameLevel::InitLevel() {
  for (const auto& m : Mechanics) {
    GameMechanics* mechanics = m.Get();
    if (!mechanics) continue;
    mechanics->Reset();
    // Each call subscribes again, as levels that re-run InitLevel expect.
    if (WinOnAllMechanicsComplete) mechanics->Completed.Add(this, &GameLevel::OnMechanicsComplete);
  }
}

void GameLevel::ResetLevel() {
  // Counting first means that items and mechanics already see the new count while they reset.
  CountReset();
  LevelActive = true;
  ResetItemsAndMechanics();
  ShowLevelStartAd();
}

void GameLevel::ResetItemsAndMechanics() {
  // The search takes in the whole world, not just this level's children. Items go before
  // mechanics, so a mechanics' Reset runs after the items have had theirs.
  for (GameLevelItem* item : GetWorld().FindAll<GameLevelItem>()) item->ResetLevel();
  for (const auto& m : Mechanics)
    if (GameMechanics* mechanics = m.Get()) mechanics->Reset();
}

void GameLevel::FinishLevel() {
  LevelActive = false;
  for (const auto& n : ActivateOnWin)
    if (n) n->SetActive(true);
  for (const auto& n : DeactivateOnWin)
    if (n) n->SetActive(false);
  engine::Animator* animator = LevelWinAnimator.Get();
  if (!animator) {
    // With no animator there is no animation to send the event, so the win is reported within this
    // call.
    OnLevelWinAnimationFinished();
    return;
  }
  // Subscribing before the animator is enabled means that an event sent as soon as it starts is
  // not missed.
  Subscribe();
  animator->SetEnabled(true);
  if (!LevelWinAnimatorTrigger.empty()) animator->SetTrigger(LevelWinAnimatorTrigger);
}

void GameLevel::LevelFailed() {
  LevelActive = false;
  PlayLevelFailAnimation();
}

void GameLevel::PlayLevelFailAnimation() {
  engine::Animator* animator = LevelFailAnimator.Get();
  if (!animator) {
    OnLevelFailAnimationFinished();
    return;
  }
  Subscribe();
  animator->SetEnabled(true);
  // An empty trigger is allowed: enabling the animator is then all that is done to start the
  // animation.
  if (!LevelFailAnimatorTrigger.empty()) animator->SetTrigger(LevelFailAnimatorTrigger);
}

void GameLevel::OnLevelWinAnimationFinished() {
  engine::Log("[GameLevel] OnLevelWinAnimationFinished");
  if (GameScreen* screen = GameScreen::Instance()) screen->FinishLevel();
}

void GameLevel::OnLevelFailAnimationFinished() {
  // The screen hears of the failure while LevelActive is still false; the reset that opens the
  // input again comes after it.
  if (GameScreen* screen = GameScreen::Instance()) screen->LevelFailed();
  if (ResetOnLevelFailed) ResetLevel();
}

void GameLevel::OnMechanicsComplete(GameMechanics* /*mechanics*/) {
  // With three mechanics, completing the first two changes nothing and the third finishes the
  // level. This needs a mechanics to answer IsDone with true by the time it raises Completed.
  if (WinOnAllMechanicsComplete && CheckAllMechanicsComplete()) FinishLevel();
}

bool GameLevel::CheckAllMechanicsComplete() const {
  // Empty references are passed over, so a list with no mechanics set counts as complete.
  for (const auto& m : Mechanics)
    if (const GameMechanics* mechanics = m.Get(); mechanics && !mechanics->IsDone()) return false;
  return true;
}

void GameLevel::ShowCorrectSign() {
  if (GameScreen* screen = GameScreen::Instance()) screen->ShowCorrectSign(nullptr);
}

void GameLevel::ShowWrongSign() {
  if (GameScreen* screen = GameScreen::Instance()) screen->ShowWrongSign(nullptr);
}

void GameLevel::OnUiEventMessage(const engine::UiMessage& message) {
  if (message.name.empty()) return;
  engine::Log("[GameLevel] OnUiEventMessage " + message.name);
  if (message.name == "LevelWinAnimationFinished") {
    // Dropped before the finish runs, so a repeated event cannot report the win twice, and a
    // subscription made during the finish is not removed by mistake.
    Unsubscribe();
    OnLevelWinAnimationFinished();
  } else if (message.name == "LevelFailAnimationFinished") {
    Unsubscribe();
    OnLevelFailAnimationFinished();
  }
}

void GameLevel::ShowLevelStartAd() {
  // Each condition alone stops the ad. With MaxLevel at 2 nothing is shown; at 3 it is, provided
  // that ads are allowed, the alternative setting is not 0 and a service exists.
  if (!Prefs::CheckAdsAllowed() || Game::MaxLevel <= 2 || AppConfig::Instance().GetAlternativeAds() == 0) return;
  if (IAdService* ads = AdController::AdService()) ads->Interstitial().Show("Game level", {});
}

void GameLevel::Subscribe() { GetEngine().Module<engine::Ui>().Subscribe(this, &GameLevel::OnUiEventMessage); }
void GameLevel::Unsubscribe() { GetEngine().Module<engine::Ui>().Unsubscribe(this, &GameLevel::OnUiEventMessage); }

void GameLevel::OnDestroy() {
  // The UI module and the mechanics hold callbacks into this object, so they must let go before it
  // is gone. RemoveAllOf is used because repeated InitLevel calls can leave several subscriptions
  // on one mechanics.
  Unsubscribe();
  for (const auto& m : Mechanics)
    if (GameMechanics* mechanics = m.Get()) mechanics->Completed.RemoveAllOf(this);
}
