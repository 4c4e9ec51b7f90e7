#pragma once
// GameDragItem: follows the pointer while dragged and snaps back to where it started when the
// drag ends. A plain component (a level reset does not touch it).

#include "engine/core/node.h"
#include "engine/ui/pointer.h"

class GameDragItem : public engine::Component, public engine::IDragHandler, public engine::IEndDragHandler {
 public:
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;

 protected:
  void OnStart() override;

  engine::Vec3 _startPosition;  // world position when started
};
