#pragma once
// A call made after a delay on the engine clock, unless its token is canceled first (the owner's
// lifetime token, so nothing is called on an object that is gone). Start it with .Detach().

#include <functional>

#include "engine/core/task.h"

namespace Ostrel::Services {

engine::Task<> DelayedInvokeTask(int milliseconds, engine::CancelToken token, std::function<void()> action);

}  // namespace Ostrel::Services
