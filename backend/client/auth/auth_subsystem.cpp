/*
 * Takes a connection from "connected" to "logged in". Every successful connection leads to
 * Authorize, which sends the stored credentials or, when there are none, hands over to the derived
 * class's RegisterAndLogin. The replies return to OnLoginResponse or OnRegisterResponse, which
 * store the user id, start the bindings and raise LoginSucceeded; rejected credentials lead to
 * registration and a busy account to delayed retries. Credentials and user id live in the
 * preferences under keys made from the context id, so they outlast this object. Login retries and
 * identity polls share one stop token, and request replies hold the subsystem weakly.
 */
#include "backend/client/auth/auth_subsystem.h"

#include <charconv>

#include "backend/client/auth/auth_binding.h"
#include "backend/client/communicator/communicator_request.h"
#include "backend/client/communicator/quarn_communicator.h"
#include "backend/client/context/main_thread_wait.h"
#include "backend/client/context/quarn_analytics.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_constants.h"
#include "backend/client/context/quarn_log_service.h"
#include "backend/client/context/quarn_prefs.h"
#include "backend/client/context/quarn_services.h"

namespace Ostrel::Quarn {

namespace {

using ::Ostrel::Logging::LogLevel;

}  // namespace

AuthSubsystem::AuthSubsystem(std::shared_ptr<QuarnCommunicator> communicator,
                             std::shared_ptr<QuarnConfig> config)
    : communicator_(std::move(communicator)), config_(std::move(config)) {
  // The communicator may be null; the methods that send then do nothing or report failure, and
  // analytics and preferences come from the fallbacks below.
  if (communicator_) {
    analytics_ = communicator_->Analytics();
    logger_ = communicator_->CreateLogger("AuthSubsystem");
    loginStopwatch_ = QuarnStopwatch(communicator_->Scheduler().get());
  }
  if (!analytics_ && QuarnServices::IsInitialized() && config_)
    analytics_ = QuarnServices::Analytics().GetTracker(config_->ContextId());
  // The configuration's own preferences win over the shared ones, which serve only when the
  // configuration gives none.
  if (config_) prefs_ = config_->GetServices().prefs;
  if (!prefs_ && QuarnServices::IsInitialized()) prefs_ = QuarnServices::Locator()->SharedPrefs();
}

AuthSubsystem::~AuthSubsystem() {
  // Cancelled first, so a pending retry or identity poll does not go on after the object is gone.
  stop_.Cancel();
  // The communicator is shared and may live longer, so the handler is taken out of its event here.
  if (communicator_ && connectionSubscription_)
    communicator_->ConnectionSucceeded.Remove(*connectionSubscription_);
}

void AuthSubsystem::Attach() {
  if (!communicator_) return;
  // The communicator keeps this handler while the subsystem keeps the communicator; a strong
  // reference would close a cycle and neither would be freed. In a constructor weak_from_this()
  // would still be empty, hence the separate call after creation.
  std::weak_ptr<AuthSubsystem> weak = weak_from_this();
  connectionSubscription_ =
      communicator_->ConnectionSucceeded.Add("AuthSubsystem.OnConnectionSucceeded", [weak] {
        if (auto self = weak.lock()) self->OnConnectionSucceeded();
      });
}

void AuthSubsystem::StopWaits() { stop_.Cancel(); }

void AuthSubsystem::Trace(const std::string& text) const {
  if (logger_ && logger_->IsEnabled(LogLevel::Trace)) LogText(*logger_, LogLevel::Trace, text);
}

std::string AuthSubsystem::InstanceTag() const {
  return "(" + std::to_string(communicator_ ? communicator_->InstanceId() : 0) + ")";
}

// ---- user id ----------------------------------------------------------------------------

int32_t AuthSubsystem::UserID() {
  // Zero means "not known yet", so only a nonzero id is served from the cache; otherwise the
  // preferences are read again.
  if (userId_ != 0) return userId_;
  if (!prefs_ || !config_) return 0;
  const std::string key = QuarnPrefs::GetLoginUserID(config_->ContextId());
  userId_ = prefs_->GetInt(key, 0);
  if (userId_ == 0) {
    // An older form kept the id as text; it is converted once.
    const std::string text = prefs_->GetString(key, "");
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be a number that fits: "123" gives 123, while "12a" stops before its end
    // and an overflowing number reports an error, so both leave the id at 0.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
      userId_ = parsed;
      // Written as a number under the same key, so later reads take the GetInt path.
      prefs_->SetInt(key, parsed);
    }
  }
  if (userId_ == 0) return 0;
  // Reached only when the id was just loaded from the preferences; the cached return above does
  // not tell the tracker again.
  if (analytics_) analytics_->SetUserId(std::to_string(userId_));
  return userId_;
}

