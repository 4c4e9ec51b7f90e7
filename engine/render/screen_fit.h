#pragma once
// ScreenFit: how the game's design screen (1080 x 1920, portrait) sits in a window or an offscreen
// image: uniformly scaled to fit, centred, with bars on the sides that are left over.
//
//   auto fit = engine::ScreenFit::Make(1080, 1920, windowWidth, windowHeight);
//   engine::Vec2 px = fit.ToOutput({540, 960});    // design point -> output pixel
//   engine::Vec2 p = fit.ToScreen(mousePixel);     // output pixel -> design point
//
// Design points are the engine's screen positions: (0, 0) is the lower-left corner, y up.
// Output pixels start at the upper-left corner of the window, y down, as SDL counts them.
#include "engine/core/math.h"

namespace engine {

struct ScreenFit {
  int designWidth = 1080, designHeight = 1920;
  int outputWidth = 1080, outputHeight = 1920;
  float scale = 1;            // output pixels per design unit
  float offsetX = 0, offsetY = 0;  // upper-left corner of the design area in the output

  static ScreenFit Make(int designWidth, int designHeight, int outputWidth, int outputHeight);

  Vec2 ToOutput(Vec2 screen) const {
    return {offsetX + screen.x * scale, offsetY + (static_cast<float>(designHeight) - screen.y) * scale};
  }
  Vec2 ToScreen(Vec2 output) const {
    return {(output.x - offsetX) / scale, static_cast<float>(designHeight) - (output.y - offsetY) / scale};
  }
  // The design area in output pixels: x, y of its upper-left corner, width, height.
  Rect OutputArea() const {
    return {offsetX, offsetY, static_cast<float>(designWidth) * scale, static_cast<float>(designHeight) * scale};
  }
  bool InsideDesign(Vec2 screen) const {
    return screen.x >= 0 && screen.y >= 0 && screen.x <= static_cast<float>(designWidth) &&
           screen.y <= static_cast<float>(designHeight);
  }
};

// The first window size: the design aspect, as large as fits `fraction` of the usable desktop.
struct WindowSize {
  int width = 0, height = 0;
};
WindowSize InitialWindowSize(int designWidth, int designHeight, int usableWidth, int usableHeight,
                             float fraction = 0.9f);

}  // namespace engine
