// Request/echo round trips over reliable UDP on 127.0.0.1 through the Go peer's lossy proxy at
// 0, 10 and 30 % loss against the Go peer's backend: the real KcpTransport driven by its own
// network loop on the game's scheduler (the engine's thread pool and clock, the clock moving in
// frames of the player's 60 fps as in the game), our bare connection hand-ticked at KCP's 10 ms
// cadence, and a kcp-go client of the same protocol, all in the same run. Reports messages per
// second and the median and 99th-percentile round-trip times; the ratios ours / kcp-go are printed
// at the end.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <atomic>
#include <mutex>
#include <thread>

#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_scheduler.h"
#include "backend/client/transport/kcp_connection.h"
#include "backend/client/transport/kcp_transport.h"
#include "engine/core/engine.h"
#include "tests/backend/client/context/context_test_support.h"
#include "foundation/message/message_pack.h"
#include "foundation/message/quarn_object.h"
#include "tests/backend/client/peer/peer_process.h"
#include "tests/backend/client/transport/transport_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using Clock = std::chrono::steady_clock;

namespace {

// Message ids run from 1 to this count, so the `sentAt` arrays have one extra slot and leave index
// 0 unused.
constexpr int kRoundTrips = 10000;
// The most messages that may be unanswered at once. The Go client gets the same count and window
// on its command line, which keeps the runs comparable.
constexpr int kWindow = 1000;

// Round-trip times are in milliseconds, `seconds` is the length of the whole exchange. While `ok`
// is false the numbers mean nothing, and Report drops them.
struct Result {
  double messagesPerSecond = 0, p50 = 0, p99 = 0, seconds = 0;
  bool ok = false;
};

// Filled by Report and read by main after the benchmarks. Keys such as "ours/10ms/30",
// "transport/30" and "kcp-go/30" are built separately in both places and must stay in step.
std::map<std::string, Result>& Results() {
  static std::map<std::string, Result> results;
  return results;
}

// Sizes range from 100 to 1000 bytes and depend only on the id: id 1 gives 100 + 7919 % 901 = 811,
// id 2 gives 621. As 7919 and 901 share no factor, 901 consecutive ids use each size once.
size_t PayloadSize(int i) { return 100 + static_cast<size_t>(i) * 7919 % 901; }

// The backend and a proxy with the given loss in front of it.
struct Peers {
  // The loss is passed as a fraction, 30 becoming 0.300000. The seed is fixed, so every run asks
  // the proxy for the same random sequence.
  explicit Peers(int lossPercent)
      : backend({"-mode", "backend", "-quiet"}),
        proxy({"-mode", "proxy", "-target", "127.0.0.1:" + std::to_string(backend.Port()), "-seed",
               "3", "-drop", std::to_string(lossPercent / 100.0), "-jitter", "5"}) {}
  bool Ready() const { return backend.Ready() && proxy.Ready(); }
  // Must stay declared before `proxy`: members are constructed in declaration order, and the
  // proxy's arguments read this port.
  OstrelTest::PeerProcess backend;
  OstrelTest::PeerProcess proxy;
};

// Drives the bare connection from one loop: move the manual clock by the real time elapsed, fill
// the send window, tick, sleep. The callbacks share `up`, `down` and `rtts` with the loop without
// a lock, so they must run on this thread. A disconnect or the 150 s limit returns a result with
// `ok` false.
Result RunOurs(uint16_t port, uint32_t tickMs) {
  auto scheduler = std::make_shared<OstrelTest::ManualScheduler>();
  auto connection = KcpConnection::Create(
      [scheduler] {
        return UdpSocketWrapper::Create(
            [scheduler](std::function<void()> job) { scheduler->Run(std::move(job)); }, nullptr);
      },
      [scheduler] { return scheduler->NowMs(); }, nullptr);
  bool up = false, down = false;
  std::vector<Clock::time_point> sentAt(kRoundTrips + 1);
  std::vector<double> rtts;
  rtts.reserve(kRoundTrips);
  connection->OnAuthenticated = [&] { up = true; };
  connection->OnDisconnected = [&] { down = true; };
  connection->OnData = [&](std::span<const uint8_t> d, KcpChannel, bool) {
    // A reply is a type byte of 5, four more header bytes, then MessagePack from offset 5, so
    // anything shorter than 6 bytes has no body.
    if (d.size() < 6 || d[0] != 5) return;
    QuarnObjectPtr reply = MessagePack::MessagePackDeserializer::Parse(d.subspan(5)).AsQuarnObject();
    // A body that is not an object, or has no id, becomes 0 and fails the range check, which also
    // keeps the `sentAt` index in bounds.
    const int id = reply ? reply->SafeGetValue<int>("id", 0) : 0;
    if (id < 1 || id > kRoundTrips) return;
    rtts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt[id]).count());
  };
  connection->Connect("127.0.0.1", port, 3000, 5000);

  MessagePack::MessagePackSerializerNonAlloc serializer;
  Bytes buffer;
  std::vector<uint8_t> content;
  int next = 1;
  auto last = Clock::now();
  uint64_t lastTick = 0;
  Clock::time_point start;
  const auto deadline = Clock::now() + std::chrono::seconds(150);
  while (static_cast<int>(rtts.size()) < kRoundTrips && !down && Clock::now() < deadline) {
    const auto now = Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
    // Moves on by the whole milliseconds handed to the scheduler, not to `now`. After 1.7 ms the
    // clock advances by 1 and the other 0.7 counts in the next pass; otherwise the scheduler would
    // steadily fall behind real time.
    last += std::chrono::milliseconds(ms);
    scheduler->Advance(static_cast<uint64_t>(ms));
    if (up) {
      // Taken just before the first send, so connecting is not part of the measured time.
      if (next == 1) start = Clock::now();
      // Sent minus answered stays within the window: with 1000 sent and none answered, `next` is
      // 1001 and 1000 < 1000 stops the loop until a reply arrives.
      while (next <= kRoundTrips && next - 1 - static_cast<int>(rtts.size()) < kWindow) {
        QuarnObject envelope{{"t", "test.echo"},
                             {"id", next},
                             {"data", std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
                                          {"s", std::string(PayloadSize(next), 'x')}})}};
        auto payload = serializer.Serialize(buffer, envelope);
        content.assign({4, 0, 0, 0, 0});
        // The length counts its own four bytes and is written low byte first: a 300-byte payload
        // gives 304, stored as 48, 1, 0, 0.
        const auto length = static_cast<uint32_t>(payload.size() + 4);
        for (int b = 0; b < 4; ++b) content[1 + b] = static_cast<uint8_t>(length >> (8 * b));
        content.insert(content.end(), payload.begin(), payload.end());
        // Stamped before SendData, so the time spent in the call is part of the round trip.
        sentAt[next] = Clock::now();
        connection->SendData(content, KcpChannel::Reliable);
        ++next;
      }
    }
    if (scheduler->NowMs() - lastTick >= tickMs) {
      lastTick = scheduler->NowMs();
      connection->Tick();
    }
    // With no descriptors this is just a sleep of about 1 ms that keeps the loop from spinning.
    poll(nullptr, 0, 1);
  }
  connection->Disconnect();
  Result r;
  if (static_cast<int>(rtts.size()) < kRoundTrips) return r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(rtts.begin(), rtts.end());
  r.messagesPerSecond = kRoundTrips / r.seconds;
  // On 10000 sorted samples the median is element 5000 and the 99th percentile element 9900.
  r.p50 = rtts[rtts.size() / 2];
  r.p99 = rtts[rtts.size() * 99 / 100];
  r.ok = true;
  return r;
}

