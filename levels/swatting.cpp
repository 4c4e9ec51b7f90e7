/*
 * Runs three levels about hitting a fly, a mosquito and a pinata. The fly and the mosquito read
 * touch or mouse input every frame in OnUpdate and keep timers and flags there; their press
 * handlers then use that state to choose between a win and an escape. The pinata level runs on
 * callbacks instead: a press on the bat makes it draggable, and each drag callback tests for
 * overlap and counts hits. ResetLevel prepares a new try, and the fly's field has to be measured
 * before the first reset moves the fly.
 */
#include "levels/swatting.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/device/screen.h"
#include "engine/input/input.h"
#include "engine/ui/button_punch.h"
#include "game/ui/rect_overlap_util.h"
#include "game/ui/tween_rect.h"

ENGINE_REGISTER_TYPE(GameLevelKillFly, GameLevel) {
  type.Field("Fly", &GameLevelKillFly::Fly)
      .Field("FlyAnimator", &GameLevelKillFly::FlyAnimator)
      .Method("ResetLevel", &GameLevelKillFly::ResetLevel)
      .Method("OnFlyPressed", &GameLevelKillFly::OnFlyPressed);
}

ENGINE_REGISTER_TYPE(GameLevelKillMosquito, GameLevel) {
  type.Field("mosquito", &GameLevelKillMosquito::mosquito)
      .Field("maxScale", &GameLevelKillMosquito::maxScale)
      .Field("mosquitoSpeed", &GameLevelKillMosquito::mosquitoSpeed)
      .Field("waitForBite", &GameLevelKillMosquito::waitForBite)
      .Method("ResetLevel", &GameLevelKillMosquito::ResetLevel)
      .Method("TryKillMosquito", &GameLevelKillMosquito::TryKillMosquito);
}

ENGINE_REGISTER_TYPE(GameLevelPinhata, GameLevel) {
  type.Field("ContentScrollArea", &GameLevelPinhata::ContentScrollArea)
      .Field("Pinhata", &GameLevelPinhata::Pinhata)
      .Field("PinhataCollider", &GameLevelPinhata::PinhataCollider)
      .Field("Bat", &GameLevelPinhata::Bat)
      .Method("ResetLevel", &GameLevelPinhata::ResetLevel)
      .Method("OnBatPressed", &GameLevelPinhata::OnBatPressed)
      .Method("OnBatDrag", &GameLevelPinhata::OnBatDrag);
}

namespace {

// Drops z, so distances between the mosquito, the finger and a target are measured in the screen
// plane.
engine::Vec2 Flat(engine::Vec3 v) { return {v.x, v.y}; }

}  // namespace

// ---- GameLevelKillFly ---------------------------------------------------------------------------

void GameLevelKillFly::OnStart() {
  GameLevel::OnStart();
  if (engine::UiRect* fly = Fly.Get()) {
    // The field is a square of three fly widths centred on the fly's starting place: a fly 100
    // wide at x 0 gives a side of 300 from -150 to 150. This must precede ResetLevel, which moves
    // the fly and would shift the centre.
    const float side = static_cast<float>(mZonesSize) * fly->Size().x;
    const engine::Vec3 at = fly->LocalPosition();
    mFieldRect = engine::Rect(at.x - side / 2, at.y - side / 2, side, side);
  } else {
    engine::LogError("[GameLevelKillFly] " + GetNode().Path() + " has no Fly");
  }
  ResetLevel();
}

void GameLevelKillFly::ResetLevel() {
  GameLevel::ResetLevel();
  mZoneX = 1;
  mZoneY = 1;
  RefreshFlyPosition();
  if (engine::Animator* animator = FlyAnimator.Get()) animator->SetEnabled(true);
  mLureTimeout = 1;
}

void GameLevelKillFly::RefreshFlyPosition() {
  engine::UiRect* fly = Fly.Get();
  if (!fly) return;
  const auto zones = static_cast<float>(mZonesSize);
  engine::Vec3 p = fly->LocalPosition();
  // In a field 300 wide, columns 0, 1 and 2 lie 0, 100 and 200 from its left edge. The cell must
  // be a real one here, not the -1 that a lure leaves.
  p.x = mFieldRect.x + mFieldRect.width * static_cast<float>(mZoneX) / zones;
  p.y = mFieldRect.y + mFieldRect.height * static_cast<float>(mZoneY) / zones;
  fly->SetLocalPosition(p);
}

void GameLevelKillFly::OnUpdate() {
  const auto& input = GetEngine().Module<engine::Input>();
  const int touches = input.TouchCount();
  if (touches == 0) {
    mLureTimeout = 1;
    return;
  }
  // A second finger pauses the countdown without refilling it, so an expired timer stays expired
  // while that finger taps.
  if (touches != 1 || mLureTimeout <= 0) return;
  mLureTimeout -= GetClock().DeltaTime();
  // The frame that crosses zero gets past this line once. After that the test above returns until
  // every finger is lifted, so one lure starts one tween.
  if (mLureTimeout > 0) return;
  if (engine::UiRect* fly = Fly.Get()) {
    const engine::Vec2 at = input.GetTouch(0).position;
    GetEngine().Module<engine::Tweens>().Move(*fly, {at.x, at.y, 0}, LURE_TIME);
  }
  // No draw equals -1, so the first jump after a lure can land in any of the nine cells.
  mZoneX = -1;
  mZoneY = -1;
}

