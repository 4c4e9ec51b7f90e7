#pragma once
// GameMechanics: base of the input-watching mechanics of a level (orientation, microphone,
// rotate, shake, swipe, zoom). A mechanics completes once when the player has done the expected
// thing; the level resets it and may win when all of its mechanics have completed.

#include "engine/core/event.h"
#include "engine/core/node.h"

class GameMechanics : public engine::Component {
 public:
  bool IsDone() const { return mIsDone; }
  // Raised once per completion, with the mechanics.
  engine::Event<GameMechanics*> Completed;

  // Not done any more.
  virtual void Reset() { mIsDone = false; }
  // When not yet done: done, then Completed. A second call does nothing.
  virtual void Complete();

 protected:
  bool mIsDone = false;
};
