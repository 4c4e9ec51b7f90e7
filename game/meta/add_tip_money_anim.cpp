/*
 * Turns the purchase and daily-reward events into one icon flight towards the tip-money counter.
 * An event handler picks the source icon in the registered window, ShowFrom takes its position,
 * and Show places the controller there and starts the tween, whose end hides the icon and puts the
 * controller back. The icon's active flag doubles as the "flight running" state. Windows register
 * through the static Instance, so they must do so after OnCreate.
 */
#include "game/meta/add_tip_money_anim.h"

#include <vector>

#include "engine/core/type_registry.h"
#include "game/meta/daily_bonus.h"
#include "game/meta/shop_window.h"
#include "game/services/iap_manager.h"
#include "game/shell/app_config.h"
#include "game/shell/game_statics.h"

ENGINE_REGISTER_TYPE(AddTipMoneyAnimController, engine::Component) {
  type.Field("Icon", &AddTipMoneyAnimController::Icon)
      .Field("TargetPorition", &AddTipMoneyAnimController::TargetPorition)
      .Field("Duration", &AddTipMoneyAnimController::Duration);
}
GAME_REGISTER_STATICS_RESET(AddTipMoneyAnimController::ResetStatics);

void AddTipMoneyAnimController::OnCreate() { Instance = this; }

void AddTipMoneyAnimController::OnDestroy() {
  // A newer controller may already have taken over Instance and must not be cleared by the old
  // one.
  if (Instance == this) Instance = nullptr;
}

void AddTipMoneyAnimController::OnStart() {
  started_ = true;
  // Taken before the first flight moves the transform; it is the fallback source and target, and
  // the resting place after a flight.
  mStartPosition = GetTransform().Position();
  if (engine::Node* icon = Icon.Get()) icon->SetActive(false);
  OnEnable();
}

void AddTipMoneyAnimController::OnEnable() {
  // An enable before OnStart is ignored; OnStart calls this method again itself, and later enables
  // pass straight through.
  if (!started_) return;  // listening starts with the start
  IAPManager::onTipsPurcachedSuccesfully.AddUnique(this, &AddTipMoneyAnimController::ShowInShopWindow);
  DailyBonusWindow::onDailyRewardReceived.AddUnique(this, &AddTipMoneyAnimController::ShowInDailyWindow);
}

void AddTipMoneyAnimController::OnDisable() {
  IAPManager::onTipsPurcachedSuccesfully.Remove(this, &AddTipMoneyAnimController::ShowInShopWindow);
  DailyBonusWindow::onDailyRewardReceived.Remove(this, &AddTipMoneyAnimController::ShowInDailyWindow);
}

bool AddTipMoneyAnimController::Flying() const {
  engine::Node* icon = Icon.Get();
  return icon && icon->ActiveSelf();
}

void AddTipMoneyAnimController::ShowFrom(const engine::Ref<engine::Node>& icon) {
  if (engine::Node* node = icon.Get()) Show(node->GetTransform().Position());
}

void AddTipMoneyAnimController::ShowInShopWindow(int value) {
  ShopWindow* shop = mShopWindow.Get();
  if (!shop) {
    Show({});
    return;
  }
  AppConfig& config = AppConfig::Instance();
  const std::vector<int> packs = config.GetShopTipCounts().value_or(std::vector<int>{});
  // A missing or short list of pack counts matches nothing. With counts {10, 20, 40} and an ad
  // reward of 10, the value 10 picks the advertisement icon, because that test comes first.
  auto pack = [&](std::size_t i) { return i < packs.size() && packs[i] == value; };
  if (value == config.GetAdReward()) ShowFrom(shop->AdsTipsIcon);
  else if (pack(0)) ShowFrom(shop->Tips10PriceIcon);
  else if (pack(1)) ShowFrom(shop->Tips20PriceIcon);
  else if (pack(2)) ShowFrom(shop->Tips40PriceIcon);
  // The screens report a rewarded advertisement's tip money as 1, whatever "adReward" is.
  else if (value == 1) ShowFrom(shop->AdsTipsIcon);
}

void AddTipMoneyAnimController::ShowInDailyWindow(int value) {
  DailyBonusWindow* daily = mDailyBonusWindow.Get();
  if (!daily || value < 0 || value > 6) return;
  // The value is a day index from 0, so 3 picks Day4Icon.
  const engine::Ref<engine::Node>* icons[] = {&daily->Day1Icon, &daily->Day2Icon, &daily->Day3Icon, &daily->Day4Icon,
                                              &daily->Day5Icon, &daily->Day6Icon, &daily->Day7Icon};
  ShowFrom(*icons[value]);
}

void AddTipMoneyAnimController::Show(engine::Vec3 position) {
  engine::Node* icon = Icon.Get();
  if (!icon || icon->ActiveSelf()) return;  // one flight at a time
  // The squared length is compared, so a position within about 0.00001 of the origin counts as "no
  // position given".
  const bool zero = position.SqrLength() < 1e-10f;
  GetTransform().SetPosition(zero ? mStartPosition : position);
  icon->SetActive(true);
  GetNode().SetAsLastSibling();
  engine::Vec3 target = mStartPosition;
  if (engine::Node* t = TargetPorition.Get()) target = t->GetTransform().Position();
  // The callback holds a Ref and checks it, since the controller may be gone before the tween
  // ends.
  engine::Ref<AddTipMoneyAnimController> self = this;
  flight_ = GetEngine().Module<engine::Tweens>().Move(GetTransform(), target, Duration).OnComplete([self] {
    AddTipMoneyAnimController* c = self.Get();
    if (!c) return;
    if (engine::Node* i = c->Icon.Get()) i->SetActive(false);
    c->GetTransform().SetPosition(c->mStartPosition);
  });
}

void AddTipMoneyAnimController::RegisterShop(ShopWindow* shop) {
  if (Instance) Instance->mShopWindow = shop;
}
void AddTipMoneyAnimController::UnregisterShop(ShopWindow* shop) {
  // Clears the entry just for the window that holds it, so a late unregistration leaves a newer
  // window in place.
  if (Instance && Instance->mShopWindow.Get() == shop) Instance->mShopWindow = nullptr;
}
void AddTipMoneyAnimController::RegisterDaily(DailyBonusWindow* daily) {
  if (Instance) Instance->mDailyBonusWindow = daily;
}
void AddTipMoneyAnimController::UnregisterDaily(DailyBonusWindow* daily) {
  if (Instance && Instance->mDailyBonusWindow.Get() == daily) Instance->mDailyBonusWindow = nullptr;
}
