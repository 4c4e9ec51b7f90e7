#pragma once
// Keyboard and word entry levels: the answer is text, typed on the on-screen keyboard, typed into
// a text field, or spelled by sliding one finger over letter buttons. Answers and letters are
// localisation keys of the template, compared in the current language (case folding and trimming
// are culture-invariant, never the process locale).
//
// Every start runs the base start (InitLevel) first and every ResetLevel begins with the base one.
// Gates: the keyboard's Enter and the text field's end of editing are ungated (nothing can be
// typed wrong while closed); the weight's press and the letter slide act only while LevelActive.

#include <memory>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"
#include "game/levelkit/game_level_tip.h"

// Type the answer on the on-screen keyboard (Enter opens it); only a keyboard closed with Done is
// judged. CorrectValue is a localisation key, or the answer itself when the table has no such key.
class GameLevelKeyboardEnter : public GameLevel {
 public:
  std::string CorrectValue;
  bool CaseSensitive = false;
  engine::KeyboardType KeyboardType = engine::KeyboardType::NumberPad;
  int KeyboardCharacterLimit = 100;

  std::shared_ptr<engine::Keyboard> mKeyboard;  // the session this level opened, until it closes

  virtual void OnBtnEnterClick();
  virtual void OnValueEntered(const std::string& text);
  virtual void OnCorrectValueEntered();
  virtual void OnIncorrectValueEntered();

 protected:
  void OnStart() override;
  void OnUpdate() override;
  // Lower-cased unless CaseSensitive.
  std::string Fold(const std::string& text) const;
};

// Whatever is typed becomes the weight's label; a press on the weight lifts it (and wins) only when
// the label reads the answer. Never fails.
class GameLevel16TonsWeight : public GameLevelKeyboardEnter {
 public:
  static constexpr float kLiftHeight = 250;
  static constexpr float kLiftSeconds = 0.5f;

  engine::Ref<engine::Text> WeightText;
  engine::Ref<engine::UiRect> WeightButton;  // the weight's rectangle (it is lifted)

  std::string mDefaultText;

  void ResetLevel() override;
  void OnValueEntered(const std::string& text) override;
  void OnCorrectValueEntered() override {}
  void OnIncorrectValueEntered() override {}
  void OnWeightPointerDown();

 protected:
  void OnStart() override;

 private:
  float restY_ = 0;
  bool restKnown_ = false;
  bool lifting_ = false;
};

// Type a word into a text field: trimmed and lower-cased, it must equal the localised answer.
// Anything else does nothing.
class GameLevelEnterWord : public GameLevel {
 public:
  engine::Ref<engine::Text> ValueLabel;
  engine::Ref<engine::InputField> ValueInputField;
  std::string DefaultValueStringId;
  std::string CorrectValueStringId;

  void ResetLevel() override;
  void OnEndEnterText(const std::string& text);

 protected:
  void OnStart() override;
};

class LevelLetterButton;

// Spell the word in one slide over the letter buttons: lifting the finger clears the word, a letter
// that leaves the word's beginning fails. The slide is read from the per-frame pointer state.
class GameLevelWordByLetters : public GameLevel {
 public:
  engine::Ref<engine::Text> ValueLabel;
  std::string CorrectValueStringId;

  std::string CorrectValue;
  std::vector<engine::Ref<LevelLetterButton>> mLetterTransforms;  // every letter of the scene
  std::unique_ptr<std::vector<engine::Ref<LevelLetterButton>>> mAvailableLetters;  // made at the first reset
  bool mWaitingForPointerUp = false;

  void ResetLevel() override;
  void CheckLevelFinished() override { CheckValue(); }
  void LevelFailed() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void Append(LevelLetterButton& letter);
  void Append(const std::string& letter);
  void CheckValue();

 private:
  std::string value_;  // the word so far (what the label shows)
  bool pointerWasHeld_ = false;
};

class LevelLetterButton : public GameLevelItem {
 public:
  engine::Ref<engine::Text> ValueLabel;
  std::string ValueStringId;
  engine::Ref<GameLevelWordByLetters> LevelController;

  std::string Value;  // the localised letter

  void SetSelected(bool value);  // the button is interactable exactly when not selected
  void ResetLevel() override;
  void OnClick() {}
  engine::Button* GetButton();

 protected:
  void OnStart() override;

 private:
  engine::Ref<engine::Button> mButton;
};

// The letter level's tip: its first text shows the localised word in place of "{0}". The
// process-wide tip replacements are not applied to this panel.
class GameLevelTip_WordByLetter : public GameLevelTip {
 public:
  std::string CorrectValueStringId;
  std::string CorrectValue;

 protected:
  void OnStart() override;
};
