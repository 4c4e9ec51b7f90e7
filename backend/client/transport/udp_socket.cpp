#include "backend/client/transport/udp_socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace Ostrel::Quarn {

std::shared_ptr<UdpSocketWrapper> UdpSocketWrapper::Create(BackgroundRunner runner,
                                                           TransportLog log) {
  return std::shared_ptr<UdpSocketWrapper>(new UdpSocketWrapper(std::move(runner), std::move(log)));
}

UdpSocketWrapper::UdpSocketWrapper(BackgroundRunner runner, TransportLog log)
    : runner_(std::move(runner)), log_(std::move(log)) {}

UdpSocketWrapper::~UdpSocketWrapper() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void UdpSocketWrapper::Connect(const std::string& host, uint16_t port,
                               std::function<void()> onConnected,
                               std::function<void()> onDisconnected) {
  {
    std::lock_guard lock(mutex_);
    if (started_ || disposed_) return;
    started_ = true;
    onConnected_ = std::move(onConnected);
    onDisconnected_ = std::move(onDisconnected);
  }
  std::weak_ptr<UdpSocketWrapper> weak = weak_from_this();
  auto job = [weak, host, port] {
    if (auto self = weak.lock()) self->ConnectNow(host, port);
  };
  if (runner_) {
    runner_(std::move(job));
  } else {
    job();
  }
}

void UdpSocketWrapper::ConnectNow(const std::string& host, uint16_t port) {
  if (log_) log_(TransportLogLevel::Trace, "connect to " + host + ":" + std::to_string(port));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* results = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &results);
  int fd = -1;
  if (resolved != 0) {
    if (log_) log_(TransportLogLevel::Warning, "Failed to resolve host: " + host);
  } else {
    // The addresses in the resolver's order; the first socket that connects is kept.
    for (addrinfo* a = results; a != nullptr && fd < 0; a = a->ai_next) {
      fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      // The connection reads the socket once per network-loop pass: the buffer has to hold
      // what arrives in between (the system caps the size at its own limit).
      const int receiveBuffer = kReceiveBufferBytes;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
      if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
      }
    }
    ::freeaddrinfo(results);
  }
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    if (disposed_) {  // the owner went away meanwhile
      if (fd >= 0) ::close(fd);
      return;
    }
    fd_ = fd;
    callback = fd >= 0 ? onConnected_ : onDisconnected_;
  }
  if (callback) callback();
}

bool UdpSocketWrapper::Connected() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

bool UdpSocketWrapper::Send(const uint8_t* data, size_t length) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return true;
  if (::send(fd_, data, length, MSG_NOSIGNAL) >= 0) return true;
  CloseLocked();
  disposed_ = true;
  onConnected_ = nullptr;
  onDisconnected_ = nullptr;
  return false;
}

bool UdpSocketWrapper::Poll() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLERR)) != 0;
}

int UdpSocketWrapper::Receive(uint8_t* buffer, size_t capacity) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return disposed_ ? kReceiveClosed : 0;
  // MSG_TRUNC makes the kernel report the datagram's real length even when it was cut.
  const ssize_t n = ::recv(fd_, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT);
  if (n < 0) return kReceiveError;
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

void UdpSocketWrapper::Dispose() {
  std::lock_guard lock(mutex_);
  disposed_ = true;
  CloseLocked();
  onConnected_ = nullptr;
  onDisconnected_ = nullptr;
}

void UdpSocketWrapper::CloseLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace Ostrel::Quarn
