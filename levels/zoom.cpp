/*
 * Turns two-finger distance into a scale for a target and lets the levels built on it judge the
 * resulting factor. GameLevelZoom::OnUpdate measures the pinch and stores mZoomFactor;
 * CheckCorrect reads it, from a shot or from the end of a pinch. The bowling level wraps that
 * update in its own sequence of settling, pinching, aiming and rolling, and the mammoth level uses
 * the end of a pinch to lock or unlock dragging. Start values must be recorded before the first
 * ResetLevel, since the resets put them back. The lamp level stands apart: it only listens for a
 * zoom completed elsewhere.
 */
#include "levels/zoom.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "game/levelkit/zoom_mechanics.h"
#include "game/ui/rect_overlap_util.h"

ENGINE_REGISTER_TYPE(GameLevelZoom, GameLevel) {
  type.Field("ZoomTarget", &GameLevelZoom::ZoomTarget)
      .Field("MinZoom", &GameLevelZoom::MinZoom)
      .Field("MaxZoom", &GameLevelZoom::MaxZoom)
      .Field("ArrowAnimator", &GameLevelZoom::ArrowAnimator)
      .Field("ShootButton", &GameLevelZoom::ShootButton)
      .Method("OnZoomChanged", &GameLevelZoom::OnZoomChanged)
      .Method("CheckCorrect", &GameLevelZoom::CheckCorrect)
      .Method("OnButtonShootPressed", &GameLevelZoom::OnButtonShootPressed)
      .Method("ResetShootButton", &GameLevelZoom::ResetShootButton);
}

ENGINE_REGISTER_TYPE(GameLevelBowlingPin, GameLevelItem) {}

ENGINE_REGISTER_TYPE(GameLevelZoomBowling, GameLevelZoom) {
  type.Field("DirectionArrow", &GameLevelZoomBowling::DirectionArrow)
      .Field("BallSpeed", &GameLevelZoomBowling::BallSpeed)
      .Field("MaxBallDistance", &GameLevelZoomBowling::MaxBallDistance)
      .Field("Pins", &GameLevelZoomBowling::Pins)
      .Method("CheckAllPinsInactive", &GameLevelZoomBowling::CheckAllPinsInactive);
}

ENGINE_REGISTER_TYPE(GameLevelZoomMammoth, GameLevelZoom) {
  type.Method("OnMammothPlacedCorrectly", &GameLevelZoomMammoth::OnMammothPlacedCorrectly);
}

ENGINE_REGISTER_TYPE(GameLevelEnlargeButton, GameLevel) {
  type.Field("Lamps", &GameLevelEnlargeButton::Lamps)
      .Method("OnMechanicsComplete", &GameLevelEnlargeButton::OnMechanicsComplete)
      .Method("OnButtonPressed", &GameLevelEnlargeButton::OnButtonPressed);
}

namespace {

constexpr float kCorrectAbove = 0.9f;       // shoot: the normalised factor must exceed this
constexpr float kSmallBelow = 0.1f;         // bowling and mammoth: the normalised factor below this
constexpr float kBowlingPinchBelow = 0.9f;  // the bowling pinches while factor / MaxZoom is below
constexpr double kShotSeconds = 1;          // from the shot to the win or the button's return
constexpr double kBowlingSettleSeconds = 0.3;
constexpr float kFallenDegrees = 45;
constexpr int kWrongShots = 4;              // "Wrong1" to "Wrong4"

bool PopupVisible(engine::Engine& engine) { return engine.Module<engine::Ui>().AnyPopupVisible(); }

}  // namespace

// ---- GameLevelZoom ------------------------------------------------------------------------------

void GameLevelZoom::OnStart() {
  GameLevel::OnStart();
  // Recorded before ResetLevel because the pinch divides by it and the mammoth's reset writes it
  // back. It must not be zero; without a target it stays 1.
  if (ZoomTarget) mStartScale = ZoomTarget->LocalScale().x;
  ResetLevel();
}

