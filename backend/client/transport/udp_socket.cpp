#include "backend/client/transport/udp_socket.h"

#include <netdb.h>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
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
  {
    std::lock_guard lock(mutex_);
    disposed_ = true;
    onReadable_ = nullptr;
    SignalWatcherLocked();
  }
  if (watcher_.joinable()) {
    if (watcher_.get_id() == std::this_thread::get_id())
      watcher_.detach();  // the watcher's own handler dropped the last reference
    else
      watcher_.join();
  }
  std::lock_guard lock(mutex_);
  CloseLocked();
  if (wakeFd_ >= 0) ::close(wakeFd_);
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
  onReadable_ = nullptr;
}

void UdpSocketWrapper::CloseLocked() {
  // The watcher looks at the descriptor again before its next wait.
  SignalWatcherLocked();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void UdpSocketWrapper::SignalWatcherLocked() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void UdpSocketWrapper::NotifyReadable(std::function<void()> onReadable) {
  std::lock_guard lock(mutex_);
  if (disposed_) return;
  onReadable_ = std::move(onReadable);
  if (wakeFd_ < 0) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
      if (log_) log_(TransportLogLevel::Warning, "eventfd failed: the socket is read on the idle tick");
      return;
    }
    // The thread holds only a weak reference: the socket's owner decides its lifetime.
    std::weak_ptr<UdpSocketWrapper> weak = weak_from_this();
    watcher_ = std::thread([weak] {
      if (auto self = weak.lock()) self->WatchLoop();
    });
    return;
  }
  SignalWatcherLocked();
}

void UdpSocketWrapper::WatchLoop() {
  for (;;) {
    pollfd waits[2] = {{-1, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      if (disposed_) return;
      waits[0].fd = wakeFd_;
      // Only an armed handler waits for the socket: an unread datagram would otherwise wake
      // the watcher again and again.
      if (onReadable_ && fd_ >= 0) waits[1].fd = fd_;
    }
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
    if (waits[0].revents & POLLIN) {
      uint64_t drained = 0;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &drained, sizeof drained);
    }
    if (!(waits[1].revents & POLLIN)) {
      if (waits[1].revents & POLLERR) {
        // An error alone (the port unreachable after a send) is no datagram: taken here, it
        // would otherwise end every wait at once, and each wake's pass would send into the
        // next error. The connection's silence rules notice a server that is gone.
        std::lock_guard lock(mutex_);
        int error = 0;
        socklen_t length = sizeof error;
        if (fd_ >= 0) ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
      }
      continue;
    }
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      if (disposed_) return;
      handler = std::move(onReadable_);
      onReadable_ = nullptr;
    }
    if (handler) handler();
  }
}

}  // namespace Ostrel::Quarn
