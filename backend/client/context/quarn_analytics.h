#pragma once

// Connection analytics: one tracker per context collects the connection measurements and
// hands every report, on the main thread, to the sink the application installs (its analytics
// hub). Until the sink is installed and initialised, reports are dropped and the user id and
// debug id wait.

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn {

class IMainThreadRunner;
class QuarnAnalyticsService;

// Implemented by the application's analytics hub.
class IQuarnCommunicatorAnalyticsTracker {
 public:
  virtual ~IQuarnCommunicatorAnalyticsTracker() = default;
  virtual bool IsInitialized() const = 0;
  virtual void SetUserId(const std::string& uid) = 0;
  virtual void SetUserProperty(const std::string& name, const std::string& value) = 0;
  virtual void TrackEvent(const std::string& name, const DictionaryPtr& properties) = 0;
  virtual void TrackError(const std::string& name, std::exception_ptr exception,
                          const DictionaryPtr& properties) = 0;
  // Whether an error code of that message type is to be reported.
  virtual bool CheckErrorCodeTracking(const std::string& message_type,
                                      const std::string& error_code) = 0;
};

class QuarnAnalyticsTracker {
 public:
  static constexpr const char* EVENT_NAME = "Quarn Event";

  QuarnAnalyticsTracker(std::weak_ptr<const QuarnAnalyticsService> service, std::string contextId,
                        std::shared_ptr<IMainThreadRunner> runner);

  const std::string& ContextId() const { return contextId_; }
  bool IsEnabled() const;

  void SetExternalTracker(std::shared_ptr<IQuarnCommunicatorAnalyticsTracker> sink);
  void SetUserId(const std::string& uid);
  void SetDebugId(const std::string& id);

  void TrackEvent(const std::string& name, DictionaryPtr properties = nullptr);
  void TrackError(const std::string& name, std::exception_ptr exception,
                  DictionaryPtr properties = nullptr);
  void TrackErrorCodeNotOk(const std::string& message_type, const std::string& error_code,
                           const QuarnObjectPtr& data);

  // Measurements, in milliseconds; written by the transports and the client from any thread.
  double PingTime() const { return pingTime_.load(); }
  void SetPingTime(double ms) { pingTime_.store(ms); }
  double ServerReaction() const { return serverReaction_.load(); }
  void SetServerReaction(double ms) { serverReaction_.store(ms); }
  double ConnectionEstablishmentTime() const { return connectionEstablishmentTime_.load(); }
  void SetConnectionEstablishmentTime(double ms) { connectionEstablishmentTime_.store(ms); }
  double UdpConnectionTime() const { return udpConnectionTime_.load(); }
  void SetUdpConnectionTime(double ms) { udpConnectionTime_.store(ms); }
  // No transport measures these three; they stay zero.
  double WebSocketTcpClientConnectionTime() const { return 0; }
  double WebSocketSslAuthenticateTime() const { return 0; }
  double WebSocketHandshakeTime() const { return 0; }
  std::string ConnectionUrl() const;
  void SetConnectionUrl(const std::string& url);
  std::optional<std::string> WebSocketDisconnectReason() const;
  void SetWebSocketDisconnectReason(std::optional<std::string> reason);

  bool ConnectionEventsEnabled() const { return connectionEventsEnabled_.load(); }
  void SetConnectionEventsEnabled(bool on) { connectionEventsEnabled_.store(on); }

 private:
  std::shared_ptr<IQuarnCommunicatorAnalyticsTracker> Sink() const;
  // True when a sink is installed, initialised and the service enabled; then passes on the
  // waiting user id and debug id.
  bool CheckReady();

  std::weak_ptr<const QuarnAnalyticsService> service_;
  const std::string contextId_;
  std::shared_ptr<IMainThreadRunner> runner_;

  mutable std::mutex sinkLock_;
  std::shared_ptr<IQuarnCommunicatorAnalyticsTracker> externalTracker_;

  std::mutex userIdLock_;
  std::optional<std::string> userId_;
  std::optional<std::string> debugId_;

  std::atomic<double> pingTime_{0};
  std::atomic<double> serverReaction_{0};
  std::atomic<double> connectionEstablishmentTime_{0};
  std::atomic<double> udpConnectionTime_{0};
  mutable std::mutex textLock_;
  std::string connectionUrl_;
  std::optional<std::string> webSocketDisconnectReason_;
  std::atomic<bool> connectionEventsEnabled_{true};
};

class IQuarnAnalyticsService {
 public:
  virtual ~IQuarnAnalyticsService() = default;
  virtual std::shared_ptr<QuarnAnalyticsTracker> GetTracker(const std::string& contextId) = 0;
  virtual void SetTracker(std::shared_ptr<IQuarnCommunicatorAnalyticsTracker> externalTracker) = 0;
};

// Create through Create (the trackers keep a weak link back to the service).
class QuarnAnalyticsService : public IQuarnAnalyticsService,
                              public std::enable_shared_from_this<QuarnAnalyticsService> {
 public:
  // Without a runner the trackers take the shared services' runner.
  static std::shared_ptr<QuarnAnalyticsService> Create(
      std::shared_ptr<IMainThreadRunner> runner = nullptr);

  std::shared_ptr<QuarnAnalyticsTracker> GetTracker(const std::string& contextId) override;
  void SetTracker(std::shared_ptr<IQuarnCommunicatorAnalyticsTracker> externalTracker) override;
  virtual bool IsEnabled() const { return true; }

 protected:
  explicit QuarnAnalyticsService(std::shared_ptr<IMainThreadRunner> runner)
      : runner_(std::move(runner)) {}

 private:
  std::shared_ptr<IMainThreadRunner> runner_;
  std::mutex trackersLock_;
  std::shared_ptr<IQuarnCommunicatorAnalyticsTracker> externalTracker_;
  std::map<std::string, std::shared_ptr<QuarnAnalyticsTracker>> trackers_;
};

}  // namespace Ostrel::Quarn