void GameLevelZoom::OnUpdate() {
  engine::Engine& engine = GetEngine();
  // A pinch interrupted by a popup keeps its start distance and goes on from it when the popup
  // closes, if the fingers are still down.
  if (PopupVisible(engine)) return;
  const engine::Input& input = engine.Module<engine::Input>();
  if (input.TouchCount() < 2) {
    // A start distance other than 0 marks a running pinch, so OnZoomChanged is called once per
    // pinch and not on every frame without fingers.
    if (mStartZoomDistance != 0) OnZoomChanged();
    mStartZoomDistance = 0;
    return;
  }
  const float d = engine::Vec2::Distance(input.GetTouch(0).position, input.GetTouch(1).position);
  if (mStartZoomDistance == 0) {
    // Two fingers on one spot begin nothing yet: the pinch begins once they are apart.
    mStartZoomDistance = d;
    // The factor is measured from the scale at this moment, so a second pinch continues from where
    // the first left the target.
    if (ZoomTarget) mStartZoomScale = ZoomTarget->LocalScale();
    return;
  }
  // With mStartScale 2, a target at 3 when the pinch began and fingers moving from 100 to 120
  // apart, the factor is 1.2 * 3 / 2 = 1.8. If the range allows it, the new X scale is 2 * 1.8 =
  // 3.6. MinZoom must not exceed MaxZoom, as std::clamp requires.
  mZoomFactor = std::clamp(d / mStartZoomDistance * mStartZoomScale.x / mStartScale, MinZoom, MaxZoom);
  // The whole vector is multiplied by one number, which is what keeps the proportions.
  if (ZoomTarget) ZoomTarget->SetLocalScale(mStartZoomScale * (mStartScale * mZoomFactor / mStartZoomScale.x));
}

bool GameLevelZoom::CheckCorrect() const { return NormalizedZoom() > kCorrectAbove; }

void GameLevelZoom::OnButtonShootPressed() {
  if (!LevelActive) return;
  // Disabled at once so that a second press cannot queue another result during the delay. Only a
  // miss schedules its return here.
  if (ShootButton) ShootButton->SetInteractable(false);
  engine::Animator* arrow = ArrowAnimator.Get();
  if (CheckCorrect()) {
    if (arrow) {
      arrow->SetBool("Correct", true);
      arrow->SetTrigger("ShootCorrect");
    }
    // The delayed call is found by name, so renaming the method means changing this string too.
    Invoke("FinishLevel", kShotSeconds);
    return;
  }
  // The upper bound is exclusive: Range(1, 5) gives 1 to 4.
  const int miss = GetEngine().GetRandom().Range(1, kWrongShots + 1);
  if (arrow) {
    arrow->SetBool("Correct", false);
    arrow->SetTrigger("Wrong" + std::to_string(miss));
  }
  Invoke("ResetShootButton", kShotSeconds);
}

void GameLevelZoom::ResetShootButton() {
  if (ShootButton) ShootButton->SetInteractable(true);
}

// ---- GameLevelBowlingPin -----------------------------------------------------------------------

void GameLevelBowlingPin::SetActive(bool active) {
  // mActive begins true, so the first reset does not touch the rotation; a pin has to be created
  // upright.
  if (active == mActive) return;
  mActive = active;
  GetTransform().SetLocalEulerAngles({0, 0, active ? 0.f : kFallenDegrees});
}

// ---- GameLevelZoomBowling ----------------------------------------------------------------------

void GameLevelZoomBowling::OnStart() {
  // Must come before the base start, whose ResetLevel already moves the ball to these values.
  if (ZoomTarget) {
    mStartBallPosition = ZoomTarget->Position();
    mStartBallRotation = ZoomTarget->Rotation();
  }
  GameLevelZoom::OnStart();
}

