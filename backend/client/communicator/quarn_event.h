#pragma once

// An event with a list of handlers that may be added and removed from any thread: the list is
// replaced as a whole, so raising walks a snapshot that later changes do not touch.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Ostrel::Quarn {

template <class... Args>
class QuarnEvent {
 public:
  using Handler = std::function<void(Args...)>;
  using List = std::vector<std::pair<uint64_t, Handler>>;

  // Returns the handle that removes the handler again.
  uint64_t Add(Handler handler) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<List>(list_ ? *list_ : List{});
    next->emplace_back(++lastId_, std::move(handler));
    list_ = std::move(next);
    return lastId_;
  }

  void Remove(uint64_t id) {
    std::lock_guard lock(mutex_);
    if (!list_) return;
    auto next = std::make_shared<List>();
    for (const auto& entry : *list_)
      if (entry.first != id) next->push_back(entry);
    list_ = std::move(next);
  }

  std::shared_ptr<const List> Snapshot() const {
    std::lock_guard lock(mutex_);
    return list_;
  }

  bool Empty() const {
    auto list = Snapshot();
    return !list || list->empty();
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const List> list_;
  uint64_t lastId_ = 0;
};

}  // namespace Ostrel::Quarn
