#include "engine/core/scheduler.h"

#include "engine/core/engine.h"

namespace engine {

Scheduler::~Scheduler() = default;
void Scheduler::RunDue() {}
void Scheduler::RunEndOfFrame() {}
void Scheduler::OnComponentDisabled(Component&) {}
void Scheduler::OnComponentDestroyed(Component&) {}

}  // namespace engine
