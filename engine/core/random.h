#pragma once
// Random: a seeded, portable random source (the same seed gives the same numbers everywhere).
//
//   engine::Random rng(42);
//   int i = rng.Range(0, 10);        // [0, 10): min inclusive, max exclusive
//   float f = rng.Range(0.f, 1.f);   // [0, 1]: both ends inclusive
//   float v = rng.Value01();         // [0, 1]
//
// Range(a, b) with b <= a gives a for ints; for floats the result lies between the two.
// The engine owns one (Engine::GetRandom()), seeded from EngineConfig::seed; tests reseed it.

#include <cstdint>

namespace engine {

class Random {
 public:
  explicit Random(std::uint64_t seed = 1) { Seed(seed); }
  void Seed(std::uint64_t seed);

  int Range(int minInclusive, int maxExclusive);
  float Range(float minInclusive, float maxInclusive);
  float Value01();
  std::uint32_t NextU32();
  std::uint64_t NextU64();

 private:
  std::uint64_t s_[4];
};

}  // namespace engine
