#pragma once
// Levels played against a clock.
//
//   GameLevelBlinkingLamps       lamps light one after another for 0.5 s each; Stop halts them at
//                                the end of the lit lamp, which must be the lamp whose place holds
//                                the dragged label; the fourth lamp can never be stopped on (the
//                                run goes on to the next lamp and is decided there)
//   GameLevelBombSum             cut the wires whose pair of numbers adds up to the timer's value
//   GameLevelBombTimer           a 59-second bomb: which wires may be cut depends on the time
//                                band, and every cut costs 10 seconds
//   GameLevelClock59             the clock reads 59:01 and counts down; each press adds a second
//                                until it reads 00:00
//   GameLevelDontTouchTheButton  do nothing for Timeout seconds; touching the button fails
//
// All keep ResetOnLevelFailed set and count with the frame time. Both bombs pause while a popup
// is visible, the clock does not, and the don't-touch level starts its wait over on every frame a
// popup shows. A bomb's failure shows the explosion, vibrates, and runs the base failure
// ("BaseLevelFailed") 0.5 s later; the level screen's failure vibrates again.

#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"

// A lamp: OnState is shown while it is on.
class BlinkingLamp : public GameLevelItem {
 public:
  engine::Ref<engine::Node> OnState;

  bool IsOn() const { return mIsOn; }
  void SetOn(bool on);

 private:
  bool mIsOn = false;
};

class GameLevelBlinkingLamps;

// The label the player drops under a lamp. Places are one rectangle per lamp, in lamp order.
class BlinkingLampLabel : public GameLevelItem {
 public:
  engine::Ref<GameLevelBlinkingLamps> LevelController;
  engine::Ref<DraggableItem> Draggable;
  std::vector<engine::Ref<engine::UiRect>> Places;
  float Tolerance = 100;  // how near (anchored distance) the label must be dropped to a place

  std::vector<engine::Vec2> mPlacesStartPositions;

  // End of a drag: the first place within Tolerance takes the label; the label and the place
  // swap (the place goes where the drag began), dragging stops, and the level learns the index.
  void OnLabelDropped(DraggableItem* item);
  // Dragging on again and every place back where it was at the start.
  void ResetLevel() override;

 protected:
  void OnStart() override;
  void OnDestroy() override;
};

class GameLevelBlinkingLamps : public GameLevel {
 public:
  static constexpr float LAMP_ON_TIME = 0.5f;
  static constexpr int DONT_STOP_INDEX = 3;

  std::vector<engine::Ref<BlinkingLamp>> Lamps;
  engine::Ref<engine::Node> StartButton;
  engine::Ref<engine::Node> StopButton;

  int mCurrentLampIndex = 0;
  float mCurrentLampOnTimeleft = LAMP_ON_TIME;
  bool mStopPressed = false;
  int mLabelPlacedIndex = -1;

  // Ungated: the reset closes input and only this opens it. Lamp 0 is lit and the run begins.
  void OnStartButtonClick();
  // Ungated: the run stops at the end of the lit lamp.
  void OnStopButtonClick() { mStopPressed = true; }
  // Gated; place 3 counts as 4, as in the label's drop.
  void OnLabelPlaced(int index);
  // Lamp `index` alone on; -1 turns every lamp off.
  void SetLampOn(int index);
  // Does not run the base reset: items keep their state (the dropped label stays) and no
  // level-start advertisement check runs. Input closed, Start shown, every lamp off.
  void ResetLevel() override;

  // The label's place index as the lamp that wins.
  static int PlaceToLamp(int index) { return index == DONT_STOP_INDEX ? DONT_STOP_INDEX + 1 : index; }

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

class GameLevelBombSum : public GameLevel {
 public:
  engine::Ref<engine::Text> TimerText;
  std::vector<engine::Ref<engine::Node>> Wires;  // wires 2k and 2k + 1 are pair k
  std::vector<int> WireValues;                   // the pair numbers, one per wire
  engine::Ref<engine::Node> Boom;

  int mCurrentValue = 59;

  // A new timer value: mostly (random 0..99 at or below 70) the sum of a random pair that differs
  // from the current value, else 1 to 58. Without such a pair the second way is taken.
  void GenerateTimerValue();
  // Only while input is open and no popup shows: the wire is cut; a pair summing to the timer's
  // value is accepted (the last wire wins), any other fails.
  void OnWirePressed(int index);
  void RefreshTimerText();
  void ResetLevel() override;
  // Input closed, the explosion, the vibration, the base failure 0.5 s later.
  void LevelFailed() override;
  void BaseLevelFailed() { GameLevel::LevelFailed(); }

  // The pair's sum, or nothing when a number is missing.
  bool PairSum(int pair, int& sum) const;

 protected:
  void OnStart() override;
};

class GameLevelBombTimer : public GameLevel {
 public:
  engine::Ref<engine::Text> TimerText;
  std::vector<engine::Ref<engine::Node>> Wires;
  engine::Ref<engine::Node> Boom;
  std::vector<engine::Color> TextColors;  // at 20 s or less, at 40 s or less, above

  float mSecondsLeft = 59;

  // Only while input is open, no popup shows and time is left: above 40 s only wires 4 and up may
  // be cut, above 20 s only 2 and 3, then only 0 and 1; any other cut fails. Each allowed cut
  // costs 10 s; the last wire wins before its cost is taken.
  void OnWirePressed(int index);
  // "00:SS" of the seconds left rounded half to even, coloured by the band.
  void RefreshTimerText();
  void ResetLevel() override;
  void LevelFailed() override;
  void BaseLevelFailed() { GameLevel::LevelFailed(); }

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

class GameLevelClock59 : public GameLevel {
 public:
  static constexpr float START_SECONDS = 541;  // reads 59:01
  static constexpr float WIN_SECONDS = 600;    // reads 00:00

  engine::Ref<engine::Text> TextMinutes;
  engine::Ref<engine::Text> TextSeconds;
  engine::Ref<engine::Text> TextColon;
  engine::Ref<engine::Node> ClockButton;

  float mSeconds = START_SECONDS;
  engine::Vec3 mClockButtonStartPosition;
  engine::Vec3 mClockButtonPressedPosition;  // 20 units lower

  // Bound to the clock's pointer down (gated): the next whole second plus one; 00:00 wins.
  void OnButtonClockPressed();
  // Bound to the pointer up: the button back up.
  void OnButtonClockReleased();
  void Refresh();
  void ResetLevel() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  bool mPositionsRecorded = false;
};

class GameLevelDontTouchTheButton : public GameLevel {
 public:
  float Timeout = 30;
  float mTimeLeft = 30;

  // Bound to the button (gated): fails.
  void OnButtonPressed() {
    if (LevelActive) LevelFailed();
  }
  // The wait starts over while input is open (no caller in code).
  void CheckLevelFinished() override;
  void ResetLevel() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
};
