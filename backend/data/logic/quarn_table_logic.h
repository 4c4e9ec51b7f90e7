#pragma once

// The logic table: one row per server-side logic tree, each with its nodes; a node keeps its
// requirements, variables, checks and results raw (one class per list with every field any
// type of entry may use). The typed views give each type name its own class with only the
// fields that type uses; the static From functions of each family make them from raw entries.
// The table is read by the hand-written QuarnTableLogicItemsWrapper::FromTableData.
//
// `operator` and `requires` are C++ keywords, so those fields are spelled `operator_` and
// `requires_`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/data/tables/quarn_table.h"
#include "foundation/message/value.h"

namespace Ostrel::Quarn::Api {

using OptionalText = std::optional<std::string>;

struct QuarnTableLogicRawNodeRequire {
  OptionalText type;
  OptionalText name;
  int32_t itemID = 0;
  OptionalText operator_;
  int32_t value = 0;
};

struct QuarnTableLogicRawNodeVar {
  OptionalText type;
  OptionalText name;
  OptionalText operator_;
  int32_t value = 0;
  float condValue = 0;
};

struct QuarnTableLogicRawNodeCheck {
  OptionalText type;
  OptionalText name;
  OptionalText operator_;
  int32_t value = 0;
};

struct QuarnTableLogicRawNodeResult {
  OptionalText type;
  OptionalText name;
  OptionalText stringID;
  int32_t value = 0;
  int32_t itemID = 0;
  int32_t amount = 0;
  OptionalText custom;
  int32_t nodeID = 0;
  bool onFail = false;
};

struct QuarnTableLogicNode {
  int32_t id = 0;
  OptionalText name;
  OptionalText stringID;
  OptionalText note;
  bool hasConfirm = false;
  bool canClientFail = false;
  bool sendProgress = false;
  std::vector<std::shared_ptr<QuarnTableLogicRawNodeRequire>> requires_;
  std::vector<std::shared_ptr<QuarnTableLogicRawNodeVar>> vars;
  std::vector<std::shared_ptr<QuarnTableLogicRawNodeCheck>> checks;
  std::vector<std::shared_ptr<QuarnTableLogicRawNodeResult>> results;
};

class QuarnTableLogicItemsWrapper;

class QuarnTableLogicItem : public QuarnTableItem {
 public:
  using TableWrapper = QuarnTableLogicItemsWrapper;

  OptionalText name;
  OptionalText stringID;
  std::vector<std::string> tags;
  int32_t entryNodeID = 0;
  int32_t parentID = 0;
  std::vector<std::shared_ptr<QuarnTableLogicNode>> nodes;
};

class QuarnTableLogicItemsWrapper : public QuarnTableItemsListWrapper<QuarnTableLogicItem> {
 public:
  // The rows of a whole table file; none when the data is missing or has no "list" list.
  // A list element that is not an object, or a value that does not convert, throws
  // Tables::TableReadError.
  static std::shared_ptr<QuarnTableLogicItemsWrapper> FromTableData(const Dictionary& tableData);
  static std::shared_ptr<QuarnTableLogicItemsWrapper> FromTableData(const Dictionary* tableData) {
    return tableData ? FromTableData(*tableData) : nullptr;
  }
};

// ----- checks -----

struct QuarnTableLogicNodeCheck {
  static constexpr const char* TYPE_ATTR = "attr";
  static constexpr const char* TYPE_CLIENT = "client";
  static constexpr const char* TYPE_RELATIVE = "relative";
  static constexpr const char* TYPE_COUNTER = "counter";
  static constexpr const char* TYPE_COND_COUNTER = "condCounter";
  static constexpr const char* TYPE_TIMER = "timer";
  static constexpr const char* TYPE_TIMEOUT = "timeout";
  static constexpr const char* TYPE_PAYMENT_ITEM_STRING_ID = "paymentItemStringID";

  virtual ~QuarnTableLogicNodeCheck() = default;
  OptionalText type;

  static std::shared_ptr<QuarnTableLogicNodeCheck> From(const std::shared_ptr<QuarnTableLogicRawNodeCheck>& raw);
};
struct QuarnTableLogicNodeCheckCounter : QuarnTableLogicNodeCheck {
  OptionalText name;
  int32_t value = 0;
};
struct QuarnTableLogicNodeCheckCondCounter : QuarnTableLogicNodeCheckCounter {};
struct QuarnTableLogicNodeCheckRelative : QuarnTableLogicNodeCheckCounter {
  OptionalText operator_;
};
struct QuarnTableLogicNodeCheckClient : QuarnTableLogicNodeCheckRelative {};
struct QuarnTableLogicNodeCheckAttr : QuarnTableLogicNodeCheckRelative {};
struct QuarnTableLogicNodeCheckTimer : QuarnTableLogicNodeCheck {
  int32_t value = 0;
};
struct QuarnTableLogicNodeCheckTimeout : QuarnTableLogicNodeCheckTimer {};
struct QuarnTableLogicNodeCheckPaymentItemStringID : QuarnTableLogicNodeCheck {
  OptionalText name;
};

// ----- requirements -----

struct QuarnTableLogicNodeRequire {
  static constexpr const char* TYPE_ATTR = "attr";
  static constexpr const char* TYPE_ITEM = "item";

