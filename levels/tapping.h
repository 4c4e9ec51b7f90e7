#pragma once
// Tapping and counting levels: the trick lies in what, how often or in which order the player
// taps. Most operations here are bound in the level templates to buttons and toggles, so the
// templates carry much of each trick (which button wins, which text a coupon writes).
//
// Every level's start runs the base start (InitLevel), its own start steps, then ResetLevel; every
// ResetLevel runs the base one first. Failures go through LevelFailed, which resets the level in
// place (ResetOnLevelFailed). Gates: the handlers that check LevelActive say so; the others are
// ungated on purpose (their levels cannot be played wrong while closed).

#include <optional>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/device/effects.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"
#include "levels/select_items.h"

class GameLevelClickNumbersItem;

// A level that hears the taps of its GameLevelClickNumbersItems.
class IGameLevelClickNumbers {
 public:
  virtual ~IGameLevelClickNumbers() = default;
  virtual void OnItemClick(GameLevelClickNumbersItem* item) = 0;
};

// A numbered tile; its button calls OnClick. The indicators mark its taps and are hidden at reset.
class GameLevelClickNumbersItem : public GameLevelItem {
 public:
  engine::Ref<GameLevel> LevelController;
  float Value = 0;
  std::vector<engine::Ref<engine::Node>> ClickNumberIndicators;

  // Passes the tap to the controller when it hears number taps, else does nothing.
  void OnClick();
  void ResetLevel() override;
};

// Tap every tile once, from the smallest Value to the largest (equal values in either order).
// Ungated: a tile already tapped is ignored; the check runs once every tile is tapped.
class GameLevelClickMinToMax : public GameLevel, public IGameLevelClickNumbers {
 public:
  std::vector<engine::Ref<GameLevelClickNumbersItem>> mItems;  // the active tiles at start
  std::optional<std::vector<engine::Ref<GameLevelClickNumbersItem>>> mClickedItems;  // tap order

  void OnItemClick(GameLevelClickNumbersItem* item) override;
  void ResetLevel() override;
  void CheckLevelFinished() override;

 protected:
  void OnStart() override;
};

// TotalClicksCount gated taps whose values (truncated) must add up to CorrectValue; a tile may be
// tapped again.
class GameLevelClickNumbers : public GameLevel, public IGameLevelClickNumbers {
 public:
  int TotalClicksCount = 0;
  int CorrectValue = 0;
  int mClickCount = 0;
  int mValue = 0;

  void OnItemClick(GameLevelClickNumbersItem* item) override;
  void ResetLevel() override;
  void CheckLevelFinished() override;

 protected:
  void OnStart() override;
};

// A press-and-hold counter that wraps before 1000: one step at the press, the next after 0.2 s,
// then one every 0.05 s while held. It never wins or fails by itself (the template wins it), and
// the held flag survives a reset.
class GameLevelButtons1000 : public GameLevel {
 public:
  engine::Ref<engine::Text> RedCounter;
  int mRedValue = 0;
  bool mButtonPressed = false;
  float mCounterTimeout = 0;

  void OnRedButtonPressed();
  void OnRedButtonReleased();
  void IncValue();
  void ResetLevel() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  void ShowValue();
};

// Red and blue counters to exactly 10 each (gated presses; an 11th of either fails). The blue
// button and the wrong one share a place: which one shows follows the parity of the last count.
class GameLevelButtonsChangeColor : public GameLevel {
 public:
  engine::Ref<engine::Text> RedCounter;
  engine::Ref<engine::Text> BlueCounter;
  engine::Ref<engine::Node> BlueButton;
  engine::Ref<engine::Node> WrongButton;
  int mRedValue = 0;
  int mBlueValue = 0;

  void OnRedButtonPressed();
  void OnBlueButtonPressed();
  void ResetLevel() override;
  void CheckLevelFinished() override;

 protected:
  void OnStart() override;

 private:
  void ShowValues();
  void ShowBlue(bool blue);
};

// A counter cycling through CounterValues; NextValue asks its level to check after each change.
class TrickyCounter : public GameLevelItem {
 public:
  engine::Ref<engine::Text> ValueLabel;
  engine::Ref<GameLevel> LevelController;
  bool CheckLevelFinishedOnChange = true;
  std::vector<std::string> CounterValues;
  int CorrectIndex = 0;
  int mValueIndex = 0;

  void NextValue();
  bool IsCorrect() const { return CorrectIndex == mValueIndex; }
  void ResetLevel() override;

 protected:
  void OnStart() override;

 private:
  void ShowValue();
};

// Blue to its index while red is still at 0, then red to its index, within MaxValueChanges
// checks that do not win.
class GameLevelTrickyCounters : public GameLevel {
 public:
  engine::Ref<TrickyCounter> RedCounter;
  engine::Ref<TrickyCounter> BlueCounter;
  int MaxValueChanges = 0;
  int mValueChangesCount = 0;
  bool mFirstCounterReady = false;

