/*
 * Runs the levels played by moving the device: shaking it, tilting it or turning it over. The
 * shake levels share an accelerometer filter in the base OnUpdate, which calls OnShakeDetected
 * when a reading stands out from the running average. The cake and upside-down levels poll the
 * orientation each frame instead. The bottle and puppy levels read no sensor themselves: they
 * switch their GameMechanics on one after another, with one stage's completion enabling the next.
 * Where ResetLevel restores a recorded pose, OnStart has to record it before the first reset.
 */
#include "levels/shake_orientation.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/anim/tween.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "foundation/message/invariant.h"
#include "game/levelkit/swipe_mechanics.h"
#include "game/levelkit/zoom_mechanics.h"
#include "levels/select_items.h"

using engine::DeviceOrientation;

ENGINE_REGISTER_TYPE(GameLevelShakeDetection, GameLevel) {
  type.Field("accelerometerUpdateInterval", &GameLevelShakeDetection::accelerometerUpdateInterval)
      .Field("lowPassKernelWidthInSeconds", &GameLevelShakeDetection::lowPassKernelWidthInSeconds)
      .Field("shakeDetectionThreshold", &GameLevelShakeDetection::shakeDetectionThreshold)
      .Method("OnShakeDetected", &GameLevelShakeDetection::OnShakeDetected);
}
ENGINE_REGISTER_TYPE(GameLevelSaveTheConvict, GameLevelShakeDetection) {
  type.Field("MisclickSign", &GameLevelSaveTheConvict::MisclickSign)
      .Field("ItemsContainer", &GameLevelSaveTheConvict::ItemsContainer)
      .Method("Misclick", &GameLevelSaveTheConvict::Misclick);
}
ENGINE_REGISTER_TYPE(GameLevelThermometerShake, GameLevelShakeDetection) {
  type.Field("ThermometerSlider", &GameLevelThermometerShake::ThermometerSlider)
      .Field("ThermometerStartValue", &GameLevelThermometerShake::ThermometerStartValue)
      .Field("ThermometerCorrectValue", &GameLevelThermometerShake::ThermometerCorrectValue)
      .Field("ThermometerShakeDelta", &GameLevelThermometerShake::ThermometerShakeDelta);
}
ENGINE_REGISTER_TYPE(GameLevelCakeCandles, GameLevel) {
  type.Field("Match", &GameLevelCakeCandles::Match)
      .Field("MatchFlame", &GameLevelCakeCandles::MatchFlame)
      .Field("CandleFlames", &GameLevelCakeCandles::CandleFlames)
      .Field("Tolerance", &GameLevelCakeCandles::Tolerance)
      .Method("LightCandle", &GameLevelCakeCandles::LightCandle)
      .Method("ResetFlameTimeout", &GameLevelCakeCandles::ResetFlameTimeout);
}
ENGINE_REGISTER_TYPE(GameLevelMouseInBottle, GameLevel) {
  type.Field("BottleCap", &GameLevelMouseInBottle::BottleCap)
      .Method("OnMechanicsComplete", &GameLevelMouseInBottle::OnMechanicsComplete);
}
ENGINE_REGISTER_TYPE(GameLevelUpsideDown, GameLevel) {}
ENGINE_REGISTER_TYPE(GameLevelFeedThePuppy, GameLevel) {
  type.Field("CanCap", &GameLevelFeedThePuppy::CanCap)
      .Field("Can", &GameLevelFeedThePuppy::Can)
      .Field("Food", &GameLevelFeedThePuppy::Food)
      .Method("OnCapDoubleClick", &GameLevelFeedThePuppy::OnCapDoubleClick)
      .Method("OnDeviceOrientationMechanicsCompleted", &GameLevelFeedThePuppy::OnDeviceOrientationMechanicsCompleted)
      .Method("ShakeDetectionMechanicsCompleted", &GameLevelFeedThePuppy::ShakeDetectionMechanicsCompleted);
}

