#pragma once
// Pointer events of UI elements. A component implements the interfaces it wants:
//
//   class DraggableItem : public GameLevelItem, public engine::IBeginDragHandler,
//                         public engine::IDragHandler, public engine::IEndDragHandler { ... };
//
// Each event goes to the first node, from the element hit upwards, that has an active and
// enabled component with that interface, and to every such component of that node.
// Positions are screen positions (pixels from the lower-left corner).

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Node;
class Graphic;

struct RaycastHit {
  Node* node = nullptr;
  Graphic* graphic = nullptr;
  int depth = 0;  // draw order: higher is in front
  Vec2 worldPosition;
};

struct PointerData {
  int pointerId = 0;  // a finger id, or -1 for the mouse
  Vec2 position;
  Vec2 delta;          // since the previous frame
  Vec2 pressPosition;  // where it went down
  int clickCount = 0;  // 2 for a double click
  bool dragging = false;
  bool eligibleForClick = false;
  RaycastHit hit;  // what is under the pointer now (may be empty)
  Ref<Node> pressNode, dragNode, enterNode;
};

struct IPointerDownHandler {
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerData& data) = 0;
};
struct IPointerUpHandler {
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerData& data) = 0;
};
struct IPointerClickHandler {
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerData& data) = 0;
};
struct IPointerEnterHandler {
  virtual ~IPointerEnterHandler() = default;
  virtual void OnPointerEnter(PointerData& data) = 0;
};
struct IPointerExitHandler {
  virtual ~IPointerExitHandler() = default;
  virtual void OnPointerExit(PointerData& data) = 0;
};
struct IBeginDragHandler {
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(PointerData& data) = 0;
};
struct IDragHandler {
  virtual ~IDragHandler() = default;
  virtual void OnDrag(PointerData& data) = 0;
};
struct IEndDragHandler {
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(PointerData& data) = 0;
};
struct IDropHandler {
  virtual ~IDropHandler() = default;
  virtual void OnDrop(PointerData& data) = 0;
};

}  // namespace engine
