#pragma once
// Canvases, canvas groups and the orthographic camera.
//
// A screen-overlay canvas at the root of a UI tree covers the screen: its rectangle is the
// screen (pivot at the centre, world units = screen pixels), so a pointer position is a world
// position of its elements. A world-space canvas is placed like any object and is seen (and hit)
// through its event camera.
//
// CanvasGroup: alpha, interactable and blocks-raycasts for a whole branch (groups multiply and
// combine down the tree unless ignoreParentGroups).

#include "engine/core/engine.h"
#include "engine/core/node.h"
#include "engine/ui/rect.h"

namespace engine {

class Camera;

enum class CanvasMode { ScreenOverlay, WorldSpace };

class Canvas : public Component {
 public:
  CanvasMode mode = CanvasMode::ScreenOverlay;
  Ref<Camera> eventCamera;  // world-space canvases (null: the main camera); while it is off the canvas is neither drawn nor hit
  int sortingOrder = 0;     // higher is drawn later, in front

  // A root screen-overlay canvas takes the screen's size (done when created and on screen changes).
  void FitToScreen();
  // The camera a world-space canvas is seen through (null for overlays, and while its own
  // camera is inactive or disabled).
  Camera* CameraForEvents() const;

 protected:
  void OnCreate() override;
  void OnDestroy() override;
};

class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;
};

// What the groups above (and on) a node say.
float GroupAlpha(const Node& node);
bool GroupInteractable(const Node& node);
bool GroupBlocksRaycasts(const Node& node);

// The nearest canvas on the node or above it.
Canvas* CanvasOf(const Node& node);

// A screen point as a world point of the node's canvas (through its camera when world-space).
Vec2 ScreenToWorld(const Node& node, Vec2 screen);
// A screen point in a rectangle's own space (pivot at 0, 0); false when it cannot be mapped.
bool ScreenToLocalPointInRect(const UiRect& rect, Vec2 screen, Vec2& local, const Camera* camera = nullptr);
// Does the rectangle contain the screen point? (camera null: its canvas's camera, if any)
bool RectContainsScreenPoint(const UiRect& rect, Vec2 screen, const Camera* camera = nullptr);
// Where a world point shows on the screen (through the node's canvas camera when world-space).
Vec2 WorldToScreen(const Node& node, Vec3 world);

// Orthographic 2D camera looking down -z; rotation is ignored.
class Camera : public Component {
 public:
  float orthographicSize = 5;  // half the view height in world units
  bool isMain = false;         // Main() prefers this camera

  float Aspect() const;  // screen width / height
  Vec3 WorldToViewportPoint(Vec3 world) const;
  Vec3 ViewportToWorldPoint(Vec3 viewport) const;  // z: distance from the camera
  Vec3 ScreenToWorldPoint(Vec3 screen) const;
  Vec3 WorldToScreenPoint(Vec3 world) const;

  // The first enabled camera marked isMain, else the first enabled camera; null when none.
  static Camera* Main();
};

}  // namespace engine
