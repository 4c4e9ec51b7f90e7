/*
 * Mirrors the player's logic nodes by joining each server list with the table's rows. A
 * "logic.get" reply is merged into nodes_, where a known node keeps its object, a new one is added
 * and a missing one is dropped. A progress message changes one variable in place; leaving a node,
 * raising a variable or a countdown that reaches zero makes the manager ask for a fresh list
 * instead. The seconds timer starts after the first list is published and lowers the remaining
 * times between replies.
 */
#include "backend/data/logic/logic_manager.h"

#include <stdexcept>
#include <unordered_set>

#include "backend/client/context/main_thread_wait.h"
#include "backend/client/context/quarn_log_service.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn::Api {

namespace {

// Callers spell out Args, because deduction from the event's reference types and from the plain
// values would disagree. The arguments are passed on without moving, so each handler gets the same
// ones.
template <class... Args>
void Raise(const QuarnEvent<Args...>& event, Args... args) {
  auto list = event.Snapshot();
  if (!list) return;
  for (const auto& entry : *list) entry.second(args...);
}

// Two absent texts are equal, so a lookup without a text finds a node whose own text is absent.
bool Equal(const OptionalText& a, const OptionalText& b) { return a == b; }

}  // namespace

// ----- QuarnTableLogicIndex -----

QuarnTableLogicIndex::QuarnTableLogicIndex(const QuarnLogicTable* table) {
  if (!table) return;
  for (const auto& [rowId, item] : *table) {
    auto row = std::dynamic_pointer_cast<QuarnTableLogicItem>(item);
    if (!row) continue;
    // Maps a node id straight to its row and node, which spares a walk over the table for each
    // node of a message. When an id occurs twice, the first one reached stays.
    for (const auto& node : row->nodes)
      if (node) nodes_.try_emplace(node->id, row, node);
  }
}

std::pair<std::shared_ptr<QuarnTableLogicItem>, std::shared_ptr<QuarnTableLogicNode>> QuarnTableLogicIndex::Find(
    int32_t nodeId) const {
  auto it = nodes_.find(nodeId);
  if (it == nodes_.end()) return {};
  return it->second;
}

// ----- QuarnLogicNodeVar -----

float QuarnLogicNodeVar::condValue() const {
  // Only a variable with a counter condition carries this value; the others report 0.
  if (auto cond = std::dynamic_pointer_cast<QuarnTableLogicNodeVarCondCounter>(var)) return cond->condValue;
  return 0;
}

// ----- LogicNode -----

LogicNode::LogicNode(const Dictionary& data, const QuarnLogicTable* logicTable,
                     const std::shared_ptr<::Ostrel::Logging::ILogger>& logger) {
  // Indexes the whole table for a single node; code that builds many should share one index
  // through the other constructor, as OnLogicGet does.
  Build(data, QuarnTableLogicIndex(logicTable), logger);
}

LogicNode::LogicNode(const Dictionary& data, const QuarnTableLogicIndex& index,
                     const std::shared_ptr<::Ostrel::Logging::ILogger>& logger) {
  Build(data, index, logger);
}

