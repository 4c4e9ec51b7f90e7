#pragma once
// Codes, safes and digit puzzles: levels built from digits where the obvious way of entering the
// answer is not the way out.
//
//   GameLevelGuessCode        a code lock: each digit steps up and down; yellow lamps count the
//                             distinct entered digits that occur in the code, green lamps the
//                             digits in their right place. All places right wins; no failure.
//   GameLevelSafeTwoButtons   the keypad is a decoy; holding both correct buttons at once opens
//                             the safe, releasing one before the other is down fails.
//   GameLevelSafeSwipe        the same safe opened by a long swipe; the wrong button and the
//                             on-screen keyboard confirmed with Done fail. With
//                             DontFinishOnSwipe the swipe only opens the door (ActivateOnWin
//                             shown, DeactivateOnWin hidden) and a control of the template wins.
//   GameLevelInfinityZeroes   digits tapped into a row; two zeros alone in it close up (the row
//                             takes CorrectSpacing) into an infinity sign, and Ready wins.
//   GameLevel15Like           a sliding tile puzzle (cells in reading order, RowsCount per row,
//                             value 0 is empty) whose cells also take a typed digit after a
//                             double tap. Cells 0 .. n-2 reading 1 .. n-1 win; no failure.
//
// Every start runs the base start and then the level's ResetLevel; every ResetLevel runs the
// base reset first.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/tween.h"
#include "engine/input/input.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/game_level.h"

class GameLevelGuessCode : public GameLevel {
 public:
  std::vector<engine::Ref<engine::Text>> Digits;  // one per position
  std::vector<int> CorrectDigits;
  std::vector<engine::Ref<engine::Node>> CorrectDigitsLamps;
  std::vector<engine::Ref<engine::Node>> CorrectPlacesLamps;

  // Base reset, every digit 0, the lamps refreshed, then input open. An all-zero code wins here.
  void ResetLevel() override;
  // Gated; an index outside the digits does nothing. 9 + 1 wraps to 0 and 0 - 1 to 9.
  void IncDigit(int index);
  void DecDigit(int index);
  // Refreshes the lamps; all places right wins (while input is open).
  void CheckLevelFinished() override;

  const std::vector<int>& EnteredDigits() const { return mEnteredDigits; }

 protected:
  void OnStart() override;

 private:
  void Step(int index, int by);

  std::vector<int> mEnteredDigits;
};

class GameLevelSafeTwoButtons : public GameLevel {
 public:
  engine::Ref<engine::Text> ValueLabel;
  int DigitsCount = 0;

  // Base reset, no button held, no digits.
  void ResetLevel() override;
  // A keypad digit, kept while fewer than DigitsCount are entered. Never checked.
  void EnterDigit(int digit);
  // A correct button goes down: the second one down while the first is held wins.
  void CorrectButtonPressed();
  // A correct button goes up: fails while input is open.
  void CorrectButtonReleased();

  int CorrectButtonsPressed() const { return mCorrectButtonsPressed; }

 protected:
  void OnStart() override;
  // The monospace tag, the digits, then one "_" per missing digit.
  void UpdateValueLabel();

  std::vector<int> mEnteredDigits;
  int mCorrectButtonsPressed = 0;
};

class GameLevelSafeSwipe : public GameLevelSafeTwoButtons {
 public:
  static constexpr float DESIGN_SCREEN_WIDHT = 1080;

  float SwipeDistance = 100;  // on a 1080-wide screen; scaled to the real width at start
  bool DontFinishOnSwipe = false;

  // The two-button reset; no swipe yet; with DontFinishOnSwipe the door closed again.
  void ResetLevel() override;
  // The swipe detector's swipe: the first one longer than SwipeDistance opens the safe.
  void OnSwipe(engine::SwipeInfo info);
  // After the swipe: wins, or with DontFinishOnSwipe only opens the door.
  void CheckLevelFinished() override;
  // The decoy OK button (gated): fails.
  void IncorrectButtonPressed();
  // Opens the on-screen keyboard; confirming it with Done fails while input is open.
  void ShowFakeKeyboard();

  bool SwipeDone() const { return mSwipeDone; }

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  bool mSwipeDone = false;
  std::shared_ptr<engine::Keyboard> mKeyboard;
};

class GameLevelInfinityZeroes : public GameLevel {
 public:
  std::vector<engine::Ref<engine::Text>> Digits;
  engine::Ref<engine::LayoutGroup> Container;  // the horizontal row the digits are tapped into
  float CorrectSpacing = 0;

  // Base reset; every digit back at its start place, the row's spacing back.
  void ResetLevel() override;
  // A digit tapped: into the row (once). Correct while the row holds exactly the two zeros.
  void OnDigitClick(engine::Text* digit);
  // Ready (ungated): correct wins, anything else fails.
  void OnButtonReadyPressed();

  bool Correct() const { return mCorrect; }

 protected:
  void OnStart() override;

 private:
  engine::Ref<engine::Node> mDigitsDefaultParent;
  std::vector<engine::Vec3> mDigitsStartPositions;
  float mDefaultSpacing = 0;
  bool mCorrect = false;
};

class Level15LikeCell;

class GameLevel15Like : public GameLevel {
 public:
  int RowsCount = 3;  // cells in each row
  std::vector<engine::Ref<Level15LikeCell>> Cells;  // reading order
  std::vector<int> StartValues;

  // Base reset; cell i is right at i + 1 (the last at 0) and starts at StartValues[i] (or 0).
  void ResetLevel() override;
  // A tap on a cell: a neighbour of the empty cell (the last one at 0) slides into it, any
  // other cell shakes.
  void OnCellClick(Level15LikeCell* cell);
  // Cells 0 .. n-2 reading 1 .. n-1 win; the last cell is not examined.
  void CheckLevelFinished() override;

 protected:
  void OnStart() override;
};

class Level15LikeCell : public engine::Component, public engine::IPointerClickHandler {
 public:
  engine::Ref<GameLevel15Like> LevelController;
  engine::Ref<engine::Image> BackgroundRed;
  engine::Ref<engine::Image> BackgroundGreen;
  engine::Ref<engine::Text> ValueText;
  engine::KeyboardType KeyboardType = engine::KeyboardType::NumberPad;
  int KeyboardCharacterLimit = 1;

  int CorrectValue = 0;  // set by the level

  int Value() const { return mValue; }
  // 0..9 (anything else is 0); the text shows it (nothing for 0) and the backgrounds whether
  // it is the correct value.
  void SetValue(int value);

  // A single click slides (while the level is active); the second click of a double click only
  // opens the keyboard (the first already acted as a tap).
  void OnPointerClick(engine::PointerData& data) override;
  void OnClick();
  // Opens the keyboard (while the level is active, or without a level); a Done with a whole
  // number sets the value and lets the level check.
  void OnDoubleClick();
  // The wrong-move shake; a shake still running completes first.
  void Shake();

 protected:
  void OnUpdate() override;

 private:
  int mValue = 0;
  std::shared_ptr<engine::Keyboard> mKeyboard;
  engine::Tween mShake;
};

// Whole-number text as typed: an optional sign and digits, spaces around allowed; nothing for
// anything else or a number outside int.
std::optional<int> ParseTypedInt(std::string_view text);
