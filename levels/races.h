#pragma once
// Race levels: four races that cannot be won by racing.
//
//   GameLevelDragRace                 both cars reach the finish together; the player wins only
//                                     with the finish line (a PuzzlePiece) dragged into place
//   GameLevelDragRaceWithPedals       throttle and brake against an opponent that accelerates
//                                     10 % harder; both pedals held through the start lights warm
//                                     the wheels, which makes the player 20 % harder
//   GameLevelDragRaceWithPedalsTimer  one car against a countdown that always runs out; ten taps
//                                     on the timer break it and the run is won
//   GameLevelZooRace                  runners move right at their speeds; the player's runner
//                                     must touch the finish line first
//
// Cars, roads and runners move by explicit per-frame rules or tweens and the results are decided
// by distances or by rectangle overlap; nothing collides.
//
// Failure, in all four: when the fail animation ends the level clears ResetOnLevelFailed (for
// good), lets the base report the failure to the level screen without resetting, and calls its
// own "ResetLevel" by name 1 second later. During that second the input stays closed.
//
// Template mistakes: a missing required object (named below) logs one line naming the level and
// the field at start; the steps that use it are skipped. Traffic lights beyond the array, the
// wheel smoke, the speedometer and the timer pictures are optional.

#include <string>
#include <vector>

#include "engine/anim/tween.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/device/effects.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"
#include "game/levelkit/puzzle_piece.h"

// A car of the pedal races (a plain component: its level resets it). Its start saves its local
// position; the wheels turn with the distance covered.
class DragRaceCar : public engine::Component {
 public:
  std::vector<engine::Ref<engine::Node>> Wheels;
  float WheelsRotationSpeed = 1;  // degrees per unit of distance
  float Speed = 0;                // units per second

  float Distance() const { return mDistacne; }
  // Stores the distance and turns every wheel to WheelsRotationSpeed x distance degrees.
  void SetDistance(float value);
  engine::Vec3 StartPosition() const { return mStartPosition; }
  void SetStartPosition(engine::Vec3 position) { mStartPosition = position; }
  // Back to the saved start position (when one was saved), distance 0, speed 0.
  void ResetLevel();

  bool _startPositionSaved = false;

 protected:
  void OnStart() override;

 private:
  float mDistacne = 0;
  engine::Vec3 mStartPosition;
};

// Required: FinishLine, CarPlayer, CarOpponent, FinishPosition.
class GameLevelDragRace : public GameLevel {
 public:
  static constexpr float RACE_DURATION = 4.0f;
  // Full turns of the wheels per second of the race.
  static constexpr float WHEEL_ROTATION_SPEED = 1.0f;

  engine::Ref<PuzzlePiece> FinishLine;
  engine::Ref<engine::Node> CarPlayer;
  engine::Ref<engine::Node> CarOpponent;
  std::vector<engine::Ref<engine::Node>> CarWheels;
  engine::Ref<engine::Node> FinishPosition;

  float _playerStartX = 0, _opponentStartX = 0, _finishX = 0;  // world X
  bool _isRaceStarted = false;
  float _raceTime = 0;  // follows the race tween's elapsed time

  void ResetLevel() override;
  void CheckLevelFinished() override;
  void OnLevelFailAnimationFinished() override;
  // Bound to the start control (gated); ignored while a race runs.
  void StartRace();
  void OnComplete();
  // Every wheel to _raceTime x WHEEL_ROTATION_SPEED x 360 degrees about the screen axis.
  void RotateWheels();

 protected:
  void OnStart() override;

 private:
  engine::Tween mPlayerTween, mOpponentTween;
};

// Required: Road, CarPlayer, CarOpponent. The opponent moves in its parent's space against the
// road (put it under the road): its local X follows its own distance, the road the player's.
class GameLevelDragRaceWithPedals : public GameLevel {
 public:
  engine::Ref<engine::Node> Road;
  engine::Ref<DragRaceCar> CarPlayer;
  engine::Ref<DragRaceCar> CarOpponent;
  std::vector<engine::Ref<engine::Node>> TrafficLights;
  engine::Ref<engine::ParticleEffect> CarPlayerWheelSmoke;
  engine::Ref<engine::Node> SpeedometerArrow;
  float SpeedometerArrowMinAngle = 0;
  float SpeedometerArrowMaxAngle = 0;

