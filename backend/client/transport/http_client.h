#pragma once

// HttpClient: the backend client's HTTP over libcurl, shared by the HTTP transport, the log
// upload and the table downloads. One easy handle per client, so connections are reused; one
// request at a time per client. TLS always verifies the server's chain and host name (see
// TlsSettings). Bodies arrive as sent: no automatic content decoding.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "backend/client/transport/tls_settings.h"

namespace Ostrel::Quarn {

struct HttpResponse {
  bool responded = false;  // false: no response at all (refused, TLS failure, time-out)
  long status = 0;
  std::string body;
  std::string error;  // why there was no response
  bool Success() const { return responded && status >= 200 && status <= 299; }
};

class HttpClient {
 public:
  // A 5 s network stall slows an exchange without failing it; a dead server fails it within
  // 15 s.
  static constexpr long kConnectTimeoutMs = 5000;
  static constexpr long kTotalTimeoutMs = 15000;

  explicit HttpClient(TlsSettings tls = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Headers sent with every request.
  void SetDefaultHeader(const std::string& name, const std::string& value);
  void RemoveDefaultHeaders();
  // Time-outs of the next requests (defaults kConnectTimeoutMs and kTotalTimeoutMs).
  void SetTimeouts(long connectMs, long totalMs);

  HttpResponse Get(const std::string& url);
  // A GET that ends within `limitMs` whatever the client's time-outs, so that a transfer its
  // caller stopped waiting for ends by itself soon after.
  HttpResponse Get(const std::string& url, long limitMs);
  HttpResponse Post(const std::string& url, const std::string& body,
                    const std::string& contentType);

  // The status code's standard name without spaces ("OK", "NotFound", "TooManyRequests"), or
  // its number for a code outside the table.
  static std::string StatusName(long status);
  // `reference` resolved against `base` (RFC 3986); nothing when either does not parse.
  static std::optional<std::string> Resolve(const std::string& base, const std::string& reference);

 private:
  HttpResponse Perform(const std::string& url, const std::string* body,
                       const std::string& contentType, long limitMs = 0);

  TlsSettings tls_;
  std::mutex lock_;
  void* easy_ = nullptr;  // CURL*
  std::map<std::string, std::string> defaultHeaders_;
  long connectTimeoutMs_ = kConnectTimeoutMs;
  long totalTimeoutMs_ = kTotalTimeoutMs;
};

}  // namespace Ostrel::Quarn
