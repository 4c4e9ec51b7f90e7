/*
 * Places the object exactly at the pointer, with z 0 and no grab offset, then restores the saved
 * world position on release.
 */
#include "game/levelkit/game_drag_item.h"

#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(GameDragItem, engine::Component) {}

void GameDragItem::OnStart() { _startPosition = GetTransform().Position(); }

void GameDragItem::OnDrag(engine::PointerData& data) {
  GetTransform().SetPosition(engine::Vec3(data.position.x, data.position.y, 0));
}

void GameDragItem::OnEndDrag(engine::PointerData& /*data*/) { GetTransform().SetPosition(_startPosition); }