  float OPPONENT_BOOST = 0.1f;
  float MaxSpeed = 50;
  float RaceDuration = 4;
  float StartSpeed = 1;
  float AccelerationCoef = 1;
  float RoadMoveCoef = -1;

  engine::Vec3 mRoadStartPosition;
  bool mRaceStarted = false;
  float mRaceTime = 0;
  bool Throttle = true;
  bool mBreakPressed = false;
  bool WheelsWarmed = false;

  // Bound to the pedals: pointer down -> true, up -> false (gated).
  void SetThrottle(bool value);
  void SetBreakPressed(bool value);
  void StartRace() { mRaceStarted = true; }
  // AccelerationCoef x sqrt(max(speed, StartSpeed)), x (1 + 2 x OPPONENT_BOOST) when warmed.
  float GetAcceleration(float speed, bool warmed) const;

  void ResetLevel() override;
  void CheckLevelFinished() override;
  void OnLevelFailAnimationFinished() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
  // The start lights: 4 s, then the race starts.
  engine::Routine Prestart();

 private:
  void SetLight(std::size_t index, bool on);
  void UpdateSmoke();
};

// Required: Road, CarPlayer, TimerText.
class GameLevelDragRaceWithPedalsTimer : public GameLevel {
 public:
  static constexpr int KICK_TIMER_COUNT_NEEDED = 10;

  engine::Ref<engine::Node> Road;
  engine::Ref<DragRaceCar> CarPlayer;
  engine::Ref<engine::Text> TimerText;
  engine::Ref<engine::Node> SpeedometerArrow;
  float SpeedometerArrowMinAngle = 0;
  float SpeedometerArrowMaxAngle = 0;
  engine::Ref<engine::Node> TimerRegular;
  engine::Ref<engine::Node> TimerBroken;

  float MaxSpeed = 50;
  float RaceDuration = 4;
  float StartSpeed = 1;
  float AccelerationCoef = 1;
  float RoadMoveCoef = -1;

  engine::Vec3 mRoadStartPosition;
  bool mRaceStarted = false;
  float mRaceTime = 0;
  bool Throttle = false;
  bool mBreakPressed = false;
  int mKickTimerCount = 0;

  // Gated; a press starts the race when it has not started.
  void SetThrottle(bool value);
  // Ungated.
  void SetBreakPressed(bool value) { mBreakPressed = value; }
  // Bound to the timer (ungated): from the 10th kick on the timer shows broken.
  void KickTimer();
  bool CheckTimerBroken() const { return mKickTimerCount > KICK_TIMER_COUNT_NEEDED - 1; }
  float GetAcceleration(float speed) const;
  // The remaining time as "SS:hh" (whole seconds and hundredths, truncated); empty once broken.
  void RefreshTimerText();

  void ResetLevel() override;
  void CheckLevelFinished() override;
  void OnLevelFailAnimationFinished() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

class GameLevelZooRace;

// A runner of the zoo race: moves right at Speed while active, started and its level's input is
// open (or it has no level). Activate / Deactivate are bound in the template.
class GameLevelZooRacePers : public GameLevelItem {
 public:
  float Speed = 100;  // units per second
  engine::Ref<GameLevel> LevelController;  // the scene's level when not set

  bool Active = true;
  bool RaceStarted = false;
  engine::Vec3 mStartPosition;

  void Activate() { Active = true; }
  void Deactivate() { Active = false; }
  void SaveStartPosition();
  // Active, not started, back at the saved position.
  void ResetLevel() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  bool mStartPositionSaved = false;
};

// Required: PersPlayer, FinishLine.
class GameLevelZooRace : public GameLevel {
 public:
  engine::Ref<GameLevelZooRacePers> PersPlayer;
  std::vector<engine::Ref<GameLevelZooRacePers>> PersOpponents;
  engine::Ref<engine::UiRect> FinishLine;

  bool mRaceStarted = false;

  // Bound to the start control (gated): the level and every runner started.
  void StartRace();
  void SetRaceStarted(bool value);

  void ResetLevel() override;
  void OnLevelFailAnimationFinished() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
};
