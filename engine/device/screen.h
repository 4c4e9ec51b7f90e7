#pragma once
// Screen: the size of the game's screen in pixels (a phone held upright by default).
//
//   auto& screen = engine.Module<engine::Screen>();
//   screen.SetSize(1080, 2340);      // screen-overlay canvases follow at once
//
// Pointer positions are screen pixels with (0, 0) at the lower-left corner.

#include "engine/core/engine.h"
#include "engine/core/event.h"

namespace engine {

class Screen final : public EngineModule {
 public:
  explicit Screen(Engine&) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  float Dpi() const { return dpi_; }
  void SetSize(int width, int height);
  void SetDpi(float dpi) { dpi_ = dpi; }
  // Frames per vertical blank to wait for (0: none); the desktop player may honour it.
  int VSyncCount() const { return vSyncCount_; }
  void SetVSyncCount(int count) { vSyncCount_ = count; }
  // Seconds without input before the screen may dim; NeverSleep keeps it on.
  static constexpr int NeverSleep = -1;
  int SleepTimeout() const { return sleepTimeout_; }
  void SetSleepTimeout(int seconds) { sleepTimeout_ = seconds; }

  Event<> changed;  // after a size change

 private:
  int width_ = 1080;
  int height_ = 1920;
  float dpi_ = 420;
  int vSyncCount_ = 0;
  int sleepTimeout_ = -2;  // the system's setting
};

// The screen of the running engine (1080 x 1920 when there is none).
Screen* CurrentScreen();

}  // namespace engine
