/*
 * Ties the player's account to outside identities: a fetcher finds an id, and its binding asks the
 * server whether that id already has an account. Start leads through OnIdFetched and
 * CheckAuthExists to either Bind or a collision report to the subsystem. A finished bind is
 * remembered in the preferences under a key of context and provider, so later runs skip the whole
 * path. Requests and polls are asynchronous and hold their owners weakly, so a late answer to a
 * destroyed object does nothing to it. The subsystem at the end creates the default bindings and
 * collects the login ids before it registers.
 */
#include "backend/client/auth/auth_binding.h"

#include <openssl/evp.h>

#include "backend/client/communicator/communicator_request.h"
#include "backend/client/communicator/quarn_communicator.h"
#include "backend/client/context/main_thread_wait.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_constants.h"
#include "backend/client/context/quarn_log_service.h"
#include "backend/client/context/quarn_prefs.h"
#include "backend/client/context/quarn_scheduler.h"
#include "backend/client/context/shared_services.h"
#include "engine/core/engine.h"
#include "engine/platform/application_info.h"
#include "engine/platform/platform.h"

namespace Ostrel::Quarn {

namespace {

using ::Ostrel::Logging::LogLevel;

// The desktop's identities: the engine's device identifier and advertising answer; there is no
// social network here.
class PlatformAuthIdentitySources : public IAuthIdentitySources {
 public:
  // Without a running engine or its platform module the answer is kNoDeviceId, which
  // DeviceIdFetcher takes as no id at all.
  std::string DeviceUniqueIdentifier() override {
    const engine::ApplicationInfo* app = App();
    return app ? app->DeviceId() : std::string(engine::ApplicationInfo::kNoDeviceId);
  }
  // False means that nothing was asked and the answer function will not be called, so the caller
  // has to answer for itself.
  bool RequestAdvertisingIdentifier(
      std::function<void(const std::string&, bool, const std::string&)> answer) override {
    const engine::ApplicationInfo* app = App();
    if (!app) return false;
    app->RequestAdvertisingId(answer);
    return true;
  }
  bool SocialNetworkLoggedIn() override { return false; }
  std::optional<AccessToken> SocialNetworkAccessToken() override { return std::nullopt; }

