/*
 * Moves closures from any thread to one bound thread through a mutex-guarded deque. Post only
 * appends; Drain swaps the whole deque out and runs it without the lock, so an action may queue
 * more work. A blocking call adds a shared Item and sleeps on it until Drain records the outcome
 * or Close gives it up. Item fields and the closed flag change only under the state's mutex.
 */
#include "engine/core/main_thread.h"

#include <exception>
#include <string>

#include "engine/core/log.h"

namespace engine {

// A RunSynchronously call: the worker waits on `done` under the state's mutex.
struct MainThreadQueue::Item {
  bool finished = false;  // ran, or was abandoned by Close
  bool ran = false;
  std::exception_ptr error;
  std::condition_variable done;
};

namespace {
struct Queued {
  std::function<void()> action;
  // Type-erased because Item is private to MainThreadQueue; null marks a posted action that nobody
  // waits for.
  std::shared_ptr<void> sync;  // a MainThreadQueue::Item for synchronous calls
};
}  // namespace

struct MainThreadQueue::State {
  std::mutex mutex;
  std::deque<Queued> items;
  std::thread::id mainThread = std::this_thread::get_id();
  bool closed = false;
};

MainThreadQueue::MainThreadQueue() : s_(std::make_shared<State>()) {}

MainThreadQueue::~MainThreadQueue() { Close(); }

void MainThreadQueue::BindToCurrentThread() {
  std::lock_guard lock(s_->mutex);
  s_->mainThread = std::this_thread::get_id();
}

bool MainThreadQueue::IsMainThread() const {
  std::lock_guard lock(s_->mutex);
  return std::this_thread::get_id() == s_->mainThread;
}

void MainThreadQueue::Post(std::function<void()> action) {
  if (!action) return;
  {
    std::lock_guard lock(s_->mutex);
    if (!s_->closed) {
      s_->items.push_back({std::move(action), nullptr});
      return;
    }
  }
  LogError("[MainThreadQueue] Post after close: action dropped");
}

bool MainThreadQueue::RunSynchronously(std::function<void()> action) {
  if (!action) return true;
  if (IsMainThread()) {
    action();
    return true;
  }
  // This local reference keeps the mutex alive while the worker wakes, even if the queue object is
  // destroyed meanwhile.
  std::shared_ptr<State> state = s_;
  auto item = std::make_shared<Item>();
  std::unique_lock lock(state->mutex);
  if (state->closed) return false;
  state->items.push_back({std::move(action), item});
  // Waiting releases the mutex so Drain or Close can take it; the predicate guards against
  // spurious wakeups.
  item->done.wait(lock, [&] { return item->finished; });
  if (item->error) std::rethrow_exception(item->error);
  return item->ran;
}

std::size_t MainThreadQueue::Drain() {
  std::deque<Queued> batch;
  {
    std::lock_guard lock(s_->mutex);
    batch.swap(s_->items);
  }
  for (auto& q : batch) {
    auto* item = static_cast<Item*>(q.sync.get());
    std::exception_ptr error;
    try {
      q.action();
    } catch (...) {
      error = std::current_exception();
      // With no waiter to rethrow to, the log is the only place the exception can go.
      if (!item) LogException(error, "[MainThreadQueue] posted action failed");
    }
    q.action = nullptr;  // release its captures on the main thread
    if (item) {
      std::lock_guard lock(s_->mutex);
      item->ran = true;
      item->error = error;
      item->finished = true;
      item->done.notify_all();
    }
  }
  return batch.size();
}

std::size_t MainThreadQueue::Pending() const {
  std::lock_guard lock(s_->mutex);
  return s_->items.size();
}

void MainThreadQueue::Close() {
  std::deque<Queued> abandoned;
  {
    std::lock_guard lock(s_->mutex);
    s_->closed = true;
    abandoned.swap(s_->items);
    for (auto& q : abandoned) {
      if (auto* item = static_cast<Item*>(q.sync.get())) {
        // Finished with ran still false makes the waiting RunSynchronously return false.
        item->finished = true;
        item->done.notify_all();
      }
    }
  }
  // Destructors of captured objects may call back into the queue, which would deadlock on the
  // non-recursive mutex.
  abandoned.clear();  // drops plain actions outside the lock
}

bool MainThreadQueue::Closed() const {
  std::lock_guard lock(s_->mutex);
  return s_->closed;
}

}  // namespace engine
