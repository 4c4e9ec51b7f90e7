#include "foundation/message/message_arena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace Ostrel::Detail {

namespace {
// Every block starts with the arena it came from (null: the heap).
constexpr std::size_t kHeader = sizeof(void*);
constexpr std::size_t kMinChunk = 1024;
constexpr std::size_t kMaxChunk = std::size_t{8} << 20;
// While a scope is open the arena cannot be freed: its count carries this bias, which the
// scope takes back when it closes.
constexpr std::int64_t kOpenBias = std::int64_t{1} << 60;

inline std::size_t RoundUp(std::size_t n) noexcept { return (n + alignof(void*) - 1) & ~(alignof(void*) - 1); }
}  // namespace

class MessageArena {
 public:
  explicit MessageArena(std::size_t firstChunk) : next_size_(firstChunk) {}
  ~MessageArena() {
    Chunk* c = chunks_;
    while (c) {
      Chunk* next = c->next;
      ::operator delete(c);
      c = next;
    }
  }

  // Only the thread that holds the open scope allocates; nobody else can see the arena yet.
  void* Allocate(std::size_t bytes) {
    const std::size_t need = RoundUp(bytes + kHeader);
    if (static_cast<std::size_t>(end_ - cursor_) < need) NewChunk(need);
    char* block = cursor_;
    cursor_ += need;
    ++allocated_;
    *reinterpret_cast<MessageArena**>(block) = this;
    return block + kHeader;
  }

  // Any thread, once per block.
  void Release() noexcept {
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // Ends the open phase: from here on the arena lives exactly as long as its blocks.
  void Close() noexcept {
    const std::int64_t drop = kOpenBias - allocated_;
    if (live_.fetch_sub(drop, std::memory_order_acq_rel) == drop) delete this;
  }

 private:
  struct Chunk {
    Chunk* next;
  };

  void NewChunk(std::size_t need) {
    std::size_t size = std::max(next_size_, need + RoundUp(sizeof(Chunk)));
    auto* chunk = static_cast<Chunk*>(::operator new(size));
    chunk->next = chunks_;
    chunks_ = chunk;
    cursor_ = reinterpret_cast<char*>(chunk) + RoundUp(sizeof(Chunk));
    end_ = reinterpret_cast<char*>(chunk) + size;
    next_size_ = std::min(kMaxChunk, next_size_ * 2);
  }

  Chunk* chunks_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_size_;
  std::int64_t allocated_ = 0;  // blocks handed out (open phase only)
  // kOpenBias + released blocks counted negatively while open; live blocks after Close.
  std::atomic<std::int64_t> live_{kOpenBias};
};

namespace {
thread_local MessageArena* t_arena = nullptr;
}  // namespace

void* MessageAllocate(std::size_t bytes) {
  if (MessageArena* a = t_arena) return a->Allocate(bytes);
  void* block = ::operator new(bytes + kHeader);
  *static_cast<MessageArena**>(block) = nullptr;
  return static_cast<char*>(block) + kHeader;
}

void MessageDeallocate(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  if (MessageArena* a = *reinterpret_cast<MessageArena**>(block)) {
    a->Release();
  } else {
    ::operator delete(block);
  }
}

MessageArenaScope::MessageArenaScope(std::size_t inputBytes)
    : arena_(new MessageArena(std::clamp(inputBytes * 8, kMinChunk, kMaxChunk))), previous_(t_arena) {
  t_arena = arena_;
}

MessageArenaScope::~MessageArenaScope() {
  t_arena = previous_;
  arena_->Close();
}

}  // namespace Ostrel::Detail