void GameLevelKillFly::OnFlyPressed() {
  // The timer alone decides. A press while the lure tween is still carrying the fly wins as well.
  if (mLureTimeout <= 0) {
    if (engine::Animator* animator = FlyAnimator.Get()) animator->SetEnabled(false);
    FinishLevel();
    return;
  }
  // Each coordinate moves on: a draw equal to the current cell takes the next one (2 wraps to 0).
  auto& random = GetEngine().GetRandom();
  int x = random.Range(0, mZonesSize);
  if (x == mZoneX) x = (x + 1) % mZonesSize;
  int y = random.Range(0, mZonesSize);
  if (y == mZoneY) y = (y + 1) % mZonesSize;
  mZoneX = x;
  mZoneY = y;
  RefreshFlyPosition();
}

// ---- GameLevelKillMosquito ----------------------------------------------------------------------

engine::Vec3 GameLevelKillMosquito::GetNextPosition() {
  const auto& screen = GetEngine().Module<engine::Screen>();
  auto& random = GetEngine().GetRandom();
  // The bounds stay in order only on a screen wider than 206 px and taller than 600 px. A width of
  // 1080 gives x from 103 to 977.
  const float x = random.Range(103.f, static_cast<float>(screen.Width()) - 103);
  const float y = random.Range(300.f, static_cast<float>(screen.Height()) - 300);
  return {x, y, 0};
}

void GameLevelKillMosquito::FlipXMosquito() {
  engine::UiRect* m = mosquito.Get();
  if (!m) return;
  const float middle = static_cast<float>(GetEngine().Module<engine::Screen>().Width()) / 2;
  const float x = m->Position().x;
  engine::Vec3 scale = m->LocalScale();
  // Positive x scale belongs to the left half and negative to the right. Exactly in the middle the
  // scale is left alone, so it does not flicker there.
  if ((x > middle && scale.x > 0) || (x < middle && scale.x < 0)) {
    scale.x = -scale.x;
    m->SetLocalScale(scale);
  }
}

void GameLevelKillMosquito::OnUpdate() {
  engine::UiRect* m = mosquito.Get();
  if (!m) return;
  const auto& input = GetEngine().Module<engine::Input>();
  if (!_moveToBite) FlipXMosquito();

  if (input.GetMouseButton(0)) {
    // Despite its name this counts upwards: the seconds held so far, cleared on release.
    _timeLeft += GetClock().DeltaTime();
    if (_timeLeft >= waitForBite) {
      const engine::Vec2 pointer = input.MousePosition();
      if (!_moveToBite) {
        _moveToBite = true;
        // The current flight has to stop first, or two routines would pull the mosquito towards
        // different targets. A stopped routine never reaches its own _moving = false; the flight
        // started next does that when it ends.
        StopAllRoutines();
        StartRoutine(MoveToPosition({pointer.x, pointer.y, 0}, 2 * mosquitoSpeed, true));
      }
      // A flight ends less than 50 px from its target, so this slightly wider limit lets growth
      // begin on arrival. The flight's target is fixed at the start, but this test follows the
      // finger, so moving away halts the growth.
      if (engine::Vec2::Distance(Flat(m->Position()), pointer) < 51) {
        engine::Vec3 scale = m->LocalScale();
        if (std::abs(scale.x) >= maxScale) {
          _damageble = true;
          return;  // the rest of the frame is skipped while it bites
        }
        // Growing the magnitude keeps a mirrored mosquito mirrored: -1.20 becomes -1.21. From 1 to
        // the default maxScale of 2.5 takes about 150 frames.
        scale.x = std::copysign(std::abs(scale.x) + 0.01f, scale.x);
        scale.y += 0.01f;
        m->SetLocalScale(scale);
      }
    }
  }

  if (input.GetMouseButtonUp(0)) {
    m->SetLocalRotation(engine::Quat{});
    _moveToBite = false;
    _timeLeft = 0;
  }

  // _moving stays set for the length of a flight, which keeps this from starting another one each
  // frame.
  if (!_moving && !_moveToBite) {
    _moving = true;
    StartRoutine(MoveToPosition(GetNextPosition(), mosquitoSpeed, true));
  }
}

engine::Routine GameLevelKillMosquito::MoveToPosition(engine::Vec3 distination, float speed, bool useInertion) {
  float t = 0.1f;
  const engine::Vec2 target = Flat(distination);
  while (engine::UiRect* m = mosquito.Get()) {
    if (engine::Vec2::Distance(Flat(m->Position()), target) < 50) break;
    co_await engine::WaitSeconds{0.001};
    // The mosquito may be gone after the wait, so the reference is read again before use.
    m = mosquito.Get();
    if (!m) break;
    float current = speed;
    if (useInertion) {
      t += 0.006f;
      current = speed * engine::Clamp01(t);
    }
    // A bigger mosquito flies more slowly: at scale 2.5 a speed of 1000 becomes 400 px per second.
    // A zero scale skips the division.
    const float sy = std::abs(m->LocalScale().y);
    const float step = (sy > 0 ? current / sy : current) * GetClock().DeltaTime();
    const engine::Vec3 p = m->Position();
    m->SetPosition(engine::Vec3::MoveTowards(p, {target.x, target.y, p.z}, step));
  }
  _moving = false;
}

