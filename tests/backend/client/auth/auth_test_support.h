#pragma once

// The login subsystem of a context over the scripted transport, a server in the test that
// answers what the client sent, and identity sources the test sets.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backend/client/auth/auth_binding.h"
#include "tests/backend/client/communicator/communicator_test_support.h"

namespace OstrelTest {

class FakeIdentities : public Ostrel::Quarn::IAuthIdentitySources {
 public:
  std::string DeviceUniqueIdentifier() override { return deviceId; }
  bool RequestAdvertisingIdentifier(
      std::function<void(const std::string&, bool, const std::string&)> answer) override {
    answer(advertisingId, true, "");
    return true;
  }
  bool SocialNetworkLoggedIn() override { return socialToken.has_value(); }
  std::optional<AccessToken> SocialNetworkAccessToken() override { return socialToken; }

  std::string deviceId = "device-123";
  std::string advertisingId = "00000000-0000-0000-0000-000000000000";
  std::optional<AccessToken> socialToken;
};

// Answers every message the client sent, in order, with what the script gives for its type
// (nothing for a type without a script).
struct ScriptedServer {
  using Answer = std::function<std::vector<Ostrel::QuarnObjectPtr>(const Ostrel::QuarnObjectPtr& request)>;

  explicit ScriptedServer(CommunicatorHarness& h) : harness(h) {}

  // Serves until nothing new was sent.
  void Serve() {
    for (int round = 0; round < 100; ++round) {
      harness.Drain();
      std::vector<Ostrel::QuarnObjectPtr> pending;
      for (const auto& t : harness.made)
        for (const auto& m : t->sent)
          if (seen.insert(m.get()).second) pending.push_back(m);
      if (pending.empty()) return;
      for (const auto& m : pending) {
        received.push_back(m);
        auto it = script.find(m->SafeGetString("t", ""));
        if (it == script.end()) continue;
        for (const auto& reply : it->second(m)) harness.Current().Deliver(reply);
      }
    }
  }

  std::vector<Ostrel::QuarnObjectPtr> Received(const std::string& type) const {
    std::vector<Ostrel::QuarnObjectPtr> out;
    for (const auto& m : received)
      if (m->SafeGetString("t", "") == type) out.push_back(m);
    return out;
  }

  static Ostrel::QuarnObjectPtr DataOf(const Ostrel::QuarnObjectPtr& m) { return m->Item("data").AsQuarnObject(); }
  static int32_t IdOf(const Ostrel::QuarnObjectPtr& m) { return m->SafeGetValue<int32_t>("id", 0); }

  CommunicatorHarness& harness;
  std::map<std::string, Answer> script;
  std::set<const void*> seen;
  std::vector<Ostrel::QuarnObjectPtr> received;
};

}  // namespace OstrelTest
