#pragma once

// The UDP socket the reliable connection runs over, as an interface so that tests can put a
// fake socket under the connection, and UdpSocketWrapper, the real one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backend/client/transport/transport_log.h"

namespace Ostrel::Quarn {

class IUdpSocket {
 public:
  // Results of Receive besides a length.
  static constexpr int kReceiveError = -1;   // a socket error: stop reading for now
  static constexpr int kReceiveClosed = -2;  // the socket was closed or never existed

  virtual ~IUdpSocket() = default;

  // Resolves the host and connects in the background; ends by calling exactly one of the two
  // callbacks, unless the socket is disposed first. Connecting twice does nothing.
  virtual void Connect(const std::string& host, uint16_t port, std::function<void()> onConnected,
                       std::function<void()> onDisconnected) = 0;
  // The socket exists and is connected.
  virtual bool Connected() const = 0;
  // Sends one datagram. Without a socket nothing happens (true). A failure disposes the socket
  // and returns false; the caller then treats the connection as lost (no callback is called).
  virtual bool Send(const uint8_t* data, size_t length) = 0;
  // A datagram is waiting (never waits itself).
  virtual bool Poll() = 0;
  // Takes one datagram into the buffer and returns its full length, which may exceed the
  // capacity (the excess is lost); or kReceiveError / kReceiveClosed.
  virtual int Receive(uint8_t* buffer, size_t capacity) = 0;
  // Closes the socket and forgets it; afterwards no callback is called.
  virtual void Dispose() = 0;
  // Calls `onReadable` once, from any thread, as soon as a datagram waits (at once when one
  // waits already); a later call replaces a handler not yet called. Dispose drops it uncalled.
  // A socket without the capability never calls it: its reader then polls on its own rhythm.
  virtual void NotifyReadable(std::function<void()> onReadable) { (void)onReadable; }
};

using UdpSocketFactory = std::function<std::shared_ptr<IUdpSocket>()>;

// Runs a job in the background (the thread pool).
using BackgroundRunner = std::function<void(std::function<void()>)>;

// A connected UDP socket (POSIX); resolution and connection run through the runner.
class UdpSocketWrapper : public IUdpSocket, public std::enable_shared_from_this<UdpSocketWrapper> {
 public:
  static constexpr int kReceiveBufferBytes = 1 << 20;

  static std::shared_ptr<UdpSocketWrapper> Create(BackgroundRunner runner, TransportLog log);
  ~UdpSocketWrapper() override;

  void Connect(const std::string& host, uint16_t port, std::function<void()> onConnected,
               std::function<void()> onDisconnected) override;
  bool Connected() const override;
  bool Send(const uint8_t* data, size_t length) override;
  bool Poll() override;
  int Receive(uint8_t* buffer, size_t capacity) override;
  void Dispose() override;
  // A watcher thread of this socket waits in poll on the socket and an eventfd (which ends the
  // wait when the socket is closed), so no pool thread is held while nothing arrives.
  void NotifyReadable(std::function<void()> onReadable) override;

 private:
  UdpSocketWrapper(BackgroundRunner runner, TransportLog log);
  void ConnectNow(const std::string& host, uint16_t port);
  void CloseLocked();
  void WatchLoop();
  void SignalWatcherLocked();

  BackgroundRunner runner_;
  TransportLog log_;
  mutable std::mutex mutex_;
  int fd_ = -1;  // the connected socket, -1 when none
  bool started_ = false;
  bool disposed_ = false;
  std::function<void()> onConnected_;
  std::function<void()> onDisconnected_;
  std::function<void()> onReadable_;  // armed until called
  int wakeFd_ = -1;                   // eventfd of the watcher
  std::thread watcher_;
};

}  // namespace Ostrel::Quarn
