/*
 * Runs the level map: chips that show and start levels, an avatar that walks to the current chip,
 * and a camera that is dragged or scrolled vertically over the content. RefreshLevelChips is the
 * entry point; it scrolls the camera, places the avatar and then restates the chips when the level
 * has changed. The camera has three movers, the finger, the glide after a drag and the scroll
 * tween, and a new drag or scroll stops the others. CheckBounds brings the view back onto the
 * content after a move.
 */
#include "game/meta/map_controller.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/device/screen.h"
#include "engine/ui/ui.h"
#include "game/shell/game.h"

ENGINE_REGISTER_TYPE(MapLevelAvatar, engine::Component) {}
ENGINE_REGISTER_TYPE(MapLevelChip, engine::Component) {
  type.Field("container", &MapLevelChip::container)
      .Field("levelNumberText", &MapLevelChip::levelNumberText)
      .Field("lockedState", &MapLevelChip::lockedState)
      .Field("activeState", &MapLevelChip::activeState)
      .Field("completeState", &MapLevelChip::completeState)
      .Field("fx", &MapLevelChip::fx)
      .Field("mLevel", &MapLevelChip::mLevel)
      .Method("OnPressed", &MapLevelChip::OnPressed)
      .Method("ShowFx", &MapLevelChip::ShowFx);
}
ENGINE_REGISTER_TYPE(MapCameraDragController, engine::Component) {
  type.Field("MapCamera", &MapCameraDragController::MapCamera)
      .Field("Content", &MapCameraDragController::Content)
      .Field("DecelerationRate", &MapCameraDragController::DecelerationRate)
      .Field("DesignScreenResolution", &MapCameraDragController::DesignScreenResolution);
}
ENGINE_REGISTER_TYPE(MapController, engine::Component) {
  type.Field("mapCameraDragController", &MapController::mapCameraDragController)
      .Field("levelAvatar", &MapController::levelAvatar)
      .Field("levelChips", &MapController::levelChips);
}

namespace {
constexpr float kAvatarSeconds = 1.5f;
constexpr float kScrollSeconds = 0.5f;
// In units per frame, like mVelocity.
constexpr float kStopSpeed = 0.2f;

void Show(const engine::Ref<engine::Node>& n, bool shown) {
  if (engine::Node* node = n.Get()) node->SetActive(shown);
}
std::string Flag(bool b) { return b ? "True" : "False"; }
}  // namespace

// ---- MapLevelChip -------------------------------------------------------------------------------

void MapLevelChip::SetState(int levelIndex, int state) {
  // The index counts from 0 and the stored level from 1.
  mLevel = levelIndex + 1;
  if (engine::Button* button = container.Get()) button->SetInteractable(state != STATE_LOCKED);
  Show(lockedState, state == STATE_LOCKED);
  Show(activeState, state == STATE_CURRENT);
  Show(completeState, state == STATE_PASSED);
  if (state != STATE_CURRENT) Show(fx, false);  // the effect belongs to the current chip
  if (engine::Text* number = levelNumberText.Get()) {
    // A locked chip hides its number, so the text is written only for the other two states.
    number->GetNode().SetActive(state != STATE_LOCKED);
    if (state != STATE_LOCKED) number->text = std::to_string(mLevel);
  }
}

void MapLevelChip::OnPressed() {
  engine::Log("[MapLevelChip] OnPressed mLevel = " + std::to_string(mLevel));
  // The button's own lock follows the level given to the last refresh; this check follows the best
  // level at the time of the press.
  if (mLevel > Game::MaxLevel) return;
  Game::SetLevel(mLevel);
  GetEngine().Module<engine::Ui>().Send("OnBtnLevel");
}

void MapLevelChip::ShowFx() { Show(fx, true); }

// ---- MapCameraDragController --------------------------------------------------------------------

void MapCameraDragController::OnCreate() {
  // A missing or partly filled setting falls back as a whole; the width is a factor in the camera
  // size and must not be 0.
  if (DesignScreenResolution.x <= 0 || DesignScreenResolution.y <= 0) DesignScreenResolution = {1080, 1920};
  if (engine::Screen* screen = engine::CurrentScreen())
    screenResolution = {static_cast<float>(screen->Width()), static_cast<float>(screen->Height())};
  UpdateResolution();
}

engine::Node* MapCameraDragController::CameraNode() const {
  engine::Camera* camera = MapCamera.Get();
  return camera ? &camera->GetNode() : nullptr;
}

float MapCameraDragController::CameraY() const {
  engine::Node* node = CameraNode();
  return node ? node->GetTransform().LocalPosition().y : 0.f;
}

