#pragma once
// The sink the store review prompt reports to (the analytics hub).

namespace Ostrel::Framework::Analytics {

class IStoreReviewAnalyticsTracker {
 public:
  virtual ~IStoreReviewAnalyticsTracker() = default;
  virtual void TrackStoreReview() = 0;
};

}  // namespace Ostrel::Framework::Analytics