void AuthSubsystem::SetUserID(int32_t value) {
  // Zero is accepted too: ClaimRestoreToken passes it to forget the previous account's id, in
  // memory and in the preferences.
  userId_ = value;
  if (prefs_ && config_) prefs_->SetInt(QuarnPrefs::GetLoginUserID(config_->ContextId()), value);
  if (analytics_) analytics_->SetUserId(std::to_string(value));
}

// ---- login ------------------------------------------------------------------------------

void AuthSubsystem::OnConnectionSucceeded() {
  justRegistered_ = false;
  // Each connection gets the full number of delayed retries.
  loginAttempt_ = 0;
  // AutoLogin gates only this automatic start; Authorize can still be called directly, and a
  // successful login turns the flag back on.
  if (AutoLogin) Authorize();
}

void AuthSubsystem::Authorize() {
  // Delayed retries come back here, so a call that arrives after the login is complete or the
  // connection is lost must do nothing.
  if (!communicator_ || !communicator_->Connected() || communicator_->LoggedIn()) return;
  Trace(InstanceTag() + " Authorize");
  // Runs again at each retry and reconnect, so an override has to cope with bindings that already
  // exist, as GetBinding(true) does by returning the one it finds.
  if (UseDefaultBindings) InitDefaultBindings();
  if (!LoginWithInternalAuthData()) RegisterAndLogin();
}

bool AuthSubsystem::LoginWithInternalAuthData() {
  if (!prefs_ || !config_ || !communicator_) return false;
  const std::string& id = config_->ContextId();
  const std::string login = prefs_->GetString(QuarnPrefs::GetAuthUID(id), "");
  const std::string auth = prefs_->GetString(QuarnPrefs::GetAuthKey(id), "");
  // Both halves are needed; false is what makes Authorize fall through to registration.
  if (login.empty() || auth.empty()) return false;

  // The credentials go into a new object, so they are not added to the configuration's
  // LoginParameters, which are read again for the next attempt.
  auto data = config_->LoginParameters ? std::make_shared<QuarnObject>(*config_->LoginParameters)
                                       : std::make_shared<QuarnObject>();
  data->Set("login", login);
  data->Set("auth", auth);
  data->Set("version", 6);
  data->Set("appInfo", config_->AppInfo.value_or(""));
  data->Set("flagAutoJoinRoom", true);
  if (config_->CompressionEnabled) data->Set("flagCanPack", true);

  loginStopwatch_.Restart();
  std::weak_ptr<AuthSubsystem> weak = weak_from_this();
  // Capturing by reference works because RunAuthRequest runs the action before it returns. The
  // reply handler inside outlives this call and therefore copies the weak pointer.
  RunAuthRequest([&] {
    auto request = UnauthorizedRequest::Create(communicator_, QuarnMessageTypes::USER_LOGIN, data);
    request->Request([weak](const std::string& code, const QuarnObjectPtr& reply) {
      if (auto self = weak.lock()) self->OnLoginResponse(code, reply);
    });
  });
  // True means that the request was issued, not that the login succeeded; the outcome arrives in
  // OnLoginResponse.
  return true;
}

void AuthSubsystem::RunAuthRequest(const std::function<void()>& action) {
  if (!communicator_) return;
  // The old mode is remembered instead of assuming "off", so a call made while batch mode is
  // already on leaves it on.
  const bool previous = communicator_->BatchMode();
  communicator_->SetBatchMode(true);
  // Batch mode comes back whatever happens: a request left queued would never log in.
  struct Restore {
    QuarnCommunicator& communicator;
    bool previous;
    ~Restore() { communicator.SetBatchMode(previous); }
  } restore{*communicator_, previous};
  // The authentication request goes first; whatever the LoginRequested handlers send follows it,
  // still in batch mode, because `restore` acts only when the function is left.
  action();
  if (!LoginRequested.Empty()) {
    if (auto list = LoginRequested.Snapshot())
      for (const auto& entry : *list) entry.handler();
  }
}

