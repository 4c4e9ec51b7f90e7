/*
 * Runs WebSocket connections on Boost.Beast, plain or over TLS, and turns their outcome into the
 * wrapper's events. The wrapper holds at most one current session; Connect closes the old one,
 * parses the URL and starts a new one. A session does its network work on its own I/O thread,
 * going through resolve, connect, optional TLS handshake and upgrade, then a read loop beside a
 * write queue. It reports back through a weak owner pointer, and the opened, message and closed
 * reports carry the session's address so that the wrapper can drop those of a replaced session.
 * Finish is the single end of a Beast connection.
 */
#include "backend/client/transport/web_socket_library_wrapper.h"

// Beast lives in this file alone: it is slow to compile.
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <charconv>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <thread>

namespace Ostrel::Quarn {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

struct ParsedUrl {
  bool tls = false;
  std::string host;  // without brackets
  std::string port;
  std::string hostHeader;
  std::string target;
};

std::optional<ParsedUrl> ParseUrl(const std::string& url) {
  ParsedUrl parsed;
  std::string rest;
  if (url.rfind("wss://", 0) == 0) {
    parsed.tls = true;
    rest = url.substr(6);
  } else if (url.rfind("ws://", 0) == 0) {
    rest = url.substr(5);
  } else {
    return std::nullopt;
  }
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  parsed.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  parsed.hostHeader = authority;
  std::string port;
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    parsed.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else {
    const size_t colon = authority.rfind(':');
    parsed.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (parsed.host.empty()) return std::nullopt;
  // An empty port covers both "host" and "host:", and takes the scheme's default.
  if (port.empty()) {
    port = parsed.tls ? "443" : "80";
  } else {
    unsigned value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole text must be a number from 1 to 65535: "80a", "0" and "65536" are refused, and
    // digits too long for unsigned set error.
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return std::nullopt;
  }
  parsed.port = port;
  return parsed;
}

// Uses the error_code overload because an ordinary host name is an expected answer here, not an
// exception.
bool IsIpAddress(const std::string& host) {
  boost::system::error_code error;
  asio::ip::make_address(host, error);
  return !error;
}

}  // namespace

// One connection: its own io_context on its own (detached) thread, which keeps the connection
// alive until every operation has finished. Calls from other threads only post work.
class WebSocketLibraryWrapper::Session {
 public:
  virtual ~Session() = default;
  virtual void Start() = 0;
  // Stops raising events; a later Close ends the connection silently.
  void Detach() { detached_ = true; }
  virtual void Close() = 0;
  virtual void Send(std::vector<uint8_t> bytes) = 0;
  virtual void Ping(PingCallback callback) = 0;
  bool IsOpen() const { return open_.load(); }

