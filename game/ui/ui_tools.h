#pragma once
// Small tools of templates and windows: a link opener (bound to buttons), a time difference and
// a development placeholder for screenshots.

#include <chrono>
#include <string>

#include "engine/core/node.h"

// Opens a link with the platform (the browser or the store).
class OpenURL : public engine::Component {
 public:
  void Open(const std::string& url);
};

class TimeConverter {
 public:
  // max - min in seconds. System-clock times are UTC already, so nothing is converted.
  static float TimeDifference(std::chrono::system_clock::time_point max, std::chrono::system_clock::time_point min);
};

// Writes a hint to the log when it starts; takes no screenshots itself.
class CaptureScreenshotTool : public engine::Component {
 protected:
  void OnStart() override;
};
