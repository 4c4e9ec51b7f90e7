#pragma once
// GameLevelItem: base of every resettable piece of a level. Resetting a level resets every active
// item of the running level.

#include "engine/core/node.h"

class GameLevelItem : public engine::Component {
 public:
  // Restores the item's start state (nothing in the base).
  virtual void ResetLevel() {}
};
