#pragma once
// The store's in-app review flow as the review prompt uses it: a request that gives the review
// info, then a launch with it; both are operations polled until done, with an error code
// (0 = none). Whether the store shows anything is its own decision; nothing reports it.
//
// LocalReviewManager is the desktop's flow: the request is done at its second poll; the launch
// shows the placeholder popup "PopupReviewPlaceholder" (one button) and is done when it closes.

#include <memory>
#include <string>

#include "engine/core/node.h"

namespace Ostrel::Framework {

struct ReviewInfo {
  std::string token;
};

class ReviewOperation {
 public:
  virtual ~ReviewOperation() = default;
  // Polled until true.
  virtual bool IsDone() = 0;
  virtual int Error() const = 0;
  // The request's result.
  virtual ReviewInfo Result() const { return {}; }
};

class IReviewManager {
 public:
  virtual ~IReviewManager() = default;
  virtual std::shared_ptr<ReviewOperation> RequestReviewFlow() = 0;
  virtual std::shared_ptr<ReviewOperation> LaunchReviewFlow(const ReviewInfo& info) = 0;
};

class LocalReviewManager : public IReviewManager {
 public:
  static constexpr const char* kPopup = "PopupReviewPlaceholder";
  std::shared_ptr<ReviewOperation> RequestReviewFlow() override;
  std::shared_ptr<ReviewOperation> LaunchReviewFlow(const ReviewInfo& info) override;
};

// The placeholder popup's button.
class LocalReviewPlaceholder : public engine::Component {
 public:
  void Begin(std::shared_ptr<bool> closed) { closed_ = std::move(closed); }
  void Close();

 protected:
  void OnDestroy() override;

 private:
  std::shared_ptr<bool> closed_;
};

}  // namespace Ostrel::Framework
