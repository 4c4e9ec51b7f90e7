/*
 * Stands in for a real socket beneath code that talks to WebSocketWrapper. Calls from that code
 * only change or record state, while Open, CloseFromServer and Receive raise the wrapper's events
 * on the calling thread. Frames are kept only while the socket is open, and Sent returns a copy
 * taken under the lock.
 */
#pragma once

// A WebSocket adapter the test drives: it opens, closes and delivers frames when told, records
// what is sent, and answers pings as the test chose (pong at once, false after a delay on the
// test's scheduler, or never).

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/client/context/quarn_scheduler.h"
#include "backend/client/transport/web_socket_wrapper.h"

namespace OstrelTest {

class FakeWebSocket : public Ostrel::Quarn::WebSocketWrapper {
 public:
  enum class Pings { Pong, FalseAfterDelay, Never };

  explicit FakeWebSocket(Ostrel::Quarn::IQuarnScheduler* scheduler) : scheduler_(scheduler) {}

  bool AutoPing() const override { return false; }
  // Connecting only notes the address; the socket stays closed until the test calls Open.
  void Connect(const std::string& url) override {
    std::lock_guard lock(mutex_);
    urls.push_back(url);
  }
  void Disconnect() override {
    // Raises no closed event, unlike CloseFromServer.
    open_ = false;
    ++disconnects;
  }
  void SendRequest(const std::vector<uint8_t>& bytes) override {
    if (!open_) return;
    // Thrown before the frame is stored, so a failed send leaves no trace in Sent().
    if (throwOnSend) throw std::runtime_error("socket gone");
    std::lock_guard lock(mutex_);
    sent.push_back(bytes);
  }
  void SendRequest(std::span<const uint8_t> data) override {
    SendRequest(std::vector<uint8_t>(data.begin(), data.end()));
  }
  void Ping(PingCallback callback) override {
    ++pings;
    // A closed socket answers false at once in every mode; an open one in Pong mode answers true.
    if (!open_ || pingMode == Pings::Pong) {
      callback(open_.load());
      return;
    }
    // In Never mode neither branch is taken and the callback is dropped.
    if (pingMode == Pings::FalseAfterDelay)
      scheduler_->RunAfter(pingDelayMs, nullptr, [callback] { callback(false); });
  }
  bool IsConnected() const override { return open_.load(); }

  void Open() {
    // Set before the event is raised, so a handler that asks IsConnected already gets true.
    open_ = true;
    RaiseConnectionOpened();
  }
  void CloseFromServer() {
    open_ = false;
    RaiseConnectionClosed();
  }
  void Receive(std::vector<uint8_t> frame) { RaiseProcessMessage(std::move(frame)); }

  std::vector<std::vector<uint8_t>> Sent() {
    std::lock_guard lock(mutex_);
    return sent;
  }
  void ClearSent() {
    std::lock_guard lock(mutex_);
    sent.clear();
  }

  Pings pingMode = Pings::Pong;
  uint32_t pingDelayMs = 4000;
  std::atomic<bool> throwOnSend{false};
  std::atomic<int> pings{0};
  std::atomic<int> disconnects{0};
  std::vector<std::string> urls;

 private:
  Ostrel::Quarn::IQuarnScheduler* scheduler_;
  std::atomic<bool> open_{false};
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> sent;
};

}  // namespace OstrelTest
