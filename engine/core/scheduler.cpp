#include "engine/core/scheduler.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace engine {

Scheduler::Scheduler(Engine& engine) : engine_(engine) {}

Scheduler::~Scheduler() = default;

void Scheduler::InvokeLater(Component& target, std::string method, double delaySeconds) {
  if (!(delaySeconds > 0)) delaySeconds = 0;
  calls_.push_back({Ref<Component>(&target), &target, std::move(method), engine_.GetClock().Time() + delaySeconds,
                    nextSeq_++});
}

bool Scheduler::IsInvoking(const Component& target, std::string_view method) const {
  return std::any_of(calls_.begin(), calls_.end(), [&](const DelayedCall& c) {
    return c.owner == &target && c.target && (method.empty() || c.method == method);
  });
}

void Scheduler::CancelInvoke(const Component& target, std::string_view method) {
  std::erase_if(calls_, [&](const DelayedCall& c) {
    return c.owner == &target && (method.empty() || c.method == method);
  });
}

void Scheduler::RunDelayedCalls() {
  if (calls_.empty()) return;
  const double now = engine_.GetClock().Time();
  const std::uint64_t limit = nextSeq_;  // calls made while running wait for a later frame
  std::vector<DelayedCall> due;
  std::erase_if(calls_, [&](DelayedCall& c) {
    if (!c.target) return true;  // destroyed
    if (c.seq >= limit || c.due > now) return false;
    due.push_back(std::move(c));
    return true;
  });
  std::stable_sort(due.begin(), due.end(), [](const DelayedCall& a, const DelayedCall& b) {
    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
  });
  for (auto& c : due) {
    Component* target = c.target.Get();
    if (!target) continue;
    try {
      target->Call(c.method);
    } catch (const std::exception& e) {
      LogError("Exception in delayed call '" + c.method + "' on '" + target->ObjectName() + "': " + e.what());
    } catch (...) {
      LogError("Exception in delayed call '" + c.method + "' on '" + target->ObjectName() + "'");
    }
  }
}

void Scheduler::RunDue() { RunDelayedCalls(); }

void Scheduler::RunEndOfFrame() {}

void Scheduler::OnComponentDisabled(Component&) {}

void Scheduler::OnComponentDestroyed(Component& c) { CancelInvoke(c, {}); }

}  // namespace engine
