#pragma once
// FrameRateOverlay: while one is enabled on an active node, the desktop player shows the frames
// per second in the upper-left corner of the screen. The game's start-up switches it on in debug
// mode only.
#include "engine/core/node.h"

namespace engine {

class FrameRateOverlay : public Component {
 public:
  // True when some FrameRateOverlay of the engine's world is enabled and active.
  static bool AnyShown(Engine& engine);
};

}  // namespace engine
