#pragma once
// Levels whose answer lies outside the screen's usual taps: plug the phone in, turn the media
// volume down, or lift a weight with more than one finger. None of them fails.
//
// GameLevelBatteryCharge: base start, then the base reset; every frame with input open, a battery
// reported as charging wins (a full battery does not).
//
// GameLevelVolumeDown: its InitLevel (run by the base start) joins the media-volume plug-in's
// change event, records the volume, resets and starts a 0.5 s poll of the volume that runs for
// as long as the level exists. Any volume below the last known one wins, however it arrives (the
// event or the poll); raising it only records the new value. There is no input gate, so a second
// lowering reports a second win, which the level screen ignores.
//
// GameLevelWeightThreeFingers and WeightDragDropHandler: once the butterfly has been tapped, a
// drag on the weight lifts it by 200 with one finger (it then drops back and input opens again)
// or by 400 with two or more (a win); three fingers pressing down lift it by 400 as well. The
// handler's rest place is its world position at its start raised by 70, so after the first
// one-finger lift the weight rests 70 above where the template put it.

#include "engine/anim/animator.h"
#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/ui/pointer.h"
#include "game/levelkit/game_level.h"
#include "game/ui/system_volume_plugin.h"

class GameLevelBatteryCharge : public GameLevel {
 protected:
  void OnStart() override;
  void OnUpdate() override;
};

class GameLevelVolumeDown : public GameLevel {
 public:
  engine::Ref<SystemVolume::Internal::SystemVolumePlugin> mSystemVolumeController;
  float mVolume = 0;

  void InitLevel() override;
  // Ungated: logs the change, wins when the volume went down, records the new volume.
  void OnSystemVolumeChanged(float volume);

  static constexpr double kPollSeconds = 0.5;

 protected:
  void OnDestroy() override;

 private:
  engine::Routine CheckSystemVolume();
  // The plug-in's reading; the device's own when the plug-in is gone (logged once at init).
  float ReadVolume();
};

class GameLevelWeightThreeFingers : public GameLevel {
 public:
  engine::Ref<engine::Animator> WeightAnimator;  // for the template's animation; not driven here
  bool mButterfyDone = false;

  void ResetLevel() override;
  // Ungated.
  void OnButterflyPressed() { mButterfyDone = true; }
  // Opens input after 1 s (for animations of the template to call).
  void ActivateAfterAnimation();

 protected:
  void OnStart() override;

 private:
  engine::Routine ActivateAfterAnimationRoutine();
};

class WeightDragDropHandler : public engine::Component, public engine::IDragHandler, public engine::IPointerDownHandler {
 public:
  engine::Ref<GameLevelWeightThreeFingers> gameLevelWeightThreeFingers;
  engine::Ref<engine::Transform> weightTransform;  // the handler's own transform when unset
  float maxHeight = 0;                             // kept for the template; not used

  engine::Vec2 m_weightStartPosition;

  static constexpr float kStartRaise = 70;
  static constexpr float kOneFingerLift = 200;
  static constexpr float kFullLift = 400;
  static constexpr float kLiftSeconds = 0.6f;
  static constexpr float kDropSeconds = 0.4f;

  void OnDrag(engine::PointerData& data) override;
  void OnPointerDown(engine::PointerData& data) override;
  // The drop back after a one-finger lift: down to the rest place, then input opens. This is not
  // the pointer's end of drag: letting go after a winning lift leaves the weight up.
  void OnEndDrag();

 protected:
  void OnStart() override;

 private:
  engine::Transform* Weight();
  // The butterfly has been tapped and the level's input is open.
  bool Ready() const;
  // Closes input and lifts the weight to the rest place raised by `lift`; `landed` runs at the top.
  void Lift(float lift, void (WeightDragDropHandler::*landed)());
  void Win();
};
