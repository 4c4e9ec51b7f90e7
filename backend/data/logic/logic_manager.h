#pragma once

// LogicManager mirrors the player's current nodes in the server-side logic trees as the server
// reports them ("logic.get"), counts their timers down once a second, raises events when the
// server reports a node left ("logic.exitNode") or a variable changed ("logic.progress"), and
// tells the server about client counters ("logic.incVar"). The countdown runs on the main
// thread, like the message handlers, so the two never touch Nodes at the same time.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/client/communicator/quarn_event.h"
#include "backend/data/logic/quarn_api_module_manager_with_table.h"
#include "backend/data/logic/quarn_table_logic.h"
#include "backend/data/tables/quarn_table.h"

namespace Ostrel::Logging {
class ILogger;
}

namespace Ostrel::Quarn::Api {

using QuarnLogicTable = QuarnTable<QuarnTableLogicItem>;

// Node definitions by id: the first definition of each id in table order, with its row.
class QuarnTableLogicIndex {
 public:
  QuarnTableLogicIndex() = default;
  explicit QuarnTableLogicIndex(const QuarnLogicTable* table);
  std::pair<std::shared_ptr<QuarnTableLogicItem>, std::shared_ptr<QuarnTableLogicNode>> Find(int32_t nodeId) const;

 private:
  std::unordered_map<int32_t, std::pair<std::shared_ptr<QuarnTableLogicItem>, std::shared_ptr<QuarnTableLogicNode>>>
      nodes_;
};

class QuarnLogicNodeVar {
 public:
  std::shared_ptr<QuarnTableLogicNodeVar> var;
  int32_t value = 0;
  int32_t maxValue = 0;

  OptionalText name() const { return var ? var->name : std::nullopt; }
  float condValue() const;
};

using QuarnLogicNodeVars = std::vector<std::shared_ptr<QuarnLogicNodeVar>>;

class LogicNode {
 public:
  // Builds the node from the "node" object of a "logic.get" element. A node the table does not
  // know keeps only its id (the error is logged to `logger`, when given). An element of "vars"
  // that is neither null nor an object throws.
  LogicNode(const Dictionary& data, const QuarnLogicTable* logicTable,
            const std::shared_ptr<::Ostrel::Logging::ILogger>& logger = nullptr);
  LogicNode(const Dictionary& data, const QuarnTableLogicIndex& index,
            const std::shared_ptr<::Ostrel::Logging::ILogger>& logger = nullptr);

  int32_t id = 0;
  std::shared_ptr<QuarnTableLogicItem> tree;
  std::shared_ptr<QuarnTableLogicNode> node;
  // Null without a definition or without a "vars" list.
  std::shared_ptr<QuarnLogicNodeVars> vars;
  int32_t timeleft = -1;
  bool isTimeout = false;

  OptionalText name() const { return node ? node->name : std::nullopt; }
  OptionalText stringID() const { return node ? node->stringID : std::nullopt; }
  const std::vector<std::shared_ptr<QuarnTableLogicRawNodeResult>>* results() const {
    return node ? &node->results : nullptr;
  }

  // Takes the very variable list of a newer copy of this node and refreshes the timer from it.
  void CopyVars(const LogicNode* src_node);
  bool RefreshTimerVar(const OptionalText& var_type, int32_t var_value);
  bool HasCheckType(const std::string& check_type) const;
  bool HasCheckName(const std::string& check_name) const;
  OptionalText GetPurchaseProductSku() const;

 private:
  void Build(const Dictionary& data, const QuarnTableLogicIndex& index, const std::shared_ptr<::Ostrel::Logging::ILogger>& logger);
};

using LogicNodes = std::map<int32_t, std::shared_ptr<LogicNode>>;

class LogicManager : public AbstractQuarnApiModuleManagerWithTable {
 public:
  static constexpr std::chrono::milliseconds UpdateMinTimeout{30000};
  static constexpr uint32_t kSecondsTimerIntervalMs = 1000;

  LogicManager(std::shared_ptr<QuarnCommunicator> communicator, RequestFactoryMethod requestFactory,
               std::shared_ptr<QuarnLogicTable> logicTable);
  ~LogicManager() override;

  QuarnEvent<const LogicNodes&> LogicUpdated;
  QuarnEvent<const std::shared_ptr<LogicNode>&, const ListPtr&> ExitNode;
  QuarnEvent<const std::shared_ptr<LogicNode>&, const std::shared_ptr<QuarnLogicNodeVar>&, int32_t> NodeProgress;

  const LogicNodes& Nodes() const { return nodes_; }
  std::shared_ptr<LogicNode> GetNodeById(int32_t id) const;
  std::shared_ptr<LogicNode> GetNodeByTreeId(int32_t id) const;
  std::shared_ptr<LogicNode> GetNodeByName(const OptionalText& name) const;
  std::shared_ptr<LogicNode> GetNodeByTreeStringID(const OptionalText& stringID) const;
  std::shared_ptr<LogicNode> GetNodeByTag(const std::string& tag) const;

  void RequestLogicGet(bool force);
  void IncVar(const LogicNode* node, const std::string& name);
  void IncVar(const std::string& name, int32_t tree_id);

  void Dispose() override;

  // Whether the one-second countdown runs (tests).
  bool CountdownRunning() const { return _secondsTimer != nullptr; }

 protected:
  void OnQuarnMessageReceived(const std::string& messageType, const std::string& errorCode,
                              const QuarnObjectPtr& data, int32_t requestId) override;

 private:
  void OnLogicGet(const std::string& errorCode, const QuarnObjectPtr& data);
  void OnExitNode(const QuarnObjectPtr& data);
  void OnProgress(const QuarnObjectPtr& data);
  void Tag(const std::shared_ptr<LogicNode>& node);
  const QuarnTableLogicIndex& Index();
  void StartSecondsTimer();
  void ScheduleTick();
  void Tick();
  int64_t RefTimeMs() const;

  LogicNodes nodes_;
  std::unique_ptr<std::map<std::string, std::shared_ptr<LogicNode>>> _taggedNodes;
  std::shared_ptr<QuarnLogicTable> _logicTable;
  std::optional<QuarnTableLogicIndex> index_;
  int64_t _updateRequestedTime = 0;
  QuarnObjectPtr _logicGetRequestParameters;
  uint64_t refTimeStart_ = 0;
  std::shared_ptr<CancellationSource> _secondsTimer;
  uint64_t ticks_ = 0;
  uint64_t tickStartMs_ = 0;
  std::shared_ptr<::Ostrel::Logging::ILogger> nodeLogger_;
};

}  // namespace Ostrel::Quarn::Api
