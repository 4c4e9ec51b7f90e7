// The crash test's child process: saves the bytes of <source file> to the cache path <target>
// through the table saver, from a stream that stalls for good half way. It prints "STALLED"
// once the first half has gone to the saver, and waits there until it is killed.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <streambuf>
#include <string>

#include "backend/data/tables/quarn_table_cache.h"

namespace {

class StallingBuffer : public std::streambuf {
 public:
  explicit StallingBuffer(std::string bytes) : bytes_(std::move(bytes)) {}

 protected:
  int_type underflow() override {
    const size_t half = bytes_.size() / 2;
    if (position_ >= half) {
      std::puts("STALLED");
      std::fflush(stdout);
      for (;;) pause();
    }
    const size_t chunk = std::min<size_t>(4096, half - position_);
    setg(bytes_.data() + position_, bytes_.data() + position_, bytes_.data() + position_ + chunk);
    position_ += chunk;
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: table_save_helper <source file> <cache path>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.empty()) return 2;
  StallingBuffer buffer(std::move(bytes));
  std::istream stream(&buffer);
  Ostrel::Quarn::Tables::QuarnTableSaver::SaveToCache(stream, argv[2], nullptr);
  return 1;  // never reached: the stream never ends
}