void MapCameraDragController::UpdateResolution() {
  engine::Camera* camera = MapCamera.Get();
  engine::Screen* screen = engine::CurrentScreen();
  // The width is a divisor below.
  if (!camera || !screen || screen->Width() <= 0) return;
  // Half the visible height, chosen so that the visible width stays at the design width on every
  // screen shape. With a design width of 1080, a 1080 x 1920 screen gives 960 and a 1080 x 2400
  // screen gives 1200.
  camera->orthographicSize =
      static_cast<float>(screen->Height()) / static_cast<float>(screen->Width()) * DesignScreenResolution.x * 0.5f;
  // A taller view may now reach past the content, so the unchanged position is checked again.
  engine::Vec3 pos = camera->GetTransform().LocalPosition();
  CheckBounds(pos);
}

// Moves the camera back when the view shows space beyond the content, and returns true only if it
// had to. The gap is measured from where the camera stands now, so pos must already be its current
// local position; callers that change it set it on the transform first.
bool MapCameraDragController::CheckBounds(engine::Vec3& pos) {
  engine::Camera* camera = MapCamera.Get();
  engine::UiRect* content = Content.Get();
  if (!camera || !content) return false;
  mContentCorners = content->WorldCorners();
  const float bottom = mContentCorners[0].y, top = mContentCorners[1].y;
  // In viewport terms 0 is the lower edge of the screen and 1 the upper. A content bottom above 0
  // or a content top below 1 means a gap.
  const float b = camera->WorldToViewportPoint(mContentCorners[0]).y;
  const float t = camera->WorldToViewportPoint(mContentCorners[1]).y;
  if (b > 0) {
    // Shifts by exactly the gap: content that ends at -3000 under a view that reaches down to
    // -3100 moves the camera up by 100.
    pos.y += bottom - camera->ViewportToWorldPoint({0, 0, 0}).y;
  } else if (t < 1) {
    pos.y -= camera->ViewportToWorldPoint({0, 1, 0}).y - top;
  } else {
    return false;
  }
  camera->GetTransform().SetLocalPosition(pos);
  return true;
}

void MapCameraDragController::ScrollToPosition(engine::Vec3 target_position, bool withTween, int) {
  // A glide left running would keep adding to the position while the scroll sets it.
  mDecelerating = false;
  engine::Node* node = CameraNode();
  if (!node) return;
  scroll_.Kill();
  engine::Transform& t = node->GetTransform();
  engine::Vec3 target = t.Position();
  // Only the height is taken from the target; x and z keep the camera's own values.
  target.y = target_position.y;
  if (withTween) {
    engine::Ref<MapCameraDragController> self = this;
    // The bounds are checked once the tween has ended, not along the way, so a target near an edge
    // is corrected after arrival.
    scroll_ = GetEngine().Module<engine::Tweens>().Move(t, target, kScrollSeconds).OnComplete([self] {
      MapCameraDragController* c = self.Get();
      if (!c || !c->CameraNode()) return;
      engine::Vec3 pos = c->CameraNode()->GetTransform().LocalPosition();
      c->CheckBounds(pos);
    });
  } else {
    t.SetPosition(target);
    engine::Vec3 pos = t.LocalPosition();
    CheckBounds(pos);
  }
}

void MapCameraDragController::OnPointerDown(engine::PointerData&) {
  mDragging = true;
  mDecelerating = false;
  // The starting point for the speed that OnUpdate measures; a value left from an earlier drag
  // would count as a sudden jump.
  mapY = CameraY();
}

void MapCameraDragController::OnBeginDrag(engine::PointerData&) {
  if (!mDragging) mapY = CameraY();
  mDragging = true;
  mDecelerating = false;
  // The tween would otherwise pull the camera away from the finger.
  scroll_.Kill();
}

void MapCameraDragController::OnDrag(engine::PointerData& data) {
  engine::Node* node = CameraNode();
  if (!mDragging || !node) return;
  engine::Vec3 pos = node->GetTransform().LocalPosition();
  // The camera moves against the finger, so the map appears to move with it.
  pos.y -= data.delta.y;
  node->GetTransform().SetLocalPosition(pos);
  CheckBounds(pos);
}

void MapCameraDragController::OnEndDrag(engine::PointerData&) {
  if (!mDragging) return;
  mDragging = false;
  // With a rate of 0 the speed would never fall, so there is no glide at all.
  mDecelerating = DecelerationRate > 0;
}

