/*
 * Answers the content module's requests for sprite atlases by tag. One instance stays alive across
 * scenes and holds the atlases. A request with a known tag is answered at once; another waits in a
 * list until AddAtlas brings a match. AddAtlas and RemoveAtlas work on that instance and do
 * nothing while there is none.
 */
#include "game/shell/sprite_atlas_resolver.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"

ENGINE_REGISTER_TYPE(SpriteAtlasResolver, engine::Component) {
  type.Field("PredefinedAtlases", &SpriteAtlasResolver::PredefinedAtlases);
}

void SpriteAtlasResolver::OnCreate() {
  // A duplicate destroys its whole node and returns before it subscribes, so one request is not
  // handled by two resolvers.
  if (SpriteAtlasResolver* live = mInstance.Get(); live && live != this) {
    GetWorld().Destroy(GetNode());
    return;
  }
  // Must come before the loop below: AddAtlas finds its target through mInstance and would drop
  // the predefined atlases without it.
  mInstance = this;
  GetWorld().KeepAcrossScenes(GetNode());
  for (const auto& atlas : PredefinedAtlases)
    if (atlas) AddAtlas(atlas.Shared());
  mContent = &GetEngine().Module<engine::Content>();
  mSubscription = engine::Delegate<const std::string&, const AtlasCallback&>::Bind(
      this, &SpriteAtlasResolver::OnSpriteAtlasRequested);
  mContent->AtlasRequested.Add(mSubscription);
}

void SpriteAtlasResolver::OnDestroy() {
  if (mContent) mContent->AtlasRequested.Remove(mSubscription);
  mContent = nullptr;
  // A duplicate being destroyed must not clear the reference to the live instance.
  if (mInstance.Get() == this) mInstance.Reset();
}

void SpriteAtlasResolver::AddAtlas(const std::shared_ptr<engine::SpriteAtlas>& atlas) {
  SpriteAtlasResolver* self = mInstance.Get();
  if (!self || !atlas) return;
  // A later atlas with the same tag replaces the earlier one.
  self->mAtlases[atlas->Tag()] = atlas;
  self->ServeWaiting();
}

void SpriteAtlasResolver::RemoveAtlas(const std::shared_ptr<engine::SpriteAtlas>& atlas) {
  SpriteAtlasResolver* self = mInstance.Get();
  if (!self || !atlas) return;
  self->mAtlases.erase(atlas->Tag());
}

std::shared_ptr<engine::SpriteAtlas> SpriteAtlasResolver::AtlasOf(const std::string& tag) const {
  auto it = mAtlases.find(tag);
  if (it == mAtlases.end() || !it->second) return nullptr;
  return it->second.Shared();
}

void SpriteAtlasResolver::OnSpriteAtlasRequested(const std::string& tag, const AtlasCallback& callback) {
  engine::Log("[SpriteAtlasResolver] OnSpriteAtlasRequested " + tag);
  if (auto atlas = AtlasOf(tag)) {
    if (callback) callback(atlas);
    return;
  }
  mWaitingRequests.push_back({tag, callback});
}

void SpriteAtlasResolver::ServeWaiting() {
  // Served requests leave the list before their callback runs, so a callback that adds a request
  // or an atlas does not disturb the walk.
  std::size_t i = 0;
  while (i < mWaitingRequests.size()) {
    auto atlas = AtlasOf(mWaitingRequests[i].tag);
    if (!atlas) {
      ++i;
      continue;
    }
    AtlasCallback callback = std::move(mWaitingRequests[i].callback);
    // Erasing moves the next request into slot i, so i advances only past requests that still have
    // no atlas.
    mWaitingRequests.erase(mWaitingRequests.begin() + static_cast<std::ptrdiff_t>(i));
    if (callback) callback(atlas);
  }
}