 protected:
  // Both flags are atomic because they cross threads: detached_ is set by whichever thread calls
  // Close and read on the I/O thread, while open_ is written there and read through IsOpen.
  std::atomic<bool> detached_{false};
  std::atomic<bool> open_{false};
};

namespace {

// Tls picks the stream type at compile time, so both variants share the same queue, ping and
// shutdown code. Handlers capture a bare this, which stays valid because the I/O thread owns a
// reference until run() returns. Apart from the atomic flags, connection state is touched only by
// handlers on that thread, so it needs no lock.
template <bool Tls>
class BeastSession final : public WebSocketLibraryWrapper::Session,
                           public std::enable_shared_from_this<BeastSession<Tls>> {
  using Lowest = beast::tcp_stream;
  using Next = std::conditional_t<Tls, beast::ssl_stream<Lowest>, Lowest>;
  using PingCallback = WebSocketWrapper::PingCallback;

 public:
  BeastSession(ParsedUrl url, const TlsSettings& tls,
               std::weak_ptr<WebSocketLibraryWrapper> owner)
      : url_(std::move(url)),
        owner_(std::move(owner)),
        work_(asio::make_work_guard(ioc_)),
        ssl_(MakeContext(tls)),
        resolver_(ioc_),
        ws_(MakeStream()),
        openTimer_(ioc_) {}

  // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
  // session. The work guard keeps run() from returning before Begin is posted or while the
  // connection is idle.
  void Start() override {
    auto self = this->shared_from_this();
    std::thread([self] { self->ioc_.run(); }).detach();
    asio::post(ioc_, [this] { Begin(); });
  }

  // Detaches at once on the caller's thread, so the owner hears nothing from the shutdown. An open
  // connection queues its close frame behind messages already waiting, which still go out first;
  // one that is still opening is cut off directly.
  void Close() override {
    Detach();
    asio::post(ioc_, [this] {
      if (finished_) return;
      if (open_) {
        // Cleared before the frame is sent, so a later Send or Ping is turned away and nothing
        // queues up behind the close.
        open_ = false;
        queue_.push_back({Op::Close, {}, 0});
        if (queue_.size() == 1) WriteNext();
      } else {
        Finish("Disconnected", false);
      }
    });
  }

  void Send(std::vector<uint8_t> bytes) override {
    asio::post(ioc_, [this, bytes = std::move(bytes)]() mutable {
      if (finished_ || !open_) return;
      queue_.push_back({Op::Data, std::move(bytes), 0});
      // The entry being written stays at the front of the queue, so a size of 1 after the push
      // means no write is running. With A in flight, pushing B makes the size 2, and A's
      // completion starts B.
      if (queue_.size() == 1) WriteNext();
    });
  }

  void Ping(PingCallback callback) override {
    asio::post(ioc_, [this, callback = std::move(callback)]() mutable {
      if (finished_ || !open_) {
        callback(false);
        return;
      }
      // The id is also the ping's payload, which lets a pong be matched to its own callback when
      // several pings are waiting.
      const uint64_t id = ++lastPingId_;
      auto timer = std::make_shared<asio::steady_timer>(ioc_);
      // The wait starts here, not when the frame leaves, so time spent behind queued messages
      // counts towards the pong timeout.
      timer->expires_after(std::chrono::milliseconds(WebSocketLibraryWrapper::kPongTimeoutMs));
      timer->async_wait([this, id](const boost::system::error_code& error) {
        // An error means the timer was cancelled, because the ping was settled or the connection
        // ended.
        if (error) return;
        SettlePing(id, false);
      });
      pings_.emplace(id, PendingPing{std::move(callback), std::move(timer)});
      queue_.push_back({Op::Ping, {}, id});
      if (queue_.size() == 1) WriteNext();
    });
  }

 private:
  enum class Op { Data, Ping, Close };
  struct Outgoing {
    Op op;
    std::vector<uint8_t> bytes;
    uint64_t pingId;
  };
  struct PendingPing {
    PingCallback callback;
    std::shared_ptr<asio::steady_timer> timer;
  };

  static std::optional<asio::ssl::context> MakeContext(const TlsSettings& tls) {
    if constexpr (!Tls) {
      return std::nullopt;
    } else {
      std::optional<asio::ssl::context> context(std::in_place, asio::ssl::context::tls_client);
      // The server's certificate chain must verify; SecureThenUpgrade adds the check that it
      // belongs to the requested host.
      context->set_verify_mode(asio::ssl::verify_peer);
      boost::system::error_code error;
      if (tls.caFile.empty()) {
        context->set_default_verify_paths(error);
      } else {
        context->load_verify_file(tls.caFile, error);
      }
      // A trust store that failed to load trusts nothing: the handshake then fails.
      return context;
    }
  }

  websocket::stream<Next> MakeStream() {
    if constexpr (Tls) {
      return websocket::stream<Next>(ioc_, *ssl_);
    } else {
      return websocket::stream<Next>(ioc_);
    }
  }

  Lowest& LowestLayer() { return beast::get_lowest_layer(ws_); }

  void Begin() {
    // One timer spans resolving, connecting, TLS and the upgrade; it is not restarted between the
    // steps.
    openTimer_.expires_after(std::chrono::milliseconds(WebSocketWrapper::CONNECTION_TIMEOUT));
    openTimer_.async_wait([this](const boost::system::error_code& error) {
      // Cancelling cannot recall a handler that is already queued, so a timer that fires just as
      // the connection opens is recognised here by open_.
      if (error || finished_ || open_) return;
      Finish("WebSocketWrapper - Connection timed out", true);
    });
    resolver_.async_resolve(url_.host, url_.port,
                            [this](const boost::system::error_code& error,
                                   tcp::resolver::results_type results) {
                              if (error) return Fail(error);
                              Connect(results);
                            });
  }

  void Connect(const tcp::resolver::results_type& results) {
    LowestLayer().async_connect(
        results, [this](const boost::system::error_code& error, const tcp::endpoint&) {
          if (error) return Fail(error);
          boost::system::error_code ignored;
          // Sends small messages without waiting to coalesce them. A failure is ignored because
          // the connection works without the option.
          LowestLayer().socket().set_option(tcp::no_delay(true), ignored);
          if constexpr (Tls) {
            SecureThenUpgrade();
          } else {
            Upgrade();
          }
        });
  }

  void SecureThenUpgrade() {
    if constexpr (Tls) {
      auto& tlsStream = ws_.next_layer();
      // The server name extension carries host names only, so it is left out for an address
      // literal. It must be set before the handshake, whose first message contains it.
      if (!IsIpAddress(url_.host) &&
          !SSL_set_tlsext_host_name(tlsStream.native_handle(), url_.host.c_str())) {
        return Finish("TLS: the server name could not be set", false);
      }
      // Without this check, a valid certificate issued for some other host would be accepted.
      tlsStream.set_verify_callback(asio::ssl::host_name_verification(url_.host));
      tlsStream.async_handshake(asio::ssl::stream_base::client,
                                [this](const boost::system::error_code& error) {
                                  if (error) return Fail(error);
                                  Upgrade();
                                });
    }
  }

  void Upgrade() {
    // The transport pings by itself and compresses by itself: no idle pings, no deflate.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(10);  // also bounds a closing handshake
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    websocket::permessage_deflate deflate;
    deflate.client_enable = false;
    ws_.set_option(deflate);
    ws_.binary(true);
    // Each Send goes out as a single frame instead of being split to fit the write buffer.
    ws_.auto_fragment(false);
    // A longer incoming message makes the pending read fail, which ends the connection through
    // Fail.
    ws_.read_message_max(WebSocketLibraryWrapper::kReadMessageMax);
    // Beast calls this from inside a read, so pongs are noticed only while Read has an operation
    // pending. The payload must be digits throughout: "12" settles ping 12, while "12x" or an
    // empty payload is ignored.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind != websocket::frame_type::pong) return;
      uint64_t id = 0;
      auto [end, error] = std::from_chars(payload.data(), payload.data() + payload.size(), id);
      if (error == std::errc() && end == payload.data() + payload.size()) SettlePing(id, true);
    });
    // Turns off the TCP stream's own timeout, which would otherwise compete with the WebSocket
    // stream's. openTimer_ still bounds the opening.
    LowestLayer().expires_never();
    ws_.async_handshake(url_.hostHeader, url_.target,
                        [this](const boost::system::error_code& error) {
                          if (error) return Fail(error);
                          if (finished_) return;
                          // Set before the owner is told, so a handler for the opened event
                          // already finds IsConnected true and can send. Reading starts after that
                          // call, so no message is raised ahead of it.
                          open_ = true;
                          openTimer_.cancel();
                          if (!detached_) {
                            if (auto owner = owner_.lock()) owner->OnSessionOpened(this);
                          }
                          Read();
                        });
  }

