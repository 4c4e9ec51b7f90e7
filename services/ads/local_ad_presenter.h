#pragma once
// What the player sees of the local ad network: the full-screen placeholder of a show (format,
// placement, countdown, close button; popup "PopupAdPlaceholder") and the consent form (popup
// "PopupConsent"), and the banner strip at the bottom of the screen (the services template's
// LocalAdBanner, shown while the network displays the banner).
//
//   network->SetPresenter(&presenter);   // the presenter lives as long as the network
//
// Main thread only.

#include <functional>
#include <string>

#include "engine/core/node.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "services/ads/local_ad_network.h"

namespace Ostrel::Framework::Ads {

// The placeholder popup's behaviour: shows its texts and counts down on real time.
class LocalAdPlaceholder : public engine::Component {
 public:
  engine::Ref<engine::Text> formatText;
  engine::Ref<engine::Text> placementText;
  engine::Ref<engine::Text> countdownText;

  void Begin(const std::string& format, const std::string& placement, int seconds, std::function<void()> close);
  // The close button: ends the show early.
  void Close();

 protected:
  void OnUpdate() override;

 private:
  void ShowCountdown();
  std::function<void()> close_;
  double left_ = 0;
};

// The consent form popup's buttons.
class LocalConsentForm : public engine::Component {
 public:
  void Begin(std::function<void(bool)> answer) { answer_ = std::move(answer); }
  void Accept() { Answer(true); }
  void Decline() { Answer(false); }

 private:
  void Answer(bool accepted);
  std::function<void(bool)> answer_;
};

// The banner strip of the services template: shown while the banner is displayed.
class LocalAdBanner : public engine::Component {
 public:
  engine::Ref<engine::Node> strip;

  void SetVisible(bool visible);
  bool Visible() const;
};

class UiAdPresenter : public ILocalAdPresenter {
 public:
  void ShowPlaceholder(const std::string& format, const std::string& placement, int countdownSeconds,
                       std::function<void()> close) override;
  void HidePlaceholder() override;
  void SetBannerVisible(bool visible) override;
  void AskConsent(std::function<void(bool accepted)> answer) override;

 private:
  engine::Ref<engine::Popup> placeholder_;
};

}  // namespace Ostrel::Framework::Ads
