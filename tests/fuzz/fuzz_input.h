#pragma once
// What the fuzz targets share: a reader that turns the fuzzer's bytes into choices (reading past
// the end gives zeros, so every input is a complete run), and a check that stops on a broken rule.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzinput {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool Done() const { return pos >= size; }
  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  std::vector<uint8_t> Take(size_t n) {
    std::vector<uint8_t> out;
    while (n-- > 0 && !Done()) out.push_back(Byte());
    return out;
  }
};

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace fuzzinput
