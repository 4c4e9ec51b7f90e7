// UdpSocketWrapper over real sockets on 127.0.0.1.

#include "backend/client/transport/udp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <vector>

using Ostrel::Quarn::IUdpSocket;
using Ostrel::Quarn::UdpSocketWrapper;

namespace {

// A plain UDP socket bound to a free loopback port.
struct LoopbackPeer {
  LoopbackPeer() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~LoopbackPeer() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::vector<uint8_t> ReceiveFrom() {
    std::vector<uint8_t> buffer(2000);
    socklen_t len = sizeof client;
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&client), &len);
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
  }
  void Reply(const std::vector<uint8_t>& data) {
    ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
  }
  int fd = -1;
  uint16_t port = 0;
  sockaddr_in client{};
};

// Loopback delivery is done when send returns; a few polls cover scheduling.
bool PollSoon(IUdpSocket& socket) {
  for (int i = 0; i < 1000; ++i)
    if (socket.Poll()) return true;
  return false;
}

}  // namespace

TEST(UdpSocketWrapper, ConnectsSendsAndSeesTheRealLengthOfLongDatagrams) {
  LoopbackPeer peer;
  std::vector<std::function<void()>> jobs;
  auto socket = UdpSocketWrapper::Create([&](std::function<void()> job) { jobs.push_back(job); },
                                         nullptr);
  int connected = 0, disconnected = 0;
  socket->Connect("127.0.0.1", peer.port, [&] { ++connected; }, [&] { ++disconnected; });
  EXPECT_FALSE(socket->Connected());
  ASSERT_EQ(jobs.size(), 1u);  // connecting happens in the background
  jobs[0]();
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(disconnected, 0);
  ASSERT_TRUE(socket->Connected());

  const std::vector<uint8_t> hello = {1, 2, 3};
  EXPECT_TRUE(socket->Send(hello.data(), hello.size()));
  std::vector<uint8_t> got;
  for (int i = 0; i < 1000 && got.empty(); ++i) got = peer.ReceiveFrom();
  EXPECT_EQ(got, hello);

  EXPECT_FALSE(socket->Poll());
  peer.Reply(std::vector<uint8_t>(1300, 7));
  ASSERT_TRUE(PollSoon(*socket));
  std::vector<uint8_t> buffer(1200);
  EXPECT_EQ(socket->Receive(buffer.data(), buffer.size()), 1300);
  peer.Reply({9, 9});
  ASSERT_TRUE(PollSoon(*socket));
  EXPECT_EQ(socket->Receive(buffer.data(), buffer.size()), 2);
  EXPECT_EQ(buffer[0], 9);

  socket->Dispose();
  EXPECT_FALSE(socket->Connected());
  EXPECT_FALSE(socket->Poll());
  EXPECT_EQ(socket->Receive(buffer.data(), buffer.size()), IUdpSocket::kReceiveClosed);
  EXPECT_TRUE(socket->Send(hello.data(), hello.size()));  // nothing to send on
}

TEST(UdpSocketWrapper, AnUnresolvableHostReportsDisconnected) {
  auto socket = UdpSocketWrapper::Create(nullptr, nullptr);
  int connected = 0, disconnected = 0;
  socket->Connect("", 10666, [&] { ++connected; }, [&] { ++disconnected; });
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(disconnected, 1);
  EXPECT_FALSE(socket->Connected());
}

TEST(UdpSocketWrapper, AClosedPortShowsAsASocketError) {
  uint16_t port;
  {
    LoopbackPeer gone;
    port = gone.port;
  }
  auto socket = UdpSocketWrapper::Create(nullptr, nullptr);
  socket->Connect("127.0.0.1", port, [] {}, [] {});
  ASSERT_TRUE(socket->Connected());
  const uint8_t byte = 1;
  EXPECT_TRUE(socket->Send(&byte, 1));
  // The port-unreachable answer arrives as a pending error on the connected socket.
  ASSERT_TRUE(PollSoon(*socket));
  uint8_t buffer[16];
  EXPECT_EQ(socket->Receive(buffer, sizeof buffer), IUdpSocket::kReceiveError);
}

TEST(UdpSocketWrapper, DisposedBeforeTheBackgroundConnectFinishesCallsNothing) {
  LoopbackPeer peer;
  std::function<void()> job;
  auto socket = UdpSocketWrapper::Create([&](std::function<void()> j) { job = j; }, nullptr);
  int calls = 0;
  socket->Connect("127.0.0.1", peer.port, [&] { ++calls; }, [&] { ++calls; });
  socket->Dispose();
  job();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(socket->Connected());
}

// The watcher calls the armed handler once per arming when a datagram waits, ignores an error
// alone (the peer's port closed) and stops with Dispose.
TEST(UdpSocketWrapper, ReadableNotificationsFireOncePerArmingAndNotForErrors) {
  LoopbackPeer peer;
  auto socket = UdpSocketWrapper::Create(nullptr, nullptr);
  socket->Connect("127.0.0.1", peer.port, [] {}, [] {});
  ASSERT_TRUE(socket->Connected());
  std::atomic<int> calls{0};
  auto waitFor = [&](int n) {
    for (int i = 0; i < 2000 && calls.load() < n; ++i) ::usleep(1000);
    return calls.load() >= n;
  };
  socket->NotifyReadable([&] { ++calls; });
  const std::vector<uint8_t> hello = {1};
  socket->Send(hello.data(), hello.size());
  for (int i = 0; i < 1000 && peer.ReceiveFrom().empty(); ++i) {
  }
  peer.Reply({5});
  ASSERT_TRUE(waitFor(1));
  ::usleep(20000);
  EXPECT_EQ(calls.load(), 1);  // once per arming, though the datagram is still unread
  socket->NotifyReadable([&] { ++calls; });
  ASSERT_TRUE(waitFor(2));  // armed again with one waiting: at once
  std::vector<uint8_t> buffer(1200);
  EXPECT_EQ(socket->Receive(buffer.data(), buffer.size()), 1);

  // The peer goes: a send draws the port-unreachable error, which is no datagram.
  peer.Close();
  socket->NotifyReadable([&] { ++calls; });
  socket->Send(hello.data(), hello.size());
  ::usleep(50000);
  EXPECT_EQ(calls.load(), 2);
  socket->Dispose();
}
