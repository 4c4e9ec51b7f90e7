/*
 * Builds sprites and the atlases that own them. Sprites made by AddSprite share the atlas's
 * texture pointer, so reading a sprite's pixels is passed on to that texture, and releasing an
 * atlas takes its sprites and texture along. The counts of these shared pointers also reveal
 * whether outside code still holds a part.
 */
#include "engine/content/sprite.h"

#include "engine/core/log.h"

namespace engine {

Sprite::Sprite(std::string name, std::shared_ptr<Texture> texture, PixelRect rect, float pivotX, float pivotY)
    : Asset(std::move(name)), texture_(std::move(texture)), rect_(rect), pivotX_(pivotX), pivotY_(pivotY) {}

std::optional<std::vector<Color32>> ReadSpritePixels(const Sprite& sprite) {
  const Texture* tex = sprite.Loaded() ? sprite.GetTexture() : nullptr;
  if (!tex) {
    LogError("[Sprite] " + sprite.Name() + " has no loaded texture to read pixels from");
    return std::nullopt;
  }
  return tex->GetPixels(sprite.Rect());
}

SpriteAtlas::SpriteAtlas(std::string name, std::string tag, std::shared_ptr<Texture> texture)
    : Asset(std::move(name)), tag_(std::move(tag)), texture_(std::move(texture)) {}

std::shared_ptr<Sprite> SpriteAtlas::AddSprite(const std::string& name, PixelRect rect, float pivotX,
                                               float pivotY) {
  auto sprite = std::make_shared<Sprite>(name, texture_, rect, pivotX, pivotY);
  // A replaced sprite loses only the atlas's reference. If someone still holds it, its hold on the
  // texture makes PartsHeldElsewhere true.
  sprites_.insert_or_assign(name, sprite);
  return sprite;
}

std::shared_ptr<Sprite> SpriteAtlas::Find(std::string_view name) const {
  if (!Loaded()) return nullptr;
  const auto it = sprites_.find(name);
  return it == sprites_.end() ? nullptr : it->second;
}

std::vector<std::string> SpriteAtlas::SpriteNames() const {
  std::vector<std::string> names;
  for (const auto& [n, s] : sprites_) names.push_back(n);
  return names;
}

// With three sprites the texture's count is 4 when nobody else holds it, and a fifth holder gives
// true. Holding a sprite does not raise that count, so sprites are tested separately.
bool SpriteAtlas::PartsHeldElsewhere() const {
  // Every sprite holds the texture once, and the atlas holds it once.
  if (texture_ && texture_.use_count() > static_cast<long>(sprites_.size()) + 1) return true;
  for (const auto& [n, s] : sprites_)
    if (s.use_count() > 1) return true;
  return false;
}

void SpriteAtlas::ReleaseData() {
  // Clearing the map alone would not unload sprites that are still held outside.
  for (auto& [n, s] : sprites_) s->Unload();
  sprites_.clear();
  if (texture_) texture_->Unload();
  texture_.reset();
}

}  // namespace engine
