#pragma once
// Scales: two levels on a two-pan balance. Weighted balls (or coins) are dragged between the
// pans; a bar shows which side is heavier.
//
//   GameLevelWeightBalance   even the balance out: move balls, double-tap balls away; equal
//                            masses win at once (also two empty pans). It never fails.
//   GameLevelFakeCoinScale   weigh the coins and throw the light one into the trash bin; any
//                            other coin there fails.
//
// The bar (RefreshProgressor) animates to R / (L + R): 0 = the left pan is heavier, 1 = the right
// one. An imbalance shows at least 0.2 away from the middle (values closer to 0.5 become 0.3 or
// 0.7), so the bar at 0.5 always means equal masses.
//
// A pan holds at most MaxBallsCount shown balls: one more pushes its first shown ball to the
// other pan, once. When the other pan is full as well the move is refused (AddBall returns
// false) and the level sends the ball back to where its drag began, so a full pair of pans never
// passes balls back and forth.

#include <vector>

#include "engine/core/routine.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"

class LevelWeightBalanceBall;

// Where the bar stands for these pan sums: 0.5 when equal, else R / (L + R) kept at least 0.2
// away from the middle.
float WeightBalanceBarValue(float left, float right);

// A level played on the balance; its balls reach it through their LevelController.
class IGameLevelWeightBalance {
 public:
  virtual ~IGameLevelWeightBalance() = default;
  // A ball was dropped where it may change pans; the level decides where it goes.
  virtual void ChangeBallPan(LevelWeightBalanceBall& ball) = 0;
  // Both layouts on, the log line of the two sums, the bar animated to the new balance.
  virtual void RefreshProgressor() = 0;
  virtual const std::vector<engine::Ref<LevelWeightBalanceBall>>& GetBalls() const = 0;
};

// One pan: the balls in it (in arrival order) live under BallsContainer, laid out by
// BallsContainerLayout.
class LevelWeightBalanceScalePan : public engine::Component {
 public:
  engine::Ref<engine::UiRect> PanRect;
  engine::Ref<LevelWeightBalanceScalePan> OtherPan;
  engine::Ref<engine::UiRect> BallsContainer;
  engine::Ref<engine::LayoutGroup> BallsContainerLayout;
  std::vector<engine::Ref<LevelWeightBalanceBall>> Balls;
  int MaxBallsCount = 3;

  // Puts the ball into this pan (out of the other one): it moves under BallsContainer, dropping
  // it on the other pan moves it back, and a drag of it switches this pan's layout off. False
  // when refused: both pans already hold MaxBallsCount shown balls besides this one.
  bool AddBall(LevelWeightBalanceBall* ball);
  void RemoveBall(LevelWeightBalanceBall* ball);
  // The mass of the shown balls.
  float GetSumMass() const;
  // The begin-drag callback of the balls in this pan: the dragged ball leaves the layout.
  void OnBallBeginDrag(DraggableItem* item);

  bool Contains(const LevelWeightBalanceBall* ball) const;
  void SetLayoutEnabled(bool enabled);

 private:
  bool AddBall(LevelWeightBalanceBall* ball, bool mayPush);
  // Shown balls in the pan, not counting `except`.
  int CountedBalls(const LevelWeightBalanceBall* except = nullptr) const;
};

// A weighted ball (or coin) on a drag item of its own node. Its drag callbacks are set when it
// is created, replacing callbacks that code added earlier (the template's bound calls stay);
// joining a pan replaces the begin-drag callback by the pan's.
class LevelWeightBalanceBall : public GameLevelItem {
 public:
  engine::Ref<GameLevel> LevelController;
  float Mass = 0;
  engine::Ref<DraggableItem> Draggable;
  // Where a drop changes pans (the other pan's PanRect once in a pan).
  engine::Ref<engine::UiRect> CorrectRect;
  bool DeactivateOnDoubleClick = true;

  // Shown again and draggable.
  void ResetLevel() override;
  void OnBeginDrag(DraggableItem* item);
  // A slot item, or a drop inside CorrectRect, asks the level to change pans; any other drop
  // goes back to where the drag began. Either way the other balls are draggable again.
  void OnEndDrag(DraggableItem* item);
  void SetOtherBallsInteractable(bool interactable);
  // The double tap: hides the ball (its mass no longer counts) and refreshes the bar. Gated by
  // the level's LevelActive.
  void OnDoubleClick();

  // Sends the ball back to where its current drag began.
  void ReturnToDragStart();
  // Shown and enabled: the ball's mass counts.
  bool Counts() const;

 protected:
  void OnCreate() override;

 private:
  IGameLevelWeightBalance* Level() const;
};

class GameLevelWeightBalance : public GameLevel, public IGameLevelWeightBalance {
 public:
  std::vector<engine::Ref<LevelWeightBalanceBall>> Balls;  // ten
  engine::Ref<LevelWeightBalanceScalePan> LeftPan;
  engine::Ref<LevelWeightBalanceScalePan> RightPan;
  engine::Ref<engine::ProgressBar> ScaleProgressor;

  // Base reset, every ball shown, balls 0-2 into the left pan and 7-9 into the right one (3-6
  // stay where the template put them), the layouts rebuilt at once, the bar refreshed.
  void ResetLevel() override;
  // Ungated: a ball in the left pan goes right, any other ball left.
  void ChangeBallPan(LevelWeightBalanceBall& ball) override;
  // Equal sums win at once.
  void RefreshProgressor() override;
  const std::vector<engine::Ref<LevelWeightBalanceBall>>& GetBalls() const override { return Balls; }

 protected:
  // No base start (no mechanics): the start routine alone.
  void OnStart() override;

 private:
  // Reset, one frame (the balls' drag items take their start places), ball 0 changes pans.
  engine::Routine StartLevel();
};

class GameLevelFakeCoinScale : public GameLevel, public IGameLevelWeightBalance {
 public:
  std::vector<engine::Ref<LevelWeightBalanceBall>> Balls;  // at most six
  engine::Ref<LevelWeightBalanceScalePan> LeftPan;
  engine::Ref<LevelWeightBalanceScalePan> RightPan;
  engine::Ref<engine::ProgressBar> ScaleProgressor;
  engine::Ref<engine::UiRect> TrashBin;

  // Closes input and runs DelayedResetLevel (a reset still running is replaced).
  void ResetLevel() override;
  // Gated: the coin's slot decides its pan (none for any other slot); a coin in the trash bin
  // wins when lighter than 2 and fails otherwise.
  void ChangeBallPan(LevelWeightBalanceBall& ball) override;
  void RefreshProgressor() override;
  const std::vector<engine::Ref<LevelWeightBalanceBall>>& GetBalls() const override { return Balls; }
  // One frame, base reset, one frame (input stays closed), even coins left and odd ones right,
  // layouts rebuilt, bar refreshed, input open.
  engine::Routine DelayedResetLevel();

 protected:
  void OnStart() override;

 private:
  engine::RoutineId resetRoutine_{};
};
