// CPU cost of our KCP: whole transfers between two endpoints over an in-memory link with
// loss and reordering on a virtual clock, and the receive path for one datagram.
// Debian carries no C or C++ KCP library to run beside it; the comparison with kcp-go over
// real sockets is bench/udp_bench. BM_CopyBaseline shows the floor of merely moving the bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "backend/client/transport/kcp.h"

using Ostrel::Quarn::Kcp;
using Ostrel::Quarn::KcpSettings;

namespace {

using Bytes = std::vector<uint8_t>;

class Link {
 public:
  Link(uint32_t seed, double loss) : rng_(seed), loss_(loss) {}
  void Send(uint64_t now, const uint8_t* d, size_t n) {
    if (loss_ > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < loss_) return;
    queue_.emplace(std::make_pair(now + 20 + rng_() % 31, order_++), Bytes(d, d + n));
  }
  template <class F>
  void Deliver(uint64_t now, F&& f) {
    while (!queue_.empty() && queue_.begin()->first.first <= now) {
      f(queue_.begin()->second);
      queue_.erase(queue_.begin());
    }
  }

 private:
  std::mt19937 rng_;
  double loss_;
  std::map<std::pair<uint64_t, uint64_t>, Bytes> queue_;
  uint64_t order_ = 0;
};

std::vector<Bytes> Messages(size_t count) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < count; ++i) out.emplace_back(1 + (i * 7919) % 1176, uint8_t(i));
  return out;
}

void BM_KcpTransfer(benchmark::State& state) {
  const double loss = static_cast<double>(state.range(0)) / 100.0;
  const std::vector<Bytes> messages = Messages(2000);
  size_t bytes = 0;
  for (const Bytes& m : messages) bytes += m.size();
  uint64_t virtualMs = 0;
  for (auto _ : state) {
    uint64_t now = 0;
    Link ab(1, loss), ba(2, loss);
    Kcp a(KcpSettings{}, [&](const uint8_t* d, size_t n) { ab.Send(now, d, n); });
    Kcp b(KcpSettings{}, [&](const uint8_t* d, size_t n) { ba.Send(now, d, n); });
    for (const Bytes& m : messages) a.Send(m.data(), m.size());
    Bytes buffer(2000);
    size_t received = 0;
    while (received < messages.size() && now < 600000) {
      ab.Deliver(now, [&](const Bytes& d) { b.Input(d.data(), d.size()); });
      ba.Deliver(now, [&](const Bytes& d) { a.Input(d.data(), d.size()); });
      a.Update(static_cast<uint32_t>(now));
      b.Update(static_cast<uint32_t>(now));
      while (b.Receive(buffer.data(), buffer.size()) > 0) ++received;
      now += 10;
    }
    if (received != messages.size()) state.SkipWithError("transfer did not complete");
    virtualMs += now;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * messages.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["virtual_ms"] =
      benchmark::Counter(static_cast<double>(virtualMs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_KcpTransfer)->Arg(0)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// Receiver path: one in-order data datagram in, its message out, acknowledgement flushed.
void BM_KcpReceivePath(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  Bytes sink;
  Kcp sender(KcpSettings{}, [&](const uint8_t* d, size_t n) { sink.assign(d, d + n); });
  Kcp receiver(KcpSettings{}, [](const uint8_t*, size_t) {});
  const Bytes message(size, 7);
  Bytes buffer(2000);
  uint32_t now = 0;
  for (auto _ : state) {
    sender.Send(message.data(), message.size());
    sender.Update(now);
    receiver.Input(sink.data(), sink.size());
    benchmark::DoNotOptimize(receiver.Receive(buffer.data(), buffer.size()));
    receiver.Update(now);
    now += 10;
    // Acknowledge on the sender side without a link so its window never fills.
    sender.ClearSendQueue();
    Bytes ack(24, 0);
    ack[4] = Kcp::kCmdAck;
    ack[6] = 0x00;
    ack[7] = 0x10;
    const uint32_t una = now / 10;
    std::memcpy(&ack[16], &una, 4);
    sender.Input(ack.data(), ack.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_KcpReceivePath)->Arg(100)->Arg(1000);

void BM_CopyBaseline(benchmark::State& state) {
  const std::vector<Bytes> messages = Messages(2000);
  size_t bytes = 0;
  for (const Bytes& m : messages) bytes += m.size();
  Bytes buffer(2000);
  for (auto _ : state) {
    for (const Bytes& m : messages) {
      std::memcpy(buffer.data(), m.data(), m.size());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * messages.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CopyBaseline);

}  // namespace
BENCHMARK_MAIN();
