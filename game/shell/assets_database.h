#pragma once
// The small databases of start-up: the character templates (a data asset of the loading scene)
// and the holder the game state keeps them in.

#include <memory>
#include <string_view>
#include <vector>

#include "engine/content/asset.h"
#include "engine/content/assets.h"

// Character templates, named "Character1", "Character2", ... (a data asset).
struct CharactersDatabase {
  std::vector<engine::AssetRef<engine::TemplateAsset>> Characters;
  // The first template whose (root object's) name equals `name` exactly; null when none does.
  std::shared_ptr<engine::TemplateAsset> FindByName(std::string_view name) const;
};

// Level templates (a data asset). Nothing reads it: the levels come from bundles.
struct GameLevelsDatabase {
  std::vector<engine::AssetRef<engine::TemplateAsset>> Levels;
};

struct AssetsDatabase {
  std::shared_ptr<GameLevelsDatabase> GameLevels;  // never filled
  std::shared_ptr<CharactersDatabase> Characters;
};
