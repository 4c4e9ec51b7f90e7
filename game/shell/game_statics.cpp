/*
 * Keeps a list of reset functions without null or duplicate entries and runs them in the order
 * they were added.
 */
#include "game/shell/game_statics.h"

#include <algorithm>
#include <vector>

namespace gamestatics {
namespace {
// Built on first call, so registrars that run during static initialization of other files find it
// ready.
std::vector<ResetFunction>& Resets() {
  static std::vector<ResetFunction> resets;
  return resets;
}
}  // namespace

void Register(ResetFunction reset) {
  auto& resets = Resets();
  if (reset && std::find(resets.begin(), resets.end(), reset) == resets.end()) resets.push_back(reset);
}

void ResetAll() {
  for (ResetFunction reset : Resets()) reset();
}

}  // namespace gamestatics
