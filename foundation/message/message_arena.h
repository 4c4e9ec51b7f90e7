#pragma once
// The arena behind MessageAllocator (value.h), for the message readers.
//
//   MessageArenaScope arena(input.size());   // this thread's message storage comes from one arena
//   QuarnObjectPtr obj = NewMessageObject();  // control block, object and entries in the arena
//
// The scope only decides where new blocks come from while it is open; what was built keeps its
// arena alive by itself, so values taken out of the message stay valid after the scope, the
// message and every other value of it are gone. Scopes nest (the inner one wins until it ends).

#include <cstddef>
#include <memory>

#include "foundation/message/quarn_object.h"

namespace Ostrel::Detail {

class MessageArena;

class MessageArenaScope {
 public:
  // `inputBytes` sizes the first chunk (the arena grows in larger chunks as needed).
  explicit MessageArenaScope(std::size_t inputBytes);
  ~MessageArenaScope();
  MessageArenaScope(const MessageArenaScope&) = delete;
  MessageArenaScope& operator=(const MessageArenaScope&) = delete;

 private:
  MessageArena* arena_;
  MessageArena* previous_;
};

// A QuarnObject, or a list, in this thread's message storage (the heap outside a scope).
inline QuarnObjectPtr NewMessageObject() { return std::allocate_shared<QuarnObject>(MessageAllocator<QuarnObject>()); }
inline ListPtr NewMessageList() { return std::allocate_shared<List>(MessageAllocator<List>()); }

}  // namespace Ostrel::Detail