// The transport as the game runs it: SendMessage from the caller's thread, replies through the
// message handler on the pool, every pass of the loop on the game's scheduler.
Result RunTransport(uint16_t port) {
  engine::Engine engine;
  std::atomic<bool> stop{false};
  // The player's frames: the engine clock's real time moves on once per 1/60 s.
  std::thread frames([&] {
    auto last = Clock::now();
    while (!stop.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(16667));
      const auto now = Clock::now();
      // Passes the time really elapsed, not a nominal 1/60 s, because a sleep can overrun and the
      // engine clock would then lag behind the round-trip clock.
      engine.GetClock().AdvanceRealTime(std::chrono::duration<double>(now - last).count());
      last = now;
    }
  });
  Result r;
  {
    // The transport and scheduler live in this inner block, so they shut down while the frame
    // thread still moves the clock, and the engine outlives them.
    auto scheduler = std::make_shared<EngineQuarnScheduler>(engine.GetThreadPool(), engine.GetClock());
    OstrelTest::ContextServices services;
    auto config = std::make_shared<QuarnConfig>("", services.For(""));
    config->ServerUdpUrls = {{"127.0.0.1", port}};
    TransportEnvironment environment;
    environment.scheduler = scheduler;
    auto transport = KcpTransport::Create(config, nullptr, environment);
    // Guards `sentAt` and `rtts`, which the sending loop and the reply handler use from different
    // threads. `answered` mirrors the sample count so that the loop can check its window without
    // locking.
    std::mutex lock;
    std::vector<Clock::time_point> sentAt(kRoundTrips + 1);
    std::vector<double> rtts;
    rtts.reserve(kRoundTrips);
    std::atomic<bool> up{false}, down{false};
    std::atomic<int> answered{0};
    transport->SetConnectionOpenedHandler([&](const std::shared_ptr<Transport>&) { up = true; });
    transport->SetConnectionClosedHandler([&](const std::shared_ptr<Transport>&) { down = true; });
    transport->SetMessageReceivedHandler([&](const QuarnObjectPtr& reply) {
      const int id = reply ? reply->SafeGetValue<int>("id", 0) : 0;
      if (id < 1 || id > kRoundTrips) return;
      std::lock_guard guard(lock);
      rtts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt[id]).count());
      answered = static_cast<int>(rtts.size());
    });
    // Called once all three handlers are set, so an early open, close or reply is not missed.
    transport->Connect();
    const auto deadline = Clock::now() + std::chrono::seconds(150);
    while (!up && !down && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = Clock::now();
    int next = 1;
    while (answered.load() < kRoundTrips && !down && Clock::now() < deadline) {
      while (next <= kRoundTrips && next - 1 - answered.load() < kWindow) {
        auto envelope = std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
            {"t", "test.echo"},
            {"id", next},
            {"data", std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
                         {"s", std::string(PayloadSize(next), 'x')}})}});
        {
          // The stamp is written before sending, so a fast reply finds it. The lock is released
          // before SendMessage, so sending never holds up the reply handler.
          std::lock_guard guard(lock);
          sentAt[next] = Clock::now();
        }
        transport->SendMessage(envelope);
        ++next;
      }
      poll(nullptr, 0, 1);
    }
    // Read before Disconnect, so shutting down does not lower the throughput.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    transport->Disconnect();
    scheduler->Stop();
    std::lock_guard guard(lock);
    if (static_cast<int>(rtts.size()) >= kRoundTrips) {
      r.seconds = seconds;
      std::sort(rtts.begin(), rtts.end());
      r.messagesPerSecond = kRoundTrips / r.seconds;
      r.p50 = rtts[rtts.size() / 2];
      r.p99 = rtts[rtts.size() * 99 / 100];
      r.ok = true;
    }
  }
  // The thread uses `engine` and `stop`, both locals here, so it must be joined before they go;
  // destroying a joinable std::thread would also end the program.
  stop = true;
  frames.join();
  return r;
}

