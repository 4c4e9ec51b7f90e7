/*
 * Keeps a process-wide map from event type to a list of registrations in the order they were
 * added. Add and Remove find an entry by comparing callbacks. Dispatch gets the list through
 * GetListeners and calls a copy of it.
 */
#include "foundation/events/event_dispatcher.h"

namespace Ostrel::Framework {

namespace {
using ListenerMap = std::unordered_map<std::type_index, std::vector<EventDispatcher::Registration>>;

// Absent until the first registration.
std::unique_ptr<ListenerMap>& Listeners() {
  static std::unique_ptr<ListenerMap> map;
  return map;
}
}  // namespace

void EventDispatcher::Add(const std::type_info& type, Registration registration) {
  auto& map = Listeners();
  if (!map) map = std::make_unique<ListenerMap>();
  auto& list = (*map)[std::type_index(type)];
  for (const Registration& r : list) {
    if (r.Matches(registration)) return;  // registered once
  }
  list.push_back(std::move(registration));
}

void EventDispatcher::Remove(const std::type_info& type, const Registration& key) {
  auto& map = Listeners();
  if (!map) return;
  auto it = map->find(std::type_index(type));
  if (it == map->end()) return;
  auto& list = it->second;
  for (auto r = list.begin(); r != list.end(); ++r) {
    if (r->Matches(key)) {
      list.erase(r);
      // Dropping the emptied list makes GetListeners return nullptr, not an empty list, once the
      // last listener of a type is gone.
      if (list.empty()) map->erase(it);
      return;
    }
  }
}

void EventDispatcher::Dispatch(const IEvent& e) {
  const std::vector<Registration>* live = GetListeners(typeid(e));
  if (live == nullptr) return;
  // A listener may add or remove registrations while it runs, which could invalidate iterators
  // into the live list; one removed during the dispatch is still called this time.
  const std::vector<Registration> copy = *live;
  for (const Registration& r : copy) {
    if (r.call) r.call(e);
  }
}

const std::vector<EventDispatcher::Registration>* EventDispatcher::GetListeners(
    const std::type_info& eventType) {
  auto& map = Listeners();
  if (!map) return nullptr;
  auto it = map->find(std::type_index(eventType));
  return it == map->end() ? nullptr : &it->second;
}

void EventDispatcher::ResetForTesting() { Listeners().reset(); }

}  // namespace Ostrel::Framework
