/*
 * Puts the ad placeholder, banner strip and consent form on screen and carries the player's clicks
 * back to whoever asked for them. UiAdPresenter opens a popup, finds the component inside it and
 * hands over the caller's callback through Begin; the component keeps it until a button uses it,
 * once at most. The countdown here is display only: reaching zero calls nothing.
 */
#include "services/ads/local_ad_presenter.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"

using Ostrel::Framework::Ads::LocalAdBanner;
using Ostrel::Framework::Ads::LocalAdPlaceholder;
using Ostrel::Framework::Ads::LocalConsentForm;

ENGINE_REGISTER_TYPE(LocalAdPlaceholder, engine::Component) {
  type.Field("formatText", &LocalAdPlaceholder::formatText)
      .Field("placementText", &LocalAdPlaceholder::placementText)
      .Field("countdownText", &LocalAdPlaceholder::countdownText)
      .Method("Close", &LocalAdPlaceholder::Close);
}
ENGINE_REGISTER_TYPE(LocalAdBanner, engine::Component) { type.Field("strip", &LocalAdBanner::strip); }
ENGINE_REGISTER_TYPE(LocalConsentForm, engine::Component) {
  type.Method("Accept", &LocalConsentForm::Accept).Method("Decline", &LocalConsentForm::Decline);
}

namespace Ostrel::Framework::Ads {

void LocalAdPlaceholder::Begin(const std::string& format, const std::string& placement, int seconds,
                               std::function<void()> close) {
  close_ = std::move(close);
  left_ = seconds;
  if (engine::Text* t = formatText.Get()) t->SetText(format == "rewarded" ? "Rewarded advertisement" : "Advertisement");
  if (engine::Text* t = placementText.Get()) t->SetText(placement);
  ShowCountdown();
}

// Takes the callback out of the member before calling it, so a second press finds nothing to call,
// and the call stays valid even if it hides the popup holding this component.
void LocalAdPlaceholder::Close() {
  auto close = std::move(close_);
  close_ = nullptr;
  if (close) close();
}

void LocalAdPlaceholder::OnUpdate() {
  // Unscaled time, because game time is stopped during a show. Clamped so that a late frame can't
  // display a negative number.
  left_ = std::max(0.0, left_ - GetClock().UnscaledDeltaTime());
  ShowCountdown();
}

void LocalAdPlaceholder::ShowCountdown() {
  // Rounds up: 2.1 seconds left reads 3, and 0 appears only once the time is used up.
  if (engine::Text* t = countdownText.Get()) t->SetText(std::to_string(static_cast<int>(std::ceil(left_))));
}

void LocalConsentForm::Answer(bool accepted) {
  auto answer = std::move(answer_);
  answer_ = nullptr;
  // Hides the form before answering, so the receiver runs with it already told to go.
  if (engine::Popup* popup = engine::Popup::HolderOf(*this)) popup->Hide();
  if (answer) answer(accepted);
}

void UiAdPresenter::ShowPlaceholder(const std::string& format, const std::string& placement, int countdownSeconds,
                                    std::function<void()> close) {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  if (!e) return;
  engine::Popup* popup = e->Module<engine::Ui>().ShowPopup("PopupAdPlaceholder");
  // Stored before the null check, so a popup that failed to open also clears the reference to an
  // earlier one.
  placeholder_ = popup;
  if (!popup) return;
  if (auto* view = popup->GetInChildren<LocalAdPlaceholder>(true)) view->Begin(format, placement, countdownSeconds, std::move(close));
}

void UiAdPresenter::HidePlaceholder() {
  if (engine::Popup* popup = placeholder_.Get()) popup->Hide(true);
  placeholder_ = nullptr;
}

void LocalAdBanner::SetVisible(bool visible) {
  if (engine::Node* node = strip.Get()) node->SetActive(visible);
}

bool LocalAdBanner::Visible() const {
  const engine::Node* node = strip.Get();
  return node && node->ActiveSelf();
}

void UiAdPresenter::SetBannerVisible(bool visible) {
  engine::Log(std::string("[LocalAdNetwork] banner strip ") + (visible ? "shown" : "hidden"));
  engine::Engine* e = engine::Engine::CurrentOrNull();
  if (LocalAdBanner* banner = e ? e->GetWorld().FindOne<LocalAdBanner>(true) : nullptr) banner->SetVisible(visible);
}

void UiAdPresenter::AskConsent(std::function<void(bool accepted)> answer) {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  engine::Popup* popup = e ? e->Module<engine::Ui>().ShowPopup("PopupConsent") : nullptr;
  LocalConsentForm* form = popup ? popup->GetInChildren<LocalConsentForm>(true) : nullptr;
  // Answers false at once, so the caller is not left waiting for a form that nobody can press.
  if (!form) {
    engine::LogError("[LocalConsentPlatform] no consent form to show; consent stays required");
    answer(false);
    return;
  }
  form->Begin(std::move(answer));
}

}  // namespace Ostrel::Framework::Ads
