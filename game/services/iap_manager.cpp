#include "game/services/iap_manager.h"

#include "engine/core/engine.h"

namespace {
engine::Ref<IAPManager>& Cached() {
  static engine::Ref<IAPManager> cached;
  return cached;
}
}  // namespace

IAPManager* IAPManager::Instance() {
  if (IAPManager* live = Cached().Get()) return live;
  engine::Engine* e = engine::Engine::CurrentOrNull();
  if (!e) return nullptr;
  IAPManager* found = e->GetWorld().FindOne<IAPManager>(true);
  Cached() = found;
  return found;
}

void IAPManager::OnDestroy() {
  if (Cached().Get() == this) Cached().Reset();
}

void IAPManager::ResetStatics() {
  Cached().Reset();
  onTipsPurcachedSuccesfully.Clear();
  onAdsRemovePurcachedSuccesfully.Clear();
}