void GameLevelZoomBowling::ResetLevel() {
  // Closes input until DelayedInit opens it again, so a finger still down from the last try cannot
  // aim at once.
  mInitialized = false;
  GameLevelZoom::ResetLevel();
  mAiming = false;
  mAnimating = false;
  mBallDistance = 0;
  if (ZoomTarget) {
    ZoomTarget->SetPosition(mStartBallPosition);
    ZoomTarget->SetRotation(mStartBallRotation);
  }
  if (DirectionArrow) DirectionArrow->SetActive(true);
  // Only the latest reset's wait may open the level.
  StopRoutine(delayedInit_);
  // If an earlier wait were left running, a reset 0.2 s after another would open the level 0.1 s
  // later instead of after the full 0.3 s.
  delayedInit_ = StartRoutine(DelayedInit());
}

engine::Routine GameLevelZoomBowling::DelayedInit() {
  co_await engine::WaitSeconds{kBowlingSettleSeconds};
  mInitialized = true;
}

bool GameLevelZoomBowling::CheckCorrect() const { return NormalizedZoom() < kSmallBelow; }

bool GameLevelZoomBowling::CheckAllPinsInactive() const {
  // Null entries count as fallen, and an empty list counts as all pins down.
  return std::none_of(Pins.begin(), Pins.end(), [](const auto& pin) { return pin && pin->Active(); });
}

// Runs one phase per frame. Rolling comes first and returns, so touches cannot steer a moving
// ball; otherwise the number of fingers chooses between pinching, aiming and letting go.
void GameLevelZoomBowling::OnUpdate() {
  engine::Engine& engine = GetEngine();
  const engine::Input& input = engine.Module<engine::Input>();
  const int touches = input.TouchCount();
  // The pinch below runs only in its own branch, so it would never see the fingers go; without
  // this a later pinch would continue from the old one's start distance and make the ball jump.
  if (touches < 2) mStartZoomDistance = 0;
  if (!LevelActive || !mInitialized || PopupVisible(engine)) return;

  if (mAnimating) {
    // Scaled by frame time so the speed does not depend on the frame rate: at 1000 units per
    // second a frame of 0.02 s moves the ball 20, and the default distance of 1000 takes about a
    // second.
    const float step = BallSpeed * GetClock().DeltaTime();
    mBallDistance += step;
    if (ZoomTarget) {
      ZoomTarget->SetPosition(ZoomTarget->Position() + mDirection * step);
      for (const auto& pin : Pins) {
        if (!pin || !pin->Active()) continue;
        const engine::UiRect* pinRect = engine::RectOf(pin->GetNode());
        // Tested after the move, against the ball at its grown size, which is why pinching first
        // helps to reach more pins.
        if (pinRect && RectOverlapUtil::RectOverlaps(*pinRect, *ZoomTarget)) pin->SetActive(false);
      }
    }
    // mAnimating stays set until ResetLevel, so once the distance is covered it is the LevelActive
    // check above that can keep this from being reached again.
    if (mBallDistance > MaxBallDistance) {
      if (CheckAllPinsInactive()) FinishLevel();
      else LevelFailed();
    }
    return;
  }

  // With MaxZoom 3 the pinch is read only while the factor is below 2.7. Past that the ball keeps
  // its size, and two fingers change nothing.
  if (mZoomFactor / MaxZoom < kBowlingPinchBelow && touches >= 2) {
    GameLevelZoom::OnUpdate();
    // A pinch cancels an earlier aim, so lifting both fingers together does not roll the ball.
    mAiming = false;
  } else if (touches == 1) {
    const engine::Vec2 pointer = input.GetTouch(0).position;
    const engine::Vec3 ball = ZoomTarget ? ZoomTarget->Position() : engine::Vec3{};
    // The finger's screen position and the ball's world position are subtracted directly, so both
    // must use the same coordinates.
    mDirection = (engine::Vec3{pointer.x, pointer.y, 0} - ball).Normalized();
    // A finger straight above the ball gives 90 - 90 = 0, one to the right -90 and one to the left
    // 90. The clamp keeps rounding from pushing x past 1, where acos would return NaN.
    const float degrees = static_cast<float>(std::acos(std::clamp(mDirection.x, -1.f, 1.f)) * 180 / std::numbers::pi) - 90;
    if (DirectionArrow) DirectionArrow->GetTransform().SetRotation(engine::Quat::Euler(0, 0, degrees));
    mAiming = true;
  } else if (mAiming && touches == 0) {
    // The ball rolls along the last direction aimed, since no finger is left to read.
    mAnimating = true;
    if (DirectionArrow) DirectionArrow->SetActive(false);
  }
}

