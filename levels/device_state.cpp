/*
 * Turns device readings and multi-finger drags into wins. The battery level asks for the charging
 * state every frame, while the volume level compares readings from an event and a poll with one
 * stored value. In the weight level, the handler uses LevelActive as a lock: a lift clears it, and
 * the tween's completion leads to a drop or a win, either of which sets it again. The butterfly
 * flag has to be set before the handler reacts at all.
 */
#include "levels/device_state.h"

#include "engine/anim/ease.h"
#include "engine/anim/tween.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "foundation/message/invariant.h"

using SystemVolume::Internal::SystemVolumePlugin;

ENGINE_REGISTER_TYPE(GameLevelBatteryCharge, GameLevel) {}
ENGINE_REGISTER_TYPE(GameLevelVolumeDown, GameLevel) {
  type.Method("OnSystemVolumeChanged", &GameLevelVolumeDown::OnSystemVolumeChanged);
}
ENGINE_REGISTER_TYPE(GameLevelWeightThreeFingers, GameLevel) {
  type.Field("WeightAnimator", &GameLevelWeightThreeFingers::WeightAnimator)
      .Method("OnButterflyPressed", &GameLevelWeightThreeFingers::OnButterflyPressed)
      .Method("ActivateAfterAnimation", &GameLevelWeightThreeFingers::ActivateAfterAnimation);
}
ENGINE_REGISTER_TYPE(WeightDragDropHandler, engine::Component) {
  type.Field("gameLevelWeightThreeFingers", &WeightDragDropHandler::gameLevelWeightThreeFingers)
      .Field("weightTransform", &WeightDragDropHandler::weightTransform)
      .Field("maxHeight", &WeightDragDropHandler::maxHeight)
      .Method("OnEndDrag", static_cast<void (WeightDragDropHandler::*)()>(&WeightDragDropHandler::OnEndDrag));
}

// ---- GameLevelBatteryCharge -------------------------------------------------------------------

void GameLevelBatteryCharge::OnStart() {
  GameLevel::OnStart();
  GameLevel::ResetLevel();
}

void GameLevelBatteryCharge::OnUpdate() {
  // The state is read, not its change, so a phone already charging wins on the first frame with
  // input open.
  if (!LevelActive) return;
  if (GetEngine().Module<engine::Device>().Battery() == engine::BatteryStatus::Charging) FinishLevel();
}

// ---- GameLevelVolumeDown ----------------------------------------------------------------------

void GameLevelVolumeDown::InitLevel() {
  GameLevel::InitLevel();
  mSystemVolumeController = SystemVolumePlugin::Instance();
  if (SystemVolumePlugin* plugin = mSystemVolumeController.Get())
    plugin->OnChangeVolume.AddUnique(this, &GameLevelVolumeDown::OnSystemVolumeChanged);
  else
    engine::LogError("[GameLevelVolumeDown] no volume plug-in: reading the device volume");
  // The starting value must be recorded before the poll begins, or the first reading would be
  // compared with the initial 0.
  mVolume = ReadVolume();
  engine::Log("[GameLevelVolumeDown] Start - volume = " + Ostrel::Invariant::FormatFloat(mVolume));
  GameLevel::ResetLevel();
  StartRoutine(CheckSystemVolume());
}

float GameLevelVolumeDown::ReadVolume() {
  // The reference is checked on every call, so the source can change while the level runs. Both
  // readings are compared with the same mVolume and so need the same scale.
  if (SystemVolumePlugin* plugin = mSystemVolumeController.Get()) return plugin->GetSystemVolume();
  return GetEngine().Module<engine::Device>().MediaVolume();
}

engine::Routine GameLevelVolumeDown::CheckSystemVolume() {
  for (;;) {
    co_await engine::WaitSeconds{kPollSeconds};
    const float volume = ReadVolume();
    // Exact comparison works because mVolume is a stored earlier reading. If the event has already
    // reported 0.6 falling to 0.5, the poll reads 0.5 and stays quiet.
    if (volume != mVolume) OnSystemVolumeChanged(volume);
  }
}

void GameLevelVolumeDown::OnSystemVolumeChanged(float volume) {
  engine::Log("[GameLevelVolumeDown] OnSystemVolumeChanged prev=" + Ostrel::Invariant::FormatFloat(mVolume) +
              "  new=" + Ostrel::Invariant::FormatFloat(volume));
  // Compared with the last value, not the starting one: going from 0.5 up to 0.8 and then to 0.7
  // wins.
  if (volume < mVolume) FinishLevel();
  mVolume = volume;
}

