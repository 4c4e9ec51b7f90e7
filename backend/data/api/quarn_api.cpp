/*
 * Sets up the API service's request types and modules, fixes the server's time zone, and gives the
 * configuration code a way to read API variables by key and type. InstallQuarnApiVarLookup
 * registers LookUpQuarnApiVar, which goes from the current context to its service, then to the
 * vars module, and answers false when a link is missing.
 */
#include "backend/data/api/quarn_api.h"

#include <cstdint>
#include <string>

#include "foundation/config/config.h"

namespace Ostrel::Quarn::Api {

QuarnApiService::~QuarnApiService() = default;

void QuarnApiService::InitMergeableRequestTypes() {
  static constexpr const char* kTypes[] = {
      "attr.get",  "attr.getAll",     "attr.getMulti",     "attr.getPrivate", "attr.getPublic",
      "badge.get", "logic.get",       "vars.getAll",       "leaderboard.get", "leaderboard.place",
      "chat.last", "clan.last",       "clan.get",          "clan.info",       "clan.search"};
  for (const char* type : kTypes) AddMergeableRequestType(QuarnRequestDescriptor(type));
}

// Every module receives a reference to this service, which owns it.
void QuarnApiService::CreateModules() {
  action_ = std::make_unique<QuarnApiModuleAction>(*this);
  badge_ = std::make_unique<QuarnApiModuleBadge>(*this);
  badgeV2_ = std::make_unique<QuarnApiModuleBadgeV2>(*this);
  logic_ = std::make_unique<QuarnApiModuleLogic>(*this);
  matchmaking_ = std::make_unique<QuarnApiModuleMatchmaking>(*this);
  userAttr_ = std::make_unique<QuarnApiModuleUserAttr>(*this);
  vars_ = std::make_unique<QuarnApiModuleVars>(*this);
  room_ = std::make_unique<QuarnApiModuleRoom>(*this);
  leaderboard_ = std::make_unique<QuarnApiModuleLeaderboard>(*this);
  chat_ = std::make_unique<QuarnApiModuleChat>(*this);
  clan_ = std::make_unique<QuarnApiModuleClan>(*this);
}

QuarnApiContext::QuarnApiContext() {
  // A fixed three hours ahead of UTC: 22:30 UTC is already 01:30 of the next day on the server's
  // calendar.
  SetServerTimeZone(FixedOffsetTimeZone(kServerTimeZoneName, std::chrono::hours(3), kServerTimeZoneName,
                                        kServerTimeZoneName));
}

}  // namespace Ostrel::Quarn::Api

namespace Ostrel::Quarn {

namespace {

// Answers only when the requested type is exactly T, and leaves out untouched on failure, so calls
// can be chained with ||.
template <class T>
bool TryTyped(const Api::QuarnApiBaseModuleVars& vars, const std::string& key, const std::type_info& type,
              Value& out) {
  if (type != typeid(T)) return false;
  T value{};
  if (!vars.TryGetValue<T>(key, value)) return false;
  out = Value(value);
  return true;
}

}  // namespace

bool LookUpQuarnApiVar(std::string_view key, const std::type_info& type, Value& out) {
  // The cast gives null for a missing context and for one of another kind; both count as not
  // found.
  auto context = std::dynamic_pointer_cast<AbstractQuarnApiContext>(QuarnContext::GetInstance("", false));
  if (!context) return false;
  auto service = context->Api();
  if (!service) return false;
  Api::QuarnApiBaseModuleVars* vars = nullptr;
  if (!service->TryGetModule(vars)) return false;
  const std::string name(key);
  if (type == typeid(Value)) {
    Value value;
    if (!vars->TryGetValue<Value>(name, value)) return false;
    out = value;
    return true;
  }
  // int64_t is long on some platforms and long long on others, so both are tried. A type outside
  // this list gives false even when the key exists.
  return TryTyped<bool>(*vars, name, type, out) || TryTyped<int32_t>(*vars, name, type, out) ||
         TryTyped<uint32_t>(*vars, name, type, out) || TryTyped<int64_t>(*vars, name, type, out) ||
         TryTyped<long long>(*vars, name, type, out) || TryTyped<uint64_t>(*vars, name, type, out) ||
         TryTyped<float>(*vars, name, type, out) || TryTyped<double>(*vars, name, type, out) ||
         TryTyped<std::string>(*vars, name, type, out);
}

void InstallQuarnApiVarLookup() { Framework::Config::SetQuarnApiVarLookup(&LookUpQuarnApiVar); }

}  // namespace Ostrel::Quarn