namespace {

void Show(const engine::Ref<engine::Node>& node, bool on) {
  if (engine::Node* n = node.Get()) n->SetActive(on);
}

// A missing node counts as not shown. The node's own flag is read, not that of its parents.
bool Shown(const engine::Ref<engine::Node>& node) {
  const engine::Node* n = node.Get();
  return n && n->ActiveSelf();
}

// "(x.xx, y.yy, z.zz)", whatever the locale.
std::string VectorText(engine::Vec3 v) {
  std::string out = "(";
  const float parts[] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, parts[i], std::chars_format::fixed, 2);
    if (i) out += ", ";
    // to_chars writes no terminating zero, so r.ptr marks where the text ends.
    out.append(buf, r.ptr);
  }
  return out + ")";
}

DeviceOrientation CurrentOrientation() { return engine::Engine::Current().Module<engine::Input>().Orientation(); }

}  // namespace

// ---- GameLevelShakeDetection ------------------------------------------------------------------

void GameLevelShakeDetection::OnStart() {
  GameLevel::OnStart();
  // The share of the way the average moves towards each new reading: an interval of 0.02 with a
  // width of 1 gives 0.02, so a wider kernel makes a slower average.
  lowPassFilterFactor = accelerometerUpdateInterval / lowPassKernelWidthInSeconds;
  // Squared in place so OnUpdate can compare squared lengths without a root: a threshold of 2
  // becomes 4. From here on the field holds the square, so this must run only once.
  shakeDetectionThreshold *= shakeDetectionThreshold;
  // Starting from the current reading keeps the steady pull of gravity from counting as a shake on
  // the first frames.
  lowPassValue = GetEngine().Module<engine::Input>().Acceleration();
  engine::Log("[GameLevelShakeDetection] Start lowPassValue:" + VectorText(lowPassValue) +
              " shakeDetectionThreshold = " + Ostrel::Invariant::FormatFloat(shakeDetectionThreshold));
}

void GameLevelShakeDetection::OnUpdate() {
  const engine::Vec3 a = GetEngine().Module<engine::Input>().Acceleration();
  // The clamp keeps the average from passing the reading when the interval is longer than the
  // kernel width.
  lowPassValue = engine::Vec3::Lerp(lowPassValue, a, std::clamp(lowPassFilterFactor, 0.0f, 1.0f));
  // The average has already moved when the difference is taken. With a factor of 0.02, a jump of 2
  // leaves 1.96, whose square 3.8416 is still below a threshold of 4. There is no pause here, so a
  // long shake reports on each frame above the threshold; subclasses that need a pause add their
  // own.
  if ((a - lowPassValue).SqrLength() >= shakeDetectionThreshold) OnShakeDetected();
}

// ---- GameLevelSaveTheConvict ------------------------------------------------------------------

void GameLevelSaveTheConvict::OnStart() {
  GameLevelShakeDetection::OnStart();
  ResetLevel();
}

void GameLevelSaveTheConvict::ResetLevel() {
  GameLevelShakeDetection::ResetLevel();
  Show(MisclickSign, false);
}

void GameLevelSaveTheConvict::FinishLevel() {
  engine::Transform* container = ItemsContainer.Get();
  if (!container) {
    GameLevelShakeDetection::FinishLevel();
    return;
  }
  // The win waits for the shake of the container to end: the base FinishLevel runs in the
  // completion callback. Without a container there is nothing to wait for, and the branch above
  // finishes at once.
  GetEngine()
      .Module<engine::Tweens>()
      .ShakePosition(*container, 2, {6, 6, 6}, 10, 90, false)
      .OnComplete([this] { GameLevelShakeDetection::FinishLevel(); });
  // Runs as the shake starts, not when it ends.
  VibrateIfEnabled();
}

void GameLevelSaveTheConvict::Misclick() {
  if (!LevelActive) return;
  if (engine::Node* sign = MisclickSign.Get()) {
    const engine::Vec2 p = GetEngine().Module<engine::Input>().MousePosition();
    sign->GetTransform().SetPosition({p.x, p.y, 0});
    sign->SetActive(true);
  }
  VibrateIfEnabled();
}

