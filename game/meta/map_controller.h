#pragma once
// The level map of the start screen: a tall world-space canvas of level chips (chip i is level
// i + 1) with an avatar on the best level, seen through an orthographic camera that the player
// drags up and down.
//
//   map.RefreshLevelChips(Game::MaxLevel, /*animateAvatar=*/true, /*mapScroll=*/true);
//
// Chips are rebuilt only when the best level changed; with the avatar animated it walks from the
// previous chip to the new one over 1.5 s and then shows the new chip's effect. The camera's
// drag handlers sit on the map's content rectangle, so a drag that starts on a chip scrolls the
// map (and the chip's click is cancelled). A flick goes on, slowing down, until its speed is at
// most 0.2 units per frame or the map's edge stops it.

#include <array>
#include <vector>

#include "engine/anim/tween.h"
#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"

// Marks the avatar of the map; it has no behaviour of its own.
class MapLevelAvatar : public engine::Component {};

class MapLevelChip : public engine::Component {
 public:
  static constexpr int STATE_PASSED = 0;
  static constexpr int STATE_CURRENT = 1;
  static constexpr int STATE_LOCKED = 2;

  engine::Ref<engine::Button> container;
  engine::Ref<engine::Text> levelNumberText;
  engine::Ref<engine::Node> lockedState, activeState, completeState, fx;
  int mLevel = 0;

  void SetState(int levelIndex, int state);
  // The chip's button: starts the chip's level when it is reached.
  void OnPressed();
  void ShowFx();
};

class MapCameraDragController : public engine::Component,
                                public engine::IPointerDownHandler,
                                public engine::IBeginDragHandler,
                                public engine::IDragHandler,
                                public engine::IEndDragHandler {
 public:
  engine::Ref<engine::Camera> MapCamera;
  engine::Ref<engine::UiRect> Content;
  float DecelerationRate = 1;
  engine::Vec2 DesignScreenResolution{1080, 1920};

  void OnPointerDown(engine::PointerData& data) override;
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;

  void UpdateResolution();
  // Keeps the viewport on the map: moves `pos` (the camera's position) back when an edge of the
  // content shows inside the viewport, and then sets the camera there. False when nothing moved.
  bool CheckBounds(engine::Vec3& pos);
  // Centres the camera's height on the target (x and z stay); `mode` is not used.
  void ScrollToPosition(engine::Vec3 target_position, bool withTween, int mode = 0);

  bool Dragging() const { return mDragging; }
  bool Decelerating() const { return mDecelerating; }
  float Velocity() const { return mVelocity; }

 protected:
  void OnCreate() override;
  void OnUpdate() override;

 private:
  engine::Node* CameraNode() const;
  float CameraY() const;
  bool mDragging = false;
  bool mDecelerating = false;
  float mVelocity = 0;
  float mapY = 0;
  engine::Vec2 screenResolution;
  std::array<engine::Vec3, 4> mContentCorners{};
  engine::Tween scroll_;
};

class MapController : public engine::Component {
 public:
  engine::Ref<MapCameraDragController> mapCameraDragController;
  engine::Ref<MapLevelAvatar> levelAvatar;
  std::vector<engine::Ref<MapLevelChip>> levelChips;
  int lastRefreshLevel = -1;

  void RefreshLevelChips(int user_level, bool animateAvatar, bool mapScroll);
  void UpdateAvatarPosition(int user_level, bool withTween);
  void SrollToLevel(int level, bool withTween);
  // The chip of a level, clamped to the chips there are; null without chips.
  MapLevelChip* GetChipByLevel(int level) const;

 private:
  engine::Tween walk_;
};