void AuthSubsystem::OnLoginResponse(const std::string& errorCode, const QuarnObjectPtr& data) {
  // Keeps the object alive while bindings and other calls run below, even if one of them drops the
  // last outside owner.
  auto keep = shared_from_this();
  loginStopwatch_.Stop();
  if (analytics_) {
    auto properties = std::make_shared<QuarnObject>();
    // Measured from the Restart in LoginWithInternalAuthData and reported for failed logins as
    // well.
    properties->Set("request_time", static_cast<int64_t>(loginStopwatch_.ElapsedMs()));
    analytics_->TrackEvent(QuarnMessageTypes::USER_LOGIN, properties);
  }
  if (errorCode == QuarnErrorCodes::OK || errorCode == QuarnErrorCodes::ALREADY_LOGGED_IN) {
    SetUserID(data ? data->SafeGetValue<int32_t>("id", 0) : 0);
    if (data) {
      // A reply with no name, or one that is not text, leaves the earlier name in place.
      if (const auto* name = data->Item("name").GetIf<std::string>()) userName_ = *name;
    }
    // Id and name are set before this, so the bindings and the LoginSucceeded handlers already see
    // the new user.
    StartBindings();
    AutoLogin = true;
    loginAttempt_ = 0;
    RaiseLoginSucceeded();
  } else if (errorCode == QuarnErrorCodes::NO_SUCH_USER ||
             errorCode == QuarnErrorCodes::LOGIN_DATA_WRONG) {
    // Without this deletion the next Authorize would send the same rejected credentials again.
    if (prefs_ && config_) {
      prefs_->DeleteKey(QuarnPrefs::GetAuthUID(config_->ContextId()));
      prefs_->DeleteKey(QuarnPrefs::GetAuthKey(config_->ContextId()));
    }
    RegisterAndLogin();
  } else if (errorCode == QuarnErrorCodes::USER_ONLINE ||
             errorCode == QuarnErrorCodes::LOGOUT_IN_PROGRESS) {
    // The counter is 0 at the first refusal, so four retries follow, after 1, 2, 3 and 4 seconds;
    // the fifth refusal disconnects.
    if (loginAttempt_ < kMaxDelayedAuthorize)
      DelayedAuthorize();
    else if (communicator_)
      communicator_->Disconnect();
  } else {
    if (logger_)
      LogText(*logger_, LogLevel::Error,
              InstanceTag() + " " + QuarnMessageTypes::USER_LOGIN +
                  " - Unexpected error code: " + errorCode);
    if (communicator_) communicator_->Disconnect();
  }
}

void AuthSubsystem::DelayedAuthorize() {
  // Raised before the delay is computed: the first retry waits 1 * 1000 ms, the second 2 * 1000
  // ms.
  ++loginAttempt_;
  if (!communicator_ || !communicator_->Scheduler() || !communicator_->Runner()) return;
  std::weak_ptr<AuthSubsystem> weak = weak_from_this();
  RunOnMainThreadAfter(*communicator_->Scheduler(), communicator_->Runner(),
                       static_cast<uint32_t>(loginAttempt_) * 1000u, stop_.Token(), [weak] {
                         auto self = weak.lock();
                         // The connection may have dropped during the wait; a new one starts its
                         // own Authorize.
                         if (self && self->communicator_ && self->communicator_->Connected())
                           self->Authorize();
                       });
}

void AuthSubsystem::RaiseLoginSucceeded() {
  if (LoginSucceeded.Empty() || !communicator_ || !communicator_->Runner()) return;
  // A strong reference on purpose: the subsystem must exist until the queued event has run.
  auto self = shared_from_this();
  communicator_->Runner()->RunInMainThread([self] {
    self->LoginSucceeded.Raise([&self](const std::string& handler, const std::string& error) {
      self->Trace("RaiseEvent - Error in the handler " + handler + ": " + error);
    });
  });
}

// ---- registration -----------------------------------------------------------------------

