#pragma once

// An event with a list of handlers that may be added and removed from any thread: the list is
// replaced as a whole, so raising walks a snapshot that later changes do not touch.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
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

namespace Ostrel::Quarn {

// The text of a caught exception ("unknown error" for one that is not a std::exception).
inline std::string QuarnExceptionText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

// An event whose handlers carry the name they were added with (for example
// "AuthSubsystem.OnConnectionSucceeded"), raised with every handler in its own guard: a handler
// that throws is reported with its name and the next one still runs. Adding and removing swap
// the list as a whole, from any thread.
template <class... Args>
class QuarnNamedEvent {
 public:
  using Handler = std::function<void(Args...)>;
  struct Entry {
    uint64_t id;
    std::string name;
    Handler handler;
  };
  using List = std::vector<Entry>;
  using ErrorReport = std::function<void(const std::string& handlerName, const std::string& error)>;

  uint64_t Add(std::string name, Handler handler) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<List>(list_ ? *list_ : List{});
    next->push_back({++lastId_, std::move(name), std::move(handler)});
    list_ = std::move(next);
    return lastId_;
  }

  void Remove(uint64_t id) {
    std::lock_guard lock(mutex_);
    if (!list_) return;
    auto next = std::make_shared<List>();
    for (const auto& entry : *list_)
      if (entry.id != id) next->push_back(entry);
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

  size_t Count() const {
    auto list = Snapshot();
    return list ? list->size() : 0;
  }

  // Calls the handlers of the current list in the order they were added.
  void Raise(const ErrorReport& onError, Args... args) const {
    auto list = Snapshot();
    if (!list) return;
    for (const auto& entry : *list) {
      try {
        entry.handler(args...);
      } catch (...) {
        if (onError) onError(entry.name, QuarnExceptionText(std::current_exception()));
      }
    }
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const List> list_;
  uint64_t lastId_ = 0;
};

}  // namespace Ostrel::Quarn
