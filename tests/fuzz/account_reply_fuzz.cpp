// Fuzzes what the login flows, the bindings, the attribute getters and the request objects
// read from the server: the input (a state byte, a flags byte, then a MessagePack reply) is
// delivered on a fake transport to a context waiting in that state. No crash, no exception out
// of a callback, at most one callback per request.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "backend/client/auth/user_attribute_getter.h"
#include "backend/client/context/quarn_prefs.h"
#include "foundation/message/message_pack.h"
#include "tests/backend/client/auth/auth_test_support.h"
#include "tests/fuzz/fuzz_input.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

// The first input byte modulo kStateCount picks the state, so 13 gives 3, kBindSent. Reordering or
// inserting entries changes what saved inputs exercise, and kStateCount must stay last.
enum State : uint8_t {
  kLoginSent, kRegistrationSent, kExistsSent, kBindSent, kResetSent,
  kAttrGet, kAttrGetMulti, kAuthGetAttr, kRequestSent, kRoomJoinSent, kStateCount
};

QuarnObjectPtr Obj(std::initializer_list<Dictionary::Entry> entries) {
  return std::make_shared<QuarnObject>(entries);
}

// Builds a fresh client for each input. The identity sources are installed process-wide, and the
// fuzzer runs many inputs in one process, so the destructor must reset them or they would carry
// over into the next run.
struct Rig : CommunicatorHarness {
  Rig() {
    identities->deviceId = "device-123";
    identities->advertisingId = "38400000-8cf0-11bd-b23e-10b96e40000d";
    identities->socialToken = IAuthIdentitySources::AccessToken{"fb-token", "fbuser123"};
    IAuthIdentitySources::Install(identities);
    platform = PlatformAuthSubsystem::Create(communicator, config);
  }
  ~Rig() {
    platform->StopWaits();
    IAuthIdentitySources::ResetStatics();
  }
  // The check on made comes first because Current() needs a transport to exist.
  QuarnObjectPtr LastSent() { return made.empty() || Current().sent.empty() ? nullptr : Current().sent.back(); }
  // Stores the credentials before opening, then answers user.login with a fixed success, so that
  // the fuzzed reply meets a client already past its login.
  void LoggedIn() {
    services.store.SetString(QuarnPrefs::GetAuthUID(""), "acc-7");
    services.store.SetString(QuarnPrefs::GetAuthKey(""), "key-7");
    platform->AutoLogin = false;
    Open();
    Current().Deliver(Reply("user.login", "ok", 0, Obj({{"connectionID", "9"}})));
    Drain();
  }

  std::shared_ptr<FakeIdentities> identities = std::make_shared<FakeIdentities>();
  std::shared_ptr<PlatformAuthSubsystem> platform;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzinput::Reader in{data, size};
  const auto state = static_cast<State>(in.Byte() % kStateCount);
  const uint8_t flags = in.Byte();
  QuarnObjectPtr reply;
  try {
    // Byte() does not move past the end, so pos never exceeds size and the subtraction cannot
    // wrap, even for inputs shorter than two bytes.
    Value parsed = MessagePack::MessagePackDeserializer::Parse(
        std::span<const std::uint8_t>(data + in.pos, size - in.pos));
    reply = parsed.AsQuarnObject();
  } catch (const std::exception&) {
    return 0;
  }
  // A valid MessagePack value that is not a map ends here, before the cost of building a Rig.
  if (!reply) return 0;

  Rig rig;
  int callbacks = 0;
  // Traps on the second call. No call at all is accepted, since a fuzzed reply need not answer the
  // request.
  auto once = [&callbacks] { fuzzinput::Check(++callbacks <= 1); };
  switch (state) {
    // Differs from kRegistrationSent only in the stored credentials, which give the client an
    // account to log in with.
    case kLoginSent:
      rig.services.store.SetString(QuarnPrefs::GetAuthUID(""), "acc-7");
      rig.services.store.SetString(QuarnPrefs::GetAuthKey(""), "key-7");
      rig.Open();
      break;
    case kRegistrationSent:
      rig.Open();
      break;
    case kExistsSent:
      rig.LoggedIn();
      rig.platform->InitDefaultBindings();
      rig.platform->StartBindings();  // dvid and adid ask "auth.exists"
      rig.Drain();
      break;
    case kBindSent:
      rig.LoggedIn();
      rig.platform->GetBinding<DeviceIdBinding>(true)->Bind(
          [&](const std::shared_ptr<AuthBinding>&, const std::string&) { once(); });
      break;
    case kResetSent:
      rig.LoggedIn();
      rig.platform->GetBinding<FacebookBinding>(true)->ResetAuth([&](const std::string&) { once(); });
      break;
    case kAttrGet:
      rig.Open();
      UserAttributeGetter(rig.communicator).GetUserAttribute(7, "level", [&](auto&&...) { once(); });
      break;
    case kAttrGetMulti:
      rig.Open();
      UserAttributeGetter(rig.communicator).GetUserAttributes(7, {"a", "b"}, [&](auto&&...) { once(); });
      break;
    case kAuthGetAttr:
      rig.Open();
      UnauthorizedUserAttributeGetter(rig.communicator)
          .GetUserAttribute("dvid", "device-1", "level", [&](auto&&...) { once(); });
      break;
    case kRequestSent:
      rig.LoggedIn();
      QuarnCommunicatorRequest::Create(rig.communicator, rig.platform, "attr.getAll", nullptr)
          ->Request([&](const std::string&, const QuarnObjectPtr&) { once(); });
      break;
    // Leaves two requests outstanding. Only the room.move callback is counted, because one
    // legitimate call from each would already make two.
    case kRoomJoinSent:
      rig.LoggedIn();
      QuarnCommunicatorRequest::Create(rig.communicator, rig.platform, "room.move", nullptr)
          ->Request([&](const std::string&, const QuarnObjectPtr&) { once(); });
      QuarnCommunicatorRequest::Create(rig.communicator, rig.platform, "room.join", nullptr)
          ->Request([&](const std::string&, const QuarnObjectPtr&) {});
      break;
    // Unreachable after the modulo; it only completes the switch over the enum.
    case kStateCount:
      break;
  }
  // Lets queued work run first, so that LastSent sees the request this state was set up to send.
  rig.Drain();
  // Aim the reply at what waits, unless the flags leave its own type or id.
  if (auto waiting = rig.LastSent()) {
    // The two bits act separately: flags 3 matches both type and id, while flags 2 gives a
    // matching id with whatever type the input held.
    if (flags & 1) reply->Set("t", waiting->SafeGetString("t", ""));
    if (flags & 2) reply->Set("id", waiting->SafeGetValue<int32_t>("id", 0));
  }
  if (rig.made.empty()) return 0;
  try {
    rig.Current().Deliver(reply);
    rig.Drain();
    // A repeated reply must not run the callback again; once would trap on it.
    if (flags & 4) rig.Current().Deliver(reply);  // the same reply twice
    rig.Drain();
    rig.Advance(5000);  // retries and delayed logins
    rig.Drain();
  } catch (...) {
    // Catches everything, so an exception of any type that leaves delivery or the timers counts as
    // a failure.
    fuzzinput::Check(false);
  }
  // An exception caught and logged inside the client never reaches the catch above, so the log is
  // searched too. The text must match the logged spelling exactly, or this check could never fire.
  for (const auto& line : rig.logs.Lines())
    fuzzinput::Check(line.text.find("Callback invokation error") == std::string::npos);
  return 0;
}