// ---- GameLevelThermometerShake ----------------------------------------------------------------

void GameLevelThermometerShake::OnStart() {
  GameLevelShakeDetection::OnStart();
  ResetLevel();
}

void GameLevelThermometerShake::ResetLevel() {
  GameLevelShakeDetection::ResetLevel();
  if (engine::Slider* slider = ThermometerSlider.Get()) slider->SetValue(ThermometerStartValue);
}

void GameLevelThermometerShake::OnUpdate() {
  // Detection comes before the countdown, so a shake found in this frame sets the pause, which
  // then already loses this frame's time.
  GameLevelShakeDetection::OnUpdate();
  if (mShakeDetectionTimeout > 0) mShakeDetectionTimeout -= GetClock().DeltaTime();
}

void GameLevelThermometerShake::OnShakeDetected() {
  // One swing of the hand stays above the threshold for several frames. Without this pause each of
  // them would lower the slider.
  if (mShakeDetectionTimeout > 0) return;
  engine::Slider* slider = ThermometerSlider.Get();
  if (!slider) return;
  mShakeDetectionTimeout = 0.5f;
  slider->SetValue(slider->Value() - ThermometerShakeDelta);
  // The value is read back from the slider, so the test uses what the slider really holds.
  // Starting at 42 with a delta of 2 and a correct value of 36, the third counted shake wins.
  if (slider->Value() <= ThermometerCorrectValue) FinishLevel();
}

// ---- GameLevelCakeCandles ---------------------------------------------------------------------

void GameLevelCakeCandles::OnStart() {
  GameLevel::OnStart();
  // Only logged: the match can still light a candle, but OnUpdate stops before the tilt steps.
  if (CandleFlames.size() < 3)
    engine::LogError("[GameLevelCakeCandles] " + GetNode().Name() + ": " + std::to_string(CandleFlames.size()) +
                     " CandleFlames, the tilt needs three");
  ResetLevel();
}

void GameLevelCakeCandles::ResetLevel() {
  GameLevel::ResetLevel();
  if (DraggableItem* match = Match.Get()) match->ResetLevel();
  Show(MatchFlame, true);
  for (const auto& flame : CandleFlames) Show(flame, false);
}

// The index is not checked, so callers must first make sure that the list is long enough.
bool GameLevelCakeCandles::Burns(std::size_t candle) const { return Shown(CandleFlames[candle]); }

void GameLevelCakeCandles::TurnFlames(float degrees) {
  for (const auto& flame : CandleFlames)
    if (engine::Node* n = flame.Get()) n->GetTransform().SetLocalEulerAngles({0, 0, degrees});
}

void GameLevelCakeCandles::OnUpdate() {
  if (!LevelActive) return;
  // While this pause runs, neither the match nor the tilt is looked at, so the flames spread one
  // at a time.
  if (mFlameTimeout > 0) {
    mFlameTimeout -= GetClock().DeltaTime();
    return;
  }
  if (Shown(MatchFlame)) {
    const engine::Vec3 tip = MatchFlame->GetTransform().Position();
    for (const auto& flame : CandleFlames) {
      engine::Node* n = flame.Get();
      // The first flame in list order that is near enough is lit. A distance equal to Tolerance is
      // still too far.
      if (!n || (n->GetTransform().Position() - tip).Length() >= Tolerance) continue;
      n->SetActive(true);
      // The match goes out with the first candle. From the end of the pause on, OnUpdate passes
      // this branch and fire spreads by tilting alone.
      MatchFlame->SetActive(false);
      mFlameTimeout = kFlameTimeout;
      return;
    }
    return;
  }
  // The steps below use the indexes 0 to 2.
  if (CandleFlames.size() < 3) return;
  switch (CurrentOrientation()) {
    case DeviceOrientation::LandscapeLeft:
      TurnFlames(-90);
      // This tilt carries the fire up the list, one candle per pass. If candle 0 burns, 1 is lit
      // now and 2 after the pause, provided the device is still held this way.
      if (Burns(0) && !Burns(1))
        LightCandle(CandleFlames[1].Get());
      else if (Burns(1) && !Burns(2))
        LightCandle(CandleFlames[2].Get());
      break;
    case DeviceOrientation::LandscapeRight:
      TurnFlames(90);
      // The mirror case, from 2 down to 0. If the match lit the middle candle, one tilt to each
      // side is needed: left lights 2, right lights 0.
      if (Burns(2) && !Burns(1))
        LightCandle(CandleFlames[1].Get());
      else if (Burns(1) && !Burns(0))
        LightCandle(CandleFlames[0].Get());
      break;
    case DeviceOrientation::Portrait:
      TurnFlames(0);
      break;
    // Other orientations, such as lying flat, leave the flames turned as they were.
    default:
      break;
  }
}

