/*
 * Drives the client's login, registration and identity binding against a scripted server and a
 * clock the tests move, then checks the messages sent, the stored preferences, the events and the
 * log. A test builds a LoginRig, adjusts its fields or stores an account, and then calls Connect,
 * since the stored login and key decide whether the client logs in or registers. After that,
 * Advance moves time and Serve delivers the scripted answers, so a time-dependent check needs
 * both, in that order. The identity sources are installed statically, so one rig has to be gone
 * before the next is made.
 */
#include "backend/client/auth/auth_subsystem.h"

#include <gtest/gtest.h>

#include "backend/client/context/quarn_prefs.h"
#include "tests/backend/client/auth/auth_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

QuarnObjectPtr Obj(std::initializer_list<Dictionary::Entry> entries) {
  return std::make_shared<QuarnObject>(entries);
}

// Keys come back in the dictionary's own iteration order and nothing is sorted, so comparing them
// with a list also fixes the order of the fields in a message.
std::vector<std::string> Keys(const QuarnObjectPtr& d) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : *d) keys.push_back(k);
  return keys;
}

// A context's login subsystem against a server scripted in the test.
struct LoginRig : CommunicatorHarness {
  // The scripts capture this and read the code fields when a request is answered, not when the rig
  // is built. A test can therefore still change loginCodes, registerCode, existsCode or isSame
  // after construction, as long as it does so before the request is served.
  LoginRig() : server(*this) {
    IAuthIdentitySources::Install(identities);
    platform = PlatformAuthSubsystem::Create(communicator, config);
    platform->LoginSucceeded.Add("Test.OnLogin", [this] { ++logins; });
    server.script["user.login"] = [this](const QuarnObjectPtr& m) {
      std::string code = "ok";
      // Each login uses up one code, and an empty queue means "ok". With {"userOnline"} and
      // repeatLastCode false, the first login is refused and the next succeeds; with
      // repeatLastCode true the last code is never popped, so every login is refused.
      if (!loginCodes.empty()) {
        code = loginCodes.front();
        if (loginCodes.size() > 1 || !repeatLastCode) loginCodes.pop_front();
      }
      return std::vector<QuarnObjectPtr>{
          Reply("user.login", code, ScriptedServer::IdOf(m),
                Obj({{"id", 42}, {"name", "Alice"}, {"connectionID", "9"}, {"token", "bearer-abc"}}))};
    };
    server.script["auth.registerAndLogin"] = [this](const QuarnObjectPtr& m) {
      // The list of bound identities mixes a provider the client has a binding for, one it has
      // none for, and a plain number that is not an object, so the reader of the list must cope
      // with all three.
      auto binded = std::make_shared<List>(List{Value(Obj({{"provider", "dvid"}})),
                                                Value(Obj({{"provider", "xyz"}})), Value(5)});
      // Two messages answer one request. The user.login reply comes first with id 0, so it answers
      // no request by its id; the account itself is in the second, which carries the request's id.
      return std::vector<QuarnObjectPtr>{
          Reply("user.login", "ok", 0, Obj({{"connectionID", "9"}})),
          Reply("auth.registerAndLogin", registerCode, ScriptedServer::IdOf(m),
                Obj({{"id", 42}, {"uid", "acc-1"}, {"password", "pw-secret-9"},
                     {"registrationDone", true}, {"authsBinded", binded}}))};
    };
    server.script["auth.exists"] = [this](const QuarnObjectPtr& m) {
      return std::vector<QuarnObjectPtr>{Reply("auth.exists", existsCode, ScriptedServer::IdOf(m),
                                               Obj({{"isSame", isSame}, {"name", "Bob"}}))};
    };
    server.script["auth.bind"] = [](const QuarnObjectPtr& m) {
      return std::vector<QuarnObjectPtr>{Reply("auth.bind", "ok", ScriptedServer::IdOf(m))};
    };
  }
  // The identity polls are stopped before the static sources are reset, so that no wait outlives
  // the sources it asks. Both happen while the harness base, with its scheduler and queue, still
  // exists.
  ~LoginRig() {
    platform->StopWaits();
    IAuthIdentitySources::ResetStatics();
  }