// ---- GameLevelZoomMammoth ----------------------------------------------------------------------

void GameLevelZoomMammoth::ResetLevel() {
  GameLevelZoom::ResetLevel();
  if (!ZoomTarget) return;
  // The start X scale goes to all three axes, so a mammoth created with uneven scales would lose
  // its proportions here.
  ZoomTarget->SetLocalScale({mStartScale, mStartScale, mStartScale});
  if (!mMammothDraggable) mMammothDraggable = ZoomTarget->GetNode().Get<PuzzlePiece>();
  if (mMammothDraggable) mMammothDraggable->Interactable = false;
}

bool GameLevelZoomMammoth::CheckCorrect() const { return NormalizedZoom() < kSmallBelow; }

void GameLevelZoomMammoth::OnZoomChanged() {
  PuzzlePiece* piece = mMammothDraggable.Get();
  if (!piece) return;
  piece->Interactable = CheckCorrect();
  // Cleared before adding so that repeated pinches leave one listener; otherwise a single
  // placement would call the handler once per pinch. Listeners added by others are dropped as
  // well.
  piece->PlacedCorrectlyCallback.listeners.Clear();
  piece->PlacedCorrectlyCallback.listeners.Add(this, &GameLevelZoomMammoth::OnMammothPlacedCorrectly);
}

void GameLevelZoomMammoth::OnMammothPlacedCorrectly(PuzzlePiece* /*piece*/) {
  if (!LevelActive) return;
  FinishLevel();
}

// ---- GameLevelEnlargeButton --------------------------------------------------------------------

void GameLevelEnlargeButton::OnStart() {
  GameLevel::OnStart();
  // Joined at the start and not in ResetLevel, so resets do not add the handler again.
  for (const auto& m : Mechanics)
    if (GameMechanics* mechanics = m.Get()) mechanics->Completed.Add(this, &GameLevelEnlargeButton::OnMechanicsComplete);
  ResetLevel();
}

void GameLevelEnlargeButton::ResetLevel() {
  GameLevel::ResetLevel();
  // The zoom has to be completed again after a reset, even though the lamps stay as they were.
  mZoomDone = false;
}

// Other kinds of mechanics are ignored. The lamps are not checked here, so completing the zoom
// does not win by itself.
void GameLevelEnlargeButton::OnMechanicsComplete(GameMechanics* mechanics) {
  if (dynamic_cast<ZoomMechanics*>(mechanics)) mZoomDone = true;
}

void GameLevelEnlargeButton::OnButtonPressed(int index) {
  // Before the zoom, button 2 switches lamp 0, and pressing any two buttons turns that lamp on and
  // off again. After it, button 2 switches lamp 2.
  const int lamp = mZoomDone ? index : 0;
  if (lamp >= 0 && lamp < static_cast<int>(Lamps.size()))
    if (engine::Node* node = Lamps[static_cast<std::size_t>(lamp)].Get()) node->SetActive(!node->ActiveSelf());
  CheckLevelFinished();
}

void GameLevelEnlargeButton::CheckLevelFinished() {
  if (!mZoomDone) return;
  // A null lamp counts as off and so blocks the win, while an empty list counts as all on.
  const bool allOn = std::all_of(Lamps.begin(), Lamps.end(), [](const auto& lamp) { return lamp && lamp->ActiveSelf(); });
  if (allOn) FinishLevel();
}
