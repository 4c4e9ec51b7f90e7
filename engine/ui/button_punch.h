#pragma once
// ButtonPunch: a short punch of a button's node (move, rotate and scale, each optional) played on
// the node's Button click or from code.
//
//   auto& punch = node.Add<engine::ButtonPunch>();     // beside a Button
//   punch.scale = {true, {0.2f, 0.2f, 0}, 0.25f};      // enabled, punch, seconds
//   punch.Play();
//
// The node's local position (a UI element's anchored position), rotation and scale are recorded
// when the component is created.
// Play stops this component's running punches without completing them, puts the node back to
// the recorded values and starts each enabled punch from there, so quick repeated plays never
// drift. The punches are Tweens::PunchPosition / PunchRotation / PunchScale (scaled time).

#include "engine/anim/tween.h"
#include "engine/core/math.h"
#include "engine/core/node.h"

namespace engine {

struct PunchSettings {
  bool enabled = false;
  Vec3 punch;
  float duration = 0.25f;
  int vibrato = 10;
  float elasticity = 1;
};

class ButtonPunch : public Component {
 public:
  PunchSettings move, rotate, scale;
  bool playOnClick = true;  // a click of the node's Button plays it

  void Play();
  bool Playing() const;

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void OnButtonClick() {
    if (playOnClick) Play();
  }
  void Stop();

  Vec3 startPosition_;
  Vec2 startAnchored_;  // for a UI element: its anchored position
  Quat startRotation_;
  Vec3 startScale_{1, 1, 1};
  Tween tweens_[3];
  bool subscribed_ = false;
};

}  // namespace engine
