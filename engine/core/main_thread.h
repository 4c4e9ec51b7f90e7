#pragma once
// MainThreadQueue: hands work from any thread to the main thread.
//
//   queue.Post([=] { label->SetText(text); });      // any thread; runs at the next Drain
//   queue.RunSynchronously([&] { prefs.Save(); });  // main thread: runs now;
//                                                  // worker: queues it and blocks until it ran
//   queue.IsMainThread();
//
// The engine drains the queue once per frame, at the start of the frame (Engine::Step); posted
// actions run in the order they were posted. An action that throws is logged and the others run;
// a RunSynchronously caller on a worker gets the exception rethrown.
//
// Deadlock rule: the main thread must never block waiting for work that itself calls
// RunSynchronously (the queue only drains when the main thread gets back to the frame loop).
//
// When the queue is closed (Close or destruction), pending and later RunSynchronously calls
// return false without running, and Post logs an error and drops the action.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace engine {

class MainThreadQueue {
 public:
  // The constructing thread becomes the main thread.
  MainThreadQueue();
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Makes the calling thread the main thread (for a player that builds the engine elsewhere).
  void BindToCurrentThread();
  bool IsMainThread() const;

  void Post(std::function<void()> action);

  // Runs `action` on the main thread and returns once it has run (true), or false when the
  // queue was closed before it could run. Exceptions of the action reach the caller.
  bool RunSynchronously(std::function<void()> action);

  // Main thread: runs every action posted before the call; returns how many ran. Actions posted
  // while draining run at the next Drain.
  std::size_t Drain();
  std::size_t Pending() const;

  // Stops accepting work and releases blocked RunSynchronously callers.
  void Close();
  bool Closed() const;

 private:
  struct Item;
  struct State;
  // Shared with blocked workers, so they can wake safely while the queue is destroyed.
  std::shared_ptr<State> s_;
};

}  // namespace engine