 private:
  // Looked up on each call and not stored, because the engine may not exist yet, or no longer,
  // when an id is wanted. Null when either the engine or its platform module is absent.
  static const engine::ApplicationInfo* App() {
    engine::Engine* engine = engine::Engine::CurrentOrNull();
    if (!engine) return nullptr;
    engine::Platform* platform = engine->FindModule<engine::Platform>();
    return platform ? &platform->App() : nullptr;
  }
};

// Guards the pointer gSources itself. Current hands out a shared copy, so sources already in use
// stay alive after Install replaces them.
std::mutex gSourcesLock;
std::shared_ptr<IAuthIdentitySources> gSources;

// Gives lower-case hexadecimal, two characters per byte, so a SHA-256 digest becomes 64 characters
// whatever the length of the text.
std::string Sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    // The high half of the byte comes first: 0x3f gives "3" from index 3, then "f" from index 15.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The logger is looked up by category for each line. With no logger factory, no logger or tracing
// switched off, the text is dropped.
void FetcherTrace(const AuthIdFetcher::Environment& env, const char* category, const std::string& text) {
  if (!env.loggers) return;
  if (auto logger = env.loggers(category); logger && logger->IsEnabled(LogLevel::Trace))
    LogText(*logger, LogLevel::Trace, text);
}

}  // namespace

// ---- identity sources -------------------------------------------------------------------

std::shared_ptr<IAuthIdentitySources> IAuthIdentitySources::Current() {
  std::lock_guard lock(gSourcesLock);
  // Built on first use, and again after Install(nullptr), which is how ResetStatics returns to the
  // platform's own sources.
  if (!gSources) gSources = std::make_shared<PlatformAuthIdentitySources>();
  return gSources;
}

void IAuthIdentitySources::Install(std::shared_ptr<IAuthIdentitySources> sources) {
  std::lock_guard lock(gSourcesLock);
  gSources = std::move(sources);
}

void IAuthIdentitySources::ResetStatics() { Install(nullptr); }

// ---- fetchers ---------------------------------------------------------------------------

std::string AuthIdFetcher::Value() const {
  // Returns a copy made under the lock, since the value can be read on a pool thread
  // (AmazonIdFetcher::Poll) while another thread sets it.
  std::lock_guard lock(valueLock_);
  return value_;
}

void AuthIdFetcher::SetValue(std::string value) {
  std::lock_guard lock(valueLock_);
  value_ = std::move(value);
}

// Answers before it returns, so the wait argument has no use here. An id once found is kept and
// the source is not asked again; while none is found, each call asks anew and answers with an
// empty string.
void DeviceIdFetcher::Fetch(bool, Callback callback) {
  if (Value().empty()) {
    const std::string id = Sources()->DeviceUniqueIdentifier();
    if (id != engine::ApplicationInfo::kNoDeviceId) SetValue(id);
    if (!Value().empty()) {
      FetcherTrace(environment_, "DeviceIdFetcher", "[DeviceIdFetcher] Value = " + Value());
      // An id longer than kMaxLength is replaced by its hash. This sits inside the branch for a
      // newly found id, so a stored hash is not hashed again by a later call.
      if (Value().size() > kMaxLength) {
        SetValue(Sha256Hex(Value()));
        FetcherTrace(environment_, "DeviceIdFetcher", "[DeviceIdFetcher] Value Hash = " + Value());
      }
    }
  }
  if (callback) callback(Value());
}

// Tells a real id from a blank one made of zeros and separators: "00-00" has no accepted character
// and fails, while "00-0a" passes on its "a".
bool AdvertisingIdFetcher::IsValid(const std::string& id) {
  // A word character other than 0: ASCII letters, 1 to 9 and "_", and any non-ASCII
  // character (taken as a letter).
  for (unsigned char c : id) {
    if (c >= 0x80) return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '1' && c <= '9') || c == '_')
      return true;
  }
  return false;
}

void AdvertisingIdFetcher::Fetch(bool, Callback callback) {
  if (!Value().empty()) {
    if (callback) callback(Value());
    return;
  }
  // The callback is shared because it has two possible users: the answer function below, and the
  // fallback at the end when no request could be made.
  auto shared = std::make_shared<Callback>(std::move(callback));
  std::weak_ptr<AuthIdFetcher> weak = weak_from_this();
  const bool asked = Sources()->RequestAdvertisingIdentifier(
      [weak, shared](const std::string& id, bool, const std::string&) {
        auto self = weak.lock();
        if (!self) return;
        // An id that fails the check is stored as empty, so the caller still gets an answer and a
        // later Fetch asks the platform again.
        self->SetValue(IsValid(id) ? id : "");
        if (*shared) (*shared)(self->Value());
      });
  // The platform took no request, so no answer will come from it; the empty answer keeps the
  // caller from waiting for one.
  if (!asked && *shared) (*shared)("");
}

// With waiting asked for and no id yet, the callback is held back until polling finds one.
// Otherwise it is called at once, with an empty string if there is no id.
void FacebookIdFetcher::Fetch(bool waitForInitialization, Callback callback) {
  if (Value().empty() && Sources()->SocialNetworkLoggedIn()) {
    if (auto token = Sources()->SocialNetworkAccessToken()) SetValue(Usable(token->userId));
  }
  if (waitForInitialization && Value().empty()) {
    Poll(std::make_shared<Callback>(std::move(callback)));
    return;
  }
  if (callback) callback(Value());
}

