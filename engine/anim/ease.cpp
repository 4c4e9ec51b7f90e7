/*
 * Turns a progress between 0 and 1 into an eased one, and samples curves built from keys. Both are
 * pure functions with no shared state: the ease picks a closed formula by enumerator, while the
 * curve finds the two keys around a time and blends between them. The enumerators and the fields
 * of keys and curves are also given to the type registry by name, so a new ease needs an entry
 * there as well as a case in the switch.
 */
#include "engine/anim/ease.h"

#include <cmath>

#include "engine/core/math.h"
#include "engine/core/type_registry.h"

namespace engine {

namespace {
constexpr float kC1 = 1.70158f;
// Larger than kC1 because InOutBack halves its result: the dip of about -0.2 that this gives
// becomes -0.1 again.
constexpr float kC2 = kC1 * 1.525f;
constexpr float kC3 = kC1 + 1;
// With t * 10 inside the sine, one wave lasts 0.3 of the range; kC5 with 20 * t makes it 0.225.
constexpr float kC4 = (2 * kPi) / 3;
constexpr float kC5 = (2 * kPi) / 4.5f;

// Four parabolas that meet at 1, with low points at 0, 0.75, 0.9375 and 0.984375. The offsets and
// heights belong together: at t = 1 / 2.75 the first arc gives 7.5625 / 7.5625 = 1 and the second
// 0.25 + 0.75 = 1, so changing one number alone makes the value jump.
float OutBounce(float t) {
  constexpr float n1 = 7.5625f, d1 = 2.75f;
  if (t < 1 / d1) return n1 * t * t;
  if (t < 2 / d1) {
    t -= 1.5f / d1;
    return n1 * t * t + 0.75f;
  }
  if (t < 2.5f / d1) {
    t -= 2.25f / d1;
    return n1 * t * t + 0.9375f;
  }
  t -= 2.625f / d1;
  return n1 * t * t + 0.984375f;
}
}  // namespace

float Evaluate(Ease e, float t) {
  // The ends are fixed here because some formulas miss them: InExpo at 0 would give 2^-10, about
  // 0.001. In between, the Back and Elastic eases leave the range 0 to 1.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  switch (e) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine: return std::sin(t * kPi / 2);
    case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.f) / 2;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: return 1 - std::pow(1 - t, 3.f);
    // The InOut forms run the In shape at double speed and half height, then its mirror image: at
    // t = 0.25 this gives 0.0625, half of InCubic at 0.5.
    case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.f) / 2;
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: return 1 - std::pow(1 - t, 4.f);
    case Ease::InOutQuart: return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.f) / 2;
    case Ease::InQuint: return t * t * t * t * t;
    case Ease::OutQuint: return 1 - std::pow(1 - t, 5.f);
    case Ease::InOutQuint: return t < 0.5f ? 16 * t * t * t * t * t : 1 - std::pow(-2 * t + 2, 5.f) / 2;
    case Ease::InExpo: return std::pow(2.f, 10 * t - 10);
    case Ease::OutExpo: return 1 - std::pow(2.f, -10 * t);
    case Ease::InOutExpo: return t < 0.5f ? std::pow(2.f, 20 * t - 10) / 2 : (2 - std::pow(2.f, -20 * t + 10)) / 2;
    case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc: return std::sqrt(1 - (t - 1) * (t - 1));
    case Ease::InOutCirc:
      return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - std::pow(-2 * t + 2, 2.f)) + 1) / 2;
    case Ease::InBack: return kC3 * t * t * t - kC1 * t * t;
    case Ease::OutBack: return 1 + kC3 * std::pow(t - 1, 3.f) + kC1 * std::pow(t - 1, 2.f);
    case Ease::InOutBack:
      return t < 0.5f ? (std::pow(2 * t, 2.f) * ((kC2 + 1) * 2 * t - kC2)) / 2
                      : (std::pow(2 * t - 2, 2.f) * ((kC2 + 1) * (t * 2 - 2) + kC2) + 2) / 2;
    case Ease::InElastic: return -std::pow(2.f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * kC4);
    case Ease::OutElastic: return std::pow(2.f, -10 * t) * std::sin((t * 10 - 0.75f) * kC4) + 1;
    case Ease::InOutElastic:
      return t < 0.5f ? -(std::pow(2.f, 20 * t - 10) * std::sin((20 * t - 11.125f) * kC5)) / 2
                      : (std::pow(2.f, -20 * t + 10) * std::sin((20 * t - 11.125f) * kC5)) / 2 + 1;
    case Ease::InBounce: return 1 - OutBounce(1 - t);
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InOutBounce: return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
  }
  // Reached when the value is not one of the enumerators, which then acts as Linear.
  return t;
}

