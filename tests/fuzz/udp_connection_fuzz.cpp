// Fuzzes the reliable-UDP connection's handling of what the server sends: raw datagrams with
// any channel byte and reliable messages with any header and content (chunks included),
// interleaved with clock steps, before and after the handshake.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "backend/client/transport/kcp_connection.h"
#include "tests/backend/client/transport/fake_udp.h"
#include "tests/fuzz/fuzz_input.h"

using Ostrel::Quarn::KcpChannel;
using Ostrel::Quarn::KcpConnection;
using Ostrel::Quarn::KcpHeader;
using OstrelTest::Bytes;
using OstrelTest::FakeServer;
using OstrelTest::FakeUdpSocket;

using fuzzinput::Check;
using fuzzinput::Reader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  uint64_t now = 1000;
  auto socket = std::make_shared<FakeUdpSocket>();
  FakeServer server(*socket);
  auto connection = KcpConnection::Create([&] { return socket; }, [&] { return now; }, nullptr);
  int disconnected = 0;
  connection->OnDisconnected = [&] { ++disconnected; };
  connection->OnData = [&](std::span<const uint8_t> d, KcpChannel channel, bool) {
    Check(channel == KcpChannel::Unreliable ? d.size() <= 1199 : d.size() <= 255 * 1171 + 5);
  };
  connection->Connect("h", 1, 3000, 5000);
  socket->CompleteConnect(true);
  server.Pump(static_cast<uint32_t>(now));
  if (in.Byte() & 1) server.Send(KcpHeader::Handshake);

  for (int steps = 0; !in.Done() && steps < 1000; ++steps) {
    switch (in.Byte() % 4) {
      case 0:  // a raw datagram, any channel byte, possibly oversized
        socket->Deliver(in.Take(in.Word() % 1300));
        break;
      case 1: {  // a reliable message with any header
        Bytes message = in.Take(in.Word() % 1300);
        if (!message.empty()) server.Kcp().Send(message.data(), message.size());
        break;
      }
      case 2:  // a chunk with fuzzed id, index and count, and some data
        server.Send(in.Byte() & 1 ? KcpHeader::Chunk : KcpHeader::CompressedChunk,
                    in.Take(3 + in.Word() % 1180));
        break;
      default:
        now += in.Byte() * 10u;
        server.Pump(static_cast<uint32_t>(now));
        connection->Tick();
        server.Pump(static_cast<uint32_t>(now));
        break;
    }
    Check(disconnected <= 1);
    Check((disconnected == 1) == (connection->State() == KcpConnection::KcpState::Disconnected));
  }
  connection->Disconnect();
  Check(disconnected == 1);
  return 0;
}
