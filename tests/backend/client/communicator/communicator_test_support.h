/*
 * Connects the real communicator to fakes at its edges. Environment() hands it services and
 * factories, the UDP factory records each ScriptedTransport in `made`, and tests act on the newest
 * one through Current(). What the communicator sends is read back from the transports, and what it
 * should receive goes in through Deliver. Work queued for the main thread runs in Drain, so tests
 * drain before checking its results. The usual order is Open, LogIn, then requests and replies.
 */
#pragma once

// A communicator over hand-driven fake transports on virtual time, with the test thread as the
// main thread, and a login subsystem that only counts what it is asked to do.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "backend/client/auth/auth_subsystem.h"
#include "backend/client/communicator/communicator_request.h"
#include "backend/client/communicator/quarn_communicator.h"
#include "backend/client/context/quarn_config.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/transport_test_support.h"

namespace OstrelTest {

// A transport the test opens, closes and feeds by hand.
class ScriptedTransport : public Ostrel::Quarn::Transport {
 public:
  ScriptedTransport(std::shared_ptr<Ostrel::Quarn::QuarnConfig> config,
                    std::shared_ptr<Ostrel::Quarn::QuarnAnalyticsTracker> a,
                    Ostrel::Quarn::TransportEnvironment env)
      : Transport(std::move(config), std::move(a), std::move(env), "ScriptedTransport") {}

  bool Started() const override { return started; }
  bool Connected() const override { return connected; }
  bool ConnectionEstablished() const override { return established; }
  void Connect() override { started = true; }
  void Disconnect() override {
    // Reading and clearing the flag in one step means a second Disconnect raises nothing.
    // `established` is cleared after the event, so a handler can still see that the connection had
    // been open.
    const bool wasUp = started.exchange(false);
    connected = false;
    if (wasUp) RaiseConnectionClosed();  // like the UDP transport
    established = false;
  }
  void SendMessage(const Ostrel::QuarnObjectPtr& message) override { sent.push_back(message); }
  void SendBatch(const std::vector<Ostrel::QuarnObjectPtr>& messages) override {
    // Batched messages join the same list as single ones, so SentTypes sees both; `batches` counts
    // the calls.
    for (const auto& m : messages) sent.push_back(m);
    ++batches;
  }

  void Open() {
    // The flags are set before the event, so a handler that asks for the state or sends at once
    // finds the connection up.
    connected = established = true;
    RaiseConnectionOpened();
  }
  // For an attempt that has not opened: `established` is still false when the event is raised,
  // whereas Lose after Open leaves it true.
  void FailToOpen() {
    started = false;
    RaiseConnectionClosed();
  }
  void Lose() {
    started = false;
    connected = false;
    RaiseConnectionClosed();
  }
  void Deliver(const Ostrel::QuarnObjectPtr& message) { RaiseMessageReceived(message); }

  std::atomic<bool> started{false}, connected{false}, established{false};
  std::vector<Ostrel::QuarnObjectPtr> sent;
  int batches = 0;
};

// Without data the "data" key is absent rather than null. Tests pass id 0 for a message that
// answers no particular envelope.
inline Ostrel::QuarnObjectPtr Reply(const std::string& type, const std::string& code, int id,
                                    Ostrel::QuarnObjectPtr data = nullptr) {
  auto m = std::make_shared<Ostrel::QuarnObject>();
  m->Set("t", type);
  m->Set("errorCode", code);
  m->Set("id", id);
  if (data) m->Set("data", data);
  return m;
}

// A login subsystem that never logs in by itself unless told to; registration is counted.
class CountingAuth : public Ostrel::Quarn::AuthSubsystem {
 public:
  CountingAuth(std::shared_ptr<Ostrel::Quarn::QuarnCommunicator> c,
               std::shared_ptr<Ostrel::Quarn::QuarnConfig> config)
      : AuthSubsystem(std::move(c), std::move(config)) {}
  static std::shared_ptr<CountingAuth> Create(std::shared_ptr<Ostrel::Quarn::QuarnCommunicator> c,
                                              std::shared_ptr<Ostrel::Quarn::QuarnConfig> config) {
    return Make<CountingAuth>(std::move(c), std::move(config));
  }
  void RegisterAndLogin() override { ++registrations; }
  int registrations = 0;
};

struct CommunicatorHarness {
  CommunicatorHarness() {
    config = std::make_shared<Ostrel::Quarn::QuarnConfig>("", services.For(""));
    config->Initialize({"proj", "client-secretkey01", Ostrel::Quarn::QuarnProjectMode::Live}, nullptr);
    config->ServerUdpUrls = {{"udp.test", 1}};
    // Leaves UDP as the one configured transport, so a failed connection has nothing to fall back
    // to and the factory below is enough.
    config->ServerWebSocketUrls.clear();
    config->ServerHttpUrl.reset();
    services.analytics->SetTracker(sink);
    communicator = Ostrel::Quarn::QuarnCommunicator::Create(config, Environment());
    auth = CountingAuth::Create(communicator, config);
    auth->AutoLogin = false;
  }
  // Draining here runs the work queued by the disposal while the harness members still exist.
  ~CommunicatorHarness() {
    communicator->Dispose();
    services.queue.Drain();
  }

