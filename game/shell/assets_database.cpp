/*
 * Registers the two template lists as data records and finds a character by its root object's
 * name, in a linear scan that passes over empty references.
 */
#include "game/shell/assets_database.h"

#include "engine/core/type_registry.h"

ENGINE_REGISTER_RECORD(CharactersDatabase) { type.Field("Characters", &CharactersDatabase::Characters); }
ENGINE_REGISTER_RECORD(GameLevelsDatabase) { type.Field("Levels", &GameLevelsDatabase::Levels); }

std::shared_ptr<engine::TemplateAsset> CharactersDatabase::FindByName(std::string_view name) const {
  for (const auto& c : Characters)
    if (c && c->RootName() == name) return c.Shared();
  return nullptr;
}
