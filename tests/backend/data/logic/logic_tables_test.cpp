/*
 * Checks how logic, badge and calendar JSON becomes typed rows, and which input gives defaults, a
 * null wrapper or an exception. Most tests call a wrapper's FromTableData directly on parsed JSON;
 * others go through the reader that RegisterTable attaches to a loader item. One test runs a whole
 * load on an engine, with stub sources supplying a version list and gzipped bytes. The view tests
 * start from raw node entries instead and check which type names From turns into a typed view.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "backend/data/logic/quarn_table_badges.h"
#include "backend/data/logic/quarn_table_calendar.h"
#include "backend/data/logic/quarn_table_logic.h"
#include "backend/data/tables/quarn_api_tables.h"
#include "backend/data/tables/quarn_table_gzip_reader.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "engine/core/engine.h"
#include "tests/backend/client/transport/transport_test_support.h"
#include "tests/foundation/step_until.h"
#include "foundation/message/quarn_object.h"
#include "tests/backend/data/logic/logic_test_support.h"

namespace {

using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;
using Ostrel::QuarnObject;
using Tables::TableReadError;

// The parsed object is dereferenced unchecked, so json must be a valid JSON object. The result is
// null when the list is missing or isn't an array.
std::shared_ptr<QuarnTableLogicItemsWrapper> ReadLogic(const std::string& json) {
  return QuarnTableLogicItemsWrapper::FromTableData(*QuarnObject::FromJSONString(json));
}

// An empty list still gives a wrapper, so "no rows" stays distinct from "no list". A missing or
// mistyped list gives null rather than an exception.
TEST(LogicTable, TheListDecidesWhetherThereIsAWrapper) {
  ASSERT_NE(ReadLogic(R"({"list": []})"), nullptr);
  EXPECT_TRUE(ReadLogic(R"({"list": []})")->list.empty());
  EXPECT_EQ(ReadLogic(R"({})"), nullptr);
  EXPECT_EQ(ReadLogic(R"({"list": 5})"), nullptr);
  // The cast picks the pointer overload; a bare nullptr would not say which type is meant.
  EXPECT_EQ(QuarnTableLogicItemsWrapper::FromTableData(static_cast<const Ostrel::Dictionary*>(nullptr)), nullptr);
}

// The two rows cover opposite cases: the first leaves almost everything out, the second gives
// values in types other than the field's own.
TEST(LogicTable, RowsNodesAndEntriesReadWithDefaultsAndConversions) {
  auto w = ReadLogic(R"({"list": [
    {"id": 3, "tags": ["a", "", null, 7], "unknown": {"x": 1}},
    {"id": 4, "name": "tree", "stringID": "t4", "entryNodeID": "12", "parentID": true,
     "nodes": [{"id": 12, "hasConfirm": 1, "canClientFail": "TRUE", "sendProgress": 0.0, "note": 5,
                "requires": [{"type": "item", "itemID": 9, "operator": ">=", "value": 2.5}],
                "vars": [{"type": "condCounter", "name": "c", "operator": "<", "value": 3.5, "condValue": "1.5"}],
                "results": [{"type": "node", "nodeID": 13, "onFail": "TRUE", "custom": false}]}]}]})");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->list.size(), 2u);
  const auto& r3 = *w->list[0];
  EXPECT_EQ(r3.id, 3);
  // Empty and null tags are dropped, while the number 7 is kept as text.
  EXPECT_EQ(r3.tags, (std::vector<std::string>{"a", "7"}));
  EXPECT_TRUE(r3.nodes.empty());
  // Optional strings stay unset when absent, so they differ from empty ones. Absent integers
  // become 0 and can't be told from a real 0.
  EXPECT_FALSE(r3.name.has_value());
  EXPECT_FALSE(r3.stringID.has_value());
  EXPECT_EQ(r3.entryNodeID, 0);
  EXPECT_EQ(r3.parentID, 0);

  const auto& r4 = *w->list[1];
  EXPECT_EQ(r4.name, "tree");
  // Integer fields accept numeric text and booleans: "12" gives 12 and true gives 1.
  EXPECT_EQ(r4.entryNodeID, 12);
  EXPECT_EQ(r4.parentID, 1);
  ASSERT_EQ(r4.nodes.size(), 1u);
  const auto& n = *r4.nodes[0];
  // Boolean fields accept numbers and text in any of these forms: 1 and "TRUE" give true, 0.0
  // gives false.
  EXPECT_TRUE(n.hasConfirm);
  EXPECT_TRUE(n.canClientFail);
  EXPECT_FALSE(n.sendProgress);
  EXPECT_EQ(n.note, "5");
  EXPECT_FALSE(n.name.has_value());
  EXPECT_TRUE(n.checks.empty());  // missing, still a list
  ASSERT_EQ(n.requires_.size(), 1u);
  EXPECT_EQ(n.requires_[0]->value, 2);  // ties to even
  EXPECT_EQ(n.requires_[0]->itemID, 9);
  EXPECT_FALSE(n.requires_[0]->name.has_value());
  ASSERT_EQ(n.vars.size(), 1u);
  // 3.5 becomes 4 while the 2.5 above became 2. Together they rule out both truncation and
  // rounding halves up.
  EXPECT_EQ(n.vars[0]->value, 4);
  EXPECT_FLOAT_EQ(n.vars[0]->condValue, 1.5f);
  ASSERT_EQ(n.results.size(), 1u);
  EXPECT_TRUE(n.results[0]->onFail);
  EXPECT_EQ(n.results[0]->nodeID, 13);
  // A boolean read into a text field is spelled with a capital letter, so code that compares this
  // text must expect "False".
  EXPECT_EQ(n.results[0]->custom, "False");
}

// One bad element or value throws for the whole read. A null tag is dropped, but a null row or
// node is an error. 3000000000 fails because it exceeds the 32-bit maximum of 2147483647, and
// "yes" is not accepted as a boolean.
TEST(LogicTable, NonObjectElementsAndValuesThatDoNotConvertFailTheRead) {
  for (const char* json : {
           R"({"list": [1]})",
           R"({"list": [null]})",
           R"({"list": [{"id": 1, "nodes": [null]}]})",
           R"({"list": [{"id": 1, "nodes": [{"checks": ["x"]}]}]})",
           R"({"list": [{"id": 1, "nodes": [{"results": [{"value": "abc"}]}]}]})",
           R"({"list": [{"id": 1, "nodes": [{"vars": [{"value": 3000000000}]}]}]})",
           R"({"list": [{"id": [1]}]})",
           R"({"list": [{"id": 1, "nodes": [{"hasConfirm": "yes"}]}]})",
       }) {
    EXPECT_THROW(ReadLogic(json), TableReadError) << json;
  }
}

// Runs the reader stored in the loader item, the one a table source calls, rather than the wrapper
// itself.
TEST(LogicTable, TheRegisteredTableReadsThroughTheLogicReaderAndFailsWhole) {
  QuarnApiTables tables{OstrelTest::QuietTableDeps()};
  auto table = tables.RegisterTable(std::make_shared<QuarnTable<QuarnTableLogicItem>>(), "Logic");
  ASSERT_EQ(tables.Loader().Items().size(), 1u);
  const TablesLoaderItem& item = tables.Loader().Items()[0];
  QuarnTableRows rows;
  item.ReadRows(rows, R"({"list": [{"id": 2, "tags": ["x", null]}]})");
  ASSERT_EQ(rows.size(), 1u);
  // Rows are keyed by their id, so 2 is the id from the JSON and not a position.
  EXPECT_EQ(std::dynamic_pointer_cast<QuarnTableLogicItem>(rows[2])->tags, std::vector<std::string>{"x"});
  // The row with id 5 is valid and comes first, so its absence afterwards shows that rows are
  // added only once the whole file has been read.
  EXPECT_THROW(item.ReadRows(rows, R"({"list": [{"id": 5}, 7]})"), TableReadError);
  EXPECT_EQ(rows.count(5), 0u);  // nothing of a failed file goes in
  // ReadRows fills the map it is given and leaves the table's state alone; only MarkLoaded changes
  // that.
  EXPECT_FALSE(table->Loaded());
}

std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The buffer has room for the worst case, so one deflate call finishes the stream and resize
  // then drops the unused tail.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A download: the file's compressed bytes read into the table as the web source reads them.
struct DownloadSource : IQuarnTableSource {
  std::string text;
  // The item is taken by value, so the coroutine keeps its own copy while the read is suspended.
  engine::Task<bool> LoadAsync(TablesLoaderItem item, int64_t, engine::CancelToken) override {
    std::string bytes = Gzip(text);
    const bool ok = co_await Tables::QuarnTableGZipReader::TryReadAsync(item, std::move(bytes));
    // A source marks its table as loaded itself, and only after a successful read; returning true
    // alone would leave the table unloaded.
    if (ok) item.Table->MarkLoaded(QuarnTableBase::LoadingLocation::Network);
    co_return ok;
  }
};

// Lists Logic at version 2 as an external list, which gives the loader a version to request from
// the web source.
struct ListedVersions : ITablesVersionsLoader {
  engine::Task<std::optional<TableVersions>> Load(engine::CancelToken, bool) override {
    co_return TableVersions{{"Logic", 2}};
  }
  bool LastListWasExternal() const override { return true; }
};

TEST(LogicTable, ADownloadedTableWithANonObjectElementFailsItsLoad) {
  engine::Engine eng{engine::EngineConfig{.workerThreads = 1}};
  // The good table goes through the same setup as the broken one, so a failed load can only come
  // from the file's content.
  for (const bool broken : {true, false}) {
    auto deps = OstrelTest::QuietTableDeps();
    auto web = std::make_shared<DownloadSource>();
    // The broken list starts with a valid row, so a count of 0 below proves that no partial result
    // is kept.
    web->text = broken ? R"({"list": [{"id": 1}, "row"]})" : R"({"list": [{"id": 1}, {"id": 2}]})";
    deps.webSource = web;
    deps.versionsLoader = std::make_shared<ListedVersions>();
    OstrelTest::RecordingLogs logs;
    deps.logger = logs.For("TablesLoader");
    QuarnApiTables tables(deps);
    auto table = tables.RegisterTable(std::make_shared<QuarnTable<QuarnTableLogicItem>>(), "Logic");
    auto load = tables.Loader().Load();
    ASSERT_TRUE(Ostrel::Testing::StepUntil(eng, [&] { return load.Done(); }));
    // The failure comes back as a false result; the reader's exception does not escape the load.
    EXPECT_EQ(load.Result(), !broken);
    EXPECT_EQ(table->Loaded(), !broken);
    EXPECT_EQ(table->Count(), broken ? 0u : 2u);
    // Compared as more than zero because the message may be logged on several passes.
    EXPECT_EQ(logs.Count("Loading failed: Logic. StopLoading.") > 0, broken);  // once per pass
  }
}

TEST(LogicViews, EachTypeNameGivesItsViewWithItsFieldsOnly) {
  // Fills several raw fields whatever the type, so each view can be checked for the ones it takes
  // over.
  auto result = [](const char* type) {
    auto raw = std::make_shared<QuarnTableLogicRawNodeResult>();
    raw->type = type;
    raw->nodeID = 8;
    raw->onFail = true;
    raw->itemID = 4;
    raw->amount = 2;
    return QuarnTableLogicNodeResult::From(raw);
  };
  // An exitTree view carries onFail but must not pass for a node view, or a cast would take it for
  // a jump to node 8.
  auto exit = std::dynamic_pointer_cast<QuarnTableLogicNodeResultExitTree>(result("exitTree"));
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<QuarnTableLogicNodeResultNode>(exit), nullptr);
  EXPECT_TRUE(exit->onFail);
  auto node = std::dynamic_pointer_cast<QuarnTableLogicNodeResultNode>(result("node"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->nodeID, 8);
  EXPECT_TRUE(node->onFail);
  EXPECT_EQ(*node->type, "node");
  auto item = std::dynamic_pointer_cast<QuarnTableLogicNodeResultItem>(result("item"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->amount, 2);
  EXPECT_EQ(result("jump"), nullptr);
  // Type names are case-sensitive, and an unknown name gives null instead of an error, so callers
  // must handle a null view.
  EXPECT_EQ(result("Node"), nullptr);
  EXPECT_EQ(QuarnTableLogicNodeResult::From(nullptr), nullptr);

  auto check = std::make_shared<QuarnTableLogicRawNodeCheck>();
  check->name = "t";
  check->value = 60;
  check->operator_ = ">";
  struct Case {
    const char* type;
    bool checkView, varView;
  };
  // A raw check can yield a check view, a variable view or both. The variable views exist here for
  // relative, timer, timeout and paymentItemStringID; attr and the counters are checks only, and
  // "Timer" matches nothing.
  for (const Case& c : {Case{"attr", true, false}, Case{"client", true, false}, Case{"relative", true, true},
                        Case{"counter", true, false}, Case{"condCounter", true, false}, Case{"timer", true, true},
                        Case{"timeout", true, true}, Case{"paymentItemStringID", true, true}, Case{"Timer", false, false}}) {
    check->type = c.type;
    EXPECT_EQ(QuarnTableLogicNodeCheck::From(check) != nullptr, c.checkView) << c.type;
    EXPECT_EQ(QuarnTableLogicNodeVar::From(check) != nullptr, c.varView) << c.type;
  }
  check->type = "timer";
  auto timer = std::dynamic_pointer_cast<QuarnTableLogicNodeVarTimer>(QuarnTableLogicNodeVar::From(check));
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->value, 60);
  // The raw check is named "t", but its timer variable does not take the name over.
  EXPECT_FALSE(timer->name.has_value());
  check->type = "timeout";
  EXPECT_NE(std::dynamic_pointer_cast<QuarnTableLogicNodeVarTimeout>(QuarnTableLogicNodeVar::From(check)), nullptr);
  check->type = "relative";
  auto rel = std::dynamic_pointer_cast<QuarnTableLogicNodeCheckRelative>(QuarnTableLogicNodeCheck::From(check));
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(rel->operator_, ">");
  EXPECT_EQ(rel->name, "t");

  // From is overloaded on the raw type. The type names that gave variables from a check give null
  // from a raw variable, so the same name can succeed or fail depending on the entry's kind.
  auto var = std::make_shared<QuarnTableLogicRawNodeVar>();
  var->name = "v";
  var->condValue = 2.5f;
  var->operator_ = "<";
  for (const char* type : {"relative", "timer", "timeout", "paymentItemStringID", "attrs"}) {
    var->type = type;
    EXPECT_EQ(QuarnTableLogicNodeVar::From(var), nullptr) << type;
  }
  var->type = "condCounter";
  auto cond = std::dynamic_pointer_cast<QuarnTableLogicNodeVarCondCounter>(QuarnTableLogicNodeVar::From(var));
  ASSERT_NE(cond, nullptr);
  EXPECT_EQ(cond->name, "v");
  EXPECT_FLOAT_EQ(cond->condValue, 2.5f);

  auto req = std::make_shared<QuarnTableLogicRawNodeRequire>();
  req->type = "attr";
  req->name = "gold";
  req->value = 5;
  auto attr = std::dynamic_pointer_cast<QuarnTableLogicNodeRequireAttr>(QuarnTableLogicNodeRequire::From(req));
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(attr->name, "gold");
  EXPECT_EQ(attr->value, 5);
  req->type = "Item";
  EXPECT_EQ(QuarnTableLogicNodeRequire::From(req), nullptr);
}

// Mixes well-formed fields with mistyped ones. Some mistyped fields fall back to a default, while
// the loop at the end holds those that must throw.
TEST(CalendarTable, RowsAndStagesReadWithDataKeptAsObjects) {
  auto w = QuarnTableCalendarItemsWrapper::FromTableData(*QuarnObject::FromJSONString(R"({"list": [
    {"id": 1, "stringID": "ev", "startDate": 1000, "endDate": "2000", "isInfinite": "false", "data": {"k": 1},
     "stages": [{"id": 2, "stringID": "s", "minHour": 9, "maxHour": 18, "repeatType": "week", "repeatNumber": 2,
                 "repeatWeekDays": [6, "7"], "repeatMonthDay": 15, "data": [1]},
                {"id": 3, "repeatWeekDays": 4}]},
    {"id": 2, "data": 5}]})"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->list.size(), 2u);
  const auto& ev = *w->list[0];
  EXPECT_EQ(ev.stringID, "ev");
  EXPECT_EQ(ev.endDate, 2000);
  EXPECT_FALSE(ev.isInfinite);
  ASSERT_NE(ev.data, nullptr);
  EXPECT_EQ(ev.data->SafeGetValue<int32_t>("k", 0), 1);
  ASSERT_EQ(ev.stages.size(), 2u);
  // Elements are converted one by one, so the text "7" becomes the day 7.
  EXPECT_EQ(ev.stages[0]->repeatWeekDays, (Tables::TableArray<int32_t>{6, 7}));
  EXPECT_EQ(ev.stages[0]->repeatType, "week");
  // Only an object is kept as data; the array here and the number 5 in the second event both
  // become null without failing the read.
  EXPECT_EQ(ev.stages[0]->data, nullptr);
  // A plain 4 where an array belongs reads as no days at all, whereas ["x"] below throws: the
  // container may be wrong, its elements may not.
  EXPECT_TRUE(ev.stages[1]->repeatWeekDays.empty());
  EXPECT_FALSE(ev.stages[1]->repeatType.has_value());
  EXPECT_TRUE(w->list[1]->stages.empty());
  EXPECT_EQ(w->list[1]->data, nullptr);

  EXPECT_EQ(QuarnTableCalendarItemsWrapper::FromTableData(*QuarnObject::FromJSONString(R"({"list": {}})")), nullptr);
  for (const char* json : {R"({"list": [null]})", R"({"list": [{"stages": [3]}]})",
                           R"({"list": [{"stages": [{"repeatWeekDays": ["x"]}]}]})", R"({"list": [{"startDate": "x"}]})"})
    EXPECT_THROW(QuarnTableCalendarItemsWrapper::FromTableData(*QuarnObject::FromJSONString(json)), TableReadError)
        << json;
}

// Reads the same badge through the reader registered with the table and through the wrapper's own
// FromTableData, then holds both rows to the same expectations. A new badge field has to work on
// both paths.
TEST(BadgeTable, TheGenericAndTheHandWrittenReaderAgree) {
  const char* json = R"({"list": [{"id": 4, "stringID": "b", "name": "Badge", "isDown": true, "start": 3,
                                   "levels": [{"id": 1, "name": "one", "target": 10}, {"id": 2, "target": "20"}]}]})";
  QuarnApiTables tables{OstrelTest::QuietTableDeps()};
  tables.RegisterTable(std::make_shared<QuarnTable<QuarnTableBadgesItem>>(), "Badges");
  QuarnTableRows rows;
  tables.Loader().Items()[0].ReadRows(rows, json);
  auto generic = std::dynamic_pointer_cast<QuarnTableBadgesItem>(rows[4]);
  auto hand = QuarnTableBadgesItemsWrapper::FromTableData(*QuarnObject::FromJSONString(json));
  ASSERT_NE(generic, nullptr);
  ASSERT_NE(hand, nullptr);
  // Level 2's target is written as "20" in the JSON, so both paths must also convert text to a
  // number.
  for (const auto& row : {generic, hand->list.at(0)}) {
    EXPECT_EQ(row->stringID, "b");
    EXPECT_TRUE(row->isDown);
    EXPECT_EQ(row->start, 3);
    ASSERT_EQ(row->levels.size(), 2u);
    EXPECT_EQ(row->levels[1]->target, 20);
  }
  // Badge levels are more lenient than logic nodes: 5 and null are skipped and only level 2
  // remains. A row that isn't an object still throws, as the last check shows.
  auto skipped = QuarnTableBadgesItemsWrapper::FromTableData(
      *QuarnObject::FromJSONString(R"({"list": [{"id": 1, "levels": [5, null, {"id": 2}]}]})"));
  ASSERT_EQ(skipped->list.at(0)->levels.size(), 1u);
  EXPECT_EQ(skipped->list[0]->levels[0]->id, 2);
  EXPECT_THROW(QuarnTableBadgesItemsWrapper::FromTableData(*QuarnObject::FromJSONString(R"({"list": [3]})")),
               TableReadError);
}

}  // namespace
