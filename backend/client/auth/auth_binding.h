#pragma once

// Account bindings: one provider identity (device id "dvid", advertising id "adid", the social
// network's user id "fb", the store account id "amzn") tied to the logged-in account, checked
// with "auth.exists" and bound with "auth.bind" after every login. The identity comes from a
// fetcher; the fetchers reach the platform through IAuthIdentitySources.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/client/auth/auth_subsystem.h"
#include "foundation/logging/logging.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn {

class IMainThreadRunner;
class IQuarnScheduler;

// The platform's identities.
class IAuthIdentitySources {
 public:
  struct AccessToken {
    std::string token;
    std::string userId;
  };
  virtual ~IAuthIdentitySources() = default;
  // "n/a" when the device has none.
  virtual std::string DeviceUniqueIdentifier() = 0;
  // Asks for the advertising identifier; false when the platform cannot serve the request at
  // all (then `answer` is never called). The answer may come on any thread.
  virtual bool RequestAdvertisingIdentifier(
      std::function<void(const std::string& id, bool trackingEnabled, const std::string& error)>
          answer) = 0;
  virtual bool SocialNetworkLoggedIn() = 0;
  virtual std::optional<AccessToken> SocialNetworkAccessToken() = 0;

  // The sources the fetchers use: the engine's platform unless a test installed others.
  static std::shared_ptr<IAuthIdentitySources> Current();
  static void Install(std::shared_ptr<IAuthIdentitySources> sources);
  static void ResetStatics();
};

// The identity source of one binding.
class AuthIdFetcher : public std::enable_shared_from_this<AuthIdFetcher> {
 public:
  using Callback = std::function<void(const std::string& id)>;
  // What a fetcher waits and logs with (given by its binding).
  struct Environment {
    std::shared_ptr<IQuarnScheduler> scheduler;
    std::shared_ptr<IMainThreadRunner> runner;
    std::shared_ptr<const std::atomic<bool>> stopped;  // the context is gone: stop waiting
    std::function<std::shared_ptr<::Ostrel::Logging::ILogger>(const std::string&)> loggers;
  };
  static constexpr uint32_t kPollMs = 100;

  virtual ~AuthIdFetcher() = default;
  std::string Value() const;
  void SetValue(std::string value);
  virtual void Fetch(bool waitForInitialization, Callback callback) = 0;
  void SetEnvironment(Environment environment) { environment_ = std::move(environment); }

 protected:
  std::shared_ptr<IAuthIdentitySources> Sources() const { return IAuthIdentitySources::Current(); }
  bool Stopped() const { return environment_.stopped && environment_.stopped->load(); }
  Environment environment_;

 private:
  mutable std::mutex valueLock_;  // the store fetcher's value is set from outside and polled
  std::string value_;
};

class DeviceIdFetcher : public AuthIdFetcher {
 public:
  static constexpr size_t kMaxLength = 64;
  void Fetch(bool waitForInitialization, Callback callback) override;
};

class AdvertisingIdFetcher : public AuthIdFetcher {
 public:
  // At least one word character other than the digit 0.
  static bool IsValid(const std::string& id);
  void Fetch(bool waitForInitialization, Callback callback) override;
};

class FacebookIdFetcher : public AuthIdFetcher {
 public:
  void Fetch(bool waitForInitialization, Callback callback) override;

 private:
  void Poll(std::shared_ptr<Callback> callback);
  static std::string Usable(const std::string& userId) { return userId.size() > 2 ? userId : ""; }
};

class AmazonIdFetcher : public AuthIdFetcher {
 public:
  void Fetch(bool waitForInitialization, Callback callback) override;

 private:
  void Poll(std::shared_ptr<Callback> callback);
};

class AuthBinding : public std::enable_shared_from_this<AuthBinding> {
 public:
  using BindResultCallback =
      std::function<void(const std::shared_ptr<AuthBinding>& binding, const std::string& errorCode)>;
  using CheckAuthExistsCallback =
      std::function<void(const std::shared_ptr<AuthBinding>& binding, bool exists, bool isMe,
                         const std::string& userName)>;

  AuthBinding(std::string providerId, std::shared_ptr<AuthIdFetcher> fetcher,
              std::shared_ptr<QuarnCommunicator> communicator,
              const std::shared_ptr<AuthSubsystem>& subsystem, std::shared_ptr<QuarnConfig> config,
              std::string loggerCategory);
  virtual ~AuthBinding() = default;

