#pragma once
// Guessing riddles that cannot be won by guessing: the candy is never in the hand you pick and
// the ball never under the thimble you pick. The way out is to press every hand or every thimble
// at once; the soft check (0.4 s after the first pick) joins picks made meanwhile into one move.
//
// GameLevelThimblesSerie plays three stages of the shell game: fair in stages 1 and 2, rigged in
// the third (three times as fast, any pick loses) unless the hidden zero has been scratched.
// It changes the global time scale during its shuffles and puts it back to 1 when destroyed.
//
// Thimble animators: "Close" drops the cup over the ball (OnCloseAnimationFinished at its end)
// and goes on by exit time to a shuffle (OnShuffleAnimationFinished at its end); "Open" lifts
// the cup. In the series the thimbles' animators get the float parameter "CorrectIndex" after
// every reset, so a controller can pick the shuffle that ends with the ball's cup on that slot.
//
// Desktop: put the two hands and the outer thimbles symmetric about the screen centre on its
// horizontal centre line; Ctrl + click then presses both mirrored items and a right-button
// finger holds the middle one.

#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"
#include "game/levelkit/scratch_items.h"

class GameLevelSelectBothHands;
class GameLevelThimbles;

// A hand that hides the candy, or not. Pressed while its level's input is open it is selected;
// released while selected it tells its level.
class SelectableHand : public GameLevelItem, public engine::IPointerDownHandler, public engine::IPointerUpHandler {
 public:
  engine::Ref<GameLevelSelectBothHands> LevelController;
  engine::Ref<engine::Node> OpenState;
  engine::Ref<engine::Node> ClosedState;
  engine::Ref<engine::Node> Candy;
  bool Selected = false;

  // Not selected, the candy hidden, closed.
  void ResetLevel() override;
  // Shows the open or the closed picture.
  void SetOpened(bool opened);
  void OnPointerDown(engine::PointerData& data) override;
  void OnPointerUp(engine::PointerData& data) override;
};

class GameLevelSelectBothHands : public GameLevel {
 public:
  std::vector<engine::Ref<SelectableHand>> Hands;

  // A hand was picked: the soft check.
  virtual void OnItemSelected();
  // Starts the 0.4 s check unless one is pending (picks meanwhile join it).
  virtual void SoftCheckLevelFinished();
  // Every hand is selected (false without hands).
  virtual bool CheckAllSelected();

  // Base reset (the hands close), then input opens.
  void ResetLevel() override;
  // Every hand selected wins, anything else fails.
  void CheckLevelFinished() override;

  engine::Routine SoftCheckRoutine();
  // Every hand opens, the candy shows in one of the first n - 1 hands, the level wins.
  void ProcessAllSelected();
  // The first picked hand opens empty, the candy shows in another one, the level fails 0.6 s later.
  void ProcessSingleSelected();

  bool SoftCheckPending() const { return mSoftCheckPending; }

 protected:
  // Base start, then ResetLevel.
  void OnStart() override;

 private:
  bool mSoftCheckPending = false;
  engine::RoutineId mSoftCheckFinishRoutine;
};

// A cup of the shell game. Besides pointer down and up, a finger held inside its rectangle
// selects it each frame while input is open, so fingers held on several thimbles all count.
class Thimble : public GameLevelItem, public engine::IPointerDownHandler, public engine::IPointerUpHandler {
 public:
  engine::Ref<GameLevelThimbles> LevelController;
  engine::Ref<engine::Animator> mAnimator;  // found on the same node when not set
  bool Selected = false;

  // Not selected; the animator on and "Close" played.
  void ResetLevel() override;
  // Animation events, forwarded to the level.
  void OnCloseAnimationFinished();
  void OnShuffleAnimationFinished();
  void PlayOpenAnimation();
  // PlayOpenAnimation 0.5 s later.
  void DelayedPlayOpenAnimation();
  void OnPointerDown(engine::PointerData& data) override;
  void OnPointerUp(engine::PointerData& data) override;

 protected:
  void OnCreate() override;
  void OnUpdate() override;

 private:
  engine::Animator* Anim();
  bool InputOpen() const;
  engine::Ref<engine::UiRect> mRect;
};

class GameLevelThimbles : public GameLevel {
 public:
  std::vector<engine::Ref<Thimble>> Thimbles;
  std::vector<engine::Ref<engine::Node>> Balls;  // the ball drawn under each thimble position

  // Each thimble forwards its animation events, so these run once per thimble: keep them idempotent.
  virtual void OnThimbleCloseAnimationFinished();
  virtual void OnThimbleShuffleAnimationFinished();
  virtual void OnThimbleSelected();
  virtual void SoftCheckLevelFinished();
  virtual bool CheckAllSelected();

  // Base reset (the thimbles close over the ball), ball 1 shown, input closed until the shuffle ends.
  void ResetLevel() override;
  void CheckLevelFinished() override;

  // Ball `index` shown, all others hidden; -1 hides all.
  void SetBallActive(int index);
  engine::Routine SoftCheckRoutine();
  // Every thimble opens, the ball shows under thimble 0 or 1, the level wins.
  void ProcessAllSelected();
  // The first picked thimble opens at once and empty, the others 0.5 s later; fails 1 s later.
  void ProcessSingleSelected();

  bool SoftCheckPending() const { return mSoftCheckPending; }

 protected:
  // Base start, then ResetLevel.
  void OnStart() override;
  // Lowest index of a selected thimble, or -1.
  int FirstSelected() const;
  void ClearSelections();
  // Opens `index` now and every other thimble 0.5 s later.
  void OpenFrom(int index);

 private:
  bool mSoftCheckPending = false;
  engine::RoutineId mSoftCheckFinishRoutine;
};

// Three stages of the shell game; a stage won shows its tick and resets into the next one, a
// stage failed is played again. The ball's thimble moves on by one at every reset (2, 0, 1, ...).
class GameLevelThimblesSerie : public GameLevelThimbles {
 public:
  std::vector<engine::Ref<engine::Node>> SerieTicks;
  engine::Ref<ScratchItem> ScratchableZero;

  int mSerie = 1;
  int mCorrectIndex = 0;

  void ResetLevel() override;
  void FinishLevel() override;
  void CheckLevelFinished() override;
  bool CheckAllSelected() override { return false; }
  void OnThimbleCloseAnimationFinished() override;
  void OnThimbleShuffleAnimationFinished() override;
  void OnThimbleSelected() override;

  // The shuffle is played fair: stages 1 and 2, or the zero scratched.
  bool Fair() const;

 protected:
  // Base start, reset, the ball under thimble 2, every tick hidden.
  void OnStart() override;
  void OnDestroy() override;

 private:
  void TellAnimatorsTheCorrectIndex();
};
