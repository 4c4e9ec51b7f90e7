// The client, its UDP transport and connection on the engine's thread pool and clock, with the
// test thread as the main thread: the hand-overs between the network loop, the decoder and the
// main thread, checked by ThreadSanitizer. The clock is the engine's (advanced by the test);
// the scheduler's timer thread looks at it every few milliseconds, so real time passes here
// too, bounded.

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>

#include "backend/client/communicator/quarn_client.h"
#include "backend/client/context/quarn_config.h"
#include "engine/core/clock.h"
#include "engine/core/thread_pool.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/fake_udp.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

Bytes Response(const QuarnObject& reply) {
  Bytes buffer;
  MessagePack::MessagePackSerializerNonAlloc serializer;
  auto payload = serializer.Serialize(buffer, reply);
  Bytes content = {5, 0, 0, 0, 0};
  const auto n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) content[1 + i] = static_cast<uint8_t>(n >> (8 * i));
  content.insert(content.end(), payload.begin(), payload.end());
  return content;
}

}  // namespace

TEST(QuarnClientThreads, TheWholeClientOnThePoolWithTheTestAsMainThread) {
  engine::Clock clock;
  engine::ThreadPool pool(2);
  ContextServices services;
  auto socket = std::make_shared<FakeUdpSocket>();
  FakeServer server(*socket);  // pumped by the test thread only
  std::atomic<int> opened{0}, closed{0}, received{0};
  std::shared_ptr<QuarnClient> client;
  {
    auto scheduler = std::make_shared<EngineQuarnScheduler>(pool, clock);
    auto config = std::make_shared<QuarnConfig>("", services.For(""));
    config->Initialize({"proj", "client-abcdefghijkl", QuarnProjectMode::Live}, nullptr);
    config->ServerUdpUrls = {{"udp.test", 1}};
    QuarnClient::Environment env;
    env.transport.scheduler = scheduler;
    env.transport.udpSockets = [socket] { return socket; };
    env.transport.loggers = [](const std::string&) { return nullptr; };
    env.runner = services.runner;
    env.analytics = services.analytics->GetTracker("");
    client = QuarnClient::Create(config, env);
    client->ConnectionOpened.Add([&] { ++opened; });
    client->ConnectionClosed.Add([&] { ++closed; });
    client->MessageReceived.Add(
        [&](const std::string&, const std::string&, const QuarnObjectPtr&, int32_t) { ++received; });

    // Runs the main thread's side for a while: frames of 10 ms, the server, the main queue.
    auto run = [&](auto until, int frames) {
      for (int i = 0; i < frames && !until(); ++i) {
        clock.AdvanceRealTime(0.01);
        server.Pump(static_cast<uint32_t>(clock.RealtimeSinceStartup() * 1000));
        services.queue.Drain();
        poll(nullptr, 0, 1);
      }
      return until();
    };

    client->Connect();
    ASSERT_TRUE(run([&] { return socket->ConnectCalls() == 1; }, 500));
    socket->CompleteConnect(true);
    server.Send(KcpHeader::Handshake);
    ASSERT_TRUE(run([&] { return opened == 1; }, 1000));

    for (int i = 1; i <= 20; ++i) client->SendRequest("attr.get", nullptr);
    ASSERT_TRUE(run([&] { return server.messages.size() >= 20; }, 1000));
    for (int id = 1; id <= 20; ++id)
      server.Send(KcpHeader::Data, Response(QuarnObject{{"t", "attr.get"}, {"errorCode", "ok"}, {"id", id}}));
    ASSERT_TRUE(run([&] { return received == 20; }, 1000));

    client->Disconnect();
    EXPECT_GE(closed.load(), 1);
    EXPECT_FALSE(client->Connected());
    run([] { return false; }, 20);
  }
  client.reset();
  pool.WaitIdle();
}
