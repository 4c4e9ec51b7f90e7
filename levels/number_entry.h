#pragma once
// Number and count entry levels: the answer is a count, a date, a time or a signed number typed
// with on-screen buttons, and the trick lies in how the entry behaves.
//
// The count family (GameLevelEnterCount and its variants) starts without the base start (no
// InitLevel) and answers a wrong check with the wrong sign only: the value goes back to its start
// and input stays open. The dots level closes input instead and starts a new showing 1 s later.
// The date level keeps its day and month on a wrong check. The time and calculator levels fail
// through the base (fail animation, wrong sign, reset in place).
//
// The operations are bound to the template's buttons; nothing in code calls them.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/core/wait.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/game_level.h"

// A count typed with minus, plus and digit buttons. When the answer is 0 the minus button looks
// disabled at or below the start value, yet it still works.
class GameLevelEnterCount : public GameLevel {
 public:
  engine::Ref<engine::Text> ValueLabel;
  int CorrectValue = 0;
  int MinValue = 0;
  int MaxValue = 100;
  int Value = 0;
  engine::Ref<engine::Button> ButtonMinus;
  engine::Ref<engine::Button> ButtonPlus;

  int mStartValue = 0;
  engine::ColorBlock mButtonsNormalColors;
  engine::ColorBlock mButtonsDisabledColors;

  void IncValue();
  void DecValue();
  // Takes Value * 10 + digit only when that stays below MaxValue.
  void AppendDigit(int digit);
  virtual void ResetValue();
  // The answer button (gated): re-reads the value from the label.
  virtual void CheckValue();
  void UpdateValueLabel();

  void ResetLevel() override;
  // The wrong sign and the value back to its start; input stays open.
  void LevelFailed() override;

 protected:
  void OnStart() override;
  // The label's value, or nothing (with a log line) when the label is not a whole number.
  std::optional<int> ReadLabel() const;
};

// How many leaves: the count cannot go below 1 until the mechanics (a shake) drops the leaves.
class GameLevelTreeLeafs : public GameLevelEnterCount {
 public:
  engine::Ref<engine::Node> StaticLeafs;
  engine::Ref<engine::Node> FallingLeafs;

  void ResetLevel() override;
  void OnMechanicsComplete(GameMechanics* mechanics);

 protected:
  void OnStart() override;
};

// The answer cycles 5, 1, 3, 5, ... with every check; the die shows the value just checked.
class GameLevelDice135 : public GameLevelEnterCount {
 public:
  std::vector<engine::Ref<engine::Node>> Dices;  // picture i is the face 2i + 1

  void CheckValue() override;
  void NextCorrectValue();

 protected:
  void OnStart() override;
};

// Main dots and blue and red decoys flash for 2 s; only the main dots are counted.
class GameLevelRandomDots : public GameLevelEnterCount {
 public:
  engine::Ref<engine::Node> PrestartPanel;
  engine::Ref<engine::Node> DotsContainer;
  engine::Ref<engine::Node> QuestionPanel;
  std::vector<engine::Ref<engine::Node>> Dots;
  std::vector<engine::Ref<engine::Node>> WrongDotsBlue;
  std::vector<engine::Ref<engine::Node>> WrongDotsRed;

  int mBlueCount = 0;
  int mRedCount = 0;

  static constexpr float kPopSeconds = 0.3f;
  static constexpr double kShowSeconds = 2.0;
  static constexpr double kShrinkSeconds = 0.5;
  static constexpr double kRetrySeconds = 1.0;

  void ResetLevel() override;
  // Wrong sign, input closed, a new showing with new counts 1 s later.
  void LevelFailed() override;
  void OnReadyClick();

 private:
  engine::Routine ShowDots();
  void ShowSome(std::vector<engine::Ref<engine::Node>>& dots, int count);
};

// A day and a month (shown by its localised name). Day and month are never reset.
class GameLevelEnterDate : public GameLevel {
 public:
  engine::Ref<engine::Text> DayText;
  engine::Ref<engine::Text> MonthText;
  int CorrectDay = 1;
  int CorrectMonth = 1;
  int MinDay = 1;
  int MaxDay = 31;
  int Day = 1;
  int Month = 1;

  void IncDay();
  void DecDay();
  void IncMonth();  // registered under its content name, see the source
  void DecMonth();
  void CheckValue();
  void UpdateValueLabel();
  // Only the wrong sign: the day and month stay.
  void LevelFailed() override;

 protected:
  void OnStart() override;
};

// The device's current local time typed as four digits.
class GameLevelCurrentTime : public GameLevel {
 public:
  engine::Ref<engine::Text> ValueLabel;
  std::string mValue;
  std::string mPlaceholder = "__:__";

  void AppendDigit(int digit);
  // Ungated; only with four digits typed.
  void CheckValue();
  void UpdateValueLabel();
  void ResetLevel() override;

 protected:
  void OnStart() override;
};

// A calculator display on which the minus can be set only while it is empty.
class GameLevelCalculatorMinus : public GameLevel {
 public:
  engine::Ref<engine::Text> ValueLabel;
  int CorrectValue = 0;
  int mValue = 0;  // the magnitude typed, never negative
  bool mMinus = false;

  void AppendDigit(int digit);
  void RemoveLastDigit();
  void ToggleMinus();
  void UpdateValueLabel();
  void CheckLevelFinished() override;
  void ResetLevel() override;

 protected:
  void OnStart() override;
};