  // Must run before Connect, because the choice between login and registration is made once the
  // connection opens. An empty key counts as no account.
  void StoreAccount(const std::string& login, const std::string& key) {
    services.store.SetString(QuarnPrefs::GetAuthUID(""), login);
    services.store.SetString(QuarnPrefs::GetAuthKey(""), key);
  }
  // Serve is part of connecting here: without it the login request would stay unanswered. On
  // return the whole exchange is over, including any binding messages that needed no waiting.
  void Connect() {
    communicator->Start();
    Current().Open();
    server.Serve();
  }
  // Counts login results of any outcome, refusals included, whereas the logins field counts only
  // raised LoginSucceeded events. Five refused logins give 5 here and 0 there.
  int LoginEvents() {
    const auto events = EventTypes();
    return static_cast<int>(std::count(events.begin(), events.end(), "user.login"));
  }

  // The same object is installed as the static source, so a test can change an identity at any
  // time, even while the client is polling for it.
  std::shared_ptr<FakeIdentities> identities = std::make_shared<FakeIdentities>();
  std::shared_ptr<PlatformAuthSubsystem> platform;
  ScriptedServer server;
  std::deque<std::string> loginCodes;
  bool repeatLastCode = false;
  std::string registerCode = "ok";
  std::string existsCode = "noSuchAuth";
  bool isSame = false;
  int logins = 0;
};

// The fixture is empty on purpose of the table tests: each case builds its own rig inside the loop
// and so starts with an empty store and a new connection.
class LoginTest : public ::testing::Test {};

}  // namespace

TEST_F(LoginTest, AFreshDeviceRegistersWithItsIdentities) {
  const std::string longId(65, 'a');
  struct Case {
    std::string device, advertising;
    std::vector<std::pair<std::string, std::string>> auths;
  };
  const std::string adid = "38400000-8cf0-11bd-b23e-10b96e40000d";
  // The device id is limited to 64 characters: the id of 64 is sent as it is, while the one of 65
  // is replaced by a 64-character digest. "n/a" means there is no device id, which leaves the
  // auths list empty, yet the client still registers.
  for (const Case& c : {
           Case{"device-123", "00000000-0000-0000-0000-000000000000", {{"dvid", "device-123"}}},
           Case{"n/a", "00000000-0000-0000-0000-000000000000", {}},
           Case{longId, "", {{"dvid", "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"}}},
           Case{std::string(64, 'b'), "", {{"dvid", std::string(64, 'b')}}},
           Case{"device-123", adid, {{"dvid", "device-123"}, {"adid", adid}}},
       }) {
    SCOPED_TRACE(c.device + " / " + c.advertising);
    LoginRig rig;
    rig.identities->deviceId = c.device;
    rig.identities->advertisingId = c.advertising;
    rig.Connect();

    EXPECT_TRUE(rig.server.Received("user.login").empty());
    const auto sent = rig.server.Received("auth.registerAndLogin");
    ASSERT_EQ(sent.size(), 1u);
    const auto data = ScriptedServer::DataOf(sent[0]);
    EXPECT_EQ(Keys(data), (std::vector<std::string>{"version", "appInfo", "ckey", "auths",
                                                    "flagAutoJoinRoom", "flagCanPack", "debugID"}));
    std::vector<std::pair<std::string, std::string>> auths;
    for (const Value& v : **data->Item("auths").GetIf<ListPtr>())
      auths.emplace_back(QuarnObject::SafeGetString(v.AsDictionary().get(), "provider", ""),
                         QuarnObject::SafeGetString(v.AsDictionary().get(), "login", ""));
    EXPECT_EQ(auths, c.auths);

    EXPECT_EQ(rig.services.store.GetString(QuarnPrefs::GetAuthUID(""), ""), "acc-1");
    EXPECT_EQ(rig.services.store.GetString(QuarnPrefs::GetAuthKey(""), ""), "pw-secret-9");
    EXPECT_GE(rig.services.store.SaveCount(), 1);
    EXPECT_EQ(rig.platform->UserID(), 42);
    EXPECT_TRUE(rig.platform->JustRegistered());
    EXPECT_EQ(rig.logins, 1);
    EXPECT_TRUE(rig.platform->GetBinding<DeviceIdBinding>(false)->IsBindDone());
    // The server named "xyz" as bound, and its flag is stored although no default binding has that
    // provider id. The flag's key is just the prefix followed by the provider's name.
    EXPECT_EQ(rig.services.store.GetInt(QuarnPrefs::GetAuthBindDone("") + "xyz", 0), 1);
    // The bindings started: an advertising identity not yet bound is checked.
    EXPECT_EQ(rig.server.Received("auth.exists").size(), c.auths.size() == 2 ? 1u : 0u);
  }
}

