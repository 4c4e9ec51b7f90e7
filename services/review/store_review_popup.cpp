/*
 * Runs the star popup through one round: Show finds the registered instance and opens it, the
 * slider sets the rating, submit hands that to the service, and the node is switched off once the
 * closing animation ends. The state is cleared in OnDisable, so switching off the node by any
 * route readies the popup for the next Show. The service is a borrowed pointer, dropped there or
 * through Forget.
 */
#include "services/review/store_review_popup.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "services/review/store_review_service.h"

using Ostrel::Framework::StoreReviewPopup;

ENGINE_REGISTER_TYPE(StoreReviewPopup, engine::Component) {
  type.Field("_content", &StoreReviewPopup::_content)
      .Field("_showTweenTime", &StoreReviewPopup::_showTweenTime)
      .Field("_showTweenCurve", &StoreReviewPopup::_showTweenCurve)
      .Field("_hideTweenCurve", &StoreReviewPopup::_hideTweenCurve)
      .Field("_submitButton", &StoreReviewPopup::_submitButton)
      .Field("_cancelButton", &StoreReviewPopup::_cancelButton)
      .Field("_starsSlider", &StoreReviewPopup::_starsSlider)
      .Field("_canvas", &StoreReviewPopup::_canvas)
      .Method("OnSubmitButtonPressed", &StoreReviewPopup::OnSubmitButtonPressed)
      .Method("OnCancelButtonPressed", &StoreReviewPopup::OnCancelButtonPressed);
}

namespace Ostrel::Framework {

bool StoreReviewPopup::Show(StoreReviewService* service) {
  StoreReviewPopup* popup = s_instance.Get();
  if (!popup || popup->_shown) return false;
  popup->Open(service);
  return true;
}

void StoreReviewPopup::Forget(const StoreReviewService* service) {
  StoreReviewPopup* popup = s_instance.Get();
  // Compared first, so the end of one service does not cut off a popup opened for another.
  if (popup && popup->_service == service) popup->_service = nullptr;
}

void StoreReviewPopup::OnCreate() {
  if (StoreReviewPopup* other = s_instance.Get(); other && other != this) {
    GetWorld().Destroy(GetNode());
    return;
  }
  // Registered before the node is switched off, because Show reaches the inactive popup through
  // this reference.
  s_instance = this;
  GetNode().SetActive(false);
  // Inside the services template the template's root is the one kept.
  if (!GetNode().Parent()) GetWorld().KeepAcrossScenes(GetNode());
  if (!_canvas) _canvas = GetNode().Get<engine::Canvas>();
  if (engine::Canvas* canvas = _canvas.Get()) canvas->SetEnabled(true);
}

void StoreReviewPopup::OnStart() {
  if (engine::Button* submit = _submitButton.Get()) submit->onClick.listeners.Add(this, &StoreReviewPopup::OnSubmitButtonPressed);
  if (engine::Button* cancel = _cancelButton.Get()) cancel->onClick.listeners.Add(this, &StoreReviewPopup::OnCancelButtonPressed);
}

// Both flags must be cleared here: with _shown left set, later calls to Show would be refused, and
// with tweening_ left set, Hide would return at once.
void StoreReviewPopup::OnDisable() {
  _service = nullptr;
  _shown = false;
  // A routine stops with the component: no animation is left running.
  tweening_ = false;
  _tweenTime = 0;
}

void StoreReviewPopup::OnDestroy() {
  // A second popup that destroys itself must leave the first one registered.
  if (s_instance.Get() == this) s_instance = nullptr;
}

void StoreReviewPopup::Open(StoreReviewService* service) {
  _service = service;
  _shown = true;
  _ratingValue = 0;
  if (engine::Slider* slider = _starsSlider.Get()) {
    // Cleared before the range and value are set, so the reset to 0 does not reach
    // OnSliderValueChanged and enable submit. It also keeps repeated openings from adding the
    // handler twice.
    slider->onValueChanged.listeners.Clear();
    slider->SetMinValue(0);
    slider->SetMaxValue(5);
    slider->SetValue(0);
    slider->onValueChanged.listeners.Add(this, &StoreReviewPopup::OnSliderValueChanged);
  }
  if (engine::Button* submit = _submitButton.Get()) submit->SetInteractable(false);
  if (engine::Button* cancel = _cancelButton.Get()) cancel->SetInteractable(true);
  // The node is activated before the routine starts, as routines stop with their component.
  GetNode().SetActive(true);
  if (_content) StartRoutine(ScaleContentTweenRoutine(_showTweenCurve, nullptr));
}

void StoreReviewPopup::OnSliderValueChanged(float value) {
  // Rounds up to whole stars: 0.2 gives 1, 2.1 gives 3, and exactly 0 stays 0. The result is
  // written back so the slider shows the same whole number.
  _ratingValue = static_cast<int>(std::ceil(value));
  if (engine::Slider* slider = _starsSlider.Get()) slider->SetValue(static_cast<float>(_ratingValue), false);
  if (engine::Button* submit = _submitButton.Get()) submit->SetInteractable(true);
}

void StoreReviewPopup::OnSubmitButtonPressed() {
  if (engine::Button* submit = _submitButton.Get()) submit->SetInteractable(false);
  engine::Log("[StoreReviewPopup] OnSubmitButtonPressed - rating value = " + std::to_string(_ratingValue));
  // Rating 0 is still possible here, since a slider moved back to 0 leaves submit enabled. The
  // popup then closes and nothing is stored.
  if (_service && _ratingValue > 0) {
    StoreReviewService* service = _service;
    service->SetRating(_ratingValue);
    if (_ratingValue > 3) service->ShowNativeReviewDialog();
  }
  Hide();
}

void StoreReviewPopup::Hide() {
  if (tweening_) return;
  if (engine::Button* submit = _submitButton.Get()) submit->SetInteractable(false);
  if (engine::Button* cancel = _cancelButton.Get()) cancel->SetInteractable(false);
  // With no content to scale, the node is switched off directly and OnDisable does the reset.
  if (!_content) {
    GetNode().SetActive(false);
    return;
  }
  StartRoutine(ScaleContentTweenRoutine(_hideTweenCurve, [this] { GetNode().SetActive(false); }));
}

void StoreReviewPopup::SetScale(float scale) {
  if (engine::UiRect* content = _content.Get()) content->SetLocalScale({scale, scale, scale});
}

// The curve and the callback are taken by value, so the routine has its own copies for the frames
// it lives through.
engine::Routine StoreReviewPopup::ScaleContentTweenRoutine(engine::AnimationCurve curve, std::function<void()> then) {
  tweening_ = true;
  _tweenTime = 0;
  SetScale(curve.Evaluate(0));
  while (true) {
    co_await engine::NextFrame{};
    // Adds this frame's share of the whole animation. With a time of 0.5 and frames of 0.125 each
    // adds 0.25, so the fourth frame ends it. A time of zero or less adds 1 and ends at the first
    // frame.
    _tweenTime += _showTweenTime > 0 ? GetClock().DeltaTime() / _showTweenTime : 1.f;
    if (_tweenTime < 1) {
      SetScale(curve.Evaluate(_tweenTime));
      continue;
    }
    _tweenTime = 0;
    // Cleared before the callback, because the closing callback switches off the node and thereby
    // stops this routine.
    tweening_ = false;
    if (then) then();
    co_return;
  }
}

}  // namespace Ostrel::Framework
