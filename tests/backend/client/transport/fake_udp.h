#pragma once

// A fake UDP socket for connection tests, and a scripted server end that speaks the channel
// byte and message headers over its own KCP endpoint.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "backend/client/transport/kcp.h"
#include "backend/client/transport/kcp_connection.h"
#include "backend/client/transport/udp_socket.h"

namespace OstrelTest {

using Bytes = std::vector<uint8_t>;

class FakeUdpSocket : public Ostrel::Quarn::IUdpSocket {
 public:
  void Connect(const std::string& host, uint16_t port, std::function<void()> onConnected,
               std::function<void()> onDisconnected) override {
    std::lock_guard lock(mutex_);
    host_ = host;
    port_ = port;
    onConnected_ = std::move(onConnected);
    onDisconnected_ = std::move(onDisconnected);
    ++connectCalls_;
  }

  // Ends the background connect as the real socket would.
  void CompleteConnect(bool ok) {
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex_);
      connected_ = ok;
      callback = ok ? onConnected_ : onDisconnected_;
    }
    if (callback) callback();
  }

  bool Connected() const override {
    std::lock_guard lock(mutex_);
    return connected_ && !disposed_;
  }

  bool Send(const uint8_t* data, size_t length) override {
    std::lock_guard lock(mutex_);
    if (!connected_ || disposed_) return true;
    if (failSends_) {
      disposed_ = true;
      connected_ = false;
      return false;
    }
    sent_.emplace_back(data, data + length);
    return true;
  }

  bool Poll() override {
    std::lock_guard lock(mutex_);
    ++pollCalls_;
    return connected_ && !disposed_ && !incoming_.empty();
  }

  // Virtual time: the handler runs on the delivering thread when the test delivers a datagram.
  void NotifyReadable(std::function<void()> onReadable) override {
    {
      std::lock_guard lock(mutex_);
      if (disposed_) return;
      if (incoming_.empty()) {
        onReadable_ = std::move(onReadable);
        return;
      }
    }
    if (onReadable) onReadable();
  }

  int Receive(uint8_t* buffer, size_t capacity) override {
    std::lock_guard lock(mutex_);
    if (disposed_) return kReceiveClosed;
    if (incoming_.empty()) return kReceiveError;
    Bytes d = std::move(incoming_.front());
    incoming_.pop_front();
    std::copy(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(std::min(capacity, d.size())),
              buffer);
    return static_cast<int>(d.size());
  }

  void Dispose() override {
    std::lock_guard lock(mutex_);
    disposed_ = true;
    connected_ = false;
    onReadable_ = nullptr;
  }

  // Test side.
  void Deliver(Bytes datagram) {
    std::function<void()> readable;
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(datagram));
      readable = std::move(onReadable_);
      onReadable_ = nullptr;
    }
    if (readable) readable();
  }
  // Polls so far: the reader polls once or more per network-loop pass.
  int PollCalls() const {
    std::lock_guard lock(mutex_);
    return pollCalls_;
  }
  std::vector<Bytes> TakeSent() {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> out = std::move(sent_);
    sent_.clear();
    return out;
  }
  void FailSends() {
    std::lock_guard lock(mutex_);
    failSends_ = true;
  }
  bool Disposed() const {
    std::lock_guard lock(mutex_);
    return disposed_;
  }
  std::string Host() const {
    std::lock_guard lock(mutex_);
    return host_;
  }
  uint16_t Port() const {
    std::lock_guard lock(mutex_);
    return port_;
  }
  int ConnectCalls() const {
    std::lock_guard lock(mutex_);
    return connectCalls_;
  }

 private:
  mutable std::mutex mutex_;
  std::string host_;
  uint16_t port_ = 0;
  int connectCalls_ = 0;
  bool connected_ = false;
  bool disposed_ = false;
  bool failSends_ = false;
  std::function<void()> onConnected_, onDisconnected_, onReadable_;
  int pollCalls_ = 0;
  std::deque<Bytes> incoming_;
  std::vector<Bytes> sent_;
};

// The server end: reads what the client sent, answers through its own KCP endpoint.
class FakeServer {
 public:
  explicit FakeServer(FakeUdpSocket& socket, Ostrel::Quarn::KcpSettings settings = Settings())
      : socket_(socket), kcp_(settings, [this](const uint8_t* d, size_t n) {
          if (blackhole) return;
          Bytes datagram{1};
          datagram.insert(datagram.end(), d, d + n);
          socket_.Deliver(std::move(datagram));
        }) {}

  static Ostrel::Quarn::KcpSettings Settings() {
    Ostrel::Quarn::KcpSettings s;
    s.mtu = 1199;
    return s;
  }

  // Takes the client's datagrams, runs the server's clock, collects complete messages.
  void Pump(uint32_t now) {
    for (Bytes& d : socket_.TakeSent()) {
      if (blackhole) continue;
      if (!d.empty() && d[0] == 1) {
        kcp_.Input(d.data() + 1, d.size() - 1);
      } else if (!d.empty() && d[0] == 2) {
        unreliable.emplace_back(d.begin() + 1, d.end());
      }
      datagrams.push_back(std::move(d));
    }
    kcp_.Update(now);
    for (int size; (size = kcp_.PeekSize()) > 0;) {
      Bytes message(static_cast<size_t>(size));
      kcp_.Receive(message.data(), message.size());
      messages.push_back(std::move(message));
    }
  }

  void Send(Ostrel::Quarn::KcpHeader header, const Bytes& content = {}) {
    Bytes message{static_cast<uint8_t>(header)};
    message.insert(message.end(), content.begin(), content.end());
    kcp_.Send(message.data(), message.size());
  }

  Ostrel::Quarn::Kcp& Kcp() { return kcp_; }

  bool blackhole = false;
  std::vector<Bytes> messages;    // reliable messages from the client, header byte first
  std::vector<Bytes> unreliable;  // channel-2 bodies
  std::vector<Bytes> datagrams;   // every datagram as sent, channel byte first

 private:
  FakeUdpSocket& socket_;
  Ostrel::Quarn::Kcp kcp_;
};

}  // namespace OstrelTest