  // Keeps one read pending for the life of the connection. It is needed even when no data is
  // expected, since pongs and the server's close are handled within it.
  void Read() {
    ws_.async_read(buffer_, [this](const boost::system::error_code& error, size_t) {
      if (error) {
        if (error == websocket::error::closed) {
          const std::string reason(ws_.reason().reason.c_str());
          // A close without text is reported by its code, for example "Closed by the server
          // (1000)".
          return Finish(reason.empty() ? "Closed by the server (" +
                                             std::to_string(ws_.reason().code) + ")"
                                       : reason,
                        false);
        }
        return Fail(error);
      }
      const auto data = buffer_.cdata();
      const auto* begin = static_cast<const uint8_t*>(data.data());
      // The bytes are copied out because the buffer is emptied and reused by the next read. A
      // flat_buffer is contiguous, so one pointer and a size cover the whole message.
      std::vector<uint8_t> bytes(begin, begin + data.size());
      buffer_.consume(buffer_.size());
      if (!detached_) {
        if (auto owner = owner_.lock()) owner->OnSessionMessage(this, std::move(bytes));
      }
      if (!finished_) Read();
    });
  }

  // Writes the front entry and leaves it queued until completion, because asio::buffer only points
  // at its bytes. Pushing to the back of a deque keeps references to its elements valid, so Send
  // may add entries meanwhile.
  void WriteNext() {
    if (queue_.empty() || finished_) return;
    Outgoing& next = queue_.front();
    auto done = [this](const boost::system::error_code& error, size_t = 0) {
      const Op op = queue_.empty() ? Op::Data : queue_.front().op;
      if (!queue_.empty()) queue_.pop_front();
      if (error) return Fail(error);
      if (op == Op::Close) return;  // the pending read ends with the server's answer
      WriteNext();
    };
    switch (next.op) {
      case Op::Data:
        ws_.async_write(asio::buffer(next.bytes), done);
        break;
      case Op::Ping: {
        const std::string text = std::to_string(next.pingId);
        // ping_data holds its own copy of the digits, so text may go out of scope while the ping
        // is in flight.
        ws_.async_ping(websocket::ping_data(text.c_str()),
                       [done](const boost::system::error_code& error) { done(error); });
        break;
      }
      case Op::Close:
        ws_.async_close(websocket::close_code::normal,
                        [done](const boost::system::error_code& error) { done(error); });
        break;
    }
  }