float AnimationCurve::Evaluate(float time) const {
  if (keys.empty()) return 0;
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const CurveKey& a = keys[i];
    const CurveKey& b = keys[i + 1];
    // Past this test a.time < time <= b.time holds. Two inner keys at the same time therefore make
    // a step: the earlier key's value at that exact time, the later one's just after it.
    if (time > b.time) continue;
    float span = b.time - a.time;
    if (span <= 0) return b.value;
    float t = (time - a.time) / span;
    float t2 = t * t, t3 = t2 * t;
    float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    // Tangents are slopes in value per unit of time, so they are scaled by the span to fit t. Keys
    // (0, 0) and (2, 2) with slopes of 1 give 0.25 + 1 - 0.25 = 1 at time 1, a straight line.
    return h00 * a.value + h10 * span * a.outTangent + h01 * b.value + h11 * span * b.inTangent;
  }
  return keys.back().value;
}

namespace {
const detail::Registrar kRegister([] {
  auto& r = TypeRegistry::Global();
  r.RegisterEnum<Ease>("Ease", {{"Linear", Ease::Linear},         {"InSine", Ease::InSine},
                                {"OutSine", Ease::OutSine},       {"InOutSine", Ease::InOutSine},
                                {"InQuad", Ease::InQuad},         {"OutQuad", Ease::OutQuad},
                                {"InOutQuad", Ease::InOutQuad},   {"InCubic", Ease::InCubic},
                                {"OutCubic", Ease::OutCubic},     {"InOutCubic", Ease::InOutCubic},
                                {"InQuart", Ease::InQuart},       {"OutQuart", Ease::OutQuart},
                                {"InOutQuart", Ease::InOutQuart}, {"InQuint", Ease::InQuint},
                                {"OutQuint", Ease::OutQuint},     {"InOutQuint", Ease::InOutQuint},
                                {"InExpo", Ease::InExpo},         {"OutExpo", Ease::OutExpo},
                                {"InOutExpo", Ease::InOutExpo},   {"InCirc", Ease::InCirc},
                                {"OutCirc", Ease::OutCirc},       {"InOutCirc", Ease::InOutCirc},
                                {"InBack", Ease::InBack},         {"OutBack", Ease::OutBack},
                                {"InOutBack", Ease::InOutBack},   {"InElastic", Ease::InElastic},
                                {"OutElastic", Ease::OutElastic}, {"InOutElastic", Ease::InOutElastic},
                                {"InBounce", Ease::InBounce},     {"OutBounce", Ease::OutBounce},
                                {"InOutBounce", Ease::InOutBounce}});
  r.RegisterRecord<CurveKey>("CurveKey", [](TypeBuilder<CurveKey>& t) {
    t.Field("time", &CurveKey::time).Field("value", &CurveKey::value).Field("inTangent", &CurveKey::inTangent).Field("outTangent", &CurveKey::outTangent);
  });
  r.RegisterRecord<AnimationCurve>("AnimationCurve", [](TypeBuilder<AnimationCurve>& t) { t.Field("keys", &AnimationCurve::keys); });
});
}  // namespace

// Referenced by the engine so this unit's registrations are always linked.
namespace detail {
// An empty body is enough: a reference to it pulls this object file out of a static library, and
// kRegister comes along.
void LinkUnit_ease() {}
}  // namespace detail

}  // namespace engine