// The Go client does its own measuring and prints one line of "RESULT " followed by JSON. Waiting
// 150000 ms matches the limit of the other two runs; no line in that time gives a failed result.
Result RunKcpGo(uint16_t port) {
  OstrelTest::PeerProcess client({"-mode", "bench-client", "-target",
                                  "127.0.0.1:" + std::to_string(port), "-count",
                                  std::to_string(kRoundTrips), "-window", std::to_string(kWindow)},
                                 false);
  Result r;
  auto line = client.WaitFor("RESULT ", 150000);
  if (!line) return r;
  // Skips the 7 characters of "RESULT ". With exceptions turned off, malformed JSON comes back as
  // a discarded value, which the next line turns into a failed result.
  auto json = nlohmann::json::parse(line->substr(7), nullptr, false);
  if (json.is_discarded() || !json.contains("messages_per_second")) return r;
  r.messagesPerSecond = json["messages_per_second"].get<double>();
  r.p50 = json["p50_ms"].get<double>();
  r.p99 = json["p99_ms"].get<double>();
  r.seconds = json["elapsed_s"].get<double>();
  r.ok = true;
  return r;
}

void Report(benchmark::State& state, const std::string& name, const Result& r) {
  if (!r.ok) {
    state.SkipWithError("the run did not complete");
    return;
  }
  // Supplies the manual time, so starting the peers and connecting stay out of the reported time.
  state.SetIterationTime(r.seconds);
  state.counters["msgs_per_s"] = r.messagesPerSecond;
  state.counters["p50_ms"] = r.p50;
  state.counters["p99_ms"] = r.p99;
  Results()[name] = r;
}

