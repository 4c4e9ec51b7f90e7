#pragma once
// The push service: registers the device for push once notifications start, reports a push
// notification's click and the push token, and logs in with the game's user id.
//
//   auto push = std::make_shared<OneSignalService>(appId, std::make_shared<LocalPushSdk>());
//   push->PushTokenReceived.Add([](const std::string& token) { ... });   // any thread
//   push->Init();              // once per run
//   push->SetUserId("12345");  // passed on once initialised
//
// The two events may be added to and removed from on any thread; raising them calls the handlers
// on the raising thread. The SDK behind it is IPushSdk: LocalPushSdk on the desktop, a scripted
// one in tests. The application id is a credential: it is never logged nor written.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/event.h"

namespace Ostrel::Framework {

// An event whose handler list is safe to change from any thread; a raise walks a snapshot.
template <class... A>
class ConcurrentEvent {
 public:
  using DelegateType = engine::Delegate<A...>;
  void Add(DelegateType d) {
    std::lock_guard<std::mutex> guard(mutex_);
    handlers_.push_back(std::move(d));
  }
  bool Remove(const DelegateType& d) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it)
      if (*it == d) {
        handlers_.erase(std::next(it).base());
        return true;
      }
    return false;
  }
  std::size_t Count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return handlers_.size();
  }
  template <class... Args>
  void Invoke(Args&&... args) const {
    std::vector<DelegateType> snapshot;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      snapshot = handlers_;
    }
    for (const auto& d : snapshot) d(args...);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<DelegateType> handlers_;
};

// The push provider's SDK as the push service uses it.
class IPushSdk {
 public:
  virtual ~IPushSdk() = default;
  virtual void SetConsentRequired(bool required) = 0;
  virtual void Initialize(const std::string& appId) = 0;
  // Called with a clicked notification's raw payload.
  virtual void SetClickHandler(std::function<void(const std::string& rawPayload)> handler) = 0;
  virtual void SetConsentGiven(bool given) = 0;
  // Called with the current push token whenever the subscription changes.
  virtual void SetSubscriptionHandler(std::function<void(const std::string& token)> handler) = 0;
  virtual void Login(const std::string& externalUserId) = 0;
};

class OneSignalService {
 public:
  OneSignalService(std::string appId, std::shared_ptr<IPushSdk> sdk);
  ~OneSignalService();
  OneSignalService(const OneSignalService&) = delete;
  OneSignalService& operator=(const OneSignalService&) = delete;
  void Init();
  void SetUserId(const std::string& uid);
  bool IsInitialized() const { return _initialized; }

  ConcurrentEvent<const std::string&> NotificationReceived;
  ConcurrentEvent<const std::string&> PushTokenReceived;

 private:
  std::string _appId;
  bool _initialized = false;
  std::string _userID;
  std::shared_ptr<IPushSdk> sdk_;
};

// The desktop's push SDK: after its initialisation it reports a token (a local marker and the
// device id) on the next frame, and keeps its state (consent, initialised, external user id,
// token) in "push_state.json" in the data folder. Tests raise a click with RaiseClick.
class LocalPushSdk : public IPushSdk, public std::enable_shared_from_this<LocalPushSdk> {
 public:
  static constexpr const char* kFileName = "push_state.json";
  static constexpr const char* kTokenMarker = "local-push-";

  // Without a folder nothing is written.
  LocalPushSdk(std::filesystem::path dataFolder, std::string deviceId);
  void SetConsentRequired(bool required) override;
  void Initialize(const std::string& appId) override;
  void SetClickHandler(std::function<void(const std::string&)> handler) override { click_ = std::move(handler); }
  void SetConsentGiven(bool given) override;
  void SetSubscriptionHandler(std::function<void(const std::string&)> handler) override { subscription_ = std::move(handler); }
  void Login(const std::string& externalUserId) override;

  void RaiseClick(const std::string& rawPayload);
  const std::string& Token() const { return token_; }
  const std::string& ExternalUserId() const { return externalUserId_; }

 private:
  void Save() const;
  std::filesystem::path folder_;
  std::string deviceId_;
  bool consentRequired_ = false;
  bool consentGiven_ = false;
  bool initialized_ = false;
  std::string externalUserId_;
  std::string token_;
  std::function<void(const std::string&)> click_;
  std::function<void(const std::string&)> subscription_;
};

}  // namespace Ostrel::Framework
