/*
 * Keeps one cached reference to the shop component and exposes the purchase calls to the type
 * registry by name. The cache is filled by Register or by a world search in Instance, and emptied
 * when the cached shop is destroyed or the statics are reset.
 */
#include "game/services/iap_manager.h"

#include "engine/core/engine.h"
#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(IAPManager, engine::Component) {
  type.Method("BuyRemoveAds", &IAPManager::BuyRemoveAds)
      .Method("BuyTipMoney10", &IAPManager::BuyTipMoney10)
      .Method("BuyTipMoney20", &IAPManager::BuyTipMoney20)
      .Method("BuyTipMoney40", &IAPManager::BuyTipMoney40)
      .Method("BuyStarterOffer", &IAPManager::BuyStarterOffer)
      .Method("RestorePurchases", &IAPManager::RestorePurchases);
}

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
  // A failed search stores null, so the next call searches again.
  Cached() = found;
  return found;
}

IAPManager* IAPManager::Registered() { return Cached().Get(); }
void IAPManager::Register(IAPManager* shop) { Cached() = shop; }

void IAPManager::OnDestroy() {
  // A shop already replaced by a later Register must not clear its successor's entry.
  if (Cached().Get() == this) Cached().Reset();
}

void IAPManager::ResetStatics() {
  Cached().Reset();
  onTipsPurcachedSuccesfully.Clear();
  onAdsRemovePurcachedSuccesfully.Clear();
}