void GameLevelCakeCandles::LightCandle(engine::Node* candleFlame) {
  if (!candleFlame) return;
  candleFlame->SetActive(true);
  mFlameTimeout = kFlameTimeout;
  CheckLevelFinished();
}

void GameLevelCakeCandles::CheckLevelFinished() {
  // Empty references are skipped and do not hold up the win.
  for (const auto& flame : CandleFlames)
    if (flame && !flame->ActiveSelf()) return;
  FinishLevel();
}

// ---- GameLevelMouseInBottle -------------------------------------------------------------------

void GameLevelMouseInBottle::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
  for (const auto& m : Mechanics)
    if (GameMechanics* mechanics = m.Get()) mechanics->Completed.Add(this, &GameLevelMouseInBottle::OnMechanicsComplete);
}

void GameLevelMouseInBottle::ResetLevel() {
  GameLevel::ResetLevel();
  Show(BottleCap, true);
  // Only the swipe is enabled at first; OnMechanicsComplete switches on the zoom and then the
  // orientation, so the stages cannot be done out of order.
  for (const auto& m : Mechanics)
    if (GameMechanics* mechanics = m.Get()) mechanics->SetEnabled(dynamic_cast<SwipeMechanics*>(mechanics) != nullptr);
}

// The type of the completed mechanics tells which stage ended. A finished stage is disabled before
// the next is enabled. Mechanics of other types, the orientation included, change nothing here.
void GameLevelMouseInBottle::OnMechanicsComplete(GameMechanics* mechanics) {
  if (dynamic_cast<SwipeMechanics*>(mechanics)) {
    Show(BottleCap, false);
    mechanics->SetEnabled(false);
    if (ZoomMechanics* zoom = FindMechanics<ZoomMechanics>()) zoom->SetEnabled(true);
  } else if (dynamic_cast<ZoomMechanics*>(mechanics)) {
    mechanics->SetEnabled(false);
    if (auto* orientation = FindMechanics<DeviceOrientationMechanics>()) orientation->SetEnabled(true);
  }
}

// ---- GameLevelUpsideDown ----------------------------------------------------------------------

void GameLevelUpsideDown::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelUpsideDown::ResetLevel() {
  GameLevel::ResetLevel();
  // The target is chosen from how the device is held at the reset, so it has to be turned over
  // either way: held upside down, the goal is Portrait; in any other position it is
  // PortraitUpsideDown.
  mExpectedOrientation = CurrentOrientation() == DeviceOrientation::PortraitUpsideDown
                             ? DeviceOrientation::Portrait
                             : DeviceOrientation::PortraitUpsideDown;
}

void GameLevelUpsideDown::OnUpdate() {
  if (!LevelActive) return;
  // Checked on each frame, so the turn and the level's mechanics may be completed in either order,
  // but the device must be in the target position when both hold.
  if (CurrentOrientation() == mExpectedOrientation && CheckAllMechanicsComplete()) FinishLevel();
}

// ---- GameLevelFeedThePuppy --------------------------------------------------------------------

