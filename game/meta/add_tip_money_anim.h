#pragma once
// AddTipMoneyAnimController: a tip-money icon that flies to the start screen's tip-money counter
// when tip money is bought in the shop or claimed in the daily bonus.
//
// The shop and the daily window register while they are shown; the flight starts at the icon of
// what was granted (the pack, the advertisement, the claimed day). One flight at a time.

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/anim/tween.h"

class ShopWindow;
class DailyBonusWindow;

class AddTipMoneyAnimController : public engine::Component {
 public:
  static inline AddTipMoneyAnimController* Instance = nullptr;

  engine::Ref<engine::Node> Icon;
  engine::Ref<engine::Node> TargetPorition;
  float Duration = 1;

  engine::Ref<ShopWindow> mShopWindow;
  engine::Ref<DailyBonusWindow> mDailyBonusWindow;

  // The zero vector means the start position.
  void Show(engine::Vec3 position);
  void ShowInShopWindow(int value);
  void ShowInDailyWindow(int value);
  bool Flying() const;
  engine::Vec3 StartPosition() const { return mStartPosition; }

  // The windows that register while shown (no-ops without a controller).
  static void RegisterShop(ShopWindow* shop);
  static void UnregisterShop(ShopWindow* shop);
  static void RegisterDaily(DailyBonusWindow* daily);
  static void UnregisterDaily(DailyBonusWindow* daily);

  static void ResetStatics() { Instance = nullptr; }

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void ShowFrom(const engine::Ref<engine::Node>& icon);
  engine::Vec3 mStartPosition;
  bool started_ = false;
  engine::Tween flight_;
};