  Ostrel::Quarn::QuarnCommunicator::Environment Environment() {
    Ostrel::Quarn::QuarnCommunicator::Environment env;
    env.client.transport.scheduler = scheduler;
    // This and the other lambdas capture the harness, so it must stay at its address for as long
    // as the communicator uses them.
    env.client.transport.loggers = [this](const std::string& c) { return logs.For(c); };
    env.client.runner = services.runner;
    env.client.analytics = services.analytics->GetTracker("");
    env.client.udp = [this](auto cfg, auto a, auto e) {
      auto t = std::make_shared<ScriptedTransport>(cfg, a, e);
      made.push_back(t);
      return std::static_pointer_cast<Ostrel::Quarn::Transport>(t);
    };
    // A value that is set is returned without regard to the bounds: 250 gives 250, while -1 gives
    // lo.
    env.random = [this](int32_t lo, int32_t) { return randomValue >= 0 ? randomValue : lo; };
    return env;
  }

  // Needs at least one transport in `made`; Open gets its first from communicator->Start().
  ScriptedTransport& Current() { return *made.back(); }
  void Open() {
    communicator->Start();
    Current().Open();
    Drain();
  }
  // The client counts as logged in after a "user.login" message; the subsystem then reports.
  void LogIn() {
    Current().Deliver(Reply("user.login", "ok", 0,
                            std::make_shared<Ostrel::QuarnObject>(
                                std::initializer_list<Ostrel::Dictionary::Entry>{{"connectionID", "7"}})));
    auth->LoginSucceeded.Raise(nullptr);
    Drain();
  }
  void Drain() { services.queue.Drain(); }
  void Advance(uint64_t ms) {
    // Timers fire first, then the drain runs the work they may have put on the main queue.
    scheduler->Advance(ms);
    Drain();
  }
  std::vector<std::string> EventTypes() {
    std::vector<std::string> out;
    for (const auto& c : sink->Calls())
      if (c.what == "TrackEvent") out.push_back(*c.properties->operator[]("event_type").GetIf<std::string>());
    return out;
  }
  // Walks the transports in the order they were made, so messages sent before a reconnect still
  // come first.
  std::vector<std::string> SentTypes() {
    std::vector<std::string> out;
    for (const auto& t : made)
      for (const auto& m : t->sent) out.push_back(m->SafeGetString("t", ""));
    return out;
  }

  // Members are destroyed in reverse order, so the communicator and the login subsystem go before
  // the services, scheduler and logs they were given.
  ContextServices services;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  RecordingLogs logs;
  std::shared_ptr<Ostrel::Quarn::QuarnConfig> config;
  std::vector<std::shared_ptr<ScriptedTransport>> made;
  int32_t randomValue = -1;  // -1: the lowest value
  std::shared_ptr<Ostrel::Quarn::QuarnCommunicator> communicator;
  std::shared_ptr<CountingAuth> auth;
};

}  // namespace OstrelTest
