#pragma once
// IOnApplicationPauseListener: an object told when the application goes to the background
// (pause = true) and when it comes back (pause = false). Whoever owns the application's pause
// notification forwards it; the analytics hub, the ad service and its units implement it.

namespace Ostrel::Framework {

class IOnApplicationPauseListener {
 public:
  virtual ~IOnApplicationPauseListener() = default;
  virtual void OnApplicationPause(bool pause) = 0;
};

}  // namespace Ostrel::Framework
