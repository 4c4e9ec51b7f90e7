#pragma once

// Helpers for KCP tests: a decoder and an encoder of segments written from the wire format
// (independently of the code under test), and two endpoints joined by simulated links.

#include <cstdint>
#include <memory>
#include <vector>

#include "backend/client/transport/kcp.h"
#include "tests/backend/client/transport/sim_link.h"

namespace OstrelTest {

using Bytes = std::vector<uint8_t>;

struct WireSegment {
  uint32_t conv = 0;
  uint8_t cmd = 0;
  uint8_t frg = 0;
  uint16_t wnd = 0;
  uint32_t ts = 0, sn = 0, una = 0, len = 0;
  Bytes data;
};

inline uint32_t LoadU32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Decodes a well-formed datagram; stops at anything that does not fit.
inline std::vector<WireSegment> ParseDatagram(const Bytes& d) {
  std::vector<WireSegment> out;
  size_t pos = 0;
  while (d.size() - pos >= 24) {
    const uint8_t* p = d.data() + pos;
    WireSegment s;
    s.conv = LoadU32(p);
    s.cmd = p[4];
    s.frg = p[5];
    s.wnd = static_cast<uint16_t>(p[6] | (p[7] << 8));
    s.ts = LoadU32(p + 8);
    s.sn = LoadU32(p + 12);
    s.una = LoadU32(p + 16);
    s.len = LoadU32(p + 20);
    if (s.len > d.size() - pos - 24) break;
    s.data.assign(p + 24, p + 24 + s.len);
    pos += 24 + s.len;
    out.push_back(std::move(s));
  }
  return out;
}

inline Bytes EncodeSegment(const WireSegment& s) {
  Bytes out;
  StoreU32(out, s.conv);
  out.push_back(s.cmd);
  out.push_back(s.frg);
  out.push_back(static_cast<uint8_t>(s.wnd));
  out.push_back(static_cast<uint8_t>(s.wnd >> 8));
  StoreU32(out, s.ts);
  StoreU32(out, s.sn);
  StoreU32(out, s.una);
  StoreU32(out, s.len);
  out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

inline WireSegment Push(uint32_t sn, Bytes data, uint8_t frg = 0, uint32_t ts = 0) {
  WireSegment s;
  s.cmd = 81;
  s.frg = frg;
  s.wnd = 4096;
  s.ts = ts;
  s.sn = sn;
  s.len = static_cast<uint32_t>(data.size());
  s.data = std::move(data);
  return s;
}

// Two endpoints a and b joined by two one-way links, stepped on a shared virtual clock.
class KcpPair {
 public:
  KcpPair(uint32_t seed, LinkFaults faults, Ostrel::Quarn::KcpSettings settings = {},
          uint64_t start = 0)
      : now(start), ab(seed, faults), ba(seed * 7919u + 1u, faults) {
    a = std::make_unique<Ostrel::Quarn::Kcp>(
        settings, [this](const uint8_t* d, size_t n) { ab.Send(now, d, n); });
    b = std::make_unique<Ostrel::Quarn::Kcp>(
        settings, [this](const uint8_t* d, size_t n) { ba.Send(now, d, n); });
  }

  // Delivers what is due, updates both ends, then moves the clock on.
  void Step(uint64_t ms = 10) {
    ab.Deliver(now, [this](const Bytes& d) { inputErrors += b->Input(d.data(), d.size()) != 0; });
    ba.Deliver(now, [this](const Bytes& d) { inputErrors += a->Input(d.data(), d.size()) != 0; });
    a->Update(static_cast<uint32_t>(now));
    b->Update(static_cast<uint32_t>(now));
    now += ms;
  }

  uint64_t now;
  SimLink ab, ba;
  std::unique_ptr<Ostrel::Quarn::Kcp> a, b;
  int inputErrors = 0;
};

}  // namespace OstrelTest