void LogicNode::Build(const Dictionary& data, const QuarnTableLogicIndex& index,
                      const std::shared_ptr<::Ostrel::Logging::ILogger>& logger) {
  // -1 stands for no timer: Tick leaves it alone and OnLogicGet does not take it for an expired
  // one.
  timeleft = -1;
  id = QuarnObject::SafeGetValue<int32_t>(&data, "id", 0);
  std::tie(tree, node) = index.Find(id);
  // A node the table does not know keeps only its id, with tree, node and vars null, and can still
  // enter nodes_, so readers must test for null.
  if (!node) {
    tree.reset();
    if (logger) LogText(*logger, ::Ostrel::Logging::LogLevel::Error, "Table node not found. id = " + std::to_string(id));
    return;
  }
  // The table's timer values come first as a starting point; a timer value sent in "vars" replaces
  // them further down.
  for (const auto& check : node->checks)
    if (check) RefreshTimerVar(check->type, check->value);

  const Value* varsValue = data.Find("vars");
  const ListPtr* varsList = varsValue ? varsValue->GetIf<ListPtr>() : nullptr;
  if (!varsList || !*varsList) return;
  vars = std::make_shared<QuarnLogicNodeVars>();
  for (const Value& element : **varsList) {
    if (element.IsNull()) continue;
    const DictionaryPtr* map = element.GetIf<DictionaryPtr>();
    if (!map || !*map) throw std::runtime_error("a node variable is not an object: " + ToInvariantString(element));
    const Dictionary* e = map->get();
    const std::string varName = QuarnObject::SafeGetString(e, "name", "");
    const int32_t value = QuarnObject::SafeGetValue<int32_t>(e, "value", 0);
    const int32_t maxValue = QuarnObject::SafeGetValue<int32_t>(e, "maxValue", 0);
    std::shared_ptr<QuarnTableLogicRawNodeVar> rawVar;
    // An element is matched by name against the row's variables first, and only failing that by
    // type against its checks. In both cases the first match wins, and an element that matches
    // neither is skipped.
    for (const auto& candidate : node->vars)
      if (candidate && candidate->name && *candidate->name == varName) {
        rawVar = candidate;
        break;
      }
    if (rawVar) {
      auto v = std::make_shared<QuarnLogicNodeVar>();
      v->var = QuarnTableLogicNodeVar::From(rawVar);
      v->value = value;
      v->maxValue = maxValue;
      vars->push_back(std::move(v));
      continue;
    }
    const std::string type = QuarnObject::SafeGetString(e, "type", "");
    if (type.empty()) continue;
    std::shared_ptr<QuarnTableLogicRawNodeCheck> check;
    for (const auto& candidate : node->checks)
      if (candidate && candidate->type && *candidate->type == type) {
        check = candidate;
        break;
      }
    if (!check) continue;
    auto v = std::make_shared<QuarnLogicNodeVar>();
    v->var = QuarnTableLogicNodeVar::From(check);
    v->value = value;
    v->maxValue = maxValue;
    vars->push_back(std::move(v));
    // The server's remaining time takes over from the table's value set above.
    RefreshTimerVar(type, value);
  }
}

void LogicNode::CopyVars(const LogicNode* src_node) {
  if (!src_node || !src_node->vars) return;
  // Shares the source's list instead of copying it, so a later change to a variable shows in both
  // nodes. A source without variables leaves this node's own in place.
  vars = src_node->vars;
  for (const auto& v : *vars)
    if (v && v->var) RefreshTimerVar(v->var->type, v->value);
}

bool LogicNode::RefreshTimerVar(const OptionalText& var_type, int32_t var_value) {
  if (!var_type) return false;
  // Both types feed the one timeleft field and isTimeout tells them apart; with several timers the
  // last one handled wins.
  if (*var_type == QuarnTableLogicNodeVar::TYPE_TIMEOUT || *var_type == QuarnTableLogicNodeVar::TYPE_TIMER) {
    timeleft = var_value;
    isTimeout = *var_type == QuarnTableLogicNodeVar::TYPE_TIMEOUT;
    return true;
  }
  return false;
}

bool LogicNode::HasCheckType(const std::string& check_type) const {
  if (!node) return false;
  for (const auto& check : node->checks)
    if (check && check->type && *check->type == check_type) return true;
  return false;
}

bool LogicNode::HasCheckName(const std::string& check_name) const {
  if (!node) return false;
  for (const auto& check : node->checks)
    if (check && check->name && *check->name == check_name) return true;
  return false;
}

OptionalText LogicNode::GetPurchaseProductSku() const {
  if (!node) return std::nullopt;
  // The SKU is the name of the first payment check; if that check has no name, the result is empty
  // and later checks are not tried.
  for (const auto& check : node->checks)
    if (check && check->type && *check->type == QuarnTableLogicNodeCheck::TYPE_PAYMENT_ITEM_STRING_ID)
      return check->name;
  return std::nullopt;
}

