#pragma once
// Assets: named pieces of content (textures, sprites, atlases, templates, texts, ...). An asset is
// owned through shared pointers by its bundle and by whatever references it; it stays Loaded()
// until its bundle is unloaded together with its objects, after which every AssetRef to it reads
// as null even though the memory may still be held.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/type_registry.h"

namespace engine {

enum class AssetKind { Texture, Sprite, SpriteAtlas, Template, AnimatorController, Data, Text };

// "Texture", "Sprite", "SpriteAtlas", "Template", "AnimatorController", "Data", "Text".
std::string_view AssetKindName(AssetKind kind);

class Asset {
 public:
  explicit Asset(std::string name) : name_(std::move(name)) {}
  virtual ~Asset() = default;
  Asset(const Asset&) = delete;
  Asset& operator=(const Asset&) = delete;

  const std::string& Name() const { return name_; }
  bool Loaded() const { return loaded_; }
  virtual AssetKind Kind() const = 0;

  // Marks the asset unloaded and frees what it holds. Called by bundles and the content store.
  void Unload() {
    if (!loaded_) return;
    loaded_ = false;
    ReleaseData();
  }

 protected:
  virtual void ReleaseData() {}

 private:
  std::string name_;
  bool loaded_ = true;
};

// A reference to an asset that reads as null once the asset has been unloaded. Holding one keeps
// the asset from being released as unused.
template <class T>
class AssetRef {
 public:
  AssetRef() = default;
  AssetRef(std::nullptr_t) {}  // NOLINT: null converts implicitly
  AssetRef(std::shared_ptr<T> asset) : asset_(std::move(asset)) {}  // NOLINT
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  AssetRef(const AssetRef<U>& other) : asset_(other.Shared()) {}  // NOLINT

  T* Get() const { return asset_ && asset_->Loaded() ? asset_.get() : nullptr; }
  explicit operator bool() const { return Get() != nullptr; }
  T* operator->() const { return Get(); }
  // The held pointer, also when unloaded (for bookkeeping, never for use).
  const std::shared_ptr<T>& Shared() const { return asset_; }
  void Reset() { asset_.reset(); }
  bool operator==(const AssetRef& other) const { return Get() == other.Get(); }

 private:
  std::shared_ptr<T> asset_;
};

class Texture;
class Sprite;
class SpriteAtlas;
class TemplateAsset;
class AnimatorControllerAsset;
class DataAsset;
class TextAsset;

// Asset references are serialized fields of kind AssetRef; FieldType::customName is the asset
// kind they take ("Texture", ..., or "Asset" for any), and setAny/getAny carry a
// std::shared_ptr<Asset>.
#define ENGINE_ASSET_FIELD_TRAITS(X) \
  template <>                        \
  struct FieldTraits<AssetRef<X>> {  \
    static FieldType Make();         \
  };
ENGINE_ASSET_FIELD_TRAITS(Asset)
ENGINE_ASSET_FIELD_TRAITS(Texture)
ENGINE_ASSET_FIELD_TRAITS(Sprite)
ENGINE_ASSET_FIELD_TRAITS(SpriteAtlas)
ENGINE_ASSET_FIELD_TRAITS(TemplateAsset)
ENGINE_ASSET_FIELD_TRAITS(AnimatorControllerAsset)
ENGINE_ASSET_FIELD_TRAITS(DataAsset)
ENGINE_ASSET_FIELD_TRAITS(TextAsset)
#undef ENGINE_ASSET_FIELD_TRAITS

}  // namespace engine
