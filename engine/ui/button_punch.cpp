/*
 * Plays up to three punch tweens, one per slot, from a resting pose captured once at creation.
 * Enabling hooks the component to the Button on its own node and disabling unhooks it; a click
 * then leads to Play, which is also registered as a method by name. Play clears the slots and
 * restores the pose before it fills them again.
 */
#include "engine/ui/button_punch.h"

#include "engine/core/type_registry.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"

namespace engine {

void ButtonPunch::OnCreate() {
  const Transform& t = GetTransform();
  startPosition_ = t.LocalPosition();
  if (const UiRect* rect = RectOf(GetNode())) startAnchored_ = rect->AnchoredPosition();
  startRotation_ = t.LocalRotation();
  startScale_ = t.LocalScale();
}

void ButtonPunch::OnEnable() {
  // The flag keeps a repeated enable from adding the listener twice. Without a Button it stays
  // false, so a later enable tries again.
  if (Button* button = Get<Button>(); button && !subscribed_) {
    button->onClick.listeners.Add(this, &ButtonPunch::OnButtonClick);
    subscribed_ = true;
  }
}

void ButtonPunch::OnDisable() {
  if (!subscribed_) return;
  // Cleared before the Button is looked up: if the Button has gone meanwhile, the next enable can
  // still subscribe to a new one.
  subscribed_ = false;
  if (Button* button = Get<Button>())
    button->onClick.listeners.Remove(Event<>::DelegateType::Bind(this, &ButtonPunch::OnButtonClick));
}

void ButtonPunch::Stop() {
  for (Tween& t : tweens_) {
    if (t.Active()) t.Kill(false);
    // An empty handle keeps a punch that is disabled before the next Play from leaving its old
    // tween in the slot.
    t = Tween();
  }
}

bool ButtonPunch::Playing() const {
  for (const Tween& t : tweens_)
    if (t.Active()) return true;
  return false;
}

void ButtonPunch::Play() {
  Stop();
  Transform& t = GetTransform();
  if (UiRect* rect = RectOf(GetNode()))
    rect->SetAnchoredPosition(startAnchored_);  // still right after the parent was resized
  else
    t.SetLocalPosition(startPosition_);
  t.SetLocalRotation(startRotation_);
  t.SetLocalScale(startScale_);
  auto& tweens = GetEngine().Module<Tweens>();
  if (move.enabled) tweens_[0] = tweens.PunchPosition(t, move.punch, move.duration, move.vibrato, move.elasticity);
  if (rotate.enabled)
    tweens_[1] = tweens.PunchRotation(t, rotate.punch, rotate.duration, rotate.vibrato, rotate.elasticity);
  if (scale.enabled) tweens_[2] = tweens.PunchScale(t, scale.punch, scale.duration, scale.vibrato, scale.elasticity);
}

namespace {
const detail::Registrar kRegister([] {
  auto& r = TypeRegistry::Global();
  r.RegisterRecord<PunchSettings>("PunchSettings", [](TypeBuilder<PunchSettings>& t) {
    t.Field("enabled", &PunchSettings::enabled)
        .Field("punch", &PunchSettings::punch)
        .Field("duration", &PunchSettings::duration)
        .Field("vibrato", &PunchSettings::vibrato)
        .Field("elasticity", &PunchSettings::elasticity);
  });
  r.Register<ButtonPunch, Component>("ButtonPunch", [](TypeBuilder<ButtonPunch>& t) {
    t.Field("move", &ButtonPunch::move)
        .Field("rotate", &ButtonPunch::rotate)
        .Field("scale", &ButtonPunch::scale)
        .Field("playOnClick", &ButtonPunch::playOnClick)
        .Method("Play", &ButtonPunch::Play);
  });
});
}  // namespace

}  // namespace engine
