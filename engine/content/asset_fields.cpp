// Field descriptions of asset references, for the type registry.
#include "engine/content/assets.h"
#include "engine/content/content.h"
#include "engine/content/sprite.h"
#include "engine/content/texture.h"

namespace engine {
namespace {

// Builds the field description for one asset class. X is fixed by the template, so the two
// captureless lambdas know the real type behind their void pointers.
template <class X>
FieldType AssetField(const char* kindName) {
  FieldType t;
  t.kind = FieldKind::AssetRef;
  t.cppType = &typeid(AssetRef<X>);
  t.customName = kindName;
  t.setAny = [](void* p, const std::any& v) {
    auto& ref = *static_cast<AssetRef<X>*>(p);
    const auto* asset = std::any_cast<std::shared_ptr<Asset>>(&v);
    // A null asset clears the reference and counts as success; an any of another type also clears
    // it but returns false.
    if (!asset || !*asset) {
      ref.Reset();
      return asset != nullptr;
    }
    // An asset of the wrong class, such as a Sprite for a Texture field, returns false and leaves
    // the old reference in place.
    auto typed = std::dynamic_pointer_cast<X>(*asset);
    if (!typed) return false;
    ref = AssetRef<X>(std::move(typed));
    return true;
  };
  t.getAny = [](const void* p) -> std::any {
    // Shared() rather than Get(), so a reference to an unloaded asset is still carried over.
    return std::static_pointer_cast<Asset>(static_cast<const AssetRef<X>*>(p)->Shared());
  };
  return t;
}

}  // namespace

FieldType FieldTraits<AssetRef<Asset>>::Make() { return AssetField<Asset>("Asset"); }
FieldType FieldTraits<AssetRef<Texture>>::Make() { return AssetField<Texture>("Texture"); }
FieldType FieldTraits<AssetRef<Sprite>>::Make() { return AssetField<Sprite>("Sprite"); }
FieldType FieldTraits<AssetRef<SpriteAtlas>>::Make() { return AssetField<SpriteAtlas>("SpriteAtlas"); }
FieldType FieldTraits<AssetRef<TemplateAsset>>::Make() { return AssetField<TemplateAsset>("Template"); }
FieldType FieldTraits<AssetRef<AnimatorControllerAsset>>::Make() {
  return AssetField<AnimatorControllerAsset>("AnimatorController");
}
FieldType FieldTraits<AssetRef<DataAsset>>::Make() { return AssetField<DataAsset>("Data"); }
FieldType FieldTraits<AssetRef<TextAsset>>::Make() { return AssetField<TextAsset>("Text"); }

// Shares the AssetRef kind, but its any holds a SpriteRef itself, so callers must tell it apart by
// customName.
FieldType FieldTraits<SpriteRef>::Make() {
  FieldType t;
  t.kind = FieldKind::AssetRef;
  t.cppType = &typeid(SpriteRef);
  t.customName = "SpriteRef";
  t.setAny = [](void* p, const std::any& v) {
    const auto* s = std::any_cast<SpriteRef>(&v);
    if (!s) return false;
    *static_cast<SpriteRef*>(p) = *s;
    return true;
  };
  t.getAny = [](const void* p) -> std::any { return *static_cast<const SpriteRef*>(p); };
  return t;
}

}  // namespace engine
