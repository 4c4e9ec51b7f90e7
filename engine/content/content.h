#pragma once
// Content bundles and the content store.
//
//   engine::Content content(packagedRoot);
//   auto bundle = content.LoadBundle("levels/level_1");       // null + one error line on failure
//   for (auto& name : bundle->AssetNames()) ...
//   auto tmpl = bundle->Load<engine::TemplateAsset>("assets/levels/level_1.template");
//   bundle->Unload(true);                                     // its assets read as unloaded
//   content.ReleaseUnused();                                  // frees what nothing holds
//
// A bundle is one JSON file, or a folder holding "bundle.json" with the files it names (PNG
// textures). Sprite atlases bind late by tag: RequestSprite gives a SpriteRef at once; when no
// atlas of its tag is bound, AtlasRequested is raised with the tag and a callback, and the sprite
// resolves once an atlas of that tag is handed to the callback (or to BindAtlas).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/asset.h"
#include "engine/content/assets.h"
#include "engine/content/sprite.h"
#include "engine/content/texture.h"
#include "engine/core/engine.h"
#include "engine/core/event.h"
#include "engine/core/log.h"

namespace engine {

namespace detail {
struct ContentState;
struct SpriteSlot {
  std::string tag, name;
  AssetRef<Sprite> sprite;
};
}  // namespace detail

// A sprite named by atlas tag and sprite name, resolved when its atlas is bound.
class SpriteRef {
 public:
  SpriteRef() = default;
  // A sprite known at once (not through an atlas tag).
  static SpriteRef Direct(std::shared_ptr<Sprite> sprite);

  const std::string& Tag() const;
  const std::string& SpriteName() const;
  // The sprite once resolved and while loaded; null before, and after its atlas was unloaded.
  Sprite* Get() const { return slot_ ? slot_->sprite.Get() : nullptr; }
  Sprite* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool Empty() const { return !slot_; }
  // Two refs name the same sprite.
  bool operator==(const SpriteRef& other) const;

 private:
  friend class Content;
  friend struct detail::ContentState;
  std::shared_ptr<detail::SpriteSlot> slot_;
};

// A SpriteRef field is of kind AssetRef with customName "SpriteRef"; setAny/getAny carry a SpriteRef.
template <>
struct FieldTraits<SpriteRef> {
  static FieldType Make();
};

class Bundle : public std::enable_shared_from_this<Bundle> {
 public:
  // Name of the bundle file (or folder), without its location.
  const std::string& Name() const { return name_; }
  const std::filesystem::path& File() const { return file_; }
  bool Loaded() const { return loaded_; }

  // Every asset name, in the order of the file.
  std::vector<std::string> AssetNames() const;
  std::optional<AssetKind> KindOf(std::string_view assetName) const;

  // Loads (once; later calls give the same object) the asset of that exact name. Nothing, with
  // one error line, when the bundle is unloaded, the name is unknown, or the asset is malformed.
  std::shared_ptr<Asset> LoadAsset(std::string_view assetName);
  // The same, of one kind: an asset of another kind gives nothing and an error line.
  template <class T>
  std::shared_ptr<T> Load(std::string_view assetName) {
    const auto kind = KindOf(assetName);
    if (loaded_ && kind && *kind != T::kKind) {
      LogError("[Bundle] " + name_ + ": " + std::string(assetName) + " is a " + std::string(AssetKindName(*kind)) +
               ", not a " + std::string(AssetKindName(T::kKind)));
      return nullptr;
    }
    return std::static_pointer_cast<T>(LoadAsset(assetName));
  }

  // Closes the bundle. With unloadLoadedObjects every asset loaded from it is unloaded (every
  // reference to it reads as null); without, they stay until nothing holds them and ReleaseUnused.
  void Unload(bool unloadLoadedObjects);

  struct Entry;  // one asset's description (internal)
  ~Bundle();

 private:
  friend class Content;
  Bundle() = default;
  std::shared_ptr<Asset> Build(Entry& e);

  std::string name_;
  std::filesystem::path file_;
  std::filesystem::path folder_;  // where the files it names are
  bool loaded_ = true;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::weak_ptr<detail::ContentState> content_;
};

// The engine's content store is a module: engine.Module<Content>(); the platform sets its
// packaged-files root when it starts. A store can also stand alone (tools, tests).
class Content final : public EngineModule {
 public:
  // Relative bundle paths are taken from the packaged-files root.
  explicit Content(std::filesystem::path packagedRoot);
  explicit Content(Engine&) : Content(std::filesystem::path()) {}
  ~Content() override;
  void SetPackagedRoot(std::filesystem::path root) { root_ = std::move(root); }
  Content(const Content&) = delete;
  Content& operator=(const Content&) = delete;

  const std::filesystem::path& PackagedRoot() const { return root_; }

  // Loads a bundle file or folder. Nothing, with one error line, when it is missing, malformed,
  // or already loaded.
  std::shared_ptr<Bundle> LoadBundle(const std::filesystem::path& file);
  // The loaded bundle of that file or folder (named as for LoadBundle), or null; logs nothing.
  std::shared_ptr<Bundle> FindLoadedBundle(const std::filesystem::path& file) const;
  std::vector<std::shared_ptr<Bundle>> LoadedBundles() const;

  // Unloads every asset that nothing outside the content store holds: those left by bundles
  // unloaded without their objects, and unused ones of open bundles (they load again on demand).
  // Returns how many were released.
  int ReleaseUnused();

  // Late atlas binding.
  using AtlasCallback = std::function<void(const std::shared_ptr<SpriteAtlas>&)>;
  Event<const std::string&, const AtlasCallback&> AtlasRequested;
  SpriteRef RequestSprite(const std::string& tag, const std::string& spriteName);
  // Binds an atlas to its tag and resolves every sprite waiting for that tag.
  void BindAtlas(const std::shared_ptr<SpriteAtlas>& atlas);
  // The bound atlas of a tag while it is loaded and held, else null.
  std::shared_ptr<SpriteAtlas> BoundAtlas(std::string_view tag) const;

 private:
  std::filesystem::path Resolve(const std::filesystem::path& file) const;
  std::shared_ptr<Bundle> FindLoaded(const std::filesystem::path& path) const;

  std::filesystem::path root_;
  std::shared_ptr<detail::ContentState> state_;
};

}  // namespace engine
