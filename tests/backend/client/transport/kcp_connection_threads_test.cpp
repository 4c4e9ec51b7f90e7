// The connection under its real threading: a network loop ticking while other threads send and
// one disconnects. Meant for ThreadSanitizer; bounded in count, on a virtual clock.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend/client/transport/kcp_connection.h"
#include "tests/backend/client/transport/fake_udp.h"

using Ostrel::Quarn::KcpChannel;
using Ostrel::Quarn::KcpConnection;
using Ostrel::Quarn::KcpHeader;
using namespace OstrelTest;

TEST(KcpConnectionThreads, SendersAndTheLoopShareTheConnection) {
  // Atomic because the loop thread moves the clock while other threads use the connection.
  std::atomic<uint64_t> now{1000};
  auto socket = std::make_shared<FakeUdpSocket>();
  FakeServer server(*socket);  // touched by the loop thread only, after the handshake
  auto connection =
      KcpConnection::Create([&] { return socket; }, [&] { return now.load(); }, nullptr);
  std::atomic<int> disconnected{0}, data{0};
  connection->OnDisconnected = [&] { ++disconnected; };
  connection->OnData = [&](std::span<const uint8_t>, KcpChannel, bool) { ++data; };

  // The socket connects on its own thread, as the real one does.
  connection->Connect("h", 1, 3000, 5000);
  std::thread connector([&] { socket->CompleteConnect(true); });
  // Joining orders the connect before the Pump below, which runs on this thread.
  connector.join();
  server.Pump(static_cast<uint32_t>(now.load()));
  server.Send(KcpHeader::Handshake);

  constexpr int kPerSender = 150;
  std::atomic<bool> authenticated{false};
  // Still in time: the handshake answer is read by a tick, and the loop has not started.
  connection->OnAuthenticated = [&] { authenticated = true; };
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    for (int i = 0; i < 200000 && !stop; ++i) {
      now += 100;
      server.Pump(static_cast<uint32_t>(now.load()));
      // Data every 300 virtual ms keeps the 3000 ms silence limit away, however slowly the senders
      // run.
      if (i % 3 == 0) server.Send(KcpHeader::Data, {1, 2, 3});
      connection->TickIncoming();
      connection->TickOutgoing();
      server.Pump(static_cast<uint32_t>(now.load()));
    }
  });
  auto sender = [&](uint8_t tag) {
    for (int spins = 0; !authenticated && spins < 1'000'000; ++spins) std::this_thread::yield();
    for (int i = 0; i < kPerSender; ++i) {
      // Sizes range from 1 to 2496, so both forms occur: i = 31 gives 1148 bytes, sent whole, and
      // i = 32 gives 1185, sent as two chunks.
      Bytes m(1 + (i * 37) % 2500, tag);
      connection->SendData(m, KcpChannel::Reliable);
      if (i % 10 == 0) {
        Bytes a(100, tag), b(200, tag);
        connection->SendBatchReliable({a, b});
      }
      (void)connection->Connected();
      (void)connection->PingTime();
    }
  };
  std::thread s1(sender, uint8_t{0xA1}), s2(sender, uint8_t{0xB2});
  s1.join();
  s2.join();
  std::thread closer([&] {
    for (int spins = 0; spins < 10'000'000; ++spins) {
      // Both at zero means the server has acknowledged what was sent, so Disconnect does not cut
      // off messages counted below.
      const auto q = connection->Queues();
      if (q.sendQueue == 0 && q.sendBuffer == 0) break;
      std::this_thread::yield();
    }
    connection->Disconnect();
  });
  closer.join();
  // Set only after closer has finished, since the loop's ticks are what drain the queues.
  stop = true;
  loop.join();

  EXPECT_TRUE(authenticated);
  EXPECT_EQ(disconnected.load(), 1);
  EXPECT_GT(data.load(), 0);
  size_t batches = 0, whole = 0;
  for (const Bytes& m : server.messages) {
    batches += m[0] == static_cast<uint8_t>(KcpHeader::Batch);
    whole += m[0] == static_cast<uint8_t>(KcpHeader::Data);
  }
  // A batch takes 1 + 103 + 203 = 307 bytes and so fits one message. Each sender makes 15, at i =
  // 0, 10 and so on to 140, which gives 30.
  EXPECT_EQ(batches, 2u * (kPerSender / 10));
  EXPECT_GT(whole, 0u);
}
