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

class MessageArena;

namespace {
// One freed arena of a single chunk kept per thread for the next message read on it, so a
// steady stream of replies costs no heap call for its storage.
constexpr std::size_t kMaxSpareChunk = std::size_t{256} << 10;
struct Spare {
  MessageArena* arena = nullptr;
  bool gone = false;  // the thread is ending: arenas released from here on are freed
  ~Spare();
};
thread_local Spare t_spare;
}  // namespace

class MessageArena {
 public:
  explicit MessageArena(std::size_t firstChunk) : next_size_(firstChunk) {}
  // An arena to read a message of `inputBytes` into: this thread's spare when it is large enough.
  static MessageArena* For(std::size_t inputBytes) {
    const std::size_t first = std::clamp(inputBytes * 8, kMinChunk, kMaxChunk);
    MessageArena* spare = t_spare.arena;
    if (spare && spare->ChunkSize() >= first) {
      t_spare.arena = nullptr;
      spare->Reopen();
      return spare;
    }
    return new MessageArena(first);
  }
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
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) Retire();
  }

  // Ends the open phase: from here on the arena lives exactly as long as its blocks.
  void Close() noexcept {
    const std::int64_t drop = kOpenBias - allocated_;
    if (live_.fetch_sub(drop, std::memory_order_acq_rel) == drop) Retire();
  }

 private:
  struct Chunk {
    Chunk* next;
    std::size_t size;
  };

  std::size_t ChunkSize() const noexcept { return chunks_ ? chunks_->size : 0; }

  // No block is left: kept as this thread's spare when it is a single chunk of modest size.
  void Retire() noexcept {
    if (!t_spare.gone && t_spare.arena == nullptr && chunks_ && !chunks_->next && chunks_->size <= kMaxSpareChunk) {
      t_spare.arena = this;
    } else {
      delete this;
    }
  }

  void Reopen() noexcept {
    cursor_ = reinterpret_cast<char*>(chunks_) + RoundUp(sizeof(Chunk));
    end_ = reinterpret_cast<char*>(chunks_) + chunks_->size;
    allocated_ = 0;
    live_.store(kOpenBias, std::memory_order_relaxed);
  }

  void NewChunk(std::size_t need) {
    std::size_t size = std::max(next_size_, need + RoundUp(sizeof(Chunk)));
    auto* chunk = static_cast<Chunk*>(::operator new(size));
    chunk->next = chunks_;
    chunk->size = size;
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
Spare::~Spare() {
  delete arena;
  arena = nullptr;
  gone = true;
}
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
    : arena_(MessageArena::For(inputBytes)), previous_(t_arena) {
  t_arena = arena_;
}

MessageArenaScope::~MessageArenaScope() {
  t_arena = previous_;
  arena_->Close();
}

}  // namespace Ostrel::Detail