void AuthSubsystem::FetchLoginId(const std::string& providerId,
                                 const std::shared_ptr<AuthIdFetcher>& fetcher,
                                 const ListPtr& providers, std::function<void()> done) {
  // Shared by the fetcher's callback and the poll, either of which may outlast this call.
  struct State {
    std::mutex lock;
    bool done = false;
  };
  auto state = std::make_shared<State>();
  const std::string contextId = config_ ? config_->ContextId() : "";
  if (fetcher) {
    // The fetcher may answer on another thread; the answer only fills the list and the mark.
    fetcher->Fetch(false, [state, providers, providerId, contextId](const std::string& uid) {
      std::lock_guard lock(state->lock);
      // Only the first answer counts; a second one would add the provider twice or change the list
      // after `done` has used it.
      if (state->done) return;
      // An empty id adds no entry but still sets the mark, so a device without this identity does
      // not hold up the registration.
      if (!uid.empty() && providers) {
        auto entry = std::make_shared<QuarnObject>();
        entry->Set("provider", providerId);
        // The login is the context id directly followed by the identity: context "ctx" and id
        // "abc" give "ctxabc".
        entry->Set("login", contextId + uid);
        providers->push_back(Value(entry));
      }
      // Set after the entry is added and under the same lock, so whoever sees the mark also sees
      // the complete entry.
      state->done = true;
    });
  } else {
    state->done = true;
  }
  auto isDone = [state] {
    std::lock_guard lock(state->lock);
    return state->done;
  };
  // A fetcher that answered at once, or a missing one, needs no poll: `done` runs before this
  // method returns.
  if (isDone()) {
    if (done) done();
    return;
  }
  if (!communicator_ || !communicator_->Scheduler() || !communicator_->Runner()) return;
  // Looks at the mark every 20 ms on the main thread, until the context stops it.
  auto scheduler = communicator_->Scheduler();
  auto runner = communicator_->Runner();
  auto token = stop_.Token();
  auto poll = std::make_shared<std::function<void()>>();
  // The function refers to itself weakly, since a strong reference would keep it alive forever.
  // Each scheduled wait holds it strongly instead, so it lives exactly as long as a further look
  // is pending.
  std::weak_ptr<std::function<void()>> weakPoll = poll;
  *poll = [isDone, done, scheduler, runner, token, weakPoll] {
    if (isDone()) {
      if (done) done();
      return;
    }
    if (auto next = weakPoll.lock())
      RunOnMainThreadAfter(*scheduler, runner, kFetchPollMs, token, [next] { (*next)(); });
  };
  RunOnMainThreadAfter(*scheduler, runner, kFetchPollMs, token, [poll] { (*poll)(); });
}

void AuthSubsystem::RequestRegisterAndLogin(const ListPtr& providers) {
  if (!communicator_ || !config_) return;
  auto data = config_->LoginParameters ? std::make_shared<QuarnObject>(*config_->LoginParameters)
                                       : std::make_shared<QuarnObject>();
  data->Set("version", 6);
  data->Set("appInfo", config_->AppInfo.value_or(""));
  data->Set("ckey", config_->ClientKey());
  // Without any identity an empty list is sent, so the field is present in every registration.
  data->Set("auths", providers ? providers : std::make_shared<List>());
  data->Set("flagAutoJoinRoom", true);
  if (config_->CompressionEnabled) data->Set("flagCanPack", true);
  std::weak_ptr<AuthSubsystem> weak = weak_from_this();
  RunAuthRequest([&] {
    auto request =
        UnauthorizedRequest::Create(communicator_, QuarnMessageTypes::AUTH_REGISTER_AND_LOGIN, data);
    request->Request([weak](const std::string& code, const QuarnObjectPtr& reply) {
      if (auto self = weak.lock()) self->OnRegisterResponse(code, reply);
    });
  });
}

void AuthSubsystem::OnRegisterResponse(const std::string& errorCode, const QuarnObjectPtr& data) {
  if (errorCode != QuarnErrorCodes::OK) return;
  auto keep = shared_from_this();
  SetUserID(data ? data->SafeGetValue<int32_t>("id", 0) : 0);
  // With these stored, the next Authorize logs in to this account instead of registering another
  // one.
  SetAuthData(data ? data->SafeGetString("uid", "") : "", data ? data->SafeGetString("password", "") : "");
  justRegistered_ = data ? data->SafeGetValue<bool>("registrationDone", false) : false;
  if (data) {
    // The providers named here are already bound by the registration itself. They are marked
    // before StartBindings, so a binding finds its mark when it starts.
    if (const auto* list = data->Item("authsBinded").GetIf<ListPtr>(); list && *list) {
      for (const Value& item : **list) {
        const DictionaryPtr& entry = item.AsDictionary();
        if (!entry) continue;
        const std::string provider = QuarnObject::SafeGetString(entry.get(), "provider", "");
        if (provider.empty()) continue;
        std::shared_ptr<AuthBinding> binding;
        for (const auto& b : bindings_)
          if (b && b->ProviderId() == provider) {
            binding = b;
            break;
          }
        // A provider with no binding object here still gets its mark, written straight to the
        // preferences under the context's key plus the provider id.
        if (binding)
          binding->SetBindDoneFlag(true);
        else if (prefs_ && config_)
          prefs_->SetInt(QuarnPrefs::GetAuthBindDone(config_->ContextId()) + provider, 1);
      }
    }
  }
  StartBindings();
  RaiseLoginSucceeded();
}

