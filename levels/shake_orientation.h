#pragma once
// Levels solved by moving the phone itself: shaking it, turning it sideways or upside down, some
// after a tap. None of them fails; wrong moves do nothing.
//
// Starts: the shake levels run the shake base start (which does not reset), then ResetLevel; the
// candle and upside-down levels run the base start, then ResetLevel; the bottle runs the base
// start, ResetLevel, then joins its mechanics; the puppy runs the base start, takes over its
// mechanics' completions and records the can, then ResetLevel.

#include <vector>

#include "engine/core/node.h"
#include "engine/input/input.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/device_orientation_mechanics.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/shake_detection_mechanics.h"

// Detects a shake from the accelerometer: the reading is followed by a low-pass value, and every
// frame whose reading lies the threshold (in g) or more away from it (after the filter moved)
// runs OnShakeDetected. Detection runs every frame, also while input is closed.
class GameLevelShakeDetection : public GameLevel {
 public:
  float accelerometerUpdateInterval = 1.0f / 60.0f;
  float lowPassKernelWidthInSeconds = 1.0f;
  float shakeDetectionThreshold = 2.0f;  // squared when the level starts

  float lowPassFilterFactor = 0;
  engine::Vec3 lowPassValue;

  virtual void OnShakeDetected() {}

 protected:
  // Base start, filter set up from the current reading; no reset.
  void OnStart() override;
  void OnUpdate() override;
};

// Shake the phone and everything shakes: the container shakes for 2 s, then the level wins. A tap
// on the background only shows the miss sign at the pointer.
class GameLevelSaveTheConvict : public GameLevelShakeDetection {
 public:
  engine::Ref<engine::Node> MisclickSign;
  engine::Ref<engine::Transform> ItemsContainer;

  void ResetLevel() override;
  // Without a container the base win at once; else a 2 s shake of it whose end is the base win,
  // and a vibration. Each detection frame repeats this (the level screen keeps the first win).
  void FinishLevel() override;
  void OnShakeDetected() override { FinishLevel(); }
  // Gated: the sign moves to the pointer and shows; a vibration.
  void Misclick();

 protected:
  void OnStart() override;
};

// Each shake knocks the thermometer down by a step, at most once per 0.5 s; at or below the correct
// value the level wins.
class GameLevelThermometerShake : public GameLevelShakeDetection {
 public:
  engine::Ref<engine::Slider> ThermometerSlider;
  float ThermometerStartValue = 0;
  float ThermometerCorrectValue = 0;
  float ThermometerShakeDelta = 0;

  float mShakeDetectionTimeout = 0;

  void ResetLevel() override;
  void OnShakeDetected() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

// The dragged match lights the first candle it reaches; tilting the phone then lets the flame jump
// to the neighbouring candle, one candle per 0.5 s at most. All candles burning wins.
class GameLevelCakeCandles : public GameLevel {
 public:
  engine::Ref<DraggableItem> Match;
  engine::Ref<engine::Node> MatchFlame;
  std::vector<engine::Ref<engine::Node>> CandleFlames;  // the tilt rules use candles 0, 1 and 2
  float Tolerance = 100;

  float mFlameTimeout = 0;

  void ResetLevel() override;
  // Every candle flame shown wins.
  void CheckLevelFinished() override;
  void LightCandle(engine::Node* candleFlame);
  void ResetFlameTimeout() { mFlameTimeout = kFlameTimeout; }

  static constexpr float kFlameTimeout = 0.5f;

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  bool Burns(std::size_t candle) const;
  void TurnFlames(float degrees);
};

// Swipe the cap off, pinch the mouse, then turn the phone: each mechanics component switches the
// next one on. The win is the base's, with WinOnAllMechanicsComplete set in the template.
class GameLevelMouseInBottle : public GameLevel {
 public:
  engine::Ref<engine::Node> BottleCap;

  void ResetLevel() override;
  // Joined to every mechanics component's completion, after the base's own handler.
  void OnMechanicsComplete(GameMechanics* mechanics);

 protected:
  void OnStart() override;
};

// Turn the phone upside down, or back to portrait when it already was upside down at the reset.
class GameLevelUpsideDown : public GameLevel {
 public:
  engine::DeviceOrientation mExpectedOrientation = engine::DeviceOrientation::PortraitUpsideDown;

  void ResetLevel() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

// Double-tap the can's lid (it flies off), turn the phone (the can tips over), shake the food out.
// A reset (also the restart button's) stops the lid and the can where they are and puts both back.
class GameLevelFeedThePuppy : public GameLevel {
 public:
  engine::Ref<engine::Node> CanCap;
  engine::Ref<engine::Transform> Can;
  engine::Ref<engine::Node> Food;

  engine::Ref<DeviceOrientationMechanics> mDeviceOrientationMechanics;
  engine::Ref<ShakeDetectionMechanics> mShakeDetectionMechanics;
  engine::Vec3 mCanStartPosition;
  engine::Quat mCanStartRotation;
  engine::Vec3 mCapStartPosition;  // a reset puts the lid back on the can

  void ResetLevel() override;
  // Ungated: the lid rises and hides, the orientation mechanics switches on.
  void OnCapDoubleClick();
  void OnDeviceOrientationMechanicsCompleted(GameMechanics* mechanics);
  void ShakeDetectionMechanicsCompleted(GameMechanics* mechanics);

  static constexpr float kCapRise = 600;
  static constexpr engine::Vec3 kCanTipOffset{-250, 250, 0};

 protected:
  void OnStart() override;
};
