/*
 * Turns badge messages into a list and an id index that share the same UserBadge objects. A list
 * message replaces both and then answers the waiting Get callbacks, while a single-badge push
 * finds its object through the index, rewrites it in place and raises the matching event. A push
 * for a badge that no list has brought yet is therefore dropped.
 */
#include "backend/data/logic/badges_manager.h"

#include <stdexcept>

namespace Ostrel::Quarn::Api {

void UserBadge::Update(const Dictionary& data) {
  id = QuarnObject::SafeGetValue<int32_t>(&data, "id", 0);
  stringID = QuarnObject::SafeGetString(&data, "stringID", "");
  level = QuarnObject::SafeGetValue<int32_t>(&data, "level", 0);
  currentValue = QuarnObject::SafeGetValue<int32_t>(&data, "progress", 0);
  startValue = QuarnObject::SafeGetValue<int32_t>(&data, "start", 0);
  targetValue = QuarnObject::SafeGetValue<int32_t>(&data, "target", 0);
}

// Writes the same keys that Update reads, so the result can be fed back into Update without loss.
QuarnObjectPtr UserBadge::ConvertToQuarnObject() const {
  auto o = std::make_shared<QuarnObject>();
  o->Set("id", id);
  o->Set("stringID", stringID);
  o->Set("level", level);
  o->Set("progress", currentValue);
  o->Set("start", startValue);
  o->Set("target", targetValue);
  return o;
}

// Bases are initialised first, so the base gets its copy of the table pointer before the member
// moves from the parameter.
BadgesManager::BadgesManager(std::shared_ptr<QuarnCommunicator> communicator, RequestFactoryMethod requestFactory,
                             std::shared_ptr<QuarnBadgesTable> badgesTable)
    : AbstractQuarnApiModuleManagerWithTable(std::move(communicator), std::move(requestFactory), badgesTable),
      _badgesTable(std::move(badgesTable)) {}

BadgesManager::~BadgesManager() { BadgesManager::Dispose(); }

bool BadgesManager::Get(GetCallback callback) {
  auto request = CreateRequest("badgeV2.get", nullptr);
  if (!request) return false;
  // Stored only once a request exists, and before it goes out, so that a reply handled during the
  // call would already find the callback.
  if (callback) _getCallback.push_back(std::move(callback));
  request->Request(nullptr);
  return true;
}

bool BadgesManager::TryGetBadge(int32_t badgeId, std::shared_ptr<UserBadge>& badge) const {
  auto it = byId_.find(badgeId);
  // A miss overwrites the caller's pointer with null too.
  badge = it == byId_.end() ? nullptr : it->second;
  return badge != nullptr;
}

void BadgesManager::OnQuarnMessageReceived(const std::string& messageType, const std::string& errorCode,
                                           const QuarnObjectPtr& data, int32_t) {
  // An error reply stops here: the badges stay as they were and callbacks from Get keep waiting.
  if (errorCode != "ok") return;
  if (messageType == "badgeV2.get") {
    ProcessMessage(messageType, errorCode, data, [this](const std::string& code, const QuarnObjectPtr& d) { OnList(code, d); });
  } else if (messageType == "badgeV2.progress") {
    ProcessMessage(messageType, errorCode, data,
                   [this](const std::string&, const QuarnObjectPtr& d) { OnBadgePush(d, BadgeProgress); });
  } else if (messageType == "badgeV2.level") {
    ProcessMessage(messageType, errorCode, data,
                   [this](const std::string&, const QuarnObjectPtr& d) { OnBadgePush(d, BadgeLevel); });
  }
}

void BadgesManager::OnList(const std::string& errorCode, const QuarnObjectPtr& data) {
  const ListPtr* list = data ? data->Item("list").GetIf<ListPtr>() : nullptr;
  if (list && *list) {
    _badges.clear();
    byId_.clear();
    for (const Value& element : **list) {
      const Dictionary* map = nullptr;
      // A null element still becomes a badge, with id 0 and default fields.
      if (!element.IsNull()) {
        const DictionaryPtr* d = element.GetIf<DictionaryPtr>();
        if (!d || !*d) throw std::runtime_error("a badge is not an object: " + ToInvariantString(element));
        map = d->get();
      }
      auto badge = std::make_shared<UserBadge>(map);
      _badges.push_back(badge);
      // If two elements have id 7, both stand in _badges, but lookups and pushes reach only the
      // first.
      byId_.try_emplace(badge->id, badge);
    }
    auto handlers = BadgesUpdated.Snapshot();
    if (handlers)
      for (const auto& entry : *handlers) entry.second(_badges);
  }
  if (!_getCallback.empty()) {
    // Swapped out first, so a callback that calls Get again queues for the next message instead of
    // growing the vector being walked.
    std::vector<GetCallback> pending;
    pending.swap(_getCallback);
    for (const auto& callback : pending) callback(errorCode, _badges);
  }
}

void BadgesManager::OnBadgePush(const QuarnObjectPtr& data, const QuarnEvent<const std::shared_ptr<UserBadge>&>& event) {
  std::shared_ptr<UserBadge> badge;
  if (!data || !TryGetBadge(data->SafeGetValue<int32_t>("id", 0), badge)) return;
  // Changed in place, so the list and everyone who holds the pointer see the new values.
  badge->Update(*data);
  auto handlers = event.Snapshot();
  if (handlers)
    for (const auto& entry : *handlers) entry.second(badge);
}

void BadgesManager::Dispose() {
  // The badges are kept: Badges and TryGetBadge still answer from the last list after this.
  AbstractQuarnApiModuleManagerWithTable::Dispose();
  _badgesTable.reset();
}

}  // namespace Ostrel::Quarn::Api
