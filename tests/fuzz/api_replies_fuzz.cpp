// Fuzzes what the API layer reads from the server's replies and pushes: the input is one
// MessagePack map, applied as "attr.getAll" and "attr.changed" data to a fresh attribute set
// (twice, so that later values take the queued path), as a "vars.getAll" reply, and into every
// generated record and list reader. Only the errors of malformed data may leave: a value that
// does not convert, an element that is not a map, a JSON text that is not an object.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "backend/data/api/quarn_api_messages.h"
#include "backend/data/api/quarn_api_user_attributes.h"
#include "backend/data/api/quarn_api_vars.h"
#include "engine/core/engine.h"
#include "foundation/message/invariant.h"
#include "foundation/message/json_codec.h"
#include "foundation/message/message_pack.h"

using namespace Ostrel;
using namespace Ostrel::MessagePack;
using namespace Ostrel::Quarn::Api;
using namespace Ostrel::Quarn::Api::Messages;

namespace {

class NoService : public AbstractQuarnApiService {
 public:
  NoService() : AbstractQuarnApiService(nullptr, nullptr) {}
};

template <class F>
void Contained(F&& step) {
  try {
    step();
  } catch (const ConversionError&) {
  } catch (const std::invalid_argument&) {
  } catch (const JSONParseError&) {
  }
}

template <class R>
void Records(const QuarnObjectPtr& map, const char* key) {
  Contained([&] {
    for (const auto& r : ReadRecords<R>(map, key)) r.ConvertToQuarnObject();
  });
  Contained([&] {
    for (const auto& r : ReadJsonRecords<R>(map, key)) r.ConvertToQuarnObject();
  });
  R(map).ConvertToQuarnObject();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static engine::Engine engine{engine::EngineConfig{.workerThreads = 0}};
  Value parsed;
  try {
    parsed = MessagePackDeserializer::Parse(std::span<const std::uint8_t>(data, size));
  } catch (const MessagePackParseError&) {
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
  QuarnObjectPtr map = parsed.AsQuarnObject();
  if (!map) return 0;

  {
    NoService service;
    UserAttributes attrs(service);
    for (int round = 0; round < 2; ++round) {
      Contained([&] { attrs.OnMessageReceived("attr.getAll", "ok", map, 0); });
      Contained([&] { attrs.OnMessageReceived("attr.changed", "ok", map, 0); });
    }
    QuarnApiModuleVars vars(service);
    Contained([&] { vars.HandleGetAllReply("ok", map, [](const std::string&, const std::vector<GameVariable>&) {}); });
    Contained([&] {
      for (const auto& a : ReadUserAttributeList(map)) a.ConvertToQuarnObject();
    });
  }
  UserAttributeWriteQueue::ResetStatics();
  engine.Step(0);  // the cancelled windows end

  for (const char* key : {"list", "data", "self", "logic", "info", "userInfos", "results", "node", "vars"}) {
    Records<ChatMessage>(map, key);
    Records<ClanChatMessage>(map, key);
    Records<ClanData>(map, key);
    Records<ClanInfo>(map, key);
    Records<ClanSearchField>(map, key);
    Records<LeaderboardRecord>(map, key);
    Records<UserBadge>(map, key);
    Records<UserBadgeV2>(map, key);
    Records<UserInfo>(map, key);
    Records<UserLogicVar>(map, key);
    Records<UserLogicResult>(map, key);
    Contained([&] { Records<UserLogicNode>(map, key); });
    Contained([&] { Records<UserLogicTree>(map, key); });
    Contained([&] { ReadMaps(map, key); });
  }
  return 0;
}
