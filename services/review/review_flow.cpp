/*
 * Plays the review flow on the desktop with a popup. LaunchReviewFlow makes one shared flag and
 * gives it to both the popup's component and the returned operation; closing sets it and polling
 * reads it. As both own the flag, either may go first.
 */
#include "services/review/review_flow.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"

using Ostrel::Framework::LocalReviewPlaceholder;

ENGINE_REGISTER_TYPE(LocalReviewPlaceholder, engine::Component) { type.Method("Close", &LocalReviewPlaceholder::Close); }

namespace Ostrel::Framework {

namespace {

class LocalRequest : public ReviewOperation {
 public:
  // Asking changes the answer: the first call raises polls_ to 1 and gives false, the second
  // raises it to 2 and gives true.
  bool IsDone() override { return ++polls_ >= 2; }
  int Error() const override { return 0; }
  ReviewInfo Result() const override { return {"local-review"}; }

 private:
  int polls_ = 0;
};

class LocalLaunch : public ReviewOperation {
 public:
  explicit LocalLaunch(std::shared_ptr<bool> closed) : closed_(std::move(closed)) {}
  bool IsDone() override { return *closed_; }
  int Error() const override { return 0; }

 private:
  std::shared_ptr<bool> closed_;
};

}  // namespace

std::shared_ptr<ReviewOperation> LocalReviewManager::RequestReviewFlow() { return std::make_shared<LocalRequest>(); }

std::shared_ptr<ReviewOperation> LocalReviewManager::LaunchReviewFlow(const ReviewInfo&) {
  auto closed = std::make_shared<bool>(false);
  // Without an engine or a popup, view stays null and the flow takes the branch that ends it at
  // once.
  engine::Engine* e = engine::Engine::CurrentOrNull();
  engine::Popup* popup = e ? e->Module<engine::Ui>().ShowPopup(kPopup) : nullptr;
  LocalReviewPlaceholder* view = popup ? popup->GetInChildren<LocalReviewPlaceholder>(true) : nullptr;
  if (view) {
    view->Begin(closed);
  } else {
    engine::LogWarning(std::string("[LocalReviewManager] no ") + kPopup + " to show; the review flow ends at once");
    if (popup) popup->Hide(true);
    *closed = true;
  }
  return std::make_shared<LocalLaunch>(closed);
}

void LocalReviewPlaceholder::Close() {
  if (engine::Popup* popup = engine::Popup::HolderOf(*this)) popup->Hide();
  if (closed_) *closed_ = true;
}

// Covers a popup destroyed without its button, which would otherwise leave the launch polling
// forever. After Close the flag is simply set again.
void LocalReviewPlaceholder::OnDestroy() {
  if (closed_) *closed_ = true;
}

}  // namespace Ostrel::Framework