TEST_F(LoginTest, AStoredAccountLogsInWithTheLoginData) {
  for (bool compression : {true, false}) {
    SCOPED_TRACE(compression);
    LoginRig rig;
    rig.config->CompressionEnabled = compression;
    rig.StoreAccount("acc-7", "key-7");
    rig.Connect();
    ASSERT_EQ(rig.server.Received("user.login").size(), 1u);
    EXPECT_TRUE(rig.server.Received("auth.registerAndLogin").empty());
    const auto data = ScriptedServer::DataOf(rig.server.Received("user.login")[0]);
    // The field order differs from the registration message: here ckey follows the flags.
    // flagCanPack is left out entirely when compression is off, not sent as false.
    std::vector<std::string> keys = {"login", "auth", "version", "appInfo", "flagAutoJoinRoom"};
    if (compression) keys.push_back("flagCanPack");
    keys.insert(keys.end(), {"ckey", "debugID"});
    EXPECT_EQ(Keys(data), keys);
    EXPECT_EQ(data->SafeGetString("login", ""), "acc-7");
    EXPECT_EQ(data->SafeGetString("appInfo", ""), *rig.config->AppInfo);
    EXPECT_EQ(rig.platform->UserID(), 42);
    EXPECT_EQ(rig.platform->UserName(), "Alice");
    EXPECT_FALSE(rig.platform->JustRegistered());
    EXPECT_EQ(rig.logins, 1);
    EXPECT_EQ(rig.LoginEvents(), 1);
    EXPECT_TRUE(rig.communicator->LoggedIn());
  }
}

TEST_F(LoginTest, AnAccountTheServerRefusesIsReplacedInTheSameConnection) {
  struct Case {
    std::string key, code;
    size_t logins;
  };
  // In the first two cases the refused login is followed by a registration. In the third the key
  // is empty, so no login is sent at all and the scripted code stays unused.
  for (const Case& c : {Case{"key-7", "noSuchUser", 1}, Case{"key-7", "loginDataWrong", 1},
                        Case{"", "ok", 0}}) {
    SCOPED_TRACE(c.code + "/" + c.key);
    LoginRig rig;
    rig.StoreAccount("acc-7", c.key);
    rig.loginCodes = {c.code};
    rig.Connect();
    EXPECT_EQ(rig.server.Received("user.login").size(), c.logins);
    EXPECT_EQ(rig.server.Received("auth.registerAndLogin").size(), 1u);
    // A single transport was made, which shows that the registration went over the open connection
    // and not over a new one.
    EXPECT_EQ(rig.made.size(), 1u);
    EXPECT_EQ(rig.services.store.GetString(QuarnPrefs::GetAuthUID(""), ""), "acc-1");
    EXPECT_EQ(rig.logins, 1);
  }
}

