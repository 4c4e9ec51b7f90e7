/*
 * Works in two separate steps. FromTableData reads the parsed table into rows, nodes and raw
 * entries, where one raw class per kind has room for the fields of every type of that kind. The
 * From functions later turn one raw entry into a view class chosen by its type string, copying
 * just the fields that type uses and leaving the raw entry unchanged. Reading never calls From, so
 * an entry of unknown type loads normally and gives null only when a view is asked for.
 */
#include "backend/data/logic/quarn_table_logic.h"

#include "backend/data/logic/table_reading.h"

namespace Ostrel::Quarn::Api {

using namespace TableReading;

namespace {

// An absent type matches no name, so an entry without one falls through every comparison to the
// final null.
bool Is(const OptionalText& type, const char* name) { return type && *type == name; }

// Replaces the contents of `out` with one entry per list element, in order; a missing list leaves
// it empty. `key` both finds the list and is passed to ObjectElement for each element, and `read`
// fills in the fields that differ between the kinds of entry.
template <class Entry, class ReadFields>
void ReadEntries(const Dictionary& node, const char* key, std::vector<std::shared_ptr<Entry>>& out,
                 ReadFields read) {
  out.clear();
  const List* list = ListAt(node, key);
  if (!list) return;
  for (const Value& element : *list) {
    const Dictionary& object = ObjectElement(element, key);
    auto entry = std::make_shared<Entry>();
    out.push_back(entry);
    read(object, *entry);
  }
}

void ReadNode(const Dictionary& o, QuarnTableLogicNode& node) {
  Read(o, "id", node.id);
  Read(o, "name", node.name);
  Read(o, "stringID", node.stringID);
  Read(o, "note", node.note);
  Read(o, "hasConfirm", node.hasConfirm);
  Read(o, "canClientFail", node.canClientFail);
  Read(o, "sendProgress", node.sendProgress);
  // The members for the keys "requires" and "operator" end in an underscore because both words are
  // reserved in C++.
  ReadEntries(o, "requires", node.requires_, [](const Dictionary& e, QuarnTableLogicRawNodeRequire& r) {
    Read(e, "type", r.type);
    Read(e, "name", r.name);
    Read(e, "itemID", r.itemID);
    Read(e, "operator", r.operator_);
    Read(e, "value", r.value);
  });
  ReadEntries(o, "vars", node.vars, [](const Dictionary& e, QuarnTableLogicRawNodeVar& r) {
    Read(e, "type", r.type);
    Read(e, "name", r.name);
    Read(e, "operator", r.operator_);
    Read(e, "value", r.value);
    Read(e, "condValue", r.condValue);
  });
  ReadEntries(o, "checks", node.checks, [](const Dictionary& e, QuarnTableLogicRawNodeCheck& r) {
    Read(e, "type", r.type);
    Read(e, "name", r.name);
    Read(e, "operator", r.operator_);
    Read(e, "value", r.value);
  });
  ReadEntries(o, "results", node.results, [](const Dictionary& e, QuarnTableLogicRawNodeResult& r) {
    Read(e, "type", r.type);
    Read(e, "name", r.name);
    Read(e, "stringID", r.stringID);
    Read(e, "value", r.value);
    Read(e, "itemID", r.itemID);
    Read(e, "amount", r.amount);
    Read(e, "nodeID", r.nodeID);
    Read(e, "custom", r.custom);
    Read(e, "onFail", r.onFail);
  });
}

}  // namespace

// Gives null when there is no "list", but an empty wrapper when the list is there and has no
// elements, so callers can tell the two apart.
std::shared_ptr<QuarnTableLogicItemsWrapper> QuarnTableLogicItemsWrapper::FromTableData(const Dictionary& tableData) {
  const List* list = ListAt(tableData, "list");
  if (!list) return nullptr;
  auto wrapper = std::make_shared<QuarnTableLogicItemsWrapper>();
  for (const Value& element : *list) {
    const Dictionary& o = ObjectElement(element, "list");
    auto row = std::make_shared<QuarnTableLogicItem>();
    wrapper->list.push_back(row);
    Read(o, "id", row->id);
    Read(o, "name", row->name);
    Read(o, "stringID", row->stringID);
    Read(o, "entryNodeID", row->entryNodeID);
    Read(o, "parentID", row->parentID);
    if (const List* tags = ListAt(o, "tags")) {
      for (const Value& tag : *tags) {
        std::string text = ToText(tag);
        // Tags whose text comes out empty are left out, so the number of tags can be smaller than
        // in the file.
        if (!text.empty()) row->tags.push_back(std::move(text));
      }
    }
    if (const List* nodes = ListAt(o, "nodes")) {
      for (const Value& nodeElement : *nodes) {
        const Dictionary& n = ObjectElement(nodeElement, "nodes");
        auto node = std::make_shared<QuarnTableLogicNode>();
        row->nodes.push_back(node);
        ReadNode(n, *node);
      }
    }
  }
  return wrapper;
}

// Picks the view class for a check by its type. Null means no entry, no type or an unknown type,
// so the result has to be tested before use.
std::shared_ptr<QuarnTableLogicNodeCheck> QuarnTableLogicNodeCheck::From(
    const std::shared_ptr<QuarnTableLogicRawNodeCheck>& raw) {
  if (!raw || !raw->type) return nullptr;
  const OptionalText& t = raw->type;
  // Templated on the view class so that the fields are assigned through the concrete type, while
  // the caller gets the base pointer. The three types handled with it share the same four fields
  // and differ only in class.
  auto relative = [&raw]<class V>(std::shared_ptr<V> view) -> std::shared_ptr<QuarnTableLogicNodeCheck> {
    view->type = raw->type;
    view->name = raw->name;
    view->value = raw->value;
    view->operator_ = raw->operator_;
    return view;
  };
  if (Is(t, TYPE_ATTR)) return relative(std::make_shared<QuarnTableLogicNodeCheckAttr>());
  if (Is(t, TYPE_CLIENT)) return relative(std::make_shared<QuarnTableLogicNodeCheckClient>());
  if (Is(t, TYPE_RELATIVE)) return relative(std::make_shared<QuarnTableLogicNodeCheckRelative>());
  // Counters take no operator: one set on the raw check does not reach the view.
  auto counter = [&raw]<class V>(std::shared_ptr<V> view) -> std::shared_ptr<QuarnTableLogicNodeCheck> {
    view->type = raw->type;
    view->name = raw->name;
    view->value = raw->value;
    return view;
  };
  if (Is(t, TYPE_COUNTER)) return counter(std::make_shared<QuarnTableLogicNodeCheckCounter>());
  if (Is(t, TYPE_COND_COUNTER)) return counter(std::make_shared<QuarnTableLogicNodeCheckCondCounter>());
  // Timer and timeout checks keep no name, only the type and the value.
  auto timer = [&raw]<class V>(std::shared_ptr<V> view) -> std::shared_ptr<QuarnTableLogicNodeCheck> {
    view->type = raw->type;
    view->value = raw->value;
    return view;
  };
  if (Is(t, TYPE_TIMER)) return timer(std::make_shared<QuarnTableLogicNodeCheckTimer>());
  if (Is(t, TYPE_TIMEOUT)) return timer(std::make_shared<QuarnTableLogicNodeCheckTimeout>());
  if (Is(t, TYPE_PAYMENT_ITEM_STRING_ID)) {
    auto view = std::make_shared<QuarnTableLogicNodeCheckPaymentItemStringID>();
    view->type = raw->type;
    view->name = raw->name;
    return view;
  }
  return nullptr;
}

// The two supported types differ in how they point at their subject: an attribute by name, an item
// by itemID. The other of the two fields is not copied, even when the raw entry has it.
std::shared_ptr<QuarnTableLogicNodeRequire> QuarnTableLogicNodeRequire::From(
    const std::shared_ptr<QuarnTableLogicRawNodeRequire>& raw) {
  if (!raw) return nullptr;
  if (Is(raw->type, TYPE_ATTR)) {
    auto view = std::make_shared<QuarnTableLogicNodeRequireAttr>();
    view->type = raw->type;
    view->operator_ = raw->operator_;
    view->value = raw->value;
    view->name = raw->name;
    return view;
  }
  if (Is(raw->type, TYPE_ITEM)) {
    auto view = std::make_shared<QuarnTableLogicNodeRequireItem>();
    view->type = raw->type;
    view->operator_ = raw->operator_;
    view->value = raw->value;
    view->itemID = raw->itemID;
    return view;
  }
  return nullptr;
}

// Maps a raw result to its view. A new type needs a branch here as well as its class, or it ends
// in the null at the bottom.
std::shared_ptr<QuarnTableLogicNodeResult> QuarnTableLogicNodeResult::From(
    const std::shared_ptr<QuarnTableLogicRawNodeResult>& raw) {
  if (!raw) return nullptr;
  const OptionalText& t = raw->type;
  auto attr = [&raw]<class V>(std::shared_ptr<V> view) -> std::shared_ptr<QuarnTableLogicNodeResult> {
    view->type = raw->type;
    view->name = raw->name;
    view->value = raw->value;
    return view;
  };
  if (Is(t, TYPE_ATTR)) return attr(std::make_shared<QuarnTableLogicNodeResultAttr>());
  if (Is(t, TYPE_ATTR_SET)) return attr(std::make_shared<QuarnTableLogicNodeResultAttrSet>());
  // A badge takes its number from `value`, an item from `amount`. A raw entry with itemID 7, value
  // 2 and amount 3 gives 7 and 2 as a badge, but 7 and 3 as an item.
  if (Is(t, TYPE_BADGE)) {
    auto view = std::make_shared<QuarnTableLogicNodeResultBadge>();
    view->type = raw->type;
    view->itemID = raw->itemID;
    view->value = raw->value;
    return view;
  }
  if (Is(t, TYPE_ITEM)) {
    auto view = std::make_shared<QuarnTableLogicNodeResultItem>();
    view->type = raw->type;
    view->itemID = raw->itemID;
    view->amount = raw->amount;
    return view;
  }
  if (Is(t, TYPE_ACTION)) {
    auto view = std::make_shared<QuarnTableLogicNodeResultAction>();
    view->type = raw->type;
    view->stringID = raw->stringID;
    view->custom = raw->custom;
    return view;
  }
  if (Is(t, TYPE_NODE)) {
    auto view = std::make_shared<QuarnTableLogicNodeResultNode>();
    view->type = raw->type;
    view->nodeID = raw->nodeID;
    view->onFail = raw->onFail;
    return view;
  }
  // Unlike the node result above, this one carries no nodeID, only the onFail flag.
  if (Is(t, TYPE_EXIT_TREE)) {
    auto view = std::make_shared<QuarnTableLogicNodeResultExitTree>();
    view->type = raw->type;
    view->onFail = raw->onFail;
    return view;
  }
  return nullptr;
}

// Builds the view of an entry from the node's "vars" list; the overload below does the same for an
// entry from "checks".
std::shared_ptr<QuarnTableLogicNodeVar> QuarnTableLogicNodeVar::From(
    const std::shared_ptr<QuarnTableLogicRawNodeVar>& raw) {
  if (!raw) return nullptr;
  const OptionalText& t = raw->type;
  auto named = [&raw]<class V>(std::shared_ptr<V> view) -> std::shared_ptr<QuarnTableLogicNodeVar> {
    view->type = raw->type;
    view->name = raw->name;
    return view;
  };
  if (Is(t, TYPE_ATTR)) return named(std::make_shared<QuarnTableLogicNodeVarAttr>());
  if (Is(t, TYPE_COUNTER)) return named(std::make_shared<QuarnTableLogicNodeVarCounter>());
  if (Is(t, TYPE_CLIENT)) {
    auto view = std::make_shared<QuarnTableLogicNodeVarClient>();
    // Called for its effect on `view`; the returned base pointer is ignored because the extra
    // field is set through the concrete type.
    named(view);
    view->value = raw->value;
    return view;
  }
  // The condition is made of `operator_` and `condValue`; the raw `value` is not carried over.
  if (Is(t, TYPE_COND_COUNTER)) {
    auto view = std::make_shared<QuarnTableLogicNodeVarCondCounter>();
    named(view);
    view->operator_ = raw->operator_;
    view->condValue = raw->condValue;
    return view;
  }
  return nullptr;
}

// Lets a check be presented as a variable. Only relative, timer, timeout and payment item checks
// qualify; attribute, client and counter checks give null here, although
// QuarnTableLogicNodeCheck::From has views for them.
std::shared_ptr<QuarnTableLogicNodeVar> QuarnTableLogicNodeVar::From(
    const std::shared_ptr<QuarnTableLogicRawNodeCheck>& raw) {
  if (!raw) return nullptr;
  const OptionalText& t = raw->type;
  if (Is(t, TYPE_RELATIVE)) {
    auto view = std::make_shared<QuarnTableLogicNodeVarCheckRelative>();
    view->type = raw->type;
    view->name = raw->name;
    view->operator_ = raw->operator_;
    view->value = raw->value;
    return view;
  }
  auto timer = [&raw]<class V>(std::shared_ptr<V> view) -> std::shared_ptr<QuarnTableLogicNodeVar> {
    view->type = raw->type;
    view->value = raw->value;
    return view;
  };
  if (Is(t, TYPE_TIMER)) return timer(std::make_shared<QuarnTableLogicNodeVarTimer>());
  if (Is(t, TYPE_TIMEOUT)) return timer(std::make_shared<QuarnTableLogicNodeVarTimeout>());
  if (Is(t, TYPE_PAYMENT_ITEM_STRING_ID)) {
    auto view = std::make_shared<QuarnTableLogicNodeVarPaymentItemStringID>();
    view->type = raw->type;
    view->name = raw->name;
    return view;
  }
  return nullptr;
}

}  // namespace Ostrel::Quarn::Api
