#pragma once
// TipMoneyLabel: the tip-money counter. It counts to each new balance over 1 second and shows the
// change as a coloured number that rises 60 units and disappears.

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/ui/graphic.h"

class TipMoneyLabel : public engine::Component {
 public:
  engine::Ref<engine::Text> ValueLabel;

  static constexpr engine::Color mPositiveColor{0.f, 0.6792453f, 0.1454714f, 1.f};
  static constexpr engine::Color mNegativeColor{1.f, 0.f, 0.f, 1.f};

  void OnValueChanged(int value, int oldValue);

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

// The custom number format "+###;-###": a sign, then the digits without leading zeros ("+25",
// "-20"; zero gives "+").
std::string FormatSignedChange(int change);