TEST_F(LoginTest, UserOnlineRetriesAfterOneToFourSecondsThenDisconnects) {
  LoginRig rig;
  rig.StoreAccount("acc-7", "key-7");
  rig.loginCodes = {"userOnline"};
  rig.repeatLastCode = true;
  rig.Connect();
  // The waits add up, so logins go out at 0, 1, 3, 6 and 10 seconds. Each round stops one
  // millisecond short to show that nothing is sent early, then takes the last millisecond. The
  // refusal of the fifth login closes the connection.
  for (uint64_t wait : {1000u, 2000u, 3000u, 4000u}) {
    const size_t before = rig.server.Received("user.login").size();
    rig.Advance(wait - 1);
    rig.server.Serve();
    EXPECT_EQ(rig.server.Received("user.login").size(), before) << wait;
    rig.Advance(1);
    rig.server.Serve();
    EXPECT_EQ(rig.server.Received("user.login").size(), before + 1) << wait;
  }
  EXPECT_FALSE(rig.communicator->Connected());
  EXPECT_EQ(rig.LoginEvents(), 5);
  EXPECT_EQ(rig.logins, 0);
}

TEST_F(LoginTest, AnUnexpectedCodeIsLoggedAndDisconnects) {
  LoginRig rig;
  rig.StoreAccount("acc-7", "key-7");
  rig.loginCodes = {"gameServersOffline"};
  rig.Connect();
  EXPECT_FALSE(rig.communicator->Connected());
  EXPECT_TRUE(rig.logs.Has(Logging::LogLevel::Error,
                           "(" + std::to_string(rig.communicator->InstanceId()) +
                               ") user.login - Unexpected error code: gameServersOffline"));
  // The queue would have answered a second login with "ok", so one event and a closed connection
  // show that this code is not retried.
  EXPECT_EQ(rig.LoginEvents(), 1);
}

TEST_F(LoginTest, AFailedRegistrationDoesNothingUntilTheNextConnection) {
  LoginRig rig;
  rig.registerCode = "paramsWrong";
  rig.Connect();
  EXPECT_TRUE(rig.communicator->Connected());
  // The server sent an "ok" user.login message before the failed registration reply, so that
  // message alone must not raise LoginSucceeded.
  EXPECT_EQ(rig.logins, 0);
  EXPECT_EQ(rig.services.store.GetString(QuarnPrefs::GetAuthUID(""), ""), "");
}

TEST_F(LoginTest, TheUserIdKeptAsTextIsReadOnceAndRewrittenAsANumber) {
  struct Case {
    const char* stored;
    int32_t id;
  };
  // The text has to be a number as a whole: "12x" gives 0, not 12. No connection is needed, since
  // UserID reads the preference itself.
  for (const Case& c : {Case{"123", 123}, Case{"12x", 0}, Case{"", 0}}) {
    SCOPED_TRACE(c.stored);
    LoginRig rig;
    const std::string key = QuarnPrefs::GetLoginUserID("");
    rig.services.store.SetString(key, c.stored);
    EXPECT_EQ(rig.platform->UserID(), c.id);
    if (c.id != 0) {
      EXPECT_EQ(rig.services.store.GetInt(key, 0), c.id);
    }
  }
}

// A LoginRequested handler that throws still leaves batch mode as it was, so the queued login
// request goes out; the failure reaches the communicator's guard.
TEST_F(LoginTest, AThrowingLoginRequestedHandlerDoesNotStrandTheLogin) {
  LoginRig rig;
  rig.StoreAccount("acc-7", "key-7");
  rig.platform->LoginRequested.Add("Game.OnLoginRequested", [] { throw std::runtime_error("oops"); });
  rig.Connect();
  EXPECT_FALSE(rig.communicator->BatchMode());
  EXPECT_EQ(rig.server.Received("user.login").size(), 1u);
  EXPECT_TRUE(rig.communicator->LoggedIn());
  // The log names the outer connection handler and not Game.OnLoginRequested: the exception leaves
  // the LoginRequested event and is caught one level up. LoginSucceeded differs, guarding each of
  // its handlers separately.
  EXPECT_TRUE(rig.logs.HasPrefix("(" + std::to_string(rig.communicator->InstanceId()) +
                                 ") RaiseEvent - Error in the handler AuthSubsystem.OnConnectionSucceeded: oops"));
}