  const std::string& ProviderId() const { return providerId_; }
  const std::shared_ptr<AuthIdFetcher>& Fetcher() const { return fetcher_; }

  void Start();
  void Bind(BindResultCallback callback);
  void CheckAuthExists(CheckAuthExistsCallback callback);
  virtual void CheckAuthExists(const std::string& userId, CheckAuthExistsCallback callback);
  void ResetAuth(std::function<void(const std::string& errorCode)> callback);
  bool IsBindDone();
  void SetBindDoneFlag(bool value);
  void DisposeCallback() { bindCallback_ = nullptr; }
  std::string GetUserId() const;
  std::string GetContextBoundUserId(const std::string& uid) const;
  virtual std::string GetAuthPassword() const { return ""; }

 protected:
  virtual void OnBindResponse(const std::string& errorCode, const QuarnObjectPtr& data);
  virtual void InvokeBindResultCallback(const std::string& errorCode);
  void Trace(const std::string& text) const;
  std::string FlagKey() const;

 private:
  void OnIdFetched(const std::string& uid);

  std::string providerId_;
  std::shared_ptr<AuthIdFetcher> fetcher_;
  std::shared_ptr<QuarnCommunicator> communicator_;
  std::weak_ptr<AuthSubsystem> subsystem_;
  std::shared_ptr<QuarnConfig> config_;
  std::shared_ptr<ISharedPrefs> prefs_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;
  std::optional<bool> bindDone_;
  BindResultCallback bindCallback_;
  bool started_ = false;
};

template <class TFetcher>
class AuthBindingOf : public AuthBinding {
 public:
  AuthBindingOf(std::string providerId, std::shared_ptr<QuarnCommunicator> communicator,
                const std::shared_ptr<AuthSubsystem>& subsystem, std::shared_ptr<QuarnConfig> config,
                std::string loggerCategory)
      : AuthBinding(std::move(providerId), std::make_shared<TFetcher>(), std::move(communicator),
                    subsystem, std::move(config), std::move(loggerCategory)) {}
};

class DeviceIdBinding : public AuthBindingOf<DeviceIdFetcher> {
 public:
  DeviceIdBinding(std::shared_ptr<QuarnCommunicator> communicator,
                  const std::shared_ptr<AuthSubsystem>& subsystem, std::shared_ptr<QuarnConfig> config)
      : AuthBindingOf("dvid", std::move(communicator), subsystem, std::move(config),
                      "DeviceIdBinding") {}
};

class AdvertisingIdBinding : public AuthBindingOf<AdvertisingIdFetcher> {
 public:
  AdvertisingIdBinding(std::shared_ptr<QuarnCommunicator> communicator,
                       const std::shared_ptr<AuthSubsystem>& subsystem,
                       std::shared_ptr<QuarnConfig> config)
      : AuthBindingOf("adid", std::move(communicator), subsystem, std::move(config),
                      "AdvertisingIdBinding") {}
};

class FacebookBinding : public AuthBindingOf<FacebookIdFetcher> {
 public:
  FacebookBinding(std::shared_ptr<QuarnCommunicator> communicator,
                  const std::shared_ptr<AuthSubsystem>& subsystem, std::shared_ptr<QuarnConfig> config)
      : AuthBindingOf("fb", std::move(communicator), subsystem, std::move(config),
                      "FacebookBinding") {}
  // The current access token while the social network reports a login.
  std::string GetAuthPassword() const override;
};

class AmazonBinding : public AuthBindingOf<AmazonIdFetcher> {
 public:
  AmazonBinding(std::shared_ptr<QuarnCommunicator> communicator,
                const std::shared_ptr<AuthSubsystem>& subsystem, std::shared_ptr<QuarnConfig> config)
      : AuthBindingOf("amzn", std::move(communicator), subsystem, std::move(config),
                      "AmazonBinding") {}
};

// The login subsystem of every context: the four default bindings, and registration with the
// device and advertising identities.
class PlatformAuthSubsystem : public AuthSubsystem {
 public:
  static std::shared_ptr<PlatformAuthSubsystem> Create(std::shared_ptr<QuarnCommunicator> communicator,
                                                       std::shared_ptr<QuarnConfig> config);
  void InitDefaultBindings() override;
  void RegisterAndLogin() override;

 protected:
  PlatformAuthSubsystem(std::shared_ptr<QuarnCommunicator> communicator,
                        std::shared_ptr<QuarnConfig> config)
      : AuthSubsystem(std::move(communicator), std::move(config)) {}
  friend class AuthSubsystem;
};

}  // namespace Ostrel::Quarn
