/*
 * Stores a new screen size and raises the change event once both dimensions are set, skipping
 * equal sizes.
 */
#include "engine/device/screen.h"

namespace engine {

void Screen::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  changed.Invoke();
}

Screen* CurrentScreen() {
  Engine* e = Engine::CurrentOrNull();
  return e ? &e->Module<Screen>() : nullptr;
}

}  // namespace engine
