/*
 * Runs blocking HTTP requests over one libcurl easy handle. GET and POST meet in Perform, which
 * holds the client's lock for the whole transfer, rebuilds the handle's options from the stored
 * headers, time-outs and TLS settings, and turns the outcome into an HttpResponse. Changes to
 * headers or time-outs take the same lock, so they wait for a running request and apply from the
 * next one.
 */
#include "backend/client/transport/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace Ostrel::Quarn {

namespace {

// Resolve is static and may run before the first client exists, so it calls this as well as the
// constructor; the once flag keeps libcurl's process-wide setup to a single run even when threads
// race.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl may call this several times per body, so it appends; returning a count other than the
// one received would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

HttpClient::HttpClient(TlsSettings tls) : tls_(std::move(tls)) {
  GlobalInit();
  easy_ = curl_easy_init();
}

HttpClient::~HttpClient() {
  if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
}

void HttpClient::SetDefaultHeader(const std::string& name, const std::string& value) {
  std::lock_guard lock(lock_);
  defaultHeaders_[name] = value;
}

void HttpClient::RemoveDefaultHeaders() {
  std::lock_guard lock(lock_);
  defaultHeaders_.clear();
}

void HttpClient::SetTimeouts(long connectMs, long totalMs) {
  std::lock_guard lock(lock_);
  connectTimeoutMs_ = connectMs;
  totalTimeoutMs_ = totalMs;
}

HttpResponse HttpClient::Get(const std::string& url) { return Perform(url, nullptr, ""); }

HttpResponse HttpClient::Get(const std::string& url, long limitMs) {
  // Zero means "no extra limit" to Perform, so a caller whose time has run out (0 or less) gets 1
  // ms instead of the full time-out.
  return Perform(url, nullptr, "", limitMs > 0 ? limitMs : 1);
}

HttpResponse HttpClient::Post(const std::string& url, const std::string& body,
                              const std::string& contentType) {
  return Perform(url, &body, contentType);
}

HttpResponse HttpClient::Perform(const std::string& url, const std::string* body,
                                 const std::string& contentType, long limitMs) {
  std::lock_guard lock(lock_);
  // The limit can only shorten the client's time-outs: with the defaults, 3000 gives 3000 for both
  // total and connect, while 20000 gives 15000 and 5000.
  const long totalMs = limitMs > 0 ? std::min(limitMs, totalTimeoutMs_) : totalTimeoutMs_;
  const long connectMs = std::min(connectTimeoutMs_, totalMs);
  HttpResponse response;
  auto* easy = static_cast<CURL*>(easy_);
  if (!easy) {
    response.error = "the HTTP client could not be created";
    return response;
  }
  // Reset keeps the open connections, the DNS cache and the TLS sessions.
  curl_easy_reset(easy);
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : defaultHeaders_)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  if (body) headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
  // An Expect header without a value stops libcurl from asking for "100 Continue" and waiting for
  // it before it sends a larger body.
  headers = curl_slist_append(headers, "Expect:");

  char errorText[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, totalMs);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!tls_.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, tls_.caFile.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response.body);
  if (body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes; the body stays valid because the transfer ends within
    // this call. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode result = curl_easy_perform(easy);
  // The handle outlives this call but the header list and the error buffer do not, so both are
  // detached first.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  // A transfer that breaks off midway counts as no response: the partial body is dropped and the
  // status stays 0. An HTTP error such as 404 is not a failure here and goes on below.
  if (result != CURLE_OK) {
    response.body.clear();
    response.error = errorText[0] ? errorText : curl_easy_strerror(result);
    return response;
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  response.responded = true;
  response.status = status;
  return response;
}

std::string HttpClient::StatusName(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "SwitchingProtocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "NonAuthoritativeInformation";
    case 204: return "NoContent";
    case 205: return "ResetContent";
    case 206: return "PartialContent";
    case 300: return "MultipleChoices";
    case 301: return "MovedPermanently";
    case 302: return "Found";
    case 303: return "SeeOther";
    case 304: return "NotModified";
    case 307: return "TemporaryRedirect";
    case 308: return "PermanentRedirect";
    case 400: return "BadRequest";
    case 401: return "Unauthorized";
    case 402: return "PaymentRequired";
    case 403: return "Forbidden";
    case 404: return "NotFound";
    case 405: return "MethodNotAllowed";
    case 406: return "NotAcceptable";
    case 408: return "RequestTimeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "LengthRequired";
    case 412: return "PreconditionFailed";
    case 413: return "RequestEntityTooLarge";
    case 414: return "RequestUriTooLong";
    case 415: return "UnsupportedMediaType";
    case 416: return "RequestedRangeNotSatisfiable";
    case 417: return "ExpectationFailed";
    case 422: return "UnprocessableEntity";
    case 426: return "UpgradeRequired";
    case 429: return "TooManyRequests";
    case 500: return "InternalServerError";
    case 501: return "NotImplemented";
    case 502: return "BadGateway";
    case 503: return "ServiceUnavailable";
    case 504: return "GatewayTimeout";
    case 505: return "HttpVersionNotSupported";
    default: return std::to_string(status);
  }
}

std::optional<std::string> HttpClient::Resolve(const std::string& base,
                                               const std::string& reference) {
  GlobalInit();
  CURLU* url = curl_url();
  if (!url) return std::nullopt;
  std::optional<std::string> result;
  // The second set works on a handle that already holds the base, so libcurl resolves a relative
  // reference: base path /a/b with reference c gives /a/c, and /a/b/ gives /a/b/c.
  if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
      result = text;
      curl_free(text);
    }
  }
  curl_url_cleanup(url);
  return result;
}

}  // namespace Ostrel::Quarn
