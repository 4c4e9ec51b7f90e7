#pragma once
// Wipe variants: levels that keep the wiping base's pictures, brush and erased share but give the
// stroke end and the win their own meaning.
//
// Several of them sweep the canvases at a stroke end: every canvas marked CheckWipeImage is
// measured; strictly above erasePercentNeeded it is hidden (its texture image disabled; the object
// and its collider stay), anything else brings its picture back. So a checked canvas must be
// erased past the threshold within one stroke. Canvases marked DrawObstacle are ignored, restored,
// or measured like the checked ones, as each level says.
//
// None of them opens the input gate at its start except the rock-paper level (its strokes count
// only while LevelActive); the drags and the bound operations act whatever LevelActive says.
#include <memory>
#include <set>
#include <vector>

#include "engine/core/routine.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"
#include "levels/wiping.h"

// What a sweep does with a canvas marked DrawObstacle.
enum class WipeObstacleRule {
  Ignore,   // not looked at (unless it is checked)
  Restore,  // its picture comes back
  Measure,  // above the threshold hidden, otherwise restored; the value is not recorded
};

// Every variant's shared helpers.
class GameLevelWipeVariant : public GameLevelWipe {
 public:
  // The sweep; records the checked values; true when an obstacle canvas was erased past the threshold.
  bool Sweep(WipeObstacleRule obstacles);
  // Canvas k gets its picture back whole (opaque black when it has none, as at the start).
  void RestoreCanvas(size_t k);
  static bool Hidden(const engine::RawImage* canvas) { return canvas && !canvas->Enabled(); }

 protected:
  void HideParticle();
};

class GameLevelWipe_delivery : public GameLevelWipeVariant {
 public:
  engine::Ref<engine::Image> crossUpImage;
  void ActionBeforeLevelFinished() override;
};

// The header text is grabbed from the screen into a texture, 0.1 s after the start and after every
// reset, so that it can be wiped like a picture. The text canvas takes part in the base rule when
// it carries CheckWipeImage; lay it over the grab area at scale 1 (the grab is sized by the
// canvas's rectangle times the grab area's scale).
class GameLevelWipe_difficulties : public GameLevelWipeVariant {
 public:
  engine::Ref<engine::UiRect> areaGrabToTexture;
  engine::Ref<engine::RawImage> imageForTextRender;
  engine::Ref<engine::Text> headerText;

  void ResetLevel() override;
  engine::Routine TextToTexture();
  const std::shared_ptr<engine::Texture>& TextureForText() const { return _textureForText; }

 protected:
  void OnStart() override;
  std::shared_ptr<engine::Texture> _textureForText;

 private:
  void StartGrab();
  engine::RoutineId grab_;
};

class GameLevelWipe_clock : public GameLevelWipeVariant {
 public:
  engine::Ref<engine::Toggle> leftToggle;
  engine::Ref<engine::Toggle> RightToggle;
  engine::Ref<engine::Node> am;
  engine::Ref<engine::Node> pm;

  void ResetLevel() override;
  void CheckLevelFinished() override;
  void OnEndDrag(engine::PointerData& data) override;
  void LeftToggleValueChanged(engine::Toggle* toggle);

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  void OnLeftToggle(bool on);
  engine::Toggle* subscribed_ = nullptr;
};

class GameLevelWipe_moon : public GameLevelWipeVariant {
 public:
  void CheckLevelFinished() override;
  void OnEndDrag(engine::PointerData& data) override;
};

class GameLevelWipe_pizza : public GameLevelWipeVariant {
 public:
  void ResetLevel() override;
  void CheckLevelFinished() override;
  void OnEndDrag(engine::PointerData& data) override;
};

class GameLevelWipe_race_finish : public GameLevelWipeVariant {
 public:
  void OnEndDrag(engine::PointerData& data) override;
  void StartRace();
  bool BothFinishErase() const;
  void OnTieAnimationFinished();
};

class GameLevelWipe_rock_papper : public GameLevelWipeVariant {
 public:
  engine::Ref<engine::Animator> _animator;
  engine::Ref<engine::Node> rightHand;
  engine::Ref<engine::Node> palmHand;
  engine::Ref<engine::Node> fingers;
  engine::Ref<engine::Node> restartButton;
  engine::Ref<engine::Node> startButton;

  void ResetLevel() override;
  void CheckLevelFinished() override;
  void OnEndDrag(engine::PointerData& data) override;
  void StartRound();
  void RestartRound();

 protected:
  void OnStart() override;
};

class GameLevelWipe_find_cat : public GameLevelWipeVariant {
 public:
  float maxDistance = 100;
  engine::Ref<engine::Slider> paintSlider;
  std::vector<engine::Ref<DrawCheckPoint>> drawCheckPoints;
  std::set<const DrawCheckPoint*> drawCheckPointsCompleted;

  void ResetLevel() override;
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;
  void PaintSliderValueUpdate(float distance);
  void CheckColliderOverlap(engine::Vec2 position);
  float DistanceCovered() const { return _distanceCovered; }

 protected:
  void OnStart() override;
  float _distanceCovered = 0;
};