void GameLevelVolumeDown::OnDestroy() {
  // Unsubscribes while the level is still whole, before the base teardown, so the plug-in does not
  // call a destroyed level.
  if (SystemVolumePlugin* plugin = mSystemVolumeController.Get())
    plugin->OnChangeVolume.Remove(this, &GameLevelVolumeDown::OnSystemVolumeChanged);
  GameLevel::OnDestroy();
}

// ---- GameLevelWeightThreeFingers --------------------------------------------------------------

void GameLevelWeightThreeFingers::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
  // Input is opened explicitly after the reset; the weight still waits for mButterfyDone.
  LevelActive = true;
}

void GameLevelWeightThreeFingers::ResetLevel() {
  GameLevel::ResetLevel();
  // Each reset asks for the butterfly again. The weight is not moved here.
  mButterfyDone = false;
}

void GameLevelWeightThreeFingers::ActivateAfterAnimation() { StartRoutine(ActivateAfterAnimationRoutine()); }

engine::Routine GameLevelWeightThreeFingers::ActivateAfterAnimationRoutine() {
  co_await engine::WaitSeconds{1.0};
  LevelActive = true;
}

// ---- WeightDragDropHandler --------------------------------------------------------------------

void WeightDragDropHandler::OnStart() {
  const engine::Vec3 p = Weight()->Position();
  // A weight starting at y 100 rests at 170, so the lifts reach 370 and 570.
  m_weightStartPosition = {p.x, p.y + kStartRaise};
}

engine::Transform* WeightDragDropHandler::Weight() {
  engine::Transform* weight = weightTransform.Get();
  return weight ? weight : &GetTransform();
}

bool WeightDragDropHandler::Ready() const {
  const GameLevelWeightThreeFingers* level = gameLevelWeightThreeFingers.Get();
  // A missing level counts as not ready, which is what lets Lift use the reference without a
  // check.
  return level && level->mButterfyDone && level->LevelActive;
}

void WeightDragDropHandler::Lift(float lift, void (WeightDragDropHandler::*landed)()) {
  // Drag events keep coming while a finger moves; closing input first makes Ready refuse them, so
  // a second lift cannot start over this one.
  gameLevelWeightThreeFingers->LevelActive = false;
  // The tween ends 0.6 s later, when the handler may be gone, so the callback holds a reference it
  // can test, not a bare pointer.
  engine::Ref<WeightDragDropHandler> self(this);
  GetEngine()
      .Module<engine::Tweens>()
      .Move(*Weight(), {m_weightStartPosition.x, m_weightStartPosition.y + lift, 0}, kLiftSeconds)
      .SetEase(engine::Ease::InCubic)
      .OnComplete([self, landed] {
        if (WeightDragDropHandler* handler = self.Get()) (handler->*landed)();
      });
}

void WeightDragDropHandler::OnDrag(engine::PointerData& /*data*/) {
  if (!Ready()) return;
  const int touches = GetEngine().Module<engine::Input>().TouchCount();
  if (touches <= 0) return;
  // The finger count is taken on the drag event that starts the lift; a second finger landing
  // later does not turn a 200 lift into a win.
  if (touches == 1)
    Lift(kOneFingerLift, static_cast<void (WeightDragDropHandler::*)()>(&WeightDragDropHandler::OnEndDrag));
  else
    Lift(kFullLift, &WeightDragDropHandler::Win);
}

void WeightDragDropHandler::OnPointerDown(engine::PointerData& /*data*/) {
  // Acts on the press itself, without a drag. Two fingers pressing are left to OnDrag.
  if (!Ready() || GetEngine().Module<engine::Input>().TouchCount() < 3) return;
  Lift(kFullLift, &WeightDragDropHandler::Win);
}

void WeightDragDropHandler::OnEndDrag() {
  engine::Ref<GameLevelWeightThreeFingers> level = gameLevelWeightThreeFingers;
  GetEngine()
      .Module<engine::Tweens>()
      .Move(*Weight(), {m_weightStartPosition.x, m_weightStartPosition.y, 0}, kDropSeconds)
      .SetEase(engine::Ease::InCubic)
      .OnComplete([level] {
        // Opening input on landing, not at the start of the drop, keeps a new lift from competing
        // with this tween.
        if (GameLevelWeightThreeFingers* l = level.Get()) l->LevelActive = true;
      });
}

void WeightDragDropHandler::Win() {
  GameLevelWeightThreeFingers* level = gameLevelWeightThreeFingers.Get();
  if (!level) return;
  level->FinishLevel();
  // Set after FinishLevel, so input ends up open whatever that call did to the flag.
  level->LevelActive = true;
}
