#pragma once
// Steps frames until a condition holds. Work handed to real worker threads (background reads,
// SDK answers) finishes after an unknown number of frames on a busy machine, so the limit is a
// generous span of wall time rather than a frame count.

#include <chrono>
#include <functional>

#include "engine/core/engine.h"

namespace Ostrel::Testing {

inline bool StepUntil(engine::Engine& engine, const std::function<bool()>& condition,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    engine.Step();
  }
  return true;
}

}  // namespace Ostrel::Testing