void GameLevelKillMosquito::TryKillMosquito() {
  StopAllRoutines();
  if (_damageble) {
    FinishLevel();
    return;
  }
  engine::UiRect* m = mosquito.Get();
  if (!m) return;
  const engine::Vec2 from = Flat(m->Position());
  engine::Vec3 best;
  float bestDistance = -1;
  for (int i = 0; i < 52; ++i) {
    const engine::Vec3 p = GetNextPosition();
    const float d = engine::Vec2::Distance(Flat(p), from);
    // The first draw at least 500 px away ends the search. If all 52 are nearer, as on a small
    // screen, the farthest one is used; starting from -1 makes the first draw count even at
    // distance 0.
    if (d >= 500) {
      best = p;
      break;
    }
    if (d > bestDistance) {
      bestDistance = d;
      best = p;
    }
  }
  StartRoutine(MoveToPosition(best, 3 * mosquitoSpeed, false));
}

void GameLevelKillMosquito::ResetLevel() {
  CountReset();
  _damageble = false;
  // This also undoes the mirroring, which FlipXMosquito applies again on a later frame if needed.
  if (engine::UiRect* m = mosquito.Get()) m->SetLocalScale({1, 1, 1});
}

// ---- GameLevelPinhata ---------------------------------------------------------------------------

DraggableItem* GameLevelPinhata::BatItem() const {
  engine::UiRect* bat = Bat.Get();
  return bat ? bat->GetNode().Get<DraggableItem>() : nullptr;
}

void GameLevelPinhata::OnStart() {
  GameLevel::OnStart();
  if (!PinhataCollider) PinhataCollider = Pinhata;
  ResetLevel();
}

void GameLevelPinhata::ResetLevel() {
  GameLevel::ResetLevel();
  if (DraggableItem* item = BatItem()) {
    item->Interactable = false;
    // Both lists are emptied before adding, otherwise each reset would leave one more OnBatDrag
    // call per drag.
    item->DragCallback.calls.clear();
    item->DragCallback.listeners.Clear();
    item->DragCallback.listeners.Add(this, &GameLevelPinhata::OnBatDrag);
  }
  if (engine::UiRect* bat = Bat.Get())
    if (auto* button = bat->GetNode().Get<engine::Button>()) button->SetEnabled(true);
  if (engine::ScrollRect* scroll = ContentScrollArea.Get()) {
    scroll->SetNormalizedPosition({0, 0});
    scroll->SetEnabled(true);
  }
  mIngoreBat = false;
  mColliding = false;
  mHitsCount = 0;
}

void GameLevelPinhata::OnBatPressed() {
  engine::UiRect* bat = Bat.Get();
  if (!bat) return;
  if (auto* tween = bat->GetNode().Get<TweenRectAnchoredPosition>()) {
    tween->Play();
    if (engine::ScrollRect* scroll = ContentScrollArea.Get()) {
      // The tween's callbacks can run after the scroll view is destroyed, so they hold a checked
      // reference instead of the raw pointer.
      engine::Ref<engine::ScrollRect> view(scroll);
      GetEngine().Module<engine::Tweens>().Float(
          [view] { return view ? view->HorizontalNormalizedPosition() : 0.f; },
          [view](float x) {
            if (view) view->SetHorizontalNormalizedPosition(x);
          },
          0, tween->Duration);
      scroll->SetEnabled(false);
    }
  }
  if (DraggableItem* item = BatItem()) item->Interactable = true;
}

void GameLevelPinhata::OnBatDrag(DraggableItem* /*item*/) {
  if (mIngoreBat || !LevelActive) return;
  engine::UiRect* collider = PinhataCollider.Get();
  engine::UiRect* bat = Bat.Get();
  if (!collider || !bat) return;
  if (!RectOverlapUtil::RectOverlaps(*collider, *bat)) {
    mColliding = false;
    return;
  }
  // A bat that stays in contact counts once; it has to leave the collider before it can hit again.
  if (mColliding) return;
  mColliding = true;
  if (engine::UiRect* pinhata = Pinhata.Get())
    if (auto* punch = pinhata->GetNode().Get<engine::ButtonPunch>()) punch->Play();
  // During the pause OnBatDrag returns before the overlap test, so mColliding stays true. A bat
  // that leaves and returns within the 0.5 s must leave once more before its next hit.
  mIngoreBat = true;
  StartRoutine(BatPuchAnimationDelay());
  if (++mHitsCount == 3) FinishLevel();
}

engine::Routine GameLevelPinhata::BatPuchAnimationDelay() {
  co_await engine::WaitSeconds{0.5};
  mIngoreBat = false;
}
