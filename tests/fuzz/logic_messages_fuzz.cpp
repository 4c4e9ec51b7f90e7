// Fuzzes the logic and badge managers with MessagePack bytes as message data: the first byte
// picks the message type, the rest is the data map, handed to loaded managers over fixture
// tables (no communicator, so everything runs synchronously). A handler may reject a message
// with an exception, as the communicator's guard would report it; it never crashes, and the
// managers' lookups stay consistent with their lists.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>

#include "backend/data/logic/badges_manager.h"
#include "backend/data/logic/logic_manager.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "foundation/message/message_pack.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;

struct OpenLogic : LogicManager {
  using LogicManager::LogicManager;
  using LogicManager::OnQuarnMessageReceived;
};
struct OpenBadges : BadgesManager {
  using BadgesManager::BadgesManager;
  using BadgesManager::OnQuarnMessageReceived;
};

template <class TItem>
std::shared_ptr<QuarnTable<TItem>> Loaded(const char* json) {
  auto table = std::make_shared<QuarnTable<TItem>>();
  Tables::QuarnTableParser::Parse<typename TableWrapperOf<TItem>::type>(table->GetItems(), json);
  table->MarkLoaded(QuarnTableBase::LoadingLocation::Cache);
  return table;
}

const char* const kTypes[] = {"logic.get", "logic.exitNode", "logic.progress", "logic.incVar",
                              "badgeV2.get", "badgeV2.level", "badgeV2.progress"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto logicTable = Loaded<QuarnTableLogicItem>(
      R"({"list": [{"id": 1, "tags": ["t"], "nodes": [{"id": 5, "vars": [{"type": "counter", "name": "c"}],
          "checks": [{"type": "timer", "value": 2}, {"type": "client", "name": "k"}]}, {"id": 6}]}]})");
  static auto badgesTable = Loaded<QuarnTableBadgesItem>(R"({"list": [{"id": 1, "stringID": "b"}]})");
  OpenLogic logic(nullptr, nullptr, logicTable);
  OpenBadges badges(nullptr, nullptr, badgesTable);
  fuzzinput::Reader in{data, size};
  // Several messages per input, so later lists meet the state earlier ones left.
  while (!in.Done()) {
    const char* type = kTypes[in.Byte() % (sizeof(kTypes) / sizeof(kTypes[0]))];
    const size_t length = in.Word() % 512;
    const auto bytes = in.Take(length);
    QuarnObjectPtr message;
    try {
      Value parsed = MessagePack::MessagePackDeserializer::Parse(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
      if (parsed.IsQuarnObject()) message = parsed.AsQuarnObject();
    } catch (const MessagePack::MessagePackParseError&) {
    }
    try {
      logic.OnQuarnMessageReceived(type, "ok", message, 0);
    } catch (const std::exception&) {
    }
    try {
      badges.OnQuarnMessageReceived(type, "ok", message, 0);
    } catch (const std::exception&) {
    }
    for (const auto& [id, node] : logic.Nodes()) fuzzinput::Check(node && node->id == id);
    for (const auto& badge : badges.Badges()) {
      std::shared_ptr<UserBadge> found;
      fuzzinput::Check(badge && badges.TryGetBadge(badge->id, found) && found->id == badge->id);
    }
  }
  return 0;
}