TEST_F(LoginTest, AThrowingLoginSucceededHandlerDoesNotStopTheOthers) {
  LoginRig rig;
  rig.StoreAccount("acc-7", "key-7");
  int after = 0;
  rig.platform->LoginSucceeded.Add("Game.Broken", [] { throw std::runtime_error("bad"); });
  // Added after the broken handler, so it runs only if the event carries on past an exception; the
  // rig's own counter was added before both.
  rig.platform->LoginSucceeded.Add("Game.After", [&] { ++after; });
  rig.Connect();
  EXPECT_EQ(rig.logins, 1);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(rig.logs.Has(Logging::LogLevel::Trace, "RaiseEvent - Error in the handler Game.Broken: bad"));
}

// ---- bindings -----------------------------------------------------------------------------

TEST_F(LoginTest, ASocialNetworkLoginThatAppearsLaterIsCheckedAndBound) {
  struct Case {
    std::string existsCode;
    bool isSame, autoBind;
    bool bindSent, flag;
    int collisions;
  };
  // An unknown identity is bound. One already tied to this same account only gets its flag set,
  // with no bind message. One tied to another account raises the collision event and stays
  // unbound, unless automatic binding is on, in which case it is bound without the event.
  for (const Case& c : {Case{"noSuchAuth", false, false, true, true, 0},
                        Case{"ok", true, false, false, true, 0},
                        Case{"ok", false, false, false, false, 1},
                        Case{"ok", false, true, true, true, 0}}) {
    SCOPED_TRACE(c.existsCode + (c.isSame ? " same" : "") + (c.autoBind ? " auto" : ""));
    LoginRig rig;
    // Without a device id the device binding sends no check of its own, so the single auth.exists
    // expected below can only be the social network's.
    rig.identities->deviceId = "n/a";
    rig.existsCode = c.existsCode;
    rig.isSame = c.isSame;
    rig.platform->AutomaticallyBindCollisions = c.autoBind;
    int collisions = 0;
    rig.platform->AccountBindingCollision.Add(
        "Test.OnCollision", [&](const std::shared_ptr<AuthBinding>& b, const std::string& name) {
          ++collisions;
          EXPECT_EQ(b->ProviderId(), "fb");
          EXPECT_EQ(name, "Bob");
        });
    rig.StoreAccount("acc-7", "key-7");
    rig.Connect();
    EXPECT_TRUE(rig.server.Received("auth.exists").empty());
    rig.Advance(300);
    // The poll runs every 100 ms. The token appears just after the one at 300 ms, so nothing is
    // sent at 399 and the check goes out at 400.
    rig.identities->socialToken = IAuthIdentitySources::AccessToken{"fb-token-xyz", "fbuser123"};
    rig.Advance(99);
    rig.server.Serve();
    EXPECT_TRUE(rig.server.Received("auth.exists").empty());
    rig.Advance(1);
    rig.server.Serve();
    const auto exists = rig.server.Received("auth.exists");
    ASSERT_EQ(exists.size(), 1u);
    const auto data = ScriptedServer::DataOf(exists[0]);
    EXPECT_EQ(Keys(data), (std::vector<std::string>{"ckey", "provider", "login", "userID", "debugID"}));
    EXPECT_EQ(data->SafeGetString("login", ""), "fbuser123");
    const auto bind = rig.server.Received("auth.bind");
    ASSERT_EQ(bind.size(), c.bindSent ? 1u : 0u);
    if (c.bindSent) {
      const auto b = ScriptedServer::DataOf(bind[0]);
      EXPECT_EQ(Keys(b), (std::vector<std::string>{"ckey", "provider", "login", "loginInt", "authInt",
                                                   "auth", "debugID"}));
      EXPECT_EQ(b->SafeGetString("auth", ""), "fb-token-xyz");
      // Two credentials travel in one bind message: auth is the social network's token, while
      // authInt is the key of the stored account.
      EXPECT_EQ(b->SafeGetString("authInt", ""), "key-7");
    }
    EXPECT_EQ(rig.platform->GetBinding<FacebookBinding>(false)->IsBindDone(), c.flag);
    EXPECT_EQ(collisions, c.collisions);
    // Each binding object checks once in its life.
    rig.platform->GetBinding<FacebookBinding>(false)->Start();
    EXPECT_TRUE(rig.logs.Has(Logging::LogLevel::Trace, "Start - Already started"));
  }
}

