#pragma once

// A service of the API layer over the backend client's scripted communicator, logged in, with an
// engine for the write windows and the one-frame waits. Real time moves only through AdvanceTo.

#include <memory>
#include <string>
#include <vector>

#include "backend/data/api/quarn_api_service.h"
#include "backend/data/api/quarn_api_user_attribute.h"
#include "engine/core/clock.h"
#include "engine/core/engine.h"
#include "tests/backend/client/communicator/communicator_test_support.h"

namespace OstrelTest {

inline Ostrel::QuarnObjectPtr Obj(std::initializer_list<Ostrel::Dictionary::Entry> entries) {
  return std::make_shared<Ostrel::QuarnObject>(entries);
}
inline Ostrel::ListPtr Lst(std::initializer_list<Ostrel::Value> values) {
  return std::make_shared<Ostrel::List>(values);
}
inline Ostrel::QuarnObjectPtr Json(const std::string& text) { return Ostrel::QuarnObject::FromJSONString(text); }
inline std::string JsonOf(const Ostrel::QuarnObjectPtr& data) { return data ? data->ToJSONString() : "null"; }

// A service whose modules the test adds itself.
class BareService : public Ostrel::Quarn::Api::AbstractQuarnApiService {
 public:
  using AbstractQuarnApiService::AbstractQuarnApiService;
};

struct ApiHarness : CommunicatorHarness {
  ApiHarness() {
    Ostrel::Quarn::Api::UserAttributeWriteQueue::ResetStatics();
    Open();
    LogIn();
  }
  ~ApiHarness() { Ostrel::Quarn::Api::UserAttributeWriteQueue::ResetStatics(); }

  Ostrel::Quarn::Api::RequestFactoryMethod Factory() {
    return [this](const std::string& type, const Ostrel::QuarnObjectPtr& data) {
      created.push_back(type + " " + JsonOf(data));
      return std::static_pointer_cast<Ostrel::Quarn::AbstractCommunicatorRequest>(
          Ostrel::Quarn::QuarnCommunicatorRequest::Create(communicator, auth, type, data));
    };
  }

  // Moves real time to `ms` after the start and runs a frame. Each millisecond carries a
  // nanosecond of slack, so a wait due at exactly that millisecond is reached whatever the
  // rounding of the sums.
  void AdvanceTo(int ms) {
    const double target = start + ms / 1000.0 + ms * 1e-9;
    engine.GetClock().AdvanceRealTime(target - engine.GetClock().RealtimeSinceStartup());
    engine.Step(0);
    Drain();
  }
  void Frame() {
    engine.Step(0);
    Drain();
  }

  // The messages sent so far of one type, and their data.
  std::vector<Ostrel::QuarnObjectPtr> Sent(const std::string& type) {
    std::vector<Ostrel::QuarnObjectPtr> out;
    for (const auto& m : Current().sent)
      if (m->SafeGetString("t", "") == type) out.push_back(m);
    return out;
  }
  static Ostrel::QuarnObjectPtr DataOf(const Ostrel::QuarnObjectPtr& message) {
    return message->Item("data").AsQuarnObject();
  }
  static int IdOf(const Ostrel::QuarnObjectPtr& message) { return message->SafeGetValue<int32_t>("id", 0); }
  // Hands the communicator a message as if the server had sent it.
  void Push(const std::string& type, Ostrel::QuarnObjectPtr data, int id = 0, const std::string& code = "ok") {
    Current().Deliver(Reply(type, code, id, std::move(data)));
    Drain();
  }
  void Answer(const Ostrel::QuarnObjectPtr& request, Ostrel::QuarnObjectPtr data, const std::string& code = "ok") {
    Push(request->SafeGetString("t", ""), std::move(data), IdOf(request), code);
  }
  bool GuardLogged(const std::string& handlerName) {
    for (const auto& line : logs.Lines())
      if (line.text.find("Error in the handler " + handlerName) != std::string::npos) return true;
    return false;
  }

  // "type data" of every request the factory made, its data as the module built it (the client
  // adds its debug id on sending).
  std::vector<std::string> created;
  std::vector<std::string> Created(const std::string& type) {
    std::vector<std::string> out;
    for (const auto& c : created)
      if (c.rfind(type + " ", 0) == 0) out.push_back(c.substr(type.size() + 1));
    return out;
  }

  engine::Engine engine{engine::EngineConfig{.workerThreads = 0}};
  double start = engine.GetClock().RealtimeSinceStartup();
};

}  // namespace OstrelTest