void FacebookIdFetcher::Poll(std::shared_ptr<Callback> callback) {
  // Polling ends here without a call to the callback when the context has stopped or there is
  // nothing to schedule on.
  if (!environment_.scheduler || !environment_.runner || Stopped()) return;
  // Every 100 ms on the main thread until a user id appears or the context is gone.
  std::weak_ptr<FacebookIdFetcher> weak =
      std::static_pointer_cast<FacebookIdFetcher>(shared_from_this());
  // Each turn schedules at most one successor, so one Fetch has one timer pending at a time. The
  // weak pointer lets the fetcher be destroyed between turns, which ends the chain.
  RunOnMainThreadAfter(*environment_.scheduler, environment_.runner, kPollMs, environment_.stopped,
                       [weak, callback] {
                         auto self = weak.lock();
                         if (!self) return;
                         auto token = self->Sources()->SocialNetworkAccessToken();
                         if (!token || token->userId.empty()) {
                           self->Poll(callback);
                           return;
                         }
                         self->SetValue(Usable(token->userId));
                         if (!self->Value().empty() && *callback) (*callback)(self->Value());
                       });
}

// Does not look for an id itself: it answers with what SetValue has stored, and when asked to wait
// it polls until something is there.
void AmazonIdFetcher::Fetch(bool waitForInitialization, Callback callback) {
  if (waitForInitialization && Value().empty()) {
    Poll(std::make_shared<Callback>(std::move(callback)));
    return;
  }
  if (callback) callback(Value());
}

void AmazonIdFetcher::Poll(std::shared_ptr<Callback> callback) {
  if (!environment_.scheduler || !environment_.runner || Stopped()) return;
  // The value is looked at on the pool every 100 ms; the answer goes to the main thread, where
  // the binding's requests are made.
  auto runner = environment_.runner;
  auto stopped = environment_.stopped;
  std::weak_ptr<AmazonIdFetcher> weak = std::static_pointer_cast<AmazonIdFetcher>(shared_from_this());
  environment_.scheduler->RunAfter(kPollMs, stopped, [weak, callback, runner, stopped] {
    auto self = weak.lock();
    // Tested before the value is read, so that a stopped context neither answers nor schedules
    // another turn.
    if (!self || (stopped && stopped->load())) return;
    const std::string value = self->Value();
    if (value.empty()) {
      self->Poll(callback);
      return;
    }
    // The stop flag is tested again inside the posted task, because the context can stop between
    // the post and the moment the main thread runs it.
    runner->Post([callback, value, stopped] {
      if ((!stopped || !stopped->load()) && *callback) (*callback)(value);
    });
  });
}

// ---- bindings ---------------------------------------------------------------------------

AuthBinding::AuthBinding(std::string providerId, std::shared_ptr<AuthIdFetcher> fetcher,
                         std::shared_ptr<QuarnCommunicator> communicator,
                         const std::shared_ptr<AuthSubsystem>& subsystem,
                         std::shared_ptr<QuarnConfig> config, std::string loggerCategory)
    : providerId_(std::move(providerId)),
      fetcher_(std::move(fetcher)),
      communicator_(std::move(communicator)),
      subsystem_(subsystem),
      config_(std::move(config)) {
  // The preferences of the configuration come first; those of the subsystem serve only when it
  // gives none. With neither, the binding works but cannot remember that it is done.
  if (config_) prefs_ = config_->GetServices().prefs;
  if (!prefs_ && subsystem) prefs_ = subsystem->Prefs();
  if (communicator_) logger_ = communicator_->CreateLogger(loggerCategory);
  if (fetcher_) {
    AuthIdFetcher::Environment env;
    if (communicator_) {
      env.scheduler = communicator_->Scheduler();
      env.runner = communicator_->Runner();
      // Weak, so that the fetcher's logger factory does not keep the communicator alive; once that
      // is gone, the factory returns null and FetcherTrace stays silent.
      std::weak_ptr<QuarnCommunicator> weak = communicator_;
      env.loggers = [weak](const std::string& category) -> std::shared_ptr<::Ostrel::Logging::ILogger> {
        auto c = weak.lock();
        return c ? c->CreateLogger(category) : nullptr;
      };
    }
    if (subsystem) env.stopped = subsystem->StopToken();
    fetcher_->SetEnvironment(std::move(env));
  }
}

void AuthBinding::Trace(const std::string& text) const {
  if (logger_ && logger_->IsEnabled(LogLevel::Trace)) LogText(*logger_, LogLevel::Trace, text);
}