  void ResetLevel() override;
  void CheckLevelFinished() override;

 protected:
  void OnStart() override;
};

// A padlock: the pins in CorrectOrder open it. A pressed pin pushes its spring over
// TWEEN_DURATION with input closed; a wrong pin fails when its spring stops, the last right one
// lifts the shackle and wins.
class GameLevelBreakTheLock : public GameLevel {
 public:
  std::vector<engine::Ref<engine::UiRect>> Springs;  // one per pin, same index
  std::vector<engine::Ref<engine::UiRect>> Pins;
  engine::Ref<engine::UiRect> Shackle;  // optional
  float PinsOffset = 110;
  std::vector<int> CorrectOrder;
  float TWEEN_DURATION = 0.25f;
  float mStartSpringHeight = 0;
  int mCorrectIndex = 0;

  void OnItemClick(int index);
  void ResetLevel() override;
  void FinishLevel() override;

 protected:
  void OnStart() override;

 private:
  void OnPinPushed(int index);
};

// The cake wins once the first number of its price text is 0 (ungated); the template changes
// the price.
class GameLevelBuyCake : public GameLevel {
 public:
  engine::Ref<engine::Text> PriceLabel;

  void OnCakePressed();
  void ResetLevel() override;

 protected:
  void OnStart() override;
};

// What a number of right taps does to one object.
struct ClickAction {
  int ClicksCount = 0;
  engine::Ref<engine::Node> Target;
  bool DefaultState = false;  // the target's state at reset
};

// Tap the items strictly in list order: the items handle their taps (a wrong one fails or unselects
// itself as it is set up); each check makes the first unselected item the allowed one, counts it
// once and runs the click actions of that count. Every item selected wins. The check is gated.
class GameLevelClickItemsConsequently : public GameLevel {
 public:
  std::vector<engine::Ref<SpotableItem>> Items;
  std::vector<ClickAction> ActivateObjects;
  std::vector<ClickAction> DeactivateObjects;
  int mCorrectClicksCount = 0;
  std::vector<engine::Ref<SpotableItem>> _uniqueSpottedItems;

  void ResetLevel() override;
  void CheckLevelFinished() override;

 protected:
  void OnStart() override;
};

// Seven note buttons; the played letters must follow CorrectMelody (blanks and line breaks
// dropped, upper case). A note sounds and counts even while input is closed; the check is gated.
class GameLevelClickMelody : public GameLevel {
 public:
  std::string SoundC, SoundD, SoundE, SoundF, SoundG, SoundA, SoundB;  // clip names
  std::string CorrectMelody;
  std::string mPlayedMelody;
  engine::Ref<engine::AudioSource> mAudioPlayer;  // added at start

  void PlaySoundC() { PlayNote(SoundC, 'C'); }
  void PlaySoundD() { PlayNote(SoundD, 'D'); }
  void PlaySoundE() { PlayNote(SoundE, 'E'); }
  void PlaySoundF() { PlayNote(SoundF, 'F'); }
  void PlaySoundG() { PlayNote(SoundG, 'G'); }
  void PlaySoundA() { PlayNote(SoundA, 'A'); }
  void PlaySoundB() { PlayNote(SoundB, 'B'); }
  void PlaySound(const std::string& clip);
  void ResetLevel() override;
  void CheckLevelFinished() override;

 protected:
  void OnStart() override;

 private:
  void PlayNote(const std::string& clip, char letter);
};

// The face images of one die, in face order (image i shows face i + 1).
struct DiceImages {
  std::vector<engine::Ref<engine::Image>> Images;
  engine::Image* Item(int index) const {
    return index >= 0 && index < Length() ? Images[static_cast<std::size_t>(index)].Get() : nullptr;
  }
  int Length() const { return static_cast<int>(Images.size()); }
};

// Re-roll dice (ungated) until their faces add up to NeededSum; a re-roll never shows the face
// the die had. Reset shows 4, 1, 2 on the first three dice.
class GameLevelDicesSum : public GameLevel {
 public:
  int NeededSum = 0;
  std::vector<DiceImages> Dices;
  std::vector<int> mValues;  // one face per die

  void OnDiceClick(int index);
  void SetValue(int index, int value);
  void ResetLevel() override;
  void CheckLevelFinished() override;

 protected:
  void OnStart() override;
};

struct ToggleMap {
  engine::Ref<engine::Toggle> Toggle;
  bool Value = false;  // the wanted state
};

// Set every toggle of Map to its Value; the template binds CheckLevelFinished to the toggles'
// changes. Reset puts each toggle back to its state at start.
class GameLevelTogglesMap : public GameLevel {
 public:
  std::vector<ToggleMap> Map;
  std::vector<bool> mStartMap;

  void ResetLevel() override;
  void CheckLevelFinished() override;

 protected:
  void OnStart() override;
};
