/*
 * Runs four race levels whose results rest on a placed piece, warmed wheels, taps on a timer or
 * rectangle overlap. In each level OnStart records the start positions and then calls ResetLevel,
 * which writes them back, so that order must hold. A start control, a pedal or the start lights
 * set the race flag; after that a tween or OnUpdate moves things until CheckLevelFinished or an
 * overlap test calls FinishLevel or LevelFailed. LevelActive gates the per-frame updates, so a
 * level whose input is closed stands still. After a failure, all four replace the base's immediate
 * reset with a delayed one.
 */
#include "levels/races.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "game/ui/rect_overlap_util.h"

ENGINE_REGISTER_TYPE(DragRaceCar, engine::Component) {
  type.Field("Wheels", &DragRaceCar::Wheels)
      .Field("WheelsRotationSpeed", &DragRaceCar::WheelsRotationSpeed)
      .Method("SetDistance", &DragRaceCar::SetDistance)
      .Method("ResetLevel", &DragRaceCar::ResetLevel);
}
// RACE_DURATION and WHEEL_ROTATION_SPEED are compile-time constants and so are not registered;
// only the objects can differ between levels of this type.
ENGINE_REGISTER_TYPE(GameLevelDragRace, GameLevel) {
  type.Field("FinishLine", &GameLevelDragRace::FinishLine)
      .Field("CarPlayer", &GameLevelDragRace::CarPlayer)
      .Field("CarOpponent", &GameLevelDragRace::CarOpponent)
      .Field("CarWheels", &GameLevelDragRace::CarWheels)
      .Field("FinishPosition", &GameLevelDragRace::FinishPosition)
      .Method("StartRace", &GameLevelDragRace::StartRace)
      .Method("OnComplete", &GameLevelDragRace::OnComplete)
      .Method("RotateWheels", &GameLevelDragRace::RotateWheels);
}
// OPPONENT_BOOST is spelled like a constant but is a field of each level. It sets both the
// opponent's advantage and, doubled, the bonus for warmed wheels, so changing it moves both.
ENGINE_REGISTER_TYPE(GameLevelDragRaceWithPedals, GameLevel) {
  type.Field("Road", &GameLevelDragRaceWithPedals::Road)
      .Field("CarPlayer", &GameLevelDragRaceWithPedals::CarPlayer)
      .Field("CarOpponent", &GameLevelDragRaceWithPedals::CarOpponent)
      .Field("TrafficLights", &GameLevelDragRaceWithPedals::TrafficLights)
      .Field("CarPlayerWheelSmoke", &GameLevelDragRaceWithPedals::CarPlayerWheelSmoke)
      .Field("SpeedometerArrow", &GameLevelDragRaceWithPedals::SpeedometerArrow)
      .Field("SpeedometerArrowMinAngle", &GameLevelDragRaceWithPedals::SpeedometerArrowMinAngle)
      .Field("SpeedometerArrowMaxAngle", &GameLevelDragRaceWithPedals::SpeedometerArrowMaxAngle)
      .Field("OPPONENT_BOOST", &GameLevelDragRaceWithPedals::OPPONENT_BOOST)
      .Field("MaxSpeed", &GameLevelDragRaceWithPedals::MaxSpeed)
      .Field("RaceDuration", &GameLevelDragRaceWithPedals::RaceDuration)
      .Field("StartSpeed", &GameLevelDragRaceWithPedals::StartSpeed)
      .Field("AccelerationCoef", &GameLevelDragRaceWithPedals::AccelerationCoef)
      .Field("RoadMoveCoef", &GameLevelDragRaceWithPedals::RoadMoveCoef)
      .Method("SetThrottle", &GameLevelDragRaceWithPedals::SetThrottle)
      .Method("SetBreakPressed", &GameLevelDragRaceWithPedals::SetBreakPressed)
      .Method("StartRace", &GameLevelDragRaceWithPedals::StartRace);
}
// The number of kicks needed is a constant of the class and is not among these fields.
ENGINE_REGISTER_TYPE(GameLevelDragRaceWithPedalsTimer, GameLevel) {
  type.Field("Road", &GameLevelDragRaceWithPedalsTimer::Road)
      .Field("CarPlayer", &GameLevelDragRaceWithPedalsTimer::CarPlayer)
      .Field("TimerText", &GameLevelDragRaceWithPedalsTimer::TimerText)
      .Field("SpeedometerArrow", &GameLevelDragRaceWithPedalsTimer::SpeedometerArrow)
      .Field("SpeedometerArrowMinAngle", &GameLevelDragRaceWithPedalsTimer::SpeedometerArrowMinAngle)
      .Field("SpeedometerArrowMaxAngle", &GameLevelDragRaceWithPedalsTimer::SpeedometerArrowMaxAngle)
      .Field("TimerRegular", &GameLevelDragRaceWithPedalsTimer::TimerRegular)
      .Field("TimerBroken", &GameLevelDragRaceWithPedalsTimer::TimerBroken)
      .Field("MaxSpeed", &GameLevelDragRaceWithPedalsTimer::MaxSpeed)
      .Field("RaceDuration", &GameLevelDragRaceWithPedalsTimer::RaceDuration)
      .Field("StartSpeed", &GameLevelDragRaceWithPedalsTimer::StartSpeed)
      .Field("AccelerationCoef", &GameLevelDragRaceWithPedalsTimer::AccelerationCoef)
      .Field("RoadMoveCoef", &GameLevelDragRaceWithPedalsTimer::RoadMoveCoef)
      .Method("SetThrottle", &GameLevelDragRaceWithPedalsTimer::SetThrottle)
      .Method("SetBreakPressed", &GameLevelDragRaceWithPedalsTimer::SetBreakPressed)
      .Method("KickTimer", &GameLevelDragRaceWithPedalsTimer::KickTimer)
      .Method("RefreshTimerText", &GameLevelDragRaceWithPedalsTimer::RefreshTimerText);
}
ENGINE_REGISTER_TYPE(GameLevelZooRacePers, GameLevelItem) {
  type.Field("Speed", &GameLevelZooRacePers::Speed)
      .Field("LevelController", &GameLevelZooRacePers::LevelController)
      .Method("Activate", &GameLevelZooRacePers::Activate)
      .Method("Deactivate", &GameLevelZooRacePers::Deactivate)
      .Method("SaveStartPosition", &GameLevelZooRacePers::SaveStartPosition)
      .Method("ResetLevel", &GameLevelZooRacePers::ResetLevel);
}
ENGINE_REGISTER_TYPE(GameLevelZooRace, GameLevel) {
  type.Field("PersPlayer", &GameLevelZooRace::PersPlayer)
      .Field("PersOpponents", &GameLevelZooRace::PersOpponents)
      .Field("FinishLine", &GameLevelZooRace::FinishLine)
      .Method("StartRace", &GameLevelZooRace::StartRace)
      .Method("SetRaceStarted", &GameLevelZooRace::SetRaceStarted);
}