  virtual ~QuarnTableLogicNodeRequire() = default;
  OptionalText type;
  OptionalText operator_;
  int32_t value = 0;

  static std::shared_ptr<QuarnTableLogicNodeRequire> From(const std::shared_ptr<QuarnTableLogicRawNodeRequire>& raw);
};
struct QuarnTableLogicNodeRequireAttr : QuarnTableLogicNodeRequire {
  OptionalText name;
};
struct QuarnTableLogicNodeRequireItem : QuarnTableLogicNodeRequire {
  int32_t itemID = 0;
};

// ----- results -----

struct QuarnTableLogicNodeResult {
  static constexpr const char* TYPE_ATTR = "attr";
  static constexpr const char* TYPE_ATTR_SET = "attrSet";
  static constexpr const char* TYPE_BADGE = "badge";
  static constexpr const char* TYPE_ITEM = "item";
  static constexpr const char* TYPE_ACTION = "action";
  static constexpr const char* TYPE_NODE = "node";
  static constexpr const char* TYPE_EXIT_TREE = "exitTree";

  virtual ~QuarnTableLogicNodeResult() = default;
  OptionalText type;

  static std::shared_ptr<QuarnTableLogicNodeResult> From(const std::shared_ptr<QuarnTableLogicRawNodeResult>& raw);
};
struct QuarnTableLogicNodeResultAttr : QuarnTableLogicNodeResult {
  OptionalText name;
  int32_t value = 0;
};
struct QuarnTableLogicNodeResultAttrSet : QuarnTableLogicNodeResultAttr {};
struct QuarnTableLogicNodeResultBadge : QuarnTableLogicNodeResult {
  int32_t itemID = 0;
  int32_t value = 0;
};
struct QuarnTableLogicNodeResultItem : QuarnTableLogicNodeResult {
  int32_t itemID = 0;
  int32_t amount = 0;
};
struct QuarnTableLogicNodeResultAction : QuarnTableLogicNodeResult {
  OptionalText stringID;
  OptionalText custom;
};
struct QuarnTableLogicNodeResultExitTree : QuarnTableLogicNodeResult {
  bool onFail = false;
};
struct QuarnTableLogicNodeResultNode : QuarnTableLogicNodeResultExitTree {
  int32_t nodeID = 0;
};

// ----- variables -----

struct QuarnTableLogicNodeVar {
  static constexpr const char* TYPE_ATTR = "attr";
  static constexpr const char* TYPE_CLIENT = "client";
  static constexpr const char* TYPE_COUNTER = "counter";
  static constexpr const char* TYPE_COND_COUNTER = "condCounter";
  static constexpr const char* TYPE_RELATIVE = "relative";
  static constexpr const char* TYPE_TIMER = "timer";
  static constexpr const char* TYPE_TIMEOUT = "timeout";
  static constexpr const char* TYPE_PAYMENT_ITEM_STRING_ID = "paymentItemStringID";

  virtual ~QuarnTableLogicNodeVar() = default;
  OptionalText type;
  OptionalText name;

  // A raw variable: "attr", "counter", "client" and "condCounter" have a view.
  static std::shared_ptr<QuarnTableLogicNodeVar> From(const std::shared_ptr<QuarnTableLogicRawNodeVar>& raw);
  // A check used as a variable: "relative", "timer", "timeout" and "paymentItemStringID".
  static std::shared_ptr<QuarnTableLogicNodeVar> From(const std::shared_ptr<QuarnTableLogicRawNodeCheck>& raw);
};
struct QuarnTableLogicNodeVarAttr : QuarnTableLogicNodeVar {};
struct QuarnTableLogicNodeVarClient : QuarnTableLogicNodeVar {
  int32_t value = 0;
};
struct QuarnTableLogicNodeVarCounter : QuarnTableLogicNodeVar {};
struct QuarnTableLogicNodeVarCondCounter : QuarnTableLogicNodeVar {
  OptionalText operator_;
  float condValue = 0;
};
struct QuarnTableLogicNodeVarCheckRelative : QuarnTableLogicNodeVar {
  OptionalText operator_;
  int32_t value = 0;
};
struct QuarnTableLogicNodeVarTimer : QuarnTableLogicNodeVar {
  int32_t value = 0;
};
struct QuarnTableLogicNodeVarTimeout : QuarnTableLogicNodeVarTimer {};
struct QuarnTableLogicNodeVarPaymentItemStringID : QuarnTableLogicNodeVar {};

}  // namespace Ostrel::Quarn::Api