  // Pong and timeout both end here, and the first one wins. The entry leaves the map before the
  // callback runs, so if ping 7 was answered, a late timeout for 7 finds nothing and the callback
  // is not run twice.
  void SettlePing(uint64_t id, bool pong) {
    auto it = pings_.find(id);
    if (it == pings_.end()) return;
    PingCallback callback = std::move(it->second.callback);
    it->second.timer->cancel();
    pings_.erase(it);
    if (callback) callback(pong);
  }

  // Closing the socket makes pending operations complete with errors, and those late calls stop at
  // finished_. Otherwise the error is traced by the owner before the close is reported.
  void Fail(const boost::system::error_code& error) {
    if (finished_) return;  // what was still pending when the connection ended
    const std::string text = error.message();
    if (!detached_) {
      if (auto owner = owner_.lock()) owner->OnSessionError(text);
    }
    Finish(text, false);
  }

  // Ends the connection once: the socket closes, every waiting ping answers false, the close
  // is reported (unless detached), and the thread runs out of work.
  void Finish(const std::string& reason, bool timedOut) {
    if (finished_) return;
    // Set first, so handlers completing after the socket closes see an ended connection.
    finished_ = true;
    open_ = false;
    openTimer_.cancel();
    resolver_.cancel();
    boost::system::error_code ignored;
    LowestLayer().socket().shutdown(tcp::socket::shutdown_both, ignored);
    LowestLayer().socket().close(ignored);
    std::map<uint64_t, PendingPing> pings;
    // Moved to a local map, so no callback runs while pings_ itself is being walked.
    pings.swap(pings_);
    for (auto& [id, ping] : pings) {
      ping.timer->cancel();
      if (ping.callback) ping.callback(false);
    }
    // With the guard gone, run() returns after the aborted handlers have finished, and the thread
    // then releases its reference to the session.
    work_.reset();
    if (!detached_) {
      if (auto owner = owner_.lock()) owner->OnSessionClosed(this, reason, timedOut);
    }
  }

  ParsedUrl url_;
  std::weak_ptr<WebSocketLibraryWrapper> owner_;
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  // Declaration order matters here: members are built top to bottom, the objects below need ioc_,
  // and MakeStream dereferences ssl_ to build ws_.
  std::optional<asio::ssl::context> ssl_;
  tcp::resolver resolver_;
  websocket::stream<Next> ws_;
  asio::steady_timer openTimer_;
  beast::flat_buffer buffer_;
  std::deque<Outgoing> queue_;
  std::map<uint64_t, PendingPing> pings_;
  uint64_t lastPingId_ = 0;
  bool finished_ = false;  // on the I/O thread only
};

// A URL this adapter cannot open: reported closed from a thread of its own, like any failure.
class RefusedSession final : public WebSocketLibraryWrapper::Session,
                             public std::enable_shared_from_this<RefusedSession> {
 public:
  RefusedSession(std::string url, std::weak_ptr<WebSocketLibraryWrapper> owner)
      : url_(std::move(url)), owner_(std::move(owner)) {}
  // Reporting directly would re-enter lock_, which Connect still holds while it calls Start. open_
  // stays false, so IsConnected never turns true for a refused URL.
  void Start() override {
    auto self = shared_from_this();
    std::thread([self] {
      if (self->detached_) return;
      if (auto owner = self->owner_.lock())
        owner->OnSessionClosed(self.get(), "Not a WebSocket URL: " + self->url_, false);
    }).detach();
  }
  void Close() override { Detach(); }
  void Send(std::vector<uint8_t>) override {}
  void Ping(WebSocketWrapper::PingCallback callback) override { callback(false); }

 private:
  std::string url_;
  std::weak_ptr<WebSocketLibraryWrapper> owner_;
};

}  // namespace

