#pragma once

// The game's API: its service with the eleven modules, its context (the typed context over the
// game's service and tables, on the server's calendar zone) and the static accessors the game
// reaches them through.
//
//   QuarnApi::UserAttr().GetAll(callback);   // the first accessor call creates the context
//
// Every accessor looks the default context up again (creating and initialising it when it is
// missing or was disposed); nothing is cached. Main thread.

#include <memory>
#include <typeinfo>
#include <string_view>

#include "backend/data/api/quarn_api_context.h"
#include "backend/data/api/quarn_api_modules.h"
#include "backend/data/api/quarn_api_service.h"
#include "backend/data/api/quarn_api_user_attributes.h"
#include "backend/data/api/quarn_api_vars.h"
#include "backend/data/tables/quarn_api_tables.h"

namespace Ostrel::Quarn::Api {

class QuarnApiService : public AbstractQuarnApiService {
 public:
  QuarnApiService(std::shared_ptr<QuarnCommunicator> communicator, RequestFactoryMethod requestFactory)
      : AbstractQuarnApiService(std::move(communicator), std::move(requestFactory)) {}
  ~QuarnApiService() override;

  QuarnApiModuleAction& Action() const { return *action_; }
  QuarnApiModuleBadge& Badge() const { return *badge_; }
  QuarnApiModuleBadgeV2& BadgeV2() const { return *badgeV2_; }
  QuarnApiModuleLogic& Logic() const { return *logic_; }
  QuarnApiModuleMatchmaking& Matchmaking() const { return *matchmaking_; }
  QuarnApiModuleUserAttr& UserAttr() const { return *userAttr_; }
  QuarnApiModuleVars& Vars() const { return *vars_; }
  QuarnApiModuleRoom& Room() const { return *room_; }
  QuarnApiModuleLeaderboard& Leaderboard() const { return *leaderboard_; }
  QuarnApiModuleChat& Chat() const { return *chat_; }
  QuarnApiModuleClan& Clan() const { return *clan_; }

 protected:
  // Read requests only: a write must reach the server every time it is made.
  void InitMergeableRequestTypes() override;
  void CreateModules() override;

 private:
  std::unique_ptr<QuarnApiModuleAction> action_;
  std::unique_ptr<QuarnApiModuleBadge> badge_;
  std::unique_ptr<QuarnApiModuleBadgeV2> badgeV2_;
  std::unique_ptr<QuarnApiModuleLogic> logic_;
  std::unique_ptr<QuarnApiModuleMatchmaking> matchmaking_;
  std::unique_ptr<QuarnApiModuleUserAttr> userAttr_;
  std::unique_ptr<QuarnApiModuleVars> vars_;
  std::unique_ptr<QuarnApiModuleRoom> room_;
  std::unique_ptr<QuarnApiModuleLeaderboard> leaderboard_;
  std::unique_ptr<QuarnApiModuleChat> chat_;
  std::unique_ptr<QuarnApiModuleClan> clan_;
};

// The game's context. The server's day starts at midnight UTC+3 all year.
class QuarnApiContext : public TypedQuarnApiContext<QuarnApiService, QuarnTables> {
 public:
  static constexpr const char* kServerTimeZoneName = "server time";
  QuarnApiContext();

  // The context under `id` (null is ""), created and initialised when `initialize` is set.
  static std::shared_ptr<QuarnApiContext> GetInstance(const char* id, bool initialize) {
    return QuarnContext::GetInstance<QuarnApiContext>(id, initialize);
  }
  static std::shared_ptr<QuarnApiContext> Default() { return GetInstance(nullptr, true); }
};

}  // namespace Ostrel::Quarn::Api

namespace Ostrel::Quarn {

class QuarnApi {
 public:
  QuarnApi() = delete;

  static std::shared_ptr<Api::QuarnApiContext> Context() { return Api::QuarnApiContext::GetInstance(nullptr, true); }
  // Never null once the default context is initialised.
  static std::shared_ptr<Api::QuarnApiService> Service() { return Context()->TypedApi(); }

  static Api::QuarnApiModuleAction& Action() { return Service()->Action(); }
  static Api::QuarnApiModuleBadge& Badge() { return Service()->Badge(); }
  static Api::QuarnApiModuleBadgeV2& BadgeV2() { return Service()->BadgeV2(); }
  static Api::QuarnApiModuleLogic& Logic() { return Service()->Logic(); }
  static Api::QuarnApiModuleMatchmaking& Matchmaking() { return Service()->Matchmaking(); }
  static Api::QuarnApiModuleUserAttr& UserAttr() { return Service()->UserAttr(); }
  static Api::QuarnApiModuleVars& Vars() { return Service()->Vars(); }
  static Api::QuarnApiModuleRoom& Room() { return Service()->Room(); }
  static Api::QuarnApiModuleLeaderboard& Leaderboard() { return Service()->Leaderboard(); }
  static Api::QuarnApiModuleChat& Chat() { return Service()->Chat(); }
  static Api::QuarnApiModuleClan& Clan() { return Service()->Clan(); }
};

// The configuration's lookup of backend game variables: the first game-variables module of the
// default context's service, asked for a variable of exactly the wanted type. It never creates
// the context; without one, or without such a module, the configuration keeps its own values.
bool LookUpQuarnApiVar(std::string_view key, const std::type_info& type, Value& out);
// Installs LookUpQuarnApiVar as the configuration's lookup.
void InstallQuarnApiVarLookup();

}  // namespace Ostrel::Quarn
