#pragma once

// AuthSubsystem: the login state of one backend context. At every opened connection it logs in
// with the account stored on the device or, with none stored, registers a new account from the
// device's identities (and is logged in by the same request); it keeps the user id and name,
// raises LoginSucceeded and starts the account bindings after every successful login.
// Everything runs on the main thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "backend/client/communicator/quarn_event.h"
#include "backend/client/context/quarn_scheduler.h"
#include "foundation/logging/logging.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn {

class AuthBinding;
class AuthIdFetcher;
class ISharedPrefs;
class QuarnAnalyticsTracker;
class QuarnCommunicator;
class QuarnConfig;

class AuthSubsystem : public std::enable_shared_from_this<AuthSubsystem> {
 public:
  // Login retries after "userOnline" or "logoutInProgress" within one connection.
  static constexpr int32_t kMaxDelayedAuthorize = 4;
  static constexpr uint32_t kFetchPollMs = 20;

  virtual ~AuthSubsystem();
  AuthSubsystem(const AuthSubsystem&) = delete;
  AuthSubsystem& operator=(const AuthSubsystem&) = delete;

  bool AutoLogin = true;
  bool UseDefaultBindings = true;
  bool AutomaticallyBindCollisions = false;
  bool JustRegistered() const { return justRegistered_; }
  int32_t LoginAttempt() const { return loginAttempt_; }
  const std::string& UserName() const { return userName_; }
  int32_t UserID();
  void SetUserID(int32_t value);

  QuarnNamedEvent<> LoginRequested;
  QuarnNamedEvent<> LoginSucceeded;
  QuarnNamedEvent<const std::shared_ptr<AuthBinding>&, const std::string&> AccountBindingCollision;

  void Authorize();
  // Sends "user.login" with the stored account; false when none is stored.
  bool LoginWithInternalAuthData();
  // Collects one identity for the registration into `providers`; `done` runs on the main
  // thread once the fetcher has answered (looked at every 20 ms).
  void FetchLoginId(const std::string& providerId, const std::shared_ptr<AuthIdFetcher>& fetcher,
                    const ListPtr& providers, std::function<void()> done);
  void RequestRegisterAndLogin(const ListPtr& providers);
  // Runs an action that sends an authentication request inside the communicator's batch mode;
  // the previous batch mode comes back on every path (a throwing LoginRequested handler
  // included, whose exception still reaches the caller).
  void RunAuthRequest(const std::function<void()>& action);
  void SetAuthData(const std::string& uid, const std::string& password);
  void ClaimRestoreToken(const std::string& token, std::function<void(bool)> callback);

  // The bindings.
  const std::vector<std::shared_ptr<AuthBinding>>& Bindings() const { return bindings_; }
  void StartBindings();
  void BindAll();
  void ClearAllBindings();
  template <class T>
  std::shared_ptr<T> GetBinding(bool create);
  template <class T>
  std::shared_ptr<T> FindBinding(bool tryBaseClasses) const;
  // T must be constructible from (communicator, subsystem, configuration).
  template <class T>
  std::shared_ptr<T> CreateBinding();
  void ReloginTo(const std::shared_ptr<AuthBinding>& binding, std::function<void()> destroyContext,
                 std::function<void()> startContext);
  void OnAccountBindingCollision(const std::shared_ptr<AuthBinding>& binding,
                                 const std::string& userName);

  virtual void InitDefaultBindings() {}
  virtual void RegisterAndLogin() = 0;

  // Stops every wait of this subsystem and of its bindings' fetchers (the context calls it when
  // it is disposed, so nothing keeps polling or sending for a dead context).
  void StopWaits();
  std::shared_ptr<const std::atomic<bool>> StopToken() const { return stop_.Token(); }

  const std::shared_ptr<QuarnCommunicator>& Communicator() const { return communicator_; }
  const std::shared_ptr<QuarnConfig>& Config() const { return config_; }
  const std::shared_ptr<ISharedPrefs>& Prefs() const { return prefs_; }

 protected:
  AuthSubsystem(std::shared_ptr<QuarnCommunicator> communicator, std::shared_ptr<QuarnConfig> config);
  // Subscribes to the communicator; the factories call it once the object is shared.
  void Attach();
  template <class T, class... A>
  static std::shared_ptr<T> Make(A&&... args) {
    std::shared_ptr<T> made(new T(std::forward<A>(args)...));
    made->Attach();
    return made;
  }

  void Trace(const std::string& text) const;
  // The dynamic class of a binding.
  static const std::type_info& ClassOf(const AuthBinding& binding);
  void AddBinding(std::shared_ptr<AuthBinding> binding);

  std::vector<std::shared_ptr<AuthBinding>> bindings_;

 private:
  void OnConnectionSucceeded();
  void OnLoginResponse(const std::string& errorCode, const QuarnObjectPtr& data);
  void OnRegisterResponse(const std::string& errorCode, const QuarnObjectPtr& data);
  void DelayedAuthorize();
  void RaiseLoginSucceeded();
  std::string InstanceTag() const;

  std::shared_ptr<QuarnCommunicator> communicator_;
  std::shared_ptr<QuarnConfig> config_;
  std::shared_ptr<QuarnAnalyticsTracker> analytics_;
  std::shared_ptr<ISharedPrefs> prefs_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;
  std::optional<uint64_t> connectionSubscription_;
  CancellationSource stop_;

  bool justRegistered_ = false;
  int32_t userId_ = 0;
  std::string userName_;
  int32_t loginAttempt_ = 0;
  QuarnStopwatch loginStopwatch_;
};

template <class T>
std::shared_ptr<T> AuthSubsystem::FindBinding(bool tryBaseClasses) const {
  for (const auto& binding : bindings_)
    if (binding && ClassOf(*binding) == typeid(T)) return std::static_pointer_cast<T>(binding);
  if (tryBaseClasses)
    for (const auto& binding : bindings_)
      if (auto derived = std::dynamic_pointer_cast<T>(binding)) return derived;
  return nullptr;
}

template <class T>
std::shared_ptr<T> AuthSubsystem::CreateBinding() {
  static_assert(std::is_constructible_v<T, std::shared_ptr<QuarnCommunicator>,
                                        std::shared_ptr<AuthSubsystem>, std::shared_ptr<QuarnConfig>>,
                "a binding is constructed from (communicator, subsystem, configuration)");
  return std::make_shared<T>(communicator_, shared_from_this(), config_);
}

template <class T>
std::shared_ptr<T> AuthSubsystem::GetBinding(bool create) {
  if (auto found = FindBinding<T>(true)) return found;
  if (!create) return nullptr;
  auto made = CreateBinding<T>();
  AddBinding(made);
  return made;
}

}  // namespace Ostrel::Quarn
