#pragma once
// SpriteAtlasResolver: answers the content store's late requests for sprite atlases by tag.
//
// One resolver lives for the whole run (it is kept across scenes; a second one destroys its own
// object). It registers its predefined atlases when created; the level screen adds the atlases of
// each level's dependency bundles and removes them when the level is disposed. A request for a
// tag without a live atlas waits until an atlas of that tag is added; waiting requests are served
// in the order they came.
//
//   SpriteAtlasResolver::AddAtlas(atlas);      // serves the requests waiting for its tag
//   SpriteAtlasResolver::RemoveAtlas(atlas);   // forgets the entry of its tag

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/asset.h"
#include "engine/content/content.h"
#include "engine/content/sprite.h"
#include "engine/core/node.h"

class SpriteAtlasResolver : public engine::Component {
 public:
  using AtlasCallback = engine::Content::AtlasCallback;

  // Set in the scene: atlases registered at creation, in order.
  std::vector<engine::AssetRef<engine::SpriteAtlas>> PredefinedAtlases;

  static SpriteAtlasResolver* Instance() { return mInstance.Get(); }
  static void AddAtlas(const std::shared_ptr<engine::SpriteAtlas>& atlas);
  static void RemoveAtlas(const std::shared_ptr<engine::SpriteAtlas>& atlas);

  // The handler of the content store's late atlas requests.
  void OnSpriteAtlasRequested(const std::string& tag, const AtlasCallback& callback);

  // The live atlas of a tag, or null.
  std::shared_ptr<engine::SpriteAtlas> AtlasOf(const std::string& tag) const;
  std::size_t WaitingCount() const { return mWaitingRequests.size(); }

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  struct AtlasRequestItem {
    std::string tag;
    AtlasCallback callback;
  };
  void ServeWaiting();

  static inline engine::Ref<SpriteAtlasResolver> mInstance;
  std::map<std::string, engine::AssetRef<engine::SpriteAtlas>, std::less<>> mAtlases;
  std::vector<AtlasRequestItem> mWaitingRequests;
  engine::Content* mContent = nullptr;
  engine::Delegate<const std::string&, const AtlasCallback&> mSubscription;
};
