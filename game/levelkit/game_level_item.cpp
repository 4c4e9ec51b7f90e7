/*
 * Registers ResetLevel by name; as it is virtual, an item's override runs.
 */
#include "game/levelkit/game_level_item.h"

#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(GameLevelItem, engine::Component) { type.Method("ResetLevel", &GameLevelItem::ResetLevel); }