TEST_F(LoginTest, TheBindFlagIsOneWhenBoundAndClearingDeletesIt) {
  LoginRig rig;
  const std::string key = QuarnPrefs::GetAuthBindDone("") + "adid";
  // A stored 2 does not count as bound, so the flag cannot be treated as simply non-zero.
  rig.services.store.SetInt(key, 2);
  auto binding = rig.platform->GetBinding<AdvertisingIdBinding>(true);
  EXPECT_FALSE(binding->IsBindDone());
  binding->SetBindDoneFlag(true);
  EXPECT_EQ(rig.services.store.GetInt(key, 0), 1);
  binding->SetBindDoneFlag(false);
  EXPECT_FALSE(rig.services.store.HasKey(key));
}

namespace {
// Adds no behavior and inherits the "fb" provider id; it exists so that a lookup can tell an exact
// class from a derived one.
class OwnFacebookBinding : public FacebookBinding {
 public:
  using FacebookBinding::FacebookBinding;
};
}  // namespace

TEST_F(LoginTest, FindBindingTakesADerivedClassOnlyWhenAsked) {
  LoginRig rig;
  auto own = rig.platform->GetBinding<OwnFacebookBinding>(true);
  EXPECT_EQ(rig.platform->FindBinding<FacebookBinding>(false), nullptr);
  EXPECT_EQ(rig.platform->FindBinding<FacebookBinding>(true), own);
  rig.platform->InitDefaultBindings();  // adds the exact classes that are missing
  std::vector<std::string> providers;
  for (const auto& b : rig.platform->Bindings()) providers.push_back(b->ProviderId());
  // The derived binding is first because it was added first. It does not count as the exact class,
  // so the defaults add a second "fb" after it.
  EXPECT_EQ(providers, (std::vector<std::string>{"fb", "dvid", "adid", "fb", "amzn"}));
}

TEST_F(LoginTest, NoSecretReachesTheLog) {
  LoginRig rig;
  rig.identities->socialToken = IAuthIdentitySources::AccessToken{"fb-token-xyz", "fbuser123"};
  rig.Connect();  // registers, then binds the device and the social identity
  rig.Advance(100);
  rig.server.Serve();
  ASSERT_EQ(rig.server.Received("auth.bind").size(), 1u);  // fb (dvid came back bound)
  // A second run logs in with the stored account.
  rig.communicator->Disconnect();
  rig.Connect();
  // The second run is needed because the "bearer-abc" token comes only in the answer to a login
  // with a stored account, and that login sends the password kept from the registration.
  ASSERT_EQ(rig.server.Received("user.login").size(), 1u);
  bool sawBindLine = false;
  for (const auto& line : rig.logs.Lines()) {
    for (const char* secret : {"client-secretkey01", "pw-secret-9", "fb-token-xyz", "bearer-abc"})
      EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    // Keeps the search above from passing for want of logging: the line written when the social
    // identity is bound must be present, and still hold none of the secrets. The identity's login,
    // unlike its token, may be logged.
    sawBindLine |= line.text.rfind("(fb) send user.bind ", 0) == 0;
  }
  EXPECT_TRUE(sawBindLine);
  EXPECT_TRUE(rig.logs.HasPrefix("OnIdFetched: fbuser123"));
}

