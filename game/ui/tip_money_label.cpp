/*
 * Animates the tip balance whenever Game::TipMoney changes, listening only while enabled. A change
 * starts two tweens of equal length: a copy of the label shows the difference and rises until it
 * is destroyed, while the label itself counts to the new value. From 100 to 150 the copy reads
 * "+50".
 */
#include "game/ui/tip_money_label.h"

#include <string>

#include "engine/anim/tween.h"
#include "engine/content/instantiate.h"
#include "engine/core/type_registry.h"
#include "game/shell/game.h"

ENGINE_REGISTER_TYPE(TipMoneyLabel, engine::Component) { type.Field("ValueLabel", &TipMoneyLabel::ValueLabel); }

namespace {
constexpr float kSeconds = 1.f;
constexpr float kRise = 60.f;
}  // namespace

std::string FormatSignedChange(int change) {
  // Widened before negating, because the lowest int has no positive counterpart in int.
  const long long magnitude = change < 0 ? -static_cast<long long>(change) : change;
  return (change < 0 ? "-" : "+") + (magnitude == 0 ? std::string() : std::to_string(magnitude));
}

void TipMoneyLabel::OnEnable() { Game::TipMoney.AddListener(this, &TipMoneyLabel::OnValueChanged); }
void TipMoneyLabel::OnDisable() { Game::TipMoney.RemoveListener(this, &TipMoneyLabel::OnValueChanged); }

void TipMoneyLabel::OnValueChanged(int value, int oldValue) {
  engine::Text* label = ValueLabel.Get();
  if (!label) return;
  // Without a difference the text is set at once and nothing is animated.
  if (value == oldValue) {
    label->text = std::to_string(value);
    return;
  }
  engine::Node& labelNode = label->GetNode();
  auto& tweens = GetEngine().Module<engine::Tweens>();
  // The rising change, a copy of the label in the same place.
  if (engine::Node* copy = engine::Instantiate(GetWorld(), labelNode, labelNode.Parent())) {
    // Counters inside the copy must not listen as well, or the next change would make them spawn
    // copies of their own.
    for (TipMoneyLabel* counter : copy->GetAllInChildren<TipMoneyLabel>(true)) counter->SetEnabled(false);
    if (auto* text = copy->Get<engine::Text>()) {
      text->text = FormatSignedChange(value - oldValue);
      text->color = value > oldValue ? mPositiveColor : mNegativeColor;
    }
    copy->GetTransform().SetPosition(labelNode.GetTransform().Position());
    engine::Transform& t = copy->GetTransform();
    // The copy may be gone before the tween ends, so the callback checks a reference instead of
    // holding a raw node pointer.
    engine::Ref<engine::Node> copyRef = copy;
    engine::World* world = &GetWorld();
    tweens.MoveY(t, t.Position().y + kRise, kSeconds).OnComplete([copyRef, world] {
      if (engine::Node* n = copyRef.Get()) world->Destroy(*n);
    });
  }
  // The counter runs from the old balance to the new one.
  engine::Ref<engine::Text> labelRef = label;
  // Shared by the getter and setter below, which outlive this call; it holds the running value
  // between steps.
  auto shown = std::make_shared<int>(oldValue);
  tweens.Int([shown] { return *shown; },
             [shown, labelRef](int v) {
               *shown = v;
               if (engine::Text* l = labelRef.Get()) l->text = std::to_string(v);
             },
             value, kSeconds);
}
