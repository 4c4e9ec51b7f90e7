#pragma once
// GameLevel: the base of every level. The root of each level template carries one.
//
// The level screen places the template and activates it; the level then runs its trick and
// reports the outcome through this base: a win through FinishLevel, a failure through LevelFailed.
//
// Lifecycle a level relies on (overrides call the base first unless their level says otherwise):
//   OnStart            the base runs InitLevel only; each level's own start then calls ResetLevel
//   InitLevel          resets the mechanics and, with WinOnAllMechanicsComplete, subscribes to them
//   ResetLevel         LevelActive = true (input opens), items and mechanics reset, level-start ad
//   FinishLevel        LevelActive = false, win objects, win animation (or at once) -> GameScreen
//   LevelFailed        LevelActive = false, fail animation (or at once) -> GameScreen, reset in place
//
// Resets are counted (ResetCount, read by the autoplay runner and the level tests): the base
// ResetLevel counts itself; an override that does not call the base calls CountReset instead.
//
// Input gate: LevelActive is false until the first ResetLevel. A level opens its gate by calling
// ResetLevel from its own start (after the base OnStart); every input handler checks LevelActive
// first unless its level says it is ungated. While a win or fail animation runs the level listens
// to the named UI events and finishes on "LevelWinAnimationFinished" / "LevelFailAnimationFinished"
// (sent by the animation, for example through AnimationEventActions.SendEvent).

#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/node.h"
#include "engine/ui/ui.h"
#include "game/levelkit/game_mechanics.h"

class GameLevel : public engine::Component {
 public:
  std::vector<engine::Ref<engine::Node>> Tips;
  std::vector<engine::Ref<engine::Node>> ActivateOnWin;
  std::vector<engine::Ref<engine::Node>> DeactivateOnWin;
  engine::Ref<engine::Animator> LevelWinAnimator;
  std::string LevelWinAnimatorTrigger;
  engine::Ref<engine::Animator> LevelFailAnimator;
  std::string LevelFailAnimatorTrigger;
  std::string WinNote;
  bool ResetOnLevelFailed = true;
  bool LevelActive = false;
  std::vector<engine::Ref<GameMechanics>> Mechanics;
  bool WinOnAllMechanicsComplete = false;
  bool AllMechanicsMustBeCompleted = false;

  virtual void InitLevel();
  virtual void ResetLevel();
  virtual void ResetItemsAndMechanics();
  virtual void CheckLevelFinished() {}
  virtual void FinishLevel();
  virtual void LevelFailed();
  virtual void PlayLevelFailAnimation();
  virtual void OnLevelWinAnimationFinished();
  virtual void OnLevelFailAnimationFinished();

  void OnMechanicsComplete(GameMechanics* mechanics);
  bool CheckAllMechanicsComplete() const;
  template <class T>
  T* FindMechanics() const {
    for (const auto& m : Mechanics)
      if (auto* t = dynamic_cast<T*>(m.Get())) return t;
    return nullptr;
  }
  template <class T>
  bool TryGetMechanics(T*& mechanics) const {
    mechanics = FindMechanics<T>();
    return mechanics != nullptr;
  }
  void ShowCorrectSign();
  void ShowWrongSign();
  void OnUiEventMessage(const engine::UiMessage& message);
  static void ShowLevelStartAd();
  // How many resets this level has had (the base ResetLevel and CountReset each add one).
  int ResetCount() const { return resetCount_; }

 protected:
  void OnStart() override { InitLevel(); }
  // For a ResetLevel override that skips the base: counts the reset as the base would.
  void CountReset() { ++resetCount_; }
  void OnDestroy() override;

 private:
  int resetCount_ = 0;
  void Subscribe();
  void Unsubscribe();
};
