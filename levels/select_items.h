#pragma once
// Levels won by picking the right things on screen, and the tappable item they share.
//
// SpotableItem: a tap (its Button binds OnClick) selects the item, asks its level to check and
// shows SelectedState. A wrong item vibrates and then fails the level, unselects itself or does
// nothing more, after IncorrectLevelActionTimeout (a delayed call by name) or at once when the
// timeout is 0 or less. The item has no input gate of its own.
//
// Spot levels: every correct item and no wrong one selected wins (GameLevelSpotItems), after the
// scroll view moved back for the chest (GameLevelOpenChest), or opens a last choice
// (GameLevelSpotWithChoise). The stand-alone riddles: tic-tac-toe with a cheat piece or two slots
// held at once, the ball that must not fall into the box, the office to tidy and the map restored
// with its tools in order.

#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"
#include "game/levelkit/puzzle_piece.h"

class SpotableItem : public GameLevelItem {
 public:
  bool Correct = true;
  bool FailLevelOnIncorrect = false;
  bool ResetLevelOnIncorrect = false;
  float IncorrectLevelActionTimeout = 0.25f;
  engine::Ref<engine::Node> SelectedState;
  engine::Ref<GameLevel> LevelController;
  bool Selected = false;

  // Not selected, SelectedState hidden.
  void ResetLevel() override;
  virtual void OnClick();
  // The level's failure (the controller's LevelFailed).
  virtual void LevelFailed();

 protected:
  void OnStart() override { ResetLevel(); }
  void Select();
  // Vibrates, then the wrong item's action: now or after the timeout.
  void HandleIncorrect();
};

// Its tap wins at once.
class ChoiseItem : public SpotableItem {
 public:
  void OnClick() override;
};

// A correct tap wins at once, without the level's check; a wrong one acts as any wrong item.
class SpotableItemExtraObject : public SpotableItem {
 public:
  void OnClick() override;
};

// Vibrates the device when the player has vibration on.
void VibrateIfEnabled();

// Counts the active spotable items of the scene.
struct SpotCount {
  int selected = 0, right = 0, all = 0;
  bool Won() const { return right == all && selected == right; }
};
SpotCount CountSpotableItems(engine::World& world);
// The plain number for an empty or blank format, else the format with the number for {0}.
std::string FormatCount(const std::string& format, int value);

class GameLevelSpotItems : public GameLevel {
 public:
  engine::Ref<engine::Text> SelectedCountLabel;
  std::string SelectedCountFormat = "{0}";
  engine::Ref<engine::Node> MisclickSign;

  void ResetLevel() override;
  void CheckLevelFinished() override;
  // A tap on the background: the sign at the pointer, its animation from the start, a vibration.
  void Misclick();
  std::string FormatSelectedCount(int value) const { return FormatCount(SelectedCountFormat, value); }
  // Shows the count of selected items; true when every correct item and nothing else is selected.
  bool CheckSpotableItem();

 protected:
  void OnStart() override;
  void HideMisclickSign();
};

class GameLevelOpenChest : public GameLevelSpotItems {
 public:
  engine::Ref<engine::ScrollRect> BackgroundScrollArea;
  engine::Vec2 mScrollAreaStartPosition;

  // Scrolls the background back to where it was at the start (no input gate).
  void OnKeyClick();

 protected:
  void OnStart() override;
};

class GameLevelSpotWithChoise : public GameLevelSpotItems {
 public:
  engine::Ref<engine::Node> _choiseCollider;

  void ResetLevel() override;
  // The full selection shows the choice instead of winning.
  void CheckLevelFinished() override;
};

class TicTacToeSlot;

class GameLevelTicTacToe : public GameLevel {
 public:
  engine::Ref<PuzzlePiece> CheatItem;
  engine::Ref<TicTacToeSlot> CheatSlot;
  engine::Ref<TicTacToeSlot> WinSlot;
  int mCorrectButtonsPressed = 0;

  // Wins with the cheat piece placed and the win slot tapped; fails otherwise.
  void CheckLevelFinished() override;
  void CorrectButtonPressed(TicTacToeSlot* slot);
  void CorrectButtonReleased(TicTacToeSlot* slot);
  void OnCheatItemPlacedCorrectly(PuzzlePiece* piece);
  void OnCheatItemPlacedIncorrectly(PuzzlePiece* piece);

 protected:
  void OnStart() override;
  void OnDestroy() override;
};

class TicTacToeSlot : public GameLevelItem {
 public:
  engine::Ref<GameLevelTicTacToe> LevelController;
  engine::Ref<engine::Button> SlotButton;
  std::string AnimationTrigger;
  bool Clicked = false;

  void OnClick();
  void ResetLevel() override;
};

class GameLevelBallNotIntoBox : public GameLevel {
 public:
  std::string _toStartTrigger;
  std::string _toBoxTrigger;
  std::string _selectedCountFormat = "{0}";
  engine::Ref<engine::Text> _selectedCountLabel;
  engine::Ref<engine::Node> _misClickSign;

  void ResetLevel() override;
  void CheckLevelFinished() override;
  // No win animation of its own: input closes and the win goes to the level screen at once.
  void FinishLevel() override;
  void MisClick();
  void DropBall();
  void ReturnBallToStart();
  void OnBallFellToBox();
  void OnUiEventMessage(const engine::UiMessage& message);

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  SpotCount Count();
  bool listening_ = false;
};

class GameLevelOfficeToDo : public GameLevel {
 public:
  engine::Ref<engine::Node> ComputerLed;
  engine::Ref<engine::Node> ComputerBlackscreen;
  std::vector<engine::Ref<engine::Node>> Boxes;
  std::vector<engine::Ref<PuzzlePiece>> mStickers;

  void ResetLevel() override;
  // Computer off, no box shown and every sticker that can still be dragged placed.
  void CheckLevelFinished() override;
  void ToggleComputerState();
  void HideBox(engine::Node* box);
  void SetComputerState(bool on);
  bool IsComputerOn() const;

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  void OnStickerPlaced(PuzzlePiece* piece);
};

class GameLevelRestoreMap : public GameLevel {
 public:
  std::vector<engine::Ref<engine::Node>> MapStates;
  engine::Ref<PuzzlePiece> Candle;
  engine::Ref<engine::Image> MapCandleAppearingImage;
  float CandleEffectSpeed = 0.01f;
  int mState = 0;
  float mCandleEffect = 0;

  void ResetLevel() override;
  void OnCompassPressed();
  void OnSpyglassPressed();
  void OnPencilPressed();
  void OnChestPressed();
  // A short rotation shake of the node, as feedback on a tool.
  void ShakeItem(engine::Node* item);
  void OnCandleDrag(PuzzlePiece* piece);
  // Shows the next stage of the map.
  void NextState();

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  void AdvanceFrom(int state);
};