// ----- LogicManager -----

LogicManager::LogicManager(std::shared_ptr<QuarnCommunicator> communicator, RequestFactoryMethod requestFactory,
                           std::shared_ptr<QuarnLogicTable> logicTable)
    : AbstractQuarnApiModuleManagerWithTable(std::move(communicator), std::move(requestFactory), logicTable),
      _logicTable(std::move(logicTable)) {
  // Request times are counted in milliseconds from this moment.
  refTimeStart_ = Scheduler() ? Scheduler()->NowMs() : 0;
  nodeLogger_ = CreateLogger("LogicNode");
}

LogicManager::~LogicManager() { LogicManager::Dispose(); }

int64_t LogicManager::RefTimeMs() const {
  return Scheduler() ? static_cast<int64_t>(Scheduler()->NowMs() - refTimeStart_) : 0;
}

std::shared_ptr<LogicNode> LogicManager::GetNodeById(int32_t id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second;
}

std::shared_ptr<LogicNode> LogicManager::GetNodeByTreeId(int32_t id) const {
  // Several nodes can belong to one row; the first in the order of nodes_ is returned. OnLogicGet
  // stores only nodes it has made, so the entries need no null test.
  for (const auto& [nodeId, node] : nodes_)
    if (node->tree && node->tree->id == id) return node;
  return nullptr;
}

std::shared_ptr<LogicNode> LogicManager::GetNodeByName(const OptionalText& name) const {
  for (const auto& [nodeId, node] : nodes_)
    if (Equal(node->name(), name)) return node;
  return nullptr;
}

std::shared_ptr<LogicNode> LogicManager::GetNodeByTreeStringID(const OptionalText& stringID) const {
  for (const auto& [nodeId, node] : nodes_)
    if (node->tree && Equal(node->tree->stringID, stringID)) return node;
  return nullptr;
}

std::shared_ptr<LogicNode> LogicManager::GetNodeByTag(const std::string& tag) const {
  if (!_taggedNodes) return nullptr;
  auto it = _taggedNodes->find(tag);
  return it == _taggedNodes->end() ? nullptr : it->second;
}

void LogicManager::RequestLogicGet(bool force) {
  // The interval only applies while there is a table. A forced request skips the test but still
  // records its time, so it holds back unforced ones that follow.
  if (_logicTable) {
    const int64_t now = RefTimeMs();
    if (!force && now - _updateRequestedTime < UpdateMinTimeout.count()) return;
    _updateRequestedTime = now;
  }
  if (!_logicGetRequestParameters)
    _logicGetRequestParameters = std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"noDump", false}});
  if (auto request = CreateRequest("logic.get", _logicGetRequestParameters)) request->Request(nullptr);
}

void LogicManager::IncVar(const LogicNode* node, const std::string& name) {
  IncVar(name, node && node->tree ? node->tree->id : 0);
}

void LogicManager::IncVar(const std::string& name, int32_t tree_id) {
  auto data = std::make_shared<QuarnObject>();
  data->Set("name", name);
  // Id 0 means no particular tree, and the key is then left out of the request.
  if (tree_id != 0) data->Set("treeID", tree_id);
  if (auto request = CreateRequest("logic.incVar", data)) request->Request(nullptr);
  // Clears the time of the last request, so an unforced one need not wait out the interval,
  // provided the manager itself is at least UpdateMinTimeout old.
  _updateRequestedTime = 0;
}

void LogicManager::OnQuarnMessageReceived(const std::string& messageType, const std::string& errorCode,
                                          const QuarnObjectPtr& data, int32_t) {
  if (messageType == "logic.get") {
    ProcessMessage(messageType, errorCode, data, [this](const std::string& code, const QuarnObjectPtr& d) { OnLogicGet(code, d); });
  } else if (messageType == "logic.exitNode") {
    ProcessMessage(messageType, errorCode, data, [this](const std::string&, const QuarnObjectPtr& d) { OnExitNode(d); });
  } else if (messageType == "logic.progress") {
    ProcessMessage(messageType, errorCode, data, [this](const std::string&, const QuarnObjectPtr& d) { OnProgress(d); });
  } else if (messageType == "logic.incVar") {
    // The reply's content is not used; the changed variable arrives with the full list asked for
    // here.
    ProcessMessage(messageType, errorCode, data, [this](const std::string&, const QuarnObjectPtr&) { RequestLogicGet(true); });
  }
}