namespace {

constexpr double kResetAfterFailSeconds = 1;

// One line per required object the template left out.
void LogMissing(const char* tag, const engine::Component& level, std::initializer_list<std::pair<const char*, bool>> fields) {
  // Only logs. The level carries on, which is why later code tests each reference again before
  // using it.
  for (const auto& [field, present] : fields)
    if (!present) engine::LogError(std::string("[") + tag + "] " + level.GetNode().Name() + ": no " + field);
}

// Reads the whole position and writes it back, so y and z keep their values.
void SetLocalX(engine::Node& node, float x) {
  engine::Transform& t = node.GetTransform();
  engine::Vec3 p = t.LocalPosition();
  p.x = x;
  t.SetLocalPosition(p);
}

void SetWorldX(engine::Node& node, float x) {
  engine::Transform& t = node.GetTransform();
  engine::Vec3 p = t.Position();
  p.x = x;
  t.SetPosition(p);
}

// Sets an absolute angle and does not add a turn, so calling it again with the same value changes
// nothing. Any tilt about x or y is set to zero.
void TurnTo(engine::Node& node, float degrees) { node.GetTransform().SetLocalEulerAngles({0, 0, degrees}); }

// Maps speed linearly from minAngle at 0 to maxAngle at maxSpeed: with angles 0 and -180, speed 25
// of 50 gives -90. Speed is not clamped, so a faster car turns the arrow past maxAngle. maxSpeed
// must not be zero.
void PointArrow(const engine::Ref<engine::Node>& arrow, float minAngle, float maxAngle, float speed, float maxSpeed) {
  if (engine::Node* a = arrow.Get()) TurnTo(*a, minAngle + (maxAngle - minAngle) * speed / maxSpeed);
}

// The player's speed change without the throttle: the brake stops twice as hard as rolling.
float Coasting(float speed, bool brake) { return brake ? -1.0f * speed : -0.5f * speed; }

// to_chars gives the shortest text that reads back as the same float, whatever the locale. It
// writes no terminating zero, so the string's end comes from r.ptr.
std::string Number(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

// ---- DragRaceCar --------------------------------------------------------------------------------

void DragRaceCar::OnStart() {
  // The flag lets ResetLevel tell a saved position from the default one. If the level resets the
  // car before this has run, the car simply stays where it is.
  mStartPosition = GetTransform().LocalPosition();
  _startPositionSaved = true;
}

// The wheel angle is computed from the total distance, not added up frame by frame, so it cannot
// drift from the distance. At the default rotation speed of 1, distance 90 turns the wheels to 90
// degrees.
void DragRaceCar::SetDistance(float value) {
  mDistacne = value;
  for (const auto& w : Wheels)
    if (engine::Node* wheel = w.Get()) TurnTo(*wheel, WheelsRotationSpeed * value);
}

void DragRaceCar::ResetLevel() {
  if (_startPositionSaved) GetTransform().SetLocalPosition(mStartPosition);
  // Goes through the setter so that the wheels turn back to 0 along with the distance.
  SetDistance(0);
  Speed = 0;
}

// ---- GameLevelDragRace --------------------------------------------------------------------------

void GameLevelDragRace::OnStart() {
  GameLevel::OnStart();
  LogMissing("GameLevelDragRace", *this,
             {{"FinishLine", !!FinishLine}, {"CarPlayer", !!CarPlayer}, {"CarOpponent", !!CarOpponent}, {"FinishPosition", !!FinishPosition}});
  // These must be read before ResetLevel below, which moves the cars to the saved values;
  // reversed, both cars would jump to world x 0.
  if (CarPlayer) _playerStartX = CarPlayer->GetTransform().Position().x;
  if (CarOpponent) _opponentStartX = CarOpponent->GetTransform().Position().x;
  if (FinishPosition) _finishX = FinishPosition->GetTransform().Position().x;
  ResetLevel();
}

void GameLevelDragRace::ResetLevel() {
  GameLevel::ResetLevel();
  // A race cut short by a reset must not finish on the reset level.
  if (mPlayerTween) mPlayerTween.Kill();
  if (mOpponentTween) mOpponentTween.Kill();
  _isRaceStarted = false;
  _raceTime = 0;
  if (CarPlayer) SetWorldX(*CarPlayer, _playerStartX);
  if (CarOpponent) SetWorldX(*CarOpponent, _opponentStartX);
  // Needs _raceTime already cleared: the angle is computed from it, so this puts the wheels back
  // to 0.
  RotateWheels();
}

// _isRaceStarted stays set after the finish and only ResetLevel clears it, so a second press
// cannot start new tweens on cars already at the line.
void GameLevelDragRace::StartRace() {
  if (!LevelActive || _isRaceStarted) return;
  _isRaceStarted = true;
  auto& tweens = GetEngine().Module<engine::Tweens>();
  // The callbacks capture this reference and test it before use, so one that runs after the level
  // is gone does nothing.
  engine::Ref<GameLevelDragRace> self(this);
  if (CarPlayer) {
    mPlayerTween = tweens.MoveX(CarPlayer->GetTransform(), _finishX, RACE_DURATION);
    // Only the player's tween has callbacks: it drives the wheels of both cars and ends the race.
    // The opponent's tween has the same target and duration and only moves its car.
    mPlayerTween
        .OnUpdate([self] {
          if (!self) return;
          self->_raceTime = self->mPlayerTween.Elapsed();
          self->RotateWheels();
        })
        .OnComplete([self] {
          if (self) self->OnComplete();
        });
  }
  if (CarOpponent) mOpponentTween = tweens.MoveX(CarOpponent->GetTransform(), _finishX, RACE_DURATION);
}

void GameLevelDragRace::OnComplete() { CheckLevelFinished(); }

// The piece is looked at only when the player's car arrives; the positions of the cars play no
// part. A level without a FinishLine fails.
void GameLevelDragRace::CheckLevelFinished() {
  if (FinishLine && FinishLine->Placed())
    FinishLevel();
  else
    LevelFailed();
}

// At 0.25 s the wheels stand at -90 degrees, and at the full 4 s at -1440, four whole turns.
void GameLevelDragRace::RotateWheels() {
  // Clockwise: the cars drive to the right.
  const float degrees = -_raceTime * WHEEL_ROTATION_SPEED * 360;
  for (const auto& w : CarWheels)
    if (engine::Node* wheel = w.Get()) TurnTo(*wheel, degrees);
}

// The flag has to be cleared before the base call, or the base would reset at once and the delayed
// reset would follow as a second one. Invoke finds the method by its name, so the string must
// change with it.
void GameLevelDragRace::OnLevelFailAnimationFinished() {
  ResetOnLevelFailed = false;
  GameLevel::OnLevelFailAnimationFinished();
  Invoke("ResetLevel", kResetAfterFailSeconds);
}

// ---- GameLevelDragRaceWithPedals ----------------------------------------------------------------

void GameLevelDragRaceWithPedals::OnStart() {
  GameLevel::OnStart();
  LogMissing("GameLevelDragRaceWithPedals", *this, {{"Road", !!Road}, {"CarPlayer", !!CarPlayer}, {"CarOpponent", !!CarOpponent}});
  // Must come before ResetLevel, which puts the road back to this position.
  if (Road) mRoadStartPosition = Road->GetTransform().LocalPosition();
  ResetLevel();
}

void GameLevelDragRaceWithPedals::ResetLevel() {
  // Ends a start countdown still running from before; otherwise two would run and the older one
  // would start the race early. It must also stay ahead of the StartRoutine call at the end, or it
  // would stop the new countdown.
  StopAllRoutines();
  GameLevel::ResetLevel();
  mRaceStarted = false;
  mRaceTime = 0;
  // The throttle counts as held from the start, so a player who touches no pedal still accelerates
  // until the pedal is first released.
  Throttle = true;
  mBreakPressed = false;
  WheelsWarmed = false;
  if (CarPlayer) CarPlayer->ResetLevel();
  if (CarOpponent) CarOpponent->ResetLevel();
  if (Road) Road->GetTransform().SetLocalPosition(mRoadStartPosition);
  if (CarPlayerWheelSmoke) CarPlayerWheelSmoke->Stop();
  PointArrow(SpeedometerArrow, SpeedometerArrowMinAngle, SpeedometerArrowMaxAngle, 0, MaxSpeed);
  StartRoutine(Prestart());
}

// Prestart switches lights 0 to 2 off by fixed index. With fewer lights, or an empty entry, the
// call does nothing and the countdown keeps its timing.
void GameLevelDragRaceWithPedals::SetLight(std::size_t index, bool on) {
  if (index >= TrafficLights.size()) return;
  if (engine::Node* light = TrafficLights[index].Get()) light->SetActive(on);
}

// Runs only at the light changes in Prestart, so the smoke follows the pedals at those moments and
// not at each press. The IsPlaying test keeps a running effect from being started again.
void GameLevelDragRaceWithPedals::UpdateSmoke() {
  engine::ParticleEffect* smoke = CarPlayerWheelSmoke.Get();
  if (!smoke) return;
  if (mBreakPressed && Throttle) {
    if (!smoke->IsPlaying()) smoke->Play();
  } else {
    smoke->Stop();
  }
}

// All lights go on at 0 s. The first goes off at 2 s, the second at 3 s, and the third at 4 s
// together with the start. The pedals are sampled for warming at 3 s and at 4 s.
engine::Routine GameLevelDragRaceWithPedals::Prestart() {
  for (std::size_t i = 0; i < TrafficLights.size(); ++i) SetLight(i, true);
  co_await engine::WaitSeconds{1};
  co_await engine::WaitSeconds{1};
  SetLight(0, false);
  UpdateSmoke();
  co_await engine::WaitSeconds{1};
  SetLight(1, false);
  UpdateSmoke();
  WheelsWarmed = mBreakPressed && Throttle;
  co_await engine::WaitSeconds{1};
  // Keeps the result of the sample at 3 s, so pressing the brake at 3.5 s is too late: the first
  // sample was false and stays so.
  WheelsWarmed = WheelsWarmed && mBreakPressed && Throttle;
  SetLight(2, false);
  // Stops the smoke directly, because UpdateSmoke would keep it going for a player still holding
  // both pedals.
  if (CarPlayerWheelSmoke) CarPlayerWheelSmoke->Stop();
  StartRace();
}

// Tests LevelActive but not mRaceStarted, since Prestart needs the pedals before the race begins.
void GameLevelDragRaceWithPedals::SetThrottle(bool value) {
  if (!LevelActive) return;
  Throttle = value;
}

void GameLevelDragRaceWithPedals::SetBreakPressed(bool value) {
  if (!LevelActive) return;
  mBreakPressed = value;
}

// StartSpeed is a floor under the root: at speed 0 the acceleration would otherwise be 0 and the
// car could never move off. With the defaults, speed 0 gives 1, speed 16 gives 4, and 4.8 when
// warmed.
float GameLevelDragRaceWithPedals::GetAcceleration(float speed, bool warmed) const {
  return AccelerationCoef * std::sqrt(std::max(speed, StartSpeed)) * (warmed ? 1 + 2 * OPPONENT_BOOST : 1.0f);
}

void GameLevelDragRaceWithPedals::OnUpdate() {
  // mRaceStarted stays set until ResetLevel, so it is LevelActive that holds the cars still once
  // the input closes.
  if (!mRaceStarted || !LevelActive) return;
  // Tested before the time advances, so the result comes one frame after the duration is reached.
  // The last step may overrun a little, but both cars get the same dt.
  if (mRaceTime >= RaceDuration) {
    CheckLevelFinished();
    return;
  }
  const float dt = GetClock().DeltaTime();
  mRaceTime += dt;
  if (DragRaceCar* car = CarPlayer.Get()) {
    const float v = car->Speed;
    const float a = Throttle ? GetAcceleration(v, WheelsWarmed) : Coasting(v, mBreakPressed);
    car->Speed = v + a * dt;
  }
  // The factor is 1.1 by default, between the player's 1.0 with cold wheels and 1.2 with warmed
  // ones. Full throttle alone therefore falls behind, and warmed wheels with the throttle held
  // pull ahead.
  if (DragRaceCar* car = CarOpponent.Get())
    car->Speed += (1 + OPPONENT_BOOST) * dt * AccelerationCoef * std::sqrt(std::max(car->Speed, StartSpeed));
  // Distances are advanced after both speeds, so each car moves with this frame's new speed.
  for (DragRaceCar* car : {CarPlayer.Get(), CarOpponent.Get()})
    if (car) car->SetDistance(car->Distance() + car->Speed * dt);
  if (Road && CarPlayer) SetLocalX(*Road, mRoadStartPosition.x + RoadMoveCoef * CarPlayer->Distance());
  // The minus sign cancels the road's movement. With RoadMoveCoef -1, player distance 30 and
  // opponent distance 35, the road stands at -30 and the opponent at +35 within it, so it appears
  // 5 ahead of its start.
  if (DragRaceCar* car = CarOpponent.Get()) SetLocalX(car->GetNode(), car->StartPosition().x - car->Distance() * RoadMoveCoef);
  if (CarPlayer) PointArrow(SpeedometerArrow, SpeedometerArrowMinAngle, SpeedometerArrowMaxAngle, CarPlayer->Speed, MaxSpeed);
}

// The comparison is strict, so a tie goes to the opponent. A missing opponent counts as distance
// 0, and a missing player always fails.
void GameLevelDragRaceWithPedals::CheckLevelFinished() {
  const float player = CarPlayer ? CarPlayer->Distance() : 0;
  const float opponent = CarOpponent ? CarOpponent->Distance() : 0;
  if (CarPlayer && player > opponent) {
    engine::Log("finish speed = " + Number(CarPlayer->Speed));
    FinishLevel();
  } else {
    LevelFailed();
  }
}

// Same order as in GameLevelDragRace. The delayed ResetLevel here also starts the lights again.
void GameLevelDragRaceWithPedals::OnLevelFailAnimationFinished() {
  ResetOnLevelFailed = false;
  GameLevel::OnLevelFailAnimationFinished();
  Invoke("ResetLevel", kResetAfterFailSeconds);
}

// ---- GameLevelDragRaceWithPedalsTimer -----------------------------------------------------------

void GameLevelDragRaceWithPedalsTimer::OnStart() {
  GameLevel::OnStart();
  LogMissing("GameLevelDragRaceWithPedalsTimer", *this, {{"Road", !!Road}, {"CarPlayer", !!CarPlayer}, {"TimerText", !!TimerText}});
  if (Road) mRoadStartPosition = Road->GetTransform().LocalPosition();
  ResetLevel();
}

void GameLevelDragRaceWithPedalsTimer::ResetLevel() {
  GameLevel::ResetLevel();
  mRaceStarted = false;
  mRaceTime = 0;
  // Unlike the race against an opponent, the throttle starts released, because its first press is
  // what starts the clock.
  Throttle = false;
  mBreakPressed = false;
  if (CarPlayer) CarPlayer->ResetLevel();
  if (Road) Road->GetTransform().SetLocalPosition(mRoadStartPosition);
  PointArrow(SpeedometerArrow, SpeedometerArrowMinAngle, SpeedometerArrowMaxAngle, 0, MaxSpeed);
  if (TimerRegular) TimerRegular->SetActive(true);
  if (TimerBroken) TimerBroken->SetActive(false);
  // Has to be zero before the text is refreshed: with the count of a broken timer the text would
  // stay empty instead of showing the full duration, "04:00" by default.
  mKickTimerCount = 0;
  RefreshTimerText();
}

void GameLevelDragRaceWithPedalsTimer::SetThrottle(bool value) {
  if (!LevelActive) return;
  Throttle = value;
  // One way only: releasing the pedal lets the car roll but does not stop the countdown.
  if (value && !mRaceStarted) mRaceStarted = true;
}

// Counts even before the race starts. The ninth kick changes nothing, the tenth swaps the
// pictures, and later ones repeat the swap harmlessly. The digits are blanked by the next
// RefreshTimerText.
void GameLevelDragRaceWithPedalsTimer::KickTimer() {
  ++mKickTimerCount;
  if (!CheckTimerBroken()) return;
  if (TimerRegular) TimerRegular->SetActive(false);
  if (TimerBroken) TimerBroken->SetActive(true);
}

float GameLevelDragRaceWithPedalsTimer::GetAcceleration(float speed) const {
  return AccelerationCoef * std::sqrt(std::max(speed, StartSpeed));
}

void GameLevelDragRaceWithPedalsTimer::RefreshTimerText() {
  engine::Text* text = TimerText.Get();
  if (!text) return;
  if (CheckTimerBroken()) {
    text->SetText("");
    return;
  }
  // With 4 s and 1.25 s gone, 2.75 remains and shows as "02:75"; at 0.016 s, 3.984 is cut to
  // "03:98". The limit of 99 keeps the second part at two digits should the product round up to
  // 100.
  const double remaining = std::max(0.0, static_cast<double>(RaceDuration) - static_cast<double>(mRaceTime));
  const int seconds = static_cast<int>(remaining);
  const int hundredths = std::min(99, static_cast<int>((remaining - seconds) * 100));
  auto two = [](int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
  };
  text->SetText(two(seconds) + ":" + two(hundredths));
}

void GameLevelDragRaceWithPedalsTimer::OnUpdate() {
  if (!mRaceStarted || !LevelActive) return;
  // A broken timer adds one second, so the default run lasts 5 s instead of 4. The limit is worked
  // out each frame, so a tenth kick during the race extends it at once.
  const float limit = RaceDuration + (CheckTimerBroken() ? 1.0f : 0.0f);
  if (mRaceTime >= limit) {
    CheckLevelFinished();
    return;
  }
  const float dt = GetClock().DeltaTime();
  // Capped at the limit, so an unbroken countdown ends on exactly "00:00" before the next frame
  // judges the run.
  mRaceTime = std::min(limit, mRaceTime + dt);
  RefreshTimerText();
  DragRaceCar* car = CarPlayer.Get();
  // Comes after the time and the text, so the countdown still runs out and is judged in a level
  // without a car.
  if (!car) return;
  const float v = car->Speed;
  const float a = Throttle ? GetAcceleration(v) : Coasting(v, mBreakPressed);
  car->Speed = v + a * dt;
  car->SetDistance(car->Distance() + car->Speed * dt);
  if (Road) SetLocalX(*Road, mRoadStartPosition.x + RoadMoveCoef * car->Distance());
  PointArrow(SpeedometerArrow, SpeedometerArrowMinAngle, SpeedometerArrowMaxAngle, car->Speed, MaxSpeed);
}

// Only the kicks decide; speed and distance do not count. Nine kicks fail and ten win, the same
// boundary as CheckTimerBroken.
void GameLevelDragRaceWithPedalsTimer::CheckLevelFinished() {
  if (mKickTimerCount < KICK_TIMER_COUNT_NEEDED)
    LevelFailed();
  else
    FinishLevel();
}

// Kicks are still counted during the delay, but the ResetLevel that follows sets the count back to
// 0.
void GameLevelDragRaceWithPedalsTimer::OnLevelFailAnimationFinished() {
  ResetOnLevelFailed = false;
  GameLevel::OnLevelFailAnimationFinished();
  Invoke("ResetLevel", kResetAfterFailSeconds);
}

// ---- GameLevelZooRacePers -----------------------------------------------------------------------

void GameLevelZooRacePers::OnStart() {
  // A controller set in the template is kept; the search only fills an empty one.
  if (!LevelController) LevelController = GetWorld().FindOne<GameLevel>();
}

// Called by the race level's OnStart just before its first reset, so the saved position does not
// depend on whether the runner or the level starts first.
void GameLevelZooRacePers::SaveStartPosition() {
  mStartPosition = GetTransform().LocalPosition();
  mStartPositionSaved = true;
}

void GameLevelZooRacePers::ResetLevel() {
  // Undoes an earlier Deactivate, so a runner switched off in one attempt takes part in the next.
  Active = true;
  RaceStarted = false;
  if (mStartPositionSaved) GetTransform().SetLocalPosition(mStartPosition);
}

// The step is scaled by the frame time: at speed 100 a frame of 0.02 s moves the runner 2 units in
// its parent's space.
void GameLevelZooRacePers::OnUpdate() {
  if (!Active || !RaceStarted) return;
  if (GameLevel* level = LevelController.Get(); level && !level->LevelActive) return;
  engine::Vec3 p = GetTransform().LocalPosition();
  p.x += Speed * GetClock().DeltaTime();
  GetTransform().SetLocalPosition(p);
}

// ---- GameLevelZooRace ---------------------------------------------------------------------------

namespace {

// Gives null for a missing runner and for one whose transform is not a UI rectangle; the caller
// skips both when testing the finish.
const engine::UiRect* RectOfRunner(const GameLevelZooRacePers* runner) {
  return runner ? dynamic_cast<const engine::UiRect*>(&runner->GetTransform()) : nullptr;
}

}  // namespace

void GameLevelZooRace::OnStart() {
  GameLevel::OnStart();
  LogMissing("GameLevelZooRace", *this, {{"PersPlayer", !!PersPlayer}, {"FinishLine", !!FinishLine}});
  // Positions are saved before ResetLevel, so a reset has the places from the template to return
  // to.
  if (PersPlayer) PersPlayer->SaveStartPosition();
  for (const auto& p : PersOpponents)
    if (p) p->SaveStartPosition();
  ResetLevel();
}

void GameLevelZooRace::ResetLevel() {
  GameLevel::ResetLevel();
  SetRaceStarted(false);
}

// Sets the level's flag and the runners' flags together: the first lets the level judge the
// finish, the others let the runners move.
void GameLevelZooRace::SetRaceStarted(bool value) {
  mRaceStarted = value;
  if (PersPlayer) PersPlayer->RaceStarted = value;
  for (const auto& p : PersOpponents)
    if (p) p->RaceStarted = value;
}

void GameLevelZooRace::StartRace() {
  if (!LevelActive || mRaceStarted) return;
  SetRaceStarted(true);
}

void GameLevelZooRace::OnUpdate() {
  if (!mRaceStarted || !LevelActive) return;
  const engine::UiRect* line = FinishLine.Get();
  if (!line) return;
  // The player is tested before the opponents, so touching the line in the same frame as a rival
  // wins.
  if (const engine::UiRect* player = RectOfRunner(PersPlayer.Get()); player && RectOverlapUtil::RectOverlaps(*player, *line)) {
    FinishLevel();
    return;
  }
  for (const auto& p : PersOpponents)
    if (const engine::UiRect* rival = RectOfRunner(p.Get()); rival && RectOverlapUtil::RectOverlaps(*rival, *line)) {
      LevelFailed();
      // Leaves after the first rival on the line, so two arriving together report a single
      // failure.
      return;
    }
}

void GameLevelZooRace::OnLevelFailAnimationFinished() {
  ResetOnLevelFailed = false;
  GameLevel::OnLevelFailAnimationFinished();
  Invoke("ResetLevel", kResetAfterFailSeconds);
}