std::shared_ptr<WebSocketLibraryWrapper> WebSocketLibraryWrapper::Create(TlsSettings tls,
                                                                         TransportLog log) {
  return std::shared_ptr<WebSocketLibraryWrapper>(
      new WebSocketLibraryWrapper(std::move(tls), std::move(log)));
}

WebSocketLibraryWrapper::WebSocketLibraryWrapper(TlsSettings tls, TransportLog log)
    : tls_(std::move(tls)), log_(std::move(log)) {}

WebSocketLibraryWrapper::~WebSocketLibraryWrapper() {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(lock_);
    session.swap(webSocket_);
  }
  // Closed outside the lock. The session's thread may outlive the wrapper, which it reaches only
  // through a weak pointer.
  if (session) session->Close();
}

void WebSocketLibraryWrapper::Trace(const std::string& text) const {
  if (log_) log_(TransportLogLevel::Trace, text);
}

void WebSocketLibraryWrapper::Connect(const std::string& url) {
  // Called before taking lock_, because Disconnect locks it too.
  Disconnect();
  std::lock_guard lock(lock_);
  std::weak_ptr<WebSocketLibraryWrapper> weak = weak_from_this();
  std::optional<ParsedUrl> parsed = ParseUrl(url);
  if (!parsed) {
    webSocket_ = std::make_shared<RefusedSession>(url, weak);
  } else if (parsed->tls) {
    webSocket_ = std::make_shared<BeastSession<true>>(std::move(*parsed), tls_, weak);
  } else {
    webSocket_ = std::make_shared<BeastSession<false>>(std::move(*parsed), tls_, weak);
  }
  // The session is stored before it starts, and lock_ is still held, so even an immediate event
  // waits and then finds its sender current.
  webSocket_->Start();
}

// Swapping under the lock makes the session stale at once. Because Close detaches it, a requested
// disconnect raises no closed event.
void WebSocketLibraryWrapper::Disconnect() {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(lock_);
    session.swap(webSocket_);
  }
  if (session) session->Close();
}

void WebSocketLibraryWrapper::SendRequest(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(lock_);
  // Messages are dropped, not kept for later, when nothing is open. Holding the lock is cheap
  // because Send only posts work.
  if (webSocket_ && webSocket_->IsOpen()) webSocket_->Send(bytes);
}

void WebSocketLibraryWrapper::SendRequest(std::span<const uint8_t> data) {
  std::lock_guard lock(lock_);
  if (webSocket_ && webSocket_->IsOpen())
    webSocket_->Send(std::vector<uint8_t>(data.begin(), data.end()));
}

void WebSocketLibraryWrapper::Ping(PingCallback callback) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(lock_);
    if (webSocket_ && webSocket_->IsOpen()) session = webSocket_;
  }
  // The callback runs outside lock_, so it may call back into the wrapper. With an open session it
  // runs later, on that session's I/O thread.
  if (!session) {
    if (callback) callback(false);
    return;
  }
  session->Ping(std::move(callback));
}

bool WebSocketLibraryWrapper::IsConnected() const {
  std::lock_guard lock(lock_);
  return webSocket_ && webSocket_->IsOpen();
}

void WebSocketLibraryWrapper::OnSessionOpened(const Session* from) {
  {
    std::lock_guard lock(lock_);
    // If a second Connect has replaced this session, its late event no longer matches and is
    // dropped. The lock is released before raising, so handlers can call methods that take it.
    if (webSocket_.get() != from) return;
  }
  RaiseConnectionOpened();
}

void WebSocketLibraryWrapper::OnSessionClosed(const Session* from, const std::string& reason,
                                              bool timedOut) {
  auto self = shared_from_this();  // the owner may drop us from inside the event
  {
    std::lock_guard lock(lock_);
    if (webSocket_.get() != from) return;
  }
  if (timedOut) Trace("WaitForConnection - Connection timed out");
  Trace("OnWebSocketClosed: " + reason);
  // Clears the session before the event, so a handler may call Connect without the new session
  // being removed afterwards. timedOut only adds a trace line.
  Disconnect();
  RaiseConnectionClosed();
}

void WebSocketLibraryWrapper::OnSessionMessage(const Session* from, std::vector<uint8_t> bytes) {
  {
    std::lock_guard lock(lock_);
    if (webSocket_.get() != from) return;
  }
  RaiseProcessMessage(std::move(bytes));
}

// Only traces: Fail calls Finish right after this, and the closed event comes from there.
void WebSocketLibraryWrapper::OnSessionError(const std::string& details) {
  Trace("OnWebSocketError: " + details);
}

}  // namespace Ostrel::Quarn
