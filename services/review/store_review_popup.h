#pragma once
// The game's own star-rating popup, asked before the store's review flow. One instance per run
// (a second one destroys itself), inactive until Show, kept across scenes; it lives in the
// services template. The slider gives 0 to 5 stars (any touch gives at least one); submit stores
// the rating and, for four or five stars, opens the store's review flow; cancel stores nothing.
// The content is scaled in and out along the template's curves over _showTweenTime seconds of
// scaled frame time; hiding is ignored while an animation runs. Main thread only.

#include <functional>

#include "engine/anim/ease.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"

namespace Ostrel::Framework {

class StoreReviewService;

class StoreReviewPopup : public engine::Component {
 public:
  engine::Ref<engine::UiRect> _content;
  float _showTweenTime = 0.2f;
  engine::AnimationCurve _showTweenCurve;
  engine::AnimationCurve _hideTweenCurve;
  engine::Ref<engine::Button> _submitButton;
  engine::Ref<engine::Button> _cancelButton;
  engine::Ref<engine::Slider> _starsSlider;
  engine::Ref<engine::Canvas> _canvas;

  // Opens the registered popup for the service; false when there is none or it is open.
  static bool Show(StoreReviewService* service);
  static StoreReviewPopup* Instance() { return s_instance.Get(); }
  // The service is going: the popup no longer holds it.
  static void Forget(const StoreReviewService* service);

  bool Shown() const { return _shown; }
  int RatingValue() const { return _ratingValue; }
  bool Animating() const { return tweening_; }

  void OnSliderValueChanged(float value);
  void OnSubmitButtonPressed();
  void OnCancelButtonPressed() { Hide(); }

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void Open(StoreReviewService* service);
  void Hide();
  void SetScale(float scale);
  engine::Routine ScaleContentTweenRoutine(engine::AnimationCurve curve, std::function<void()> then);

  static inline engine::Ref<StoreReviewPopup> s_instance;
  bool _shown = false;
  float _tweenTime = 0;
  int _ratingValue = 0;
  StoreReviewService* _service = nullptr;
  bool tweening_ = false;
};

}  // namespace Ostrel::Framework
