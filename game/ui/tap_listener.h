#pragma once
// TapListener: reports every tap while level 1 is played, with the UI elements under the finger
// (the level screen enables it only then).

#include <string>

#include "engine/core/math.h"
#include "engine/core/node.h"

class AnalyticsTracker;

class TapListener : public engine::Component {
 public:
  void HandleTap(engine::Vec2 position);
  // Destroys the listener's own object.
  void Dispose();

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  AnalyticsTracker* _analyticsTracker = nullptr;
  std::string _objectNamesBuilder;
};
