#pragma once
// Sprites (a rectangle of a texture with a pivot) and sprite atlases (a tag, one texture and its
// named sprites). An atlas owns its texture and sprites: unloading the atlas unloads them too.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/asset.h"
#include "engine/content/texture.h"

namespace engine {

class Sprite final : public Asset {
 public:
  Sprite(std::string name, std::shared_ptr<Texture> texture, PixelRect rect, float pivotX = 0.5f,
         float pivotY = 0.5f);
  static constexpr AssetKind kKind = AssetKind::Sprite;
  AssetKind Kind() const override { return kKind; }

  // The texture while it is loaded, else null.
  Texture* GetTexture() const { return texture_ && texture_->Loaded() ? texture_.get() : nullptr; }
  const std::shared_ptr<Texture>& SharedTexture() const { return texture_; }
  PixelRect Rect() const { return rect_; }
  float PivotX() const { return pivotX_; }
  float PivotY() const { return pivotY_; }

 protected:
  void ReleaseData() override { texture_.reset(); }

 private:
  std::shared_ptr<Texture> texture_;
  PixelRect rect_;
  float pivotX_, pivotY_;
};

// The sprite's pixel block of its texture, rows from the bottom up; nothing (with a log line) when
// the sprite or its texture is unloaded, the texture does not allow pixel reads, or the rectangle
// does not lie inside the texture.
std::optional<std::vector<Color32>> ReadSpritePixels(const Sprite& sprite);

class SpriteAtlas final : public Asset {
 public:
  SpriteAtlas(std::string name, std::string tag, std::shared_ptr<Texture> texture);
  static constexpr AssetKind kKind = AssetKind::SpriteAtlas;
  AssetKind Kind() const override { return kKind; }

  const std::string& Tag() const { return tag_; }
  Texture* GetTexture() const { return texture_ && texture_->Loaded() ? texture_.get() : nullptr; }
  // Adds a sprite cut from the atlas texture (replacing one of the same name).
  std::shared_ptr<Sprite> AddSprite(const std::string& name, PixelRect rect, float pivotX = 0.5f,
                                    float pivotY = 0.5f);
  // The sprite of that name while the atlas is loaded, else null.
  std::shared_ptr<Sprite> Find(std::string_view name) const;
  std::vector<std::string> SpriteNames() const;
  // True when something outside the atlas still holds its texture or one of its sprites.
  bool PartsHeldElsewhere() const;

 protected:
  void ReleaseData() override;

 private:
  std::string tag_;
  std::shared_ptr<Texture> texture_;
  std::map<std::string, std::shared_ptr<Sprite>, std::less<>> sprites_;
};

}  // namespace engine
