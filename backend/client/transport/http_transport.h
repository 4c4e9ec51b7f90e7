#pragma once

// HttpTransport: the client's last resort, plain HTTPS requests. Connecting is one GET of
// "test_connect.html"; every envelope is then POSTed as JSON to "api/v1/request/" + its type
// and the reply body carries its answer, or a "server.responses" list of answers. The token of
// the login answer authorises the later requests. Exactly one exchange is in flight at a time,
// the handshake included, in the order they were asked for; answers are raised while the
// exchange still holds its turn.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/client/transport/http_client.h"
#include "backend/client/transport/transport.h"

namespace Ostrel::Quarn {

class HttpTransport : public Transport {
 public:
  static constexpr const char* API_PATH = "api/v1/request/";
  static constexpr int32_t kBatchId = -100;

  static std::shared_ptr<HttpTransport> Create(std::shared_ptr<QuarnConfig> config,
                                               std::shared_ptr<QuarnAnalyticsTracker> analytics,
                                               TransportEnvironment environment);
  ~HttpTransport() override;

  bool Started() const override { return connected_.load(); }
  bool Connected() const override { return connected_.load(); }
  bool ConnectionEstablished() const override { return connectionEstablished_.load(); }
  void Connect() override;
  void Disconnect() override;
  void SendMessage(const QuarnObjectPtr& message) override;
  void SendBatch(const std::vector<QuarnObjectPtr>& messages) override;

  // The answers a reply body carries, in order (tests, tools).
  static std::vector<QuarnObjectPtr> AnswersOf(const std::string& body);
  // The token a "user.login" answer carries: a non-empty text at the top level, else in "data".
  static std::string TokenOf(const QuarnObject& answer);

 private:
  HttpTransport(std::shared_ptr<QuarnConfig> config,
                std::shared_ptr<QuarnAnalyticsTracker> analytics, TransportEnvironment environment);

  std::shared_ptr<HttpTransport> Self();
  // Queues an exchange; they run one at a time, in order, on the scheduler.
  void Enqueue(std::function<void()> exchange);
  void DrainExchanges();
  void Handshake(const std::string& address);
  void Exchange(const std::string& type, const std::string& json, const std::string& logged);
  void ProcessReply(const std::string& body);
  void CloseSteps();
  void StartHeartbeat();
  void StopHeartbeat();
  void HeartbeatPass(std::shared_ptr<const std::atomic<bool>> token, QuarnObjectPtr ping);

  std::mutex lock_;  // Connect
  std::shared_ptr<HttpClient> httpClient_;
  std::string baseUrl_;  // under lock_
  std::atomic<bool> connected_{false};
  std::atomic<bool> connectionEstablished_{false};

  std::mutex exchangesLock_;
  std::deque<std::function<void()>> exchanges_;
  bool exchanging_ = false;

  std::mutex heartbeatLock_;
  std::optional<CancellationSource> heartbeatCancellation_;
};

}  // namespace Ostrel::Quarn