// The provider id is part of the key, so bindings of one context keep separate flags, and the
// context id keeps two contexts on the same preferences apart.
std::string AuthBinding::FlagKey() const {
  return QuarnPrefs::GetAuthBindDone(config_ ? config_->ContextId() : "") + providerId_;
}

// An empty result means that no id is known; the context id alone is not returned, so Bind can
// test for emptiness. With context "ab" and value "123" the result is "ab123".
std::string AuthBinding::GetUserId() const {
  if (!fetcher_) return "";
  const std::string value = fetcher_->Value();
  if (value.empty()) return "";
  return (config_ ? config_->ContextId() : "") + value;
}

std::string AuthBinding::GetContextBoundUserId(const std::string& uid) const {
  return (config_ ? config_->ContextId() : "") + uid;
}

void AuthBinding::Start() {
  if (started_) {
    Trace("Start - Already started");
    return;
  }
  // Set before the checks below, so Start gets past this point once per object, even when there
  // was nothing to fetch.
  started_ = true;
  Trace("Start");
  if (!fetcher_ || IsBindDone()) return;
  Trace("Fetch");
  std::weak_ptr<AuthBinding> weak = weak_from_this();
  // Passing true lets the Facebook and Amazon fetchers poll until the player has an id, so this
  // answer may come much later than Start.
  fetcher_->Fetch(true, [weak](const std::string& uid) {
    if (auto self = weak.lock()) self->OnIdFetched(uid);
  });
}

void AuthBinding::OnIdFetched(const std::string& uid) {
  Trace("OnIdFetched: " + uid);
  // Asked again because the fetch can take long and the bind may have been completed by another
  // call meanwhile.
  if (!uid.empty() && !IsBindDone()) CheckAuthExists(uid, nullptr);
}

void AuthBinding::CheckAuthExists(CheckAuthExistsCallback callback) {
  if (!fetcher_) return;
  std::weak_ptr<AuthBinding> weak = weak_from_this();
  // Passing false makes the polling fetchers answer now with what they have, where Start would
  // wait.
  fetcher_->Fetch(false, [weak, callback](const std::string& uid) {
    if (auto self = weak.lock()) self->CheckAuthExists(uid, callback);
  });
}

void AuthBinding::CheckAuthExists(const std::string& userId, CheckAuthExistsCallback callback) {
  if (!communicator_ || !config_) return;
  const std::string login = GetContextBoundUserId(userId);
  Trace("(" + providerId_ + ") CheckAuthExists " + login);
  auto data = std::make_shared<QuarnObject>();
  data->Set("ckey", config_->ClientKey());
  data->Set("provider", providerId_);
  data->Set("login", login);
  if (auto subsystem = subsystem_.lock()) {
    // An id of 0 stands for no user yet and is left out of the request.
    if (const int32_t id = subsystem->UserID(); id != 0) data->Set("userID", id);
  }
  std::weak_ptr<AuthBinding> weak = weak_from_this();
  auto request = UnauthorizedRequest::Create(communicator_, QuarnMessageTypes::AUTH_EXISTS, data);
  request->Request([weak, callback](const std::string& code, const QuarnObjectPtr& reply) {
    auto self = weak.lock();
    if (!self) return;
    const bool exists = code == QuarnErrorCodes::OK;
    const bool isMe = reply ? reply->SafeGetValue<bool>("isSame", false) : false;
    const std::string name = reply ? reply->SafeGetString("name", "") : "";
    // The flag is set before the callback runs, so the callback already sees IsBindDone return
    // true.
    if (isMe) self->SetBindDoneFlag(true);
    if (callback) callback(self, exists, isMe, name);
    // The callback gets its answer in any case; binding or reporting a collision needs a player
    // who is logged in. Then code OK with isSame true needs nothing more, OK with isSame false is
    // a collision, and another code leads to Bind.
    if (!self->communicator_ || !self->communicator_->LoggedIn()) return;
    if (!exists) {
      self->Bind(nullptr);
    } else if (!isMe) {
      self->Trace("(" + self->providerId_ +
                  ") OnCheckAuthExistsResponse - another account found - "
                  "InvokeAccountBindingCollisionEvent");
      if (auto subsystem = self->subsystem_.lock()) subsystem->OnAccountBindingCollision(self, name);
    }
  });
}

