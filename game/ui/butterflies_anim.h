#pragma once
// ButterfliesAnim: a decorative flight of butterflies along looping curves about their start
// positions, flapping (scale pulse) or gliding by turns. Random draws come from the engine's
// seeded source when the component starts; the flight follows game time only, so it pauses with
// a zero time scale. Missing entries of Butterflies are skipped.

#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"

class ButterfliesAnim : public engine::Component {
 public:
  struct ButterflyData {
    engine::Vec3 startScale, currentScale;
    engine::Vec3 startPosition, previousPosition, currentPosition;
    engine::Vec3 currentRotation;
    float timeScale = 0, phase = 0, amplitudeX = 0, amplitudeY = 0;
    int flyMode = 0;  // 0 flapping, 1 gliding
    float flyTime = 0;  // game time at which the mode may switch
    engine::Ref<engine::Node> butterfly;
  };

  std::vector<engine::Ref<engine::Node>> Butterflies;
  // Ranges (low end, high end); both ends can be drawn.
  engine::Vec2 _scaleMultiplierMinMax{0.7f, 0.95f};
  engine::Vec2 _amplitudeXMinMax{90, 180};
  engine::Vec2 _amplitudeYMinMax{60, 110};
  engine::Vec2 _flyTimeMinMax{0.5f, 2};
  engine::Vec2 _flySpeedMinMax{0.5f, 1};

  const std::vector<ButterflyData>& Data() const { return butterflyData; }
  int Count() const { return count; }

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  float Draw(engine::Vec2 range);

  std::vector<ButterflyData> butterflyData;
  int count = 0;
};
