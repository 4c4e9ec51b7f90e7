#pragma once

// BadgesManager mirrors the player's badges as the server reports them: the list from
// "badgeV2.get" (asked for with Get, or pushed), and the single-badge pushes "badgeV2.level"
// and "badgeV2.progress". Messages wait for the badge table like every table-backed manager's.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/client/communicator/quarn_event.h"
#include "backend/data/logic/quarn_api_module_manager_with_table.h"
#include "backend/data/logic/quarn_table_badges.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn::Api {

// The runtime badge of the player (the generated API has a data class of the same name in
// another namespace; the two are distinct).
class UserBadge : public IQuarnObjectConvertable {
 public:
  UserBadge() = default;
  explicit UserBadge(const Dictionary* data) {
    if (data) Update(*data);
  }
  // Every field is rewritten: a key the data leaves out resets its field.
  void Update(const Dictionary& data);
  QuarnObjectPtr ConvertToQuarnObject() const override;

  int32_t id = 0;
  std::string stringID;
  int32_t level = 0;
  int32_t currentValue = 0;
  int32_t startValue = 0;
  int32_t targetValue = 0;
};

using QuarnBadgesTable = QuarnTable<QuarnTableBadgesItem>;
using UserBadges = std::vector<std::shared_ptr<UserBadge>>;

class BadgesManager : public AbstractQuarnApiModuleManagerWithTable {
 public:
  using GetCallback = std::function<void(const std::string& errorCode, const UserBadges& badges)>;

  BadgesManager(std::shared_ptr<QuarnCommunicator> communicator, RequestFactoryMethod requestFactory,
                std::shared_ptr<QuarnBadgesTable> badgesTable);
  ~BadgesManager() override;

  QuarnEvent<const UserBadges&> BadgesUpdated;
  QuarnEvent<const std::shared_ptr<UserBadge>&> BadgeLevel;
  QuarnEvent<const std::shared_ptr<UserBadge>&> BadgeProgress;

  const UserBadges& Badges() const { return _badges; }
  // Asks for the list; false (and the callback dropped) when no request could be made. The
  // callback runs once, with the next list that arrives.
  bool Get(GetCallback callback);
  bool TryGetBadge(int32_t badgeId, std::shared_ptr<UserBadge>& badge) const;

  void Dispose() override;

 protected:
  void OnQuarnMessageReceived(const std::string& messageType, const std::string& errorCode,
                              const QuarnObjectPtr& data, int32_t requestId) override;

 private:
  void OnList(const std::string& errorCode, const QuarnObjectPtr& data);
  void OnBadgePush(const QuarnObjectPtr& data, const QuarnEvent<const std::shared_ptr<UserBadge>&>& event);

  UserBadges _badges;
  // The first badge of each id in the list.
  std::unordered_map<int32_t, std::shared_ptr<UserBadge>> byId_;
  std::shared_ptr<QuarnBadgesTable> _badgesTable;
  std::vector<GetCallback> _getCallback;
};

}  // namespace Ostrel::Quarn::Api
