// Counts heap allocations made by the MessagePack writer in steady state. This file replaces
// the global operator new of the test executable; counting is off unless a test turns it on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "foundation/message/message_pack.h"
#include "foundation/message/quarn_object.h"

namespace {
thread_local bool g_counting = false;
thread_local std::size_t g_allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replacement pair is malloc/free underneath; g++ cannot see that and warns when it inlines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace Ostrel::MessagePack {
namespace {

TEST(MsgPackWriter, SteadyStateSerializeAllocatesNothing) {
  auto data = std::make_shared<QuarnObject>();
  data->Set("maxLevel", 57);
  data->Set("tipMoney", std::int64_t{1} << 33);
  data->Set("name", Value("a player name longer than the small-string buffer"));
  data->Set("ratio", 0.75f);
  data->Set("ts", std::uint64_t{1700000000});
  data->Set("flags", std::make_shared<List>(List{Value(true), Value(), Value(-40000)}));
  data->Set("blob", std::make_shared<Bytes>(Bytes(64, 200)));
  QuarnObject envelope{{"t", Value("attr.setMulti")}, {"id", 12}, {"data", data}};

  MessagePackSerializerNonAlloc writer;
  Bytes buffer;
  auto first = writer.Serialize(buffer, envelope);  // warm-up: grows the buffer
  const std::size_t size = first.size();

  g_allocations = 0;
  g_counting = true;
  std::size_t total = 0;
  for (int i = 0; i < 1000; ++i) total += writer.Serialize(buffer, envelope).size();
  g_counting = false;
  EXPECT_EQ(g_allocations, 0u);
  EXPECT_EQ(total, 1000 * size);
}

}  // namespace
}  // namespace Ostrel::MessagePack
