#pragma once
// Levels that hide the answer behind a swipe, a two-finger rotation or a turn of the phone.
//
// GameLevelLampsAndButtons: the button always leaves one lamp dark (never the same one twice in a
// row, also across resets). Swiping the third lamp out of the way (its SwipeMechanics) hides that
// lamp; the next press lights the other two and wins.
//
// GameLevelSwipeLamp: right swipes add up their lengths (within [0, SwipeDistance]) and pull the
// lamp from its start towards its final place; the switch wins once the full distance is reached.
//
// GameLevelRabbitInAHat: the texts make sense only upside down. Turning the phone (its
// DeviceOrientationMechanics) shows the rotated texts; the right answer then wins. Any answer
// before the turn and a wrong one after it fail, and the reset shows the common texts again.
//
// GameLevelRotateChess: turning the board (its RotateMechanics) gives the drags to the black
// pieces and mirrors every piece vertically, so they stand upright on the turned board; each
// completion of the rotation does this again and a reset undoes none of it. The pieces have no
// level controller: the black ones start with their PuzzlePiece switched off. The correct black
// piece placed hides the white king and wins.
//
// Keep WinOnAllMechanicsComplete off in the rabbit's and the chess templates, or the gesture
// alone would win. The lamps replace every completion listener of their swipe mechanics.

#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/puzzle_piece.h"

class GameLevelLampsAndButtons : public GameLevel {
 public:
  std::vector<engine::Ref<engine::Node>> LampOnSprites;  // the lit looks; three are used
  engine::Ref<engine::Transform> Lamp;                   // the lamp that can be swiped away

  engine::Vec3 LampStartPosition;
  engine::Vec3 LampFinalPosition;
  int mOffIndex = 0;

  static constexpr float kLampRaise = 125;

  // Base reset, the lamp back, then one press so that one lamp starts dark.
  void ResetLevel() override;
  // Ungated: with every mechanics done, looks 0 and 1 shown and a win; otherwise a new dark lamp.
  void OnButtonPressed();
  void OnSwipeDone(GameMechanics* mechanics);

 protected:
  void OnStart() override;
};

class GameLevelSwipeLamp : public GameLevel {
 public:
  engine::Ref<engine::Transform> Lamp;
  engine::Vec3 LampStartPosition;
  engine::Vec3 LampFinalPosition;
  float SwipeDistance = 1000;
  engine::Ref<engine::Node> WinObject;

  float mSwipeDistance = 0;

  void ResetLevel() override;
  // Ungated (bound to a SwipeDetector's onSwipeRight with "dynamic": true).
  void OnSwipeRight(engine::SwipeInfo info);
  void OnSwitchOnButtonClick();

 protected:
  void OnStart() override;
};

class GameLevelRabbitInAHat : public GameLevel {
 public:
  std::vector<engine::Ref<engine::Node>> CommonTexts;
  std::vector<engine::Ref<engine::Node>> RotatedTexts;

  bool mRotateDone = false;

  void ResetLevel() override;
  void OnMechanicsComplete(GameMechanics* mechanics);
  // Ungated: turned and correct wins, anything else fails.
  void OnButtonPressed(bool correct);

 protected:
  void OnStart() override;
};

class GameLevelRotateChess : public GameLevel {
 public:
  std::vector<engine::Ref<PuzzlePiece>> WhiteItems;
  std::vector<engine::Ref<PuzzlePiece>> BlackItems;
  engine::Ref<engine::Node> WhiteKing;

  void ResetLevel() override;
  void OnMechanicsComplete(GameMechanics* mechanics);
  void OnItemPlacedCorrectly(PuzzlePiece* item);

 protected:
  void OnStart() override;
};