const QuarnTableLogicIndex& LogicManager::Index() {
  // Rows only change while the table loads; messages are handled once it has loaded.
  if (!index_) index_.emplace(_logicTable.get());
  return *index_;
}

void LogicManager::Tag(const std::shared_ptr<LogicNode>& node) {
  if (!_taggedNodes || !node->tree) return;
  // When nodes share a tag, the one tagged last is found under it.
  for (const auto& tag : node->tree->tags)
    if (!tag.empty()) (*_taggedNodes)[tag] = node;
}

void LogicManager::OnLogicGet(const std::string& errorCode, const QuarnObjectPtr& data) {
  // Cleared for a failed reply too, so that a failure does not hold back the next request.
  _updateRequestedTime = 0;
  if (errorCode != "ok" || !data) return;

  // All nodes are built before nodes_ is touched, so a malformed variable that throws leaves the
  // current nodes as they were.
  std::vector<std::shared_ptr<LogicNode>> fresh;
  if (const Value* logic = data->Find("logic")) {
    if (const ListPtr* list = logic->GetIf<ListPtr>(); list && *list) {
      const QuarnTableLogicIndex& index = Index();
      for (const Value& element : **list) {
        if (!element.IsQuarnObject()) continue;
        const Value& nodeValue = element.AsQuarnObject()->Item("node");
        if (!nodeValue.IsQuarnObject()) continue;
        fresh.push_back(std::make_shared<LogicNode>(*nodeValue.AsQuarnObject(), index, nodeLogger_));
      }
    }
  }

  // Filling an empty map is strict: a repeated id throws. In the merge below, a repeated id just
  // updates the node already stored.
  if (nodes_.empty()) {
    _taggedNodes = std::make_unique<std::map<std::string, std::shared_ptr<LogicNode>>>();
    for (const auto& node : fresh) {
      if (!nodes_.emplace(node->id, node).second)
        throw std::runtime_error("A node with the same id is already in the list. id = " + std::to_string(node->id));
      Tag(node);
    }
  } else {
    if (_taggedNodes) _taggedNodes->clear();
    else _taggedNodes = std::make_unique<std::map<std::string, std::shared_ptr<LogicNode>>>();
    bool timerAtZero = false;
    for (const auto& node : fresh) {
      if (node->id <= 0) continue;
      if (node->timeleft == 0) timerAtZero = true;
      if (auto existing = GetNodeById(node->id)) {
        // The stored object stays and takes over the new variables, so pointers handed out earlier
        // remain current.
        existing->CopyVars(node.get());
        Tag(existing);
      } else {
        nodes_.emplace(node->id, node);
        Tag(node);
      }
    }
    // Nodes with an id of 0 or below are never removed here.
    std::unordered_set<int32_t> carried;
    for (const auto& node : fresh) carried.insert(node->id);
    // With stored ids 0, 5 and 7, of which the list carries only 7, this erases 5 and keeps 0 and
    // 7.
    for (auto it = nodes_.begin(); it != nodes_.end();)
      it = (it->first <= 0 || carried.count(it->first)) ? std::next(it) : nodes_.erase(it);
    // A timer that arrives at zero means the list is about to change, so a newer one is requested
    // and this one is not announced.
    if (timerAtZero) {
      RequestLogicGet(true);
      return;
    }
  }
  // Raised before the timer starts, because starting it ticks at once and handlers should see the
  // times before that first decrement.
  Raise<const LogicNodes&>(LogicUpdated, nodes_);
  StartSecondsTimer();
}

