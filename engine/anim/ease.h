#pragma once
// Easing functions (Robert Penner's set) and curves drawn in content.
//
//   float p = engine::Evaluate(engine::Ease::InOutQuad, 0.5f);   // 0.5
//   engine::AnimationCurve c{{{0, 0}, {1, 1}}};                  // keys: time, value, tangents
//
// Every ease maps 0 to 0 and 1 to 1.

#include <vector>

namespace engine {

enum class Ease {
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InBack, OutBack, InOutBack,
  InElastic, OutElastic, InOutElastic,
  InBounce, OutBounce, InOutBounce,
};

float Evaluate(Ease ease, float t);

struct CurveKey {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
};

// A curve through keys in time order (cubic Hermite between keys, constant outside them).
struct AnimationCurve {
  std::vector<CurveKey> keys;
  float Evaluate(float time) const;
  bool Empty() const { return keys.empty(); }
};

}  // namespace engine
