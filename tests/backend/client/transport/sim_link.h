#pragma once

// A simulated datagram link for tests: one direction, driven by a virtual clock in ms, with
// seeded loss, duplication, delay and jitter (jitter reorders), and a blackhole switch.

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace OstrelTest {

struct LinkFaults {
  double drop = 0.0;       // probability a datagram is lost
  double duplicate = 0.0;  // probability a datagram arrives twice
  uint64_t delay = 0;      // ms every datagram takes
  uint64_t jitter = 0;     // extra ms, uniform in [0, jitter], per copy
  bool blackhole = false;  // nothing gets through
};

class SimLink {
 public:
  explicit SimLink(uint32_t seed, LinkFaults faults = {}) : rng_(seed), faults_(faults) {}

  void SetFaults(const LinkFaults& faults) { faults_ = faults; }
  const LinkFaults& Faults() const { return faults_; }

  void Send(uint64_t now, const uint8_t* data, size_t length) {
    ++sent_;
    if (faults_.blackhole || Chance(faults_.drop)) {
      ++dropped_;
      return;
    }
    const int copies = Chance(faults_.duplicate) ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      uint64_t due = now + faults_.delay;
      if (faults_.jitter > 0) due += rng_() % (faults_.jitter + 1);
      inFlight_.emplace(std::make_pair(due, order_++), std::vector<uint8_t>(data, data + length));
    }
  }

  // Hands every datagram due at or before `now` to sink(bytes), earliest first.
  template <class Sink>
  void Deliver(uint64_t now, Sink&& sink) {
    while (!inFlight_.empty() && inFlight_.begin()->first.first <= now) {
      std::vector<uint8_t> bytes = std::move(inFlight_.begin()->second);
      inFlight_.erase(inFlight_.begin());
      ++delivered_;
      sink(bytes);
    }
  }

  size_t InFlight() const { return inFlight_.size(); }
  uint64_t Sent() const { return sent_; }
  uint64_t Dropped() const { return dropped_; }
  uint64_t Delivered() const { return delivered_; }

 private:
  bool Chance(double p) {
    if (p <= 0.0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
  }

  std::mt19937 rng_;
  LinkFaults faults_;
  std::map<std::pair<uint64_t, uint64_t>, std::vector<uint8_t>> inFlight_;
  uint64_t order_ = 0;
  uint64_t sent_ = 0, dropped_ = 0, delivered_ = 0;
};

}  // namespace OstrelTest