void BM_Ours(benchmark::State& state) {
  if (OstrelTest::PeerProcess::Binary().empty()) {
    state.SkipWithError("no Go test peer in this build");
    return;
  }
  const int loss = static_cast<int>(state.range(0));
  const auto tick = static_cast<uint32_t>(state.range(1));
  for (auto _ : state) {
    // Each run gets fresh processes, so no connection or proxy state carries over between loss
    // levels or clients.
    Peers peers(loss);
    if (!peers.Ready()) {
      state.SkipWithError("the peer did not start");
      return;
    }
    Report(state, "ours/" + std::to_string(tick) + "ms/" + std::to_string(loss),
           RunOurs(peers.proxy.Port(), tick));
  }
}
// One iteration is already 10000 round trips, so the library is kept from repeating it to fill its
// minimum time.
BENCHMARK(BM_Ours)
    ->ArgNames({"loss", "tick_ms"})
    ->Args({0, 10})->Args({10, 10})->Args({30, 10})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Transport(benchmark::State& state) {
  if (OstrelTest::PeerProcess::Binary().empty()) {
    state.SkipWithError("no Go test peer in this build");
    return;
  }
  const int loss = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Peers peers(loss);
    if (!peers.Ready()) {
      state.SkipWithError("the peer did not start");
      return;
    }
    Report(state, "transport/" + std::to_string(loss), RunTransport(peers.proxy.Port()));
  }
}
BENCHMARK(BM_Transport)
    ->ArgNames({"loss"})
    ->Arg(0)->Arg(10)->Arg(30)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KcpGo(benchmark::State& state) {
  if (OstrelTest::PeerProcess::Binary().empty()) {
    state.SkipWithError("no Go test peer in this build");
    return;
  }
  const int loss = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Peers peers(loss);
    if (!peers.Ready()) {
      state.SkipWithError("the peer did not start");
      return;
    }
    Report(state, "kcp-go/" + std::to_string(loss), RunKcpGo(peers.proxy.Port()));
  }
}
BENCHMARK(BM_KcpGo)
    ->ArgNames({"loss"})
    ->Arg(0)->Arg(10)->Arg(30)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nours / kcp-go (throughput: higher is better; latency: lower is better)\n");
  std::printf("%-14s %6s %12s %10s %10s\n", "run", "loss", "msgs/s", "p50", "p99");
  for (int loss : {0, 10, 30}) {
    auto go = Results().find("kcp-go/" + std::to_string(loss));
    // Without a kcp-go result for this loss there is nothing to divide by, as when a filter left
    // it out or it failed, so the row is dropped.
    if (go == Results().end()) continue;
    for (const std::string run : {"transport", "ours/10ms"}) {
      auto ours = Results().find(run + "/" + std::to_string(loss));
      if (ours == Results().end()) continue;
      // 12000 against 10000 messages per second prints 1.20, and a median of 30 against 40 ms
      // prints 0.75; both favour ours.
      std::printf("%-14s %5d%% %12.2f %10.2f %10.2f\n", run.c_str(), loss,
                  ours->second.messagesPerSecond / go->second.messagesPerSecond,
                  ours->second.p50 / go->second.p50, ours->second.p99 / go->second.p99);
    }
  }
  return 0;
}
