#pragma once
// Static game state that must never leak from one run (a test, an autoplay run) into the next.
//
// Each family registers the reset of its statics beside its type registration:
//   GAME_REGISTER_STATICS_RESET(SystemVolumePlugin::ResetStatics);
// and ResetAllGameStatics() (called by the test fixtures and the autoplay runner) runs them all,
// in registration order.

#include "engine/core/type_registry.h"

namespace gamestatics {

using ResetFunction = void (*)();

// Adds a reset; the same function registered twice runs once.
void Register(ResetFunction reset);

// Runs every registered reset.
void ResetAll();

}  // namespace gamestatics

#define GAME_REGISTER_STATICS_RESET(fn)                                                     \
  static const ::engine::detail::Registrar ENGINE_CONCAT(gameStaticsReset_, __LINE__)( \
      [] { ::gamestatics::Register(&fn); })