void AuthBinding::Bind(BindResultCallback callback) {
  // One callback is held at a time: a second Bind before the reply replaces the first one's
  // callback.
  bindCallback_ = std::move(callback);
  if (IsBindDone()) {
    InvokeBindResultCallback(QuarnErrorCodes::OK);
    return;
  }
  if (!prefs_ || !config_ || !communicator_) return;
  const std::string& id = config_->ContextId();
  const std::string login = prefs_->GetString(QuarnPrefs::GetAuthUID(id), "");
  const std::string key = prefs_->GetString(QuarnPrefs::GetAuthKey(id), "");
  const std::string userId = GetUserId();
  // The request joins the account's own stored login and key to the outside id, so all three must
  // be present.
  if (login.empty() || key.empty() || userId.empty()) return;

  auto shown = std::make_shared<QuarnObject>();
  shown->Set("ckey", config_->ClientKey());
  shown->Set("provider", providerId_);
  shown->Set("login", userId);
  // The credentials are added to this copy only, which leaves the object used for the trace line
  // without them.
  auto data = std::make_shared<QuarnObject>(*shown);
  data->Set("loginInt", login);
  data->Set("authInt", key);
  if (const std::string password = GetAuthPassword(); !password.empty()) data->Set("auth", password);
  // The line leaves the credentials out; the client key shows as a fingerprint.
  Trace("(" + providerId_ + ") send user.bind " + RedactedJson(shown, false));
  std::weak_ptr<AuthBinding> weak = weak_from_this();
  auto request = UnauthorizedRequest::Create(communicator_, QuarnMessageTypes::AUTH_BIND, data);
  request->Request([weak](const std::string& code, const QuarnObjectPtr& reply) {
    if (auto self = weak.lock()) self->OnBindResponse(code, reply);
  });
}

void AuthBinding::OnBindResponse(const std::string& errorCode, const QuarnObjectPtr&) {
  Trace("(" + providerId_ + ") OnBindResponse - " + errorCode);
  // Stored before the callback is invoked, so that code reacting to OK finds the binding marked as
  // done.
  if (errorCode == QuarnErrorCodes::OK) SetBindDoneFlag(true);
  InvokeBindResultCallback(errorCode);
}

void AuthBinding::InvokeBindResultCallback(const std::string& errorCode) {
  Trace("(" + providerId_ + ") InvokeBindResultCallback - " + errorCode);
  if (!bindCallback_) return;
  // Moved out and cleared before the call, so it runs once and may itself call Bind with a new
  // callback without that one being wiped afterwards.
  BindResultCallback callback = std::move(bindCallback_);
  bindCallback_ = nullptr;
  callback(shared_from_this(), errorCode);
}

// Reads the preferences on the first call and keeps the result, so a later change to the key from
// outside this object goes unnoticed. Only a stored 1 counts as done.
bool AuthBinding::IsBindDone() {
  if (!bindDone_) bindDone_ = prefs_ && prefs_->GetInt(FlagKey(), 0) == 1;
  return *bindDone_;
}

void AuthBinding::SetBindDoneFlag(bool value) {
  // The comparison also fills the cached flag, and an unchanged value causes no trace line and no
  // write.
  if (value == IsBindDone()) return;
  Trace("(" + providerId_ + ") Set bind done flag to " + (value ? "True" : "False"));
  bindDone_ = value;
  // Without preferences the flag lasts only as long as this object.
  if (!prefs_) return;
  if (value)
    prefs_->SetInt(FlagKey(), 1);
  else
    prefs_->DeleteKey(FlagKey());
}