void GameLevelFeedThePuppy::OnStart() {
  GameLevel::OnStart();
  for (const auto& m : Mechanics) {
    if (auto* orientation = dynamic_cast<DeviceOrientationMechanics*>(m.Get())) {
      mDeviceOrientationMechanics = orientation;
      // Drops the listeners already attached, so completion runs this level's handler alone.
      orientation->Completed.Clear();
      orientation->Completed.Add(this, &GameLevelFeedThePuppy::OnDeviceOrientationMechanicsCompleted);
    } else if (auto* shake = dynamic_cast<ShakeDetectionMechanics*>(m.Get())) {
      mShakeDetectionMechanics = shake;
      shake->Completed.Clear();
      shake->Completed.Add(this, &GameLevelFeedThePuppy::ShakeDetectionMechanicsCompleted);
    }
  }
  if (engine::Transform* can = Can.Get()) {
    // The poses are recorded before ResetLevel below, which writes them back to the can and the
    // cap.
    mCanStartPosition = can->LocalPosition();
    mCanStartRotation = can->LocalRotation();
  }
  if (engine::Node* cap = CanCap.Get()) mCapStartPosition = cap->GetTransform().LocalPosition();
  ResetLevel();
}

void GameLevelFeedThePuppy::ResetLevel() {
  GameLevel::ResetLevel();
  auto& tweens = GetEngine().Module<engine::Tweens>();
  // A lid or can still moving from before would otherwise finish its stage after the reset.
  if (engine::Node* cap = CanCap.Get()) {
    // The tween is stopped before the position is restored; a running one would move the lid away
    // again.
    tweens.Kill(*cap);
    cap->GetTransform().SetLocalPosition(mCapStartPosition);
  }
  if (engine::Transform* can = Can.Get()) {
    tweens.Kill(can->GetNode());
    can->SetLocalPosition(mCanStartPosition);
    can->SetLocalRotation(mCanStartRotation);
    if (auto* button = can->GetNode().Get<engine::Button>()) button->SetEnabled(true);
  }
  Show(CanCap, true);
  Show(Food, false);
  // Both mechanics start disabled. The lid enables the orientation, and the tipped can enables the
  // shake.
  if (auto* orientation = mDeviceOrientationMechanics.Get()) orientation->SetEnabled(false);
  if (auto* shake = mShakeDetectionMechanics.Get()) shake->SetEnabled(false);
}

void GameLevelFeedThePuppy::OnCapDoubleClick() {
  if (engine::Node* cap = CanCap.Get()) {
    // The callback holds a reference, so a lid destroyed during the lift is skipped.
    engine::Ref<engine::Node> lid = cap;
    GetEngine()
        .Module<engine::Tweens>()
        .LocalMoveY(cap->GetTransform(), mCanStartPosition.y + kCapRise, 1)
        .OnComplete([lid] { Show(lid, false); });
  }
  // Enabled at once, while the lid is still rising, so the player can turn the device without
  // waiting.
  if (auto* orientation = mDeviceOrientationMechanics.Get()) orientation->SetEnabled(true);
}

void GameLevelFeedThePuppy::OnDeviceOrientationMechanicsCompleted(GameMechanics* /*mechanics*/) {
  engine::Transform* can = Can.Get();
  if (!can) return;
  // Keeps the can from being tapped once it starts to tip; ResetLevel enables the button again.
  if (auto* button = can->GetNode().Get<engine::Button>()) button->SetEnabled(false);
  auto& tweens = GetEngine().Module<engine::Tweens>();
  tweens.LocalMove(*can, mCanStartPosition + kCanTipOffset, 1);
  // The move and the turn run side by side, both aimed from the recorded start pose: a can that
  // started at 0 degrees ends at 180. Shaking is enabled only when the turn is complete, so a
  // shake during the tipping does not count.
  tweens.LocalRotate(*can, mCanStartRotation.EulerAngles() + engine::Vec3{0, 0, 180}, 1).OnComplete([this] {
    if (auto* shake = mShakeDetectionMechanics.Get()) shake->SetEnabled(true);
  });
}

void GameLevelFeedThePuppy::ShakeDetectionMechanicsCompleted(GameMechanics* /*mechanics*/) {
  Show(Food, true);
  FinishLevel();
}
