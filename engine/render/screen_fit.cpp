/*
 * Computes how a design screen of fixed proportions is scaled and centred in an output, and how
 * large a first window of those proportions can be.
 */
#include "engine/render/screen_fit.h"

#include <algorithm>
#include <cmath>

namespace engine {

ScreenFit ScreenFit::Make(int designWidth, int designHeight, int outputWidth, int outputHeight) {
  ScreenFit f;
  f.designWidth = std::max(designWidth, 1);
  f.designHeight = std::max(designHeight, 1);
  f.outputWidth = std::max(outputWidth, 1);
  f.outputHeight = std::max(outputHeight, 1);
  const float sx = static_cast<float>(f.outputWidth) / static_cast<float>(f.designWidth);
  const float sy = static_cast<float>(f.outputHeight) / static_cast<float>(f.designHeight);
  // The smaller ratio lets both sides fit. 1080 x 1920 in 1920 x 1080 gives min(1.78, 0.5625) =
  // 0.5625, so the area is 607.5 wide with offsetX 656.25 and offsetY 0.
  f.scale = std::min(sx, sy);
  f.offsetX = (static_cast<float>(f.outputWidth) - static_cast<float>(f.designWidth) * f.scale) / 2;
  f.offsetY = (static_cast<float>(f.outputHeight) - static_cast<float>(f.designHeight) * f.scale) / 2;
  return f;
}

WindowSize InitialWindowSize(int designWidth, int designHeight, int usableWidth, int usableHeight,
                             float fraction) {
  designWidth = std::max(designWidth, 1);
  designHeight = std::max(designHeight, 1);
  if (usableWidth <= 0 || usableHeight <= 0) {  // desktop unknown: a modest portrait window
    usableWidth = 1280;
    usableHeight = 1024;
  }
  const double room = std::clamp(static_cast<double>(fraction), 0.1, 1.0);
  const double scale = std::min(usableWidth * room / designWidth, usableHeight * room / designHeight);
  WindowSize s;
  // Rounded, not truncated: a usable 1920 x 1080 at 0.9 gives 546.75 x 972, hence 547 x 972. The
  // lower bound of 1 keeps extreme proportions from yielding an empty window.
  s.width = std::max(1, static_cast<int>(std::lround(designWidth * scale)));
  s.height = std::max(1, static_cast<int>(std::lround(designHeight * scale)));
  return s;
}

}  // namespace engine