// Asks the server to reset the login for this identity and, on success, replaces the stored
// credentials that Bind reads. The bind flag is left as it is.
void AuthBinding::ResetAuth(std::function<void(const std::string&)> callback) {
  if (!communicator_ || !config_) return;
  auto data = std::make_shared<QuarnObject>();
  data->Set("ckey", config_->ClientKey());
  data->Set("provider", providerId_);
  data->Set("login", GetUserId());
  data->Set("auth", GetAuthPassword());
  std::weak_ptr<AuthBinding> weak = weak_from_this();
  auto request = UnauthorizedRequest::Create(communicator_, QuarnMessageTypes::AUTH_RESET, data);
  request->Request([weak, callback](const std::string& code, const QuarnObjectPtr& reply) {
    auto self = weak.lock();
    if (self && code == QuarnErrorCodes::OK && reply && self->prefs_ && self->config_) {
      const std::string uid = reply->SafeGetString("uid", "");
      const std::string password = reply->SafeGetString("password", "");
      // Both parts are needed: storing one alone would pair a new login with an old key, or the
      // reverse.
      if (!uid.empty() && !password.empty()) {
        self->prefs_->SetString(QuarnPrefs::GetAuthUID(self->config_->ContextId()), uid);
        self->prefs_->SetString(QuarnPrefs::GetAuthKey(self->config_->ContextId()), password);
      }
    }
    // Outside the test above, so the caller learns the code even when the binding is gone or
    // nothing was stored.
    if (callback) callback(code);
  });
}

// The password is the social network's access token. When it is empty, Bind leaves the "auth"
// field out of its request.
std::string FacebookBinding::GetAuthPassword() const {
  auto sources = IAuthIdentitySources::Current();
  if (!sources->SocialNetworkLoggedIn()) return "";
  auto token = sources->SocialNetworkAccessToken();
  return token ? token->token : "";
}

// ---- the platform's login subsystem -----------------------------------------------------

std::shared_ptr<PlatformAuthSubsystem> PlatformAuthSubsystem::Create(
    std::shared_ptr<QuarnCommunicator> communicator, std::shared_ptr<QuarnConfig> config) {
  return Make<PlatformAuthSubsystem>(std::move(communicator), std::move(config));
}

// Adds just the kinds not yet present, so a binding added beforehand is kept and a repeated call
// makes no duplicates.
void PlatformAuthSubsystem::InitDefaultBindings() {
  if (!FindBinding<DeviceIdBinding>(false)) AddBinding(CreateBinding<DeviceIdBinding>());
  if (!FindBinding<AdvertisingIdBinding>(false)) AddBinding(CreateBinding<AdvertisingIdBinding>());
  if (!FindBinding<FacebookBinding>(false)) AddBinding(CreateBinding<FacebookBinding>());
  if (!FindBinding<AmazonBinding>(false)) AddBinding(CreateBinding<AmazonBinding>());
}

// Collects ids from the device and advertising bindings only. The other two depend on a login
// elsewhere that may never happen, and registration must not wait for it.
void PlatformAuthSubsystem::RegisterAndLogin() {
  if (!Communicator()) return;
  auto providers = std::make_shared<List>();
  std::vector<std::shared_ptr<AuthBinding>> fetching;
  for (const auto& binding : bindings_) {
    if (!binding || !binding->Fetcher()) continue;
    if (std::dynamic_pointer_cast<DeviceIdBinding>(binding) ||
        std::dynamic_pointer_cast<AdvertisingIdBinding>(binding))
      fetching.push_back(binding);
  }
  std::weak_ptr<AuthSubsystem> weak = weak_from_this();
  // Set to the full count before the first fetch starts, because a fetch may answer immediately.
  // It is a plain number, so the finish calls must not overlap on different threads.
  auto left = std::make_shared<size_t>(fetching.size());
  auto finish = [weak, providers, left] {
    // With two fetches the first call lowers the count from 2 to 1 and returns; the second reaches
    // 0 and sends the request with the providers gathered so far.
    if (*left > 0 && --*left > 0) return;
    if (auto self = weak.lock()) self->RequestRegisterAndLogin(providers);
  };
  // With no fetch there would be nobody to call finish, so the request goes out directly with an
  // empty provider list.
  if (fetching.empty()) {
    RequestRegisterAndLogin(providers);
    return;
  }
  for (const auto& binding : fetching) FetchLoginId(binding->ProviderId(), binding->Fetcher(), providers, finish);
}

}  // namespace Ostrel::Quarn