TEST_F(LoginTest, TheIdentityWaitsEndWithTheContextAndTheStoreIdArrivesOnTheMainThread) {
  LoginRig rig;
  rig.identities->deviceId = "n/a";
  rig.StoreAccount("acc-7", "key-7");
  rig.Connect();
  rig.Advance(500);  // the social and store fetchers keep looking
  EXPECT_GT(rig.scheduler->PendingTimers(), 0u);

  // The store id is set from outside; the pool sees it, the main thread sends the check.
  rig.platform->GetBinding<AmazonBinding>(false)->Fetcher()->SetValue("amzn-1");
  rig.scheduler->Advance(100);
  EXPECT_TRUE(rig.server.Received("auth.exists").empty());
  // Serve drains the main queue before it looks for new messages, and that is where the check
  // found by the poll is sent.
  rig.server.Serve();
  ASSERT_EQ(rig.server.Received("auth.exists").size(), 1u);
  EXPECT_EQ(ScriptedServer::DataOf(rig.server.Received("auth.exists")[0])->SafeGetString("provider", ""), "amzn");

  // Nothing polls for a stopped context any more.
  rig.platform->StopWaits();
  rig.Drain();
  // The scheduler is moved directly with no drain afterwards, so anything a surviving poll had
  // posted would still be in the queue when it is counted. The drain before it clears what was
  // already waiting.
  rig.scheduler->Advance(1000);
  EXPECT_EQ(rig.services.queue.Pending(), 0u);
}

TEST_F(LoginTest, ARestoreTokenOrAResetSwitchesTheStoredAccount) {
  LoginRig rig;
  rig.StoreAccount("acc-7", "key-7");
  rig.server.script["auth.restore"] = [](const QuarnObjectPtr& m) {
    return std::vector<QuarnObjectPtr>{Reply("auth.restore", "ok", ScriptedServer::IdOf(m),
                                             Obj({{"uid", "acc-8"}, {"password", "key-8"}}))};
  };
  rig.server.script["auth.reset"] = [](const QuarnObjectPtr& m) {
    return std::vector<QuarnObjectPtr>{Reply("auth.reset", "ok", ScriptedServer::IdOf(m),
                                             Obj({{"uid", "acc-9"}, {"password", "key-9"}}))};
  };
  rig.Connect();
  auto dvid = rig.platform->GetBinding<DeviceIdBinding>(false);
  // Makes the later check meaningful: the flag has to be set first for the claim to be seen
  // clearing it.
  ASSERT_TRUE(dvid->IsBindDone());  // bound after the login
  std::vector<bool> claimed;
  rig.platform->ClaimRestoreToken("token-1", [&](bool ok) { claimed.push_back(ok); });
  rig.server.Serve();
  EXPECT_EQ(claimed, (std::vector<bool>{true}));
  EXPECT_EQ(rig.services.store.GetString(QuarnPrefs::GetAuthUID(""), ""), "acc-8");
  EXPECT_FALSE(dvid->IsBindDone());
  // The id 42 belonged to the old account, so it is dropped together with the binding flags. The
  // new account's id is known only after its own login.
  EXPECT_EQ(rig.platform->UserID(), 0);

  int destroyed = 0, started = 0;
  // The two callbacks mark separate moments. The first has run once the reset is answered and the
  // new account stored; the second follows 1000 ms later, so after 999 ms it has not yet been
  // called.
  rig.platform->ReloginTo(dvid, [&] { ++destroyed; }, [&] { ++started; });
  rig.server.Serve();
  EXPECT_EQ(rig.services.store.GetString(QuarnPrefs::GetAuthUID(""), ""), "acc-9");
  EXPECT_EQ(destroyed, 1);
  rig.Advance(999);
  EXPECT_EQ(started, 0);
  rig.Advance(1);
  EXPECT_EQ(started, 1);
}