void MapCameraDragController::OnUpdate() {
  if (engine::Screen* screen = engine::CurrentScreen()) {
    const engine::Vec2 size{static_cast<float>(screen->Width()), static_cast<float>(screen->Height())};
    // The size is polled here, and the camera is recalculated only when it differs from the
    // remembered one.
    if (size.x != screenResolution.x || size.y != screenResolution.y) {
      screenResolution = size;
      UpdateResolution();
    }
  }
  engine::Node* node = CameraNode();
  if (!node) return;
  if (mDragging) {
    // The distance covered since the last frame, not a speed per second. A finger held still
    // brings it to 0, so letting go then causes no glide.
    mVelocity = CameraY() - mapY;
    mapY = CameraY();
  }
  if (!mDecelerating) return;
  if (std::abs(mVelocity) <= kStopSpeed) {
    mDecelerating = false;
    return;
  }
  const float speed = std::abs(mVelocity);
  // Takes off a share of the speed that depends on the frame time: speed 10, rate 2 and a frame of
  // 0.05 s leave 9. The floor at 0 keeps a very long frame from turning the glide round, and
  // copysign gives the direction back.
  const float slower = std::max(0.f, speed - speed * DecelerationRate * GetClock().DeltaTime());
  mVelocity = std::copysign(slower, mVelocity);
  engine::Vec3 pos = node->GetTransform().LocalPosition();
  pos.y += mVelocity;
  node->GetTransform().SetLocalPosition(pos);
  // The edge has been reached; gliding on would only push against it.
  if (CheckBounds(pos)) mDecelerating = false;
}

// ---- MapController ------------------------------------------------------------------------------

MapLevelChip* MapController::GetChipByLevel(int level) const {
  if (levelChips.empty()) return nullptr;
  // Levels past the last chip use the last chip and levels below 1 the first, so the avatar and
  // the camera still have a target.
  const int i = std::clamp(level - 1, 0, static_cast<int>(levelChips.size()) - 1);
  return levelChips[static_cast<std::size_t>(i)].Get();
}

void MapController::RefreshLevelChips(int user_level, bool animateAvatar, bool mapScroll) {
  engine::Log("[MapController] RefreshLevelChips user_level=" + std::to_string(user_level) + " mapScroll=" + Flag(mapScroll));
  const bool changed = user_level != lastRefreshLevel;
  lastRefreshLevel = user_level;
  // A walk needs a new level and a chip to come from, which level 1 does not have.
  if (!changed || user_level <= 1) animateAvatar = false;
  engine::Log("\tisLevelChanged=" + Flag(changed));
  engine::Log("\tanimateAvatar=" + Flag(animateAvatar));
  // Scrolling and placing the avatar happen on every call, even for an unchanged level; only the
  // chips below are skipped then.
  if (mapScroll) SrollToLevel(user_level, false);
  UpdateAvatarPosition(user_level, animateAvatar);
  if (!changed || levelChips.empty()) return;
  engine::Log("\trefresh all chips for user_level = " + std::to_string(user_level));
  for (int i = 0; i < static_cast<int>(levelChips.size()); ++i) {
    MapLevelChip* chip = levelChips[static_cast<std::size_t>(i)].Get();
    if (!chip) continue;
    // With level 3, chips 0 and 1 are passed, chip 2 is current and the rest are locked. A level
    // beyond the last chip leaves all of them passed and none current.
    const int state = i < user_level - 1 ? MapLevelChip::STATE_PASSED
                      : i == user_level - 1 ? MapLevelChip::STATE_CURRENT
                                            : MapLevelChip::STATE_LOCKED;
    chip->SetState(i, state);
  }
}

void MapController::UpdateAvatarPosition(int user_level, bool withTween) {
  MapLevelAvatar* avatar = levelAvatar.Get();
  MapLevelChip* chip = GetChipByLevel(user_level);
  if (!avatar || !chip) return;
  engine::Transform& t = avatar->GetTransform();
  // A walk still running would go on moving the avatar away from the position set below.
  walk_.Kill();
  MapLevelChip* previous = user_level > 1 ? GetChipByLevel(user_level - 1) : nullptr;
  if (!withTween || !previous) {
    t.SetPosition(chip->GetTransform().Position());
    return;
  }
  // The walk starts on the chip before, wherever the avatar stood, so a jump over several levels
  // still shows a single step.
  t.SetPosition(previous->GetTransform().Position());
  engine::Ref<MapLevelChip> target = chip;
  walk_ = GetEngine()
              .Module<engine::Tweens>()
              .Move(t, chip->GetTransform().Position(), kAvatarSeconds)
              .SetEase(engine::Ease::InOutQuad)
              .OnComplete([target] {
                // The effect waits for the avatar's arrival. By then RefreshLevelChips has made
                // this chip the current one, whose effect SetState leaves alone.
                if (MapLevelChip* c = target.Get()) c->ShowFx();
              });
}

void MapController::SrollToLevel(int level, bool withTween) {
  MapCameraDragController* drag = mapCameraDragController.Get();
  MapLevelChip* chip = GetChipByLevel(level);
  if (!drag || !chip) return;
  drag->ScrollToPosition(chip->GetTransform().Position(), withTween);
}
