/*
 * Connects the game's integer attribute calls to the attribute set of the default API context.
 * SetValue and GetValue both look a key up through FindInt, and a key that yields no usable
 * attribute goes to ReportUnknownOnce. Install registers the object held in the function-local
 * Statics, so its address stays valid for the run, and ResetStatics takes it back.
 */
#include "backend/data/gamelink/game_link.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "backend/data/api/quarn_api.h"
#include "backend/data/gamelink/network.h"
#include "backend/data/gamelink/server.h"
#include "backend/data/gamelink/user_data_attribute_stores.h"
#include "engine/core/log.h"
#include "foundation/config/config.h"
#include "game/services/user_data.h"

namespace Ostrel::Quarn::GameLink {

namespace {

struct Statics {
  std::mutex lock;
  std::set<std::string> reported;  // unknown keys already logged
  GameUserAttributes attributes;
};
Statics& S() {
  static Statics s;
  return s;
}

void ReportUnknownOnce(const std::string& key) {
  {
    // The lock covers just the insert, so logging runs outside it; a repeated key makes insert
    // report false and returns silently.
    std::lock_guard guard(S().lock);
    if (!S().reported.insert(key).second) return;
  }
  engine::LogError("[Server] No writable integer user attribute '" + key + "'");
}

std::shared_ptr<Api::QuarnApiReadOnlyUserAttribute<int32_t>> FindInt(const char* key) {
  if (!key) return nullptr;
  return std::dynamic_pointer_cast<Api::QuarnApiReadOnlyUserAttribute<int32_t>>(
      QuarnApi::UserAttr().Attributes().Find(key));
}

// The game layer's network component: the start-up routine's StartWork reaches the backend's.
class NetworkImpl final : public ::Network::Impl {
 public:
  void StartWork() override { Network::Instance().StartWork(); }
};

}  // namespace

void GameUserAttributes::SetValue(const char* attribute, int value) {
  // A null from FindInt casts to null again, so a missing key, another value type and a read-only
  // attribute all take the same branch.
  auto writable = std::dynamic_pointer_cast<Api::QuarnApiUserAttribute<int32_t>>(FindInt(attribute));
  if (!writable) {
    ReportUnknownOnce(attribute ? attribute : "");
    return;
  }
  writable->SetValue(static_cast<int32_t>(value));
}

std::optional<int> GameUserAttributes::GetValue(const char* attribute) const {
  auto found = FindInt(attribute);
  if (!found) {
    ReportUnknownOnce(attribute ? attribute : "");
    return std::nullopt;
  }
  // A known attribute without a value yet gives nullopt unlogged, which keeps it distinct from a
  // real 0.
  if (!found->Initialized()) return std::nullopt;
  return found->GetValue();
}

void InstallNetwork() { ::Network::Install(std::make_unique<NetworkImpl>()); }

void Install() {
  ::QuarnApi::SetUserAttr(&S().attributes);
  InstallUserDataAttributeStores();
  InstallQuarnApiVarLookup();
}

void ResetStatics() {
  ::Network::ResetStatics();
  Network::ResetStatics();
  Server::ResetStatics();
  // An object registered by someone else since Install stays in place.
  if (::QuarnApi::UserAttr() == &S().attributes) ::QuarnApi::SetUserAttr(nullptr);
  UserData::SetAttributeStores(nullptr);
  Framework::Config::SetQuarnApiVarLookup(nullptr);
  std::lock_guard guard(S().lock);
  S().reported.clear();
}

}  // namespace Ostrel::Quarn::GameLink
