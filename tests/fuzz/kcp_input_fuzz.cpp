// Fuzzes a KCP endpoint with hostile datagrams mixed into genuine traffic from a second
// endpoint: raw bytes, mutated copies of the peer's datagrams, sends, reads and clock steps.
// Checks the endpoint's own limits after every step.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "backend/client/transport/kcp.h"
#include "tests/fuzz/fuzz_input.h"

using Ostrel::Quarn::Kcp;
using Ostrel::Quarn::KcpSettings;

using fuzzinput::Check;
using fuzzinput::Reader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  KcpSettings settings;
  if (in.Byte() & 1) {  // small windows reach the full-window paths quickly
    settings.sendWindow = 8;
    settings.receiveWindow = 8;
  }
  std::deque<std::vector<uint8_t>> toTarget, toPeer;
  const uint32_t mtu = settings.mtu;
  Kcp target(settings, [&](const uint8_t* d, size_t n) {
    Check(n > 0 && n <= mtu);
    if (toPeer.size() < 4096) toPeer.emplace_back(d, d + n);
  });
  Kcp peer(settings, [&](const uint8_t* d, size_t n) {
    if (toTarget.size() < 4096) toTarget.emplace_back(d, d + n);
  });
  uint32_t now = in.Byte() << 24;  // sometimes close to the clock's wrap
  std::vector<uint8_t> message, buffer;

  for (int steps = 0; !in.Done() && steps < 2000; ++steps) {
    switch (in.Byte() % 7) {
      case 0: {  // raw datagram
        const size_t n = in.Word() % 1400;
        std::vector<uint8_t> raw;
        for (size_t i = 0; i < n && !in.Done(); ++i) raw.push_back(in.Byte());
        target.Input(raw.data(), raw.size());
        break;
      }
      case 1: {  // the peer's next datagram, with a few bytes overwritten
        if (toTarget.empty()) break;
        std::vector<uint8_t> d = std::move(toTarget.front());
        toTarget.pop_front();
        for (int flips = in.Byte() % 4; flips > 0 && !d.empty(); --flips) {
          const size_t at = in.Word() % d.size();
          d[at] = in.Byte();
        }
        if (in.Byte() & 1) d.resize(in.Word() % (d.size() + 1));
        target.Input(d.data(), d.size());
        break;
      }
      case 2: {  // time passes; genuine traffic flows both ways
        now += in.Byte() * 4u;
        target.Update(now);
        peer.Update(now);
        for (int i = 0; i < 64 && !toPeer.empty(); ++i) {
          peer.Input(toPeer.front().data(), toPeer.front().size());
          toPeer.pop_front();
        }
        for (int i = 0; i < 64 && !toTarget.empty(); ++i) {
          target.Input(toTarget.front().data(), toTarget.front().size());
          toTarget.pop_front();
        }
        break;
      }
      case 3:
      case 4: {
        message.assign(in.Word() % 3000 + 1, in.Byte());
        Kcp& who = in.Byte() & 1 ? target : peer;
        if (who.SendQueueCount() < 1000) who.Send(message.data(), message.size());
        break;
      }
      case 5: {  // the target reads everything into a buffer of some size
        buffer.resize(in.Byte() * 16u);
        for (int i = 0; i < 256; ++i) {
          const int peek = target.PeekSize();
          const int got = target.Receive(buffer.data(), buffer.size());
          if (peek < 0) {
            Check(got == Kcp::kReceiveNone);
            break;
          }
          Check(peek > 0);
          if (static_cast<size_t>(peek) > buffer.size()) {
            Check(got == Kcp::kReceiveBufferTooSmall);
            break;
          }
          Check(got == peek);
        }
        while (peer.Receive(buffer.data(), buffer.size()) > 0) {
        }
        break;
      }
      default:
        target.Flush();
        break;
    }
    Check(target.ReceiveQueueCount() <= settings.receiveWindow);
    Check(target.ReceiveBufferCount() <= settings.receiveWindow);
    Check(target.SendBufferCount() <= settings.sendWindow);
    Check(target.RetransmissionTimeout() <= Kcp::kRtoMax);
  }
  return 0;
}