void LogicManager::OnExitNode(const QuarnObjectPtr& data) {
  std::shared_ptr<LogicNode> node = GetNodeById(data ? data->SafeGetValue<int32_t>("id", 0) : 0);
  if (!ExitNode.Empty()) {
    ListPtr results;
    if (data)
      if (const ListPtr* list = data->Item("results").GetIf<ListPtr>()) results = *list;
    // Raised for an unknown id as well, with a null node; results is null when the message has no
    // list. The node stays in nodes_ until a later list omits it.
    Raise<const std::shared_ptr<LogicNode>&, const ListPtr&>(ExitNode, node, results);
  }
  RequestLogicGet(true);
}

void LogicManager::OnProgress(const QuarnObjectPtr& data) {
  if (!data) return;
  std::shared_ptr<LogicNode> node = GetNodeById(data->SafeGetValue<int32_t>("id", 0));
  if (!node) return;
  const std::string name = data->SafeGetString("name", "");
  if (name.empty() || !node->vars) return;
  for (const auto& v : *node->vars) {
    if (!v) continue;
    const OptionalText varName = v->name();
    if (!varName || *varName != name) continue;
    // The first variable of that name takes the new value, or 0 if the message has none. The old
    // value passed to handlers is the server's, not the one overwritten here.
    v->value = data->SafeGetValue<int32_t>("value", 0);
    Raise<const std::shared_ptr<LogicNode>&, const std::shared_ptr<QuarnLogicNodeVar>&, int32_t>(
        NodeProgress, node, v, data->SafeGetValue<int32_t>("oldValue", 0));
    return;
  }
}

void LogicManager::StartSecondsTimer() {
  if (_secondsTimer || !Scheduler() || !Runner()) return;
  _secondsTimer = std::make_shared<CancellationSource>();
  ticks_ = 0;
  tickStartMs_ = Scheduler()->NowMs();
  Tick();
  ScheduleTick();
}

void LogicManager::ScheduleTick() {
  if (!_secondsTimer) return;
  // Each tick is due a whole number of seconds after the first, so posting delays do not add up.
  const uint64_t due = tickStartMs_ + (ticks_ + 1) * kSecondsTimerIntervalMs;
  const uint64_t now = Scheduler()->NowMs();
  // For a start of 5000, an interval of 1000 and two ticks done, the next is due at 8000: at 7040
  // the delay is 960. When already late it is 0, since the unsigned subtraction would wrap.
  const uint32_t delay = due > now ? static_cast<uint32_t>(due - now) : 0;
  auto timer = _secondsTimer;
  RunOnMainThreadAfter(*Scheduler(), Runner(), delay, timer->Token(), [this, timer] {
    // The order matters: Dispose, which the destructor also runs, cancels the source, so a late
    // callback returns before it reads any member. The callback's own pointer keeps the source
    // alive for this test.
    if (timer->IsCancellationRequested() || timer != _secondsTimer) return;
    ++ticks_;
    // The next tick is queued before the work, so the timer goes on even if Tick throws.
    ScheduleTick();
    Tick();
  });
}

void LogicManager::Tick() {
  if (nodes_.empty()) return;
  bool reachedZero = false;
  for (const auto& [id, node] : nodes_) {
    // Untimed nodes (-1) and finished ones (0) are skipped, so a node triggers a request only on
    // the tick that takes it from 1 to 0. Several nodes finishing together cause a single request.
    if (node->timeleft > 0) {
      --node->timeleft;
      if (node->timeleft == 0) reachedZero = true;
    }
  }
  if (reachedZero) RequestLogicGet(true);
}

void LogicManager::Dispose() {
  CancelTableWait();
  if (_secondsTimer) _secondsTimer->Cancel();
  _secondsTimer.reset();
  AbstractQuarnApiModuleManagerWithTable::Dispose();
  _logicTable.reset();
  // The index holds shared pointers to table rows, so it must go along with the table for them to
  // be released.
  index_.reset();
  nodes_.clear();
  _taggedNodes.reset();
}

}  // namespace Ostrel::Quarn::Api
