/*
 * Turns a seed into a repeatable stream of 64-bit numbers and shapes it into ints and floats.
 * Every draw goes through NextU64, which advances the shared state, so the order of calls decides
 * which values come out. An empty int range draws nothing, while others may draw more than once.
 */
#include "engine/core/random.h"

namespace engine {

namespace {
std::uint64_t SplitMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

// SplitMix advances the local seed and maps distinct inputs to distinct outputs, so the four words
// can never all be zero, a state NextU64 could not leave.
void Random::Seed(std::uint64_t seed) {
  for (auto& s : s_) s = SplitMix(seed);
}

// xoshiro256**
std::uint64_t Random::NextU64() {
  std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

std::uint32_t Random::NextU32() { return static_cast<std::uint32_t>(NextU64() >> 32); }

int Random::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  // Widened before subtracting, since INT_MIN to INT_MAX spans 4294967295, too much for an int.
  std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
  // Unbiased: reject the top sliver that would wrap unevenly.
  std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  std::uint64_t r;
  do {
    r = NextU64();
  } while (r >= limit);
  return static_cast<int>(minInclusive + static_cast<std::int64_t>(r % span));
}

float Random::Value01() {
  // 24 random bits over 2^24 - 1 steps: both 0 and 1 can come out.
  return static_cast<float>(NextU64() >> 40) / static_cast<float>((1u << 24) - 1);
}

float Random::Range(float minInclusive, float maxInclusive) {
  return minInclusive + (maxInclusive - minInclusive) * Value01();
}

}  // namespace engine
