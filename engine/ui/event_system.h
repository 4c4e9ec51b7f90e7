#pragma once
// EventSystem: UI hit testing and pointer dispatch (the engine's pointer phase).
//
//   auto& events = engine.Module<engine::EventSystem>();
//   std::vector<engine::RaycastHit> hits = events.RaycastAll({540, 960});   // front to back
//
// Every frame it turns the touches of Input (or, without touches, the mouse's left button as
// pointer -1) into pointer events (pointer.h): down, up, click (released over the pressed
// element; clickCount 2 within doubleClickSeconds), enter and exit, and, once a pressed pointer
// has moved dragThreshold pixels, begin drag, drag (each frame it moves) and end drag, with drop
// on the element under the release. A drag that is not handled by the pressed element cancels
// that element's click, as a scroll list does for the buttons in it.
//
// Hit order: canvases by sortingOrder, then later in the tree (a later sibling) before earlier.

#include <map>
#include <vector>

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/ui/pointer.h"

namespace engine {

class EventSystem final : public EngineModule {
 public:
  explicit EventSystem(Engine& engine);
  ~EventSystem() override;

  float dragThreshold = 10;        // pixels
  float doubleClickSeconds = 0.3f; // between two clicks (real time)
  bool enabled = true;

  std::vector<RaycastHit> RaycastAll(Vec2 screen) const;
  // Whether a pointer (a finger id, or -1 for the mouse) is over a UI element now.
  bool IsPointerOverUi(int pointerId = -1) const;
  // The state of a pointer that is down, or null.
  const PointerData* Pointer(int pointerId) const;

 private:
  struct State {
    PointerData data;
    bool down = false;
  };
  struct LastClick {
    Ref<Node> node;
    double time = -1;
    int count = 0;
  };
  void Dispatch();
  void Press(State& s, Vec2 pos);
  void Move(State& s, Vec2 pos, Vec2 delta);
  void Release(State& s, Vec2 pos, bool canceled);
  void Hover(State& s, Node* over);

  Engine& engine_;
  Input& input_;
  std::map<int, State> pointers_;
  std::map<int, LastClick> lastClick_;
  Vec2 lastMouse_;
};

}  // namespace engine
