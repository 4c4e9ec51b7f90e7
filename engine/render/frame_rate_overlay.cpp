/*
 * Registers the overlay component, which has no behaviour of its own, and lets the player ask
 * whether one is showing.
 */
#include "engine/render/frame_rate_overlay.h"

#include "engine/core/engine.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"

namespace engine {

ENGINE_REGISTER_TYPE(FrameRateOverlay, Component) {}

bool FrameRateOverlay::AnyShown(Engine& engine) {
  for (FrameRateOverlay* o : engine.GetWorld().FindAll<FrameRateOverlay>()) {
    if (o->ActiveAndEnabled()) return true;
  }
  return false;
}

}  // namespace engine