void AuthSubsystem::SetAuthData(const std::string& uid, const std::string& password) {
  if (!prefs_ || !config_) return;
  prefs_->SetString(QuarnPrefs::GetAuthUID(config_->ContextId()), uid);
  prefs_->SetString(QuarnPrefs::GetAuthKey(config_->ContextId()), password);
  // Saved once after both values, so the login and its password are written out together.
  prefs_->Save();
}

void AuthSubsystem::ClaimRestoreToken(const std::string& token, std::function<void(bool)> callback) {
  if (!communicator_ || !config_) {
    if (callback) callback(false);
    return;
  }
  auto data = std::make_shared<QuarnObject>();
  data->Set("ckey", config_->ClientKey());
  data->Set("token", token);
  std::weak_ptr<AuthSubsystem> weak = weak_from_this();
  auto request = UnauthorizedRequest::Create(communicator_, QuarnMessageTypes::AUTH_RESTORE, data);
  request->Request([weak, callback](const std::string& code, const QuarnObjectPtr& reply) {
    auto self = weak.lock();
    if (self && code == QuarnErrorCodes::OK) {
      // The marks describe the previous account, so they are cleared before the restored
      // credentials replace the old ones. No login is started here; the new credentials serve the
      // next Authorize.
      for (const auto& binding : self->bindings_) binding->SetBindDoneFlag(false);
      self->SetUserID(0);
      self->SetAuthData(reply ? reply->SafeGetString("uid", "") : "",
                        reply ? reply->SafeGetString("password", "") : "");
    }
    // The caller gets an answer even if the subsystem is gone by then, though nothing has been
    // stored in that case.
    if (callback) callback(code == QuarnErrorCodes::OK);
  });
}

// ---- bindings ---------------------------------------------------------------------------

const std::type_info& AuthSubsystem::ClassOf(const AuthBinding& binding) { return typeid(binding); }

void AuthSubsystem::AddBinding(std::shared_ptr<AuthBinding> binding) {
  // Nulls are dropped here because the loops below call each binding without checking it.
  if (binding) bindings_.push_back(std::move(binding));
}

void AuthSubsystem::StartBindings() {
  // Iterates over a copy, so a binding added while another one starts cannot invalidate the loop.
  const auto list = bindings_;
  for (const auto& binding : list) binding->Start();
}

void AuthSubsystem::BindAll() {
  const auto list = bindings_;
  for (const auto& binding : list) binding->Bind(nullptr);
}

void AuthSubsystem::ClearAllBindings() {
  for (const auto& binding : bindings_) binding->SetBindDoneFlag(false);
}

void AuthSubsystem::ReloginTo(const std::shared_ptr<AuthBinding>& binding,
                              std::function<void()> destroyContext, std::function<void()> startContext) {
  if (!binding) return;
  std::weak_ptr<AuthSubsystem> weak = weak_from_this();
  // The error code is ignored: the switch goes on whether or not the reset succeeded.
  binding->ResetAuth([weak, binding, destroyContext, startContext](const std::string&) {
    auto self = weak.lock();
    if (!self) return;
    self->ClearAllBindings();
    if (destroyContext) destroyContext();
    // Cleared separately because the given binding need not be in this subsystem's list.
    binding->SetBindDoneFlag(false);
    self->userId_ = 0;
    // The null token keeps this wait independent of stop_: disposing of the context stops the
    // subsystem's own waits, and the restart one second later must still happen.
    if (startContext && self->communicator_ && self->communicator_->Scheduler() &&
        self->communicator_->Runner())
      RunOnMainThreadAfter(*self->communicator_->Scheduler(), self->communicator_->Runner(), 1000,
                           nullptr, startContext);
  });
}

void AuthSubsystem::OnAccountBindingCollision(const std::shared_ptr<AuthBinding>& binding,
                                              const std::string& userName) {
  // With automatic binding no handler is asked; otherwise the AccountBindingCollision handlers
  // decide what happens to the binding.
  if (AutomaticallyBindCollisions) {
    if (binding) binding->Bind(nullptr);
    return;
  }
  if (auto list = AccountBindingCollision.Snapshot())
    for (const auto& entry : *list) entry.handler(binding, userName);
}

}  // namespace Ostrel::Quarn
