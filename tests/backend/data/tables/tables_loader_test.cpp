/*
 * Tests the table loader with its surroundings replaced: the version lists and the three table
 * sources are scripted, while the cache folder is a real one filled with dummy files. The fixture
 * puts these doubles into a Dependencies value, a test builds its tables from it, and Run steps
 * the engine until the load task is done. The doubles record what they were asked, and the sink
 * and the logger record what was reported, so a test can check both the outcome and the way to it.
 * Set packagedList before calling Deps(), which copies it; the shared doubles can still be changed
 * afterwards.
 */
#include "backend/data/tables/tables_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "tests/foundation/step_until.h"
#include "backend/client/context/quarn_config.h"
#include "backend/data/tables/quarn_api_tables.h"
#include "engine/core/engine.h"
#include "tests/backend/client/context/context_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace Ostrel::Quarn;
using Api::QuarnTableExperienceItem;
using Api::QuarnTables;

// Keeps each message after formatting, so Has compares the whole final text with its arguments
// filled in; a mere prefix does not match.
struct RecordingLogger : Ostrel::Logging::ILogger {
  void Log(Ostrel::Logging::LogLevel level, const Ostrel::Logging::EventId&, const Ostrel::Logging::LogState& state,
           const std::exception* error, const Ostrel::Logging::Formatter& format) override {
    lines.push_back({level, format(state, error)});
  }
  bool IsEnabled(Ostrel::Logging::LogLevel) const override { return true; }
  bool Has(const std::string& text) const {
    for (const auto& [level, line] : lines) {
      if (line == text) return true;
    }
    return false;
  }
  std::vector<std::pair<Ostrel::Logging::LogLevel, std::string>> lines;
};

engine::Task<std::optional<std::string>> GiveText(std::optional<std::string> text) { co_return text; }

// Gives the external list only when it is both asked for and set, otherwise builtIn. Leaving
// external unset plays a server that does not answer, and LastListWasExternal then reports that
// the list is the fallback.
struct ScriptedVersions : ITablesVersionsLoader {
  engine::Task<std::optional<TableVersions>> Load(engine::CancelToken, bool loadExternal) override {
    calls.push_back(loadExternal);
    // The call is recorded before this wait and the answer is picked after it, so other callers
    // can arrive while the load is pending.
    co_await engine::Delay(10);
    last = loadExternal && external.has_value();
    co_return last ? external : builtIn;
  }
  bool LastListWasExternal() const override { return last; }
  std::optional<TableVersions> external, builtIn;
  std::vector<bool> calls;
  bool last = false;
};

// A source answering by a rule per table name; it records what it was asked.
struct ScriptedSource : IQuarnTableSource {
  // Refuses by default, so a table moves on to the next source unless the test sets a rule.
  std::function<bool(const TablesLoaderItem&, int64_t)> rule = [](const TablesLoaderItem&, int64_t) { return false; };
  int delayMs = 0;
  std::vector<std::pair<std::string, int64_t>> asked;
  engine::Task<bool> LoadAsync(TablesLoaderItem item, int64_t version, engine::CancelToken token) override {
    asked.emplace_back(item.Name, version);
    if (delayMs > 0) co_await engine::Delay(delayMs, token);
    // The rule runs after the delay but the request was noted before it, so the list in asked
    // shows the order of requests, not of answers.
    co_return rule(item, version);
  }
};

class TablesLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration is static and outlives a test, so it is reset on both sides of each one.
    TablesConfig::ResetStatics();
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    dataPath = fs::temp_directory_path() / ("ostrel-tables-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dataPath);
    fs::create_directories(dataPath / "QuarnTables");
    services.analytics->SetTracker(sink);
  }
  void TearDown() override {
    fs::remove_all(dataPath);
    TablesConfig::ResetStatics();
  }

  TablesLoader::Dependencies Deps() {
    TablesLoader::Dependencies d;
    // The lambda captures this copy, not the fixture, so a later change of packagedList reaches
    // only the next Deps() call.
    auto text = packagedList;
    d.builtInList = std::make_shared<Tables::BuiltInTablesListService>(
        [text](std::string, engine::CancelToken) { return GiveText(text); }, logger);
    d.versionsLoader = versions;
    d.cacheSource = cache;
    d.packagedSource = packaged;
    d.webSource = web;
    d.analytics = services.analytics->GetTracker("");
    d.logger = logger;
    d.persistentDataPath = dataPath.string();
    return d;
  }
  // The content is no gzip stream. That is enough here because the cache source is scripted and
  // just the file names count.
  void Touch(const std::string& file) { std::ofstream(dataPath / "QuarnTables" / file) << "x"; }
  std::set<std::string> CacheFiles() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dataPath / "QuarnTables")) names.insert(e.path().filename().string());
    return names;
  }
  // Flattens the tracked calls into one list in call order: the event_type of events, and the name
  // of errors behind "error: ". Events without that property are left out.
  std::vector<std::string> Events() {
    std::vector<std::string> names;
    for (const auto& call : sink->Calls()) {
      std::string type;
      if (call.what == "TrackEvent" && call.properties &&
          Ostrel::QuarnObject::TryGetValue<std::string>(call.properties.get(), "event_type", type))
        names.push_back(type);
      if (call.what == "TrackError") names.push_back("error: " + call.name);
    }
    return names;
  }
  template <class T>
  T Run(engine::Task<T> task) {
    // A task that does not finish is a non-fatal failure here, so Result() is still called on it.
    EXPECT_TRUE(Ostrel::Testing::StepUntil(eng, [&] { return task.Done(); }));
    return task.Result();
  }

  // Declared first and so destroyed last, after the services and doubles below.
  engine::Engine eng;
  OstrelTest::ContextServices services;
  std::shared_ptr<OstrelTest::RecordingSink> sink = std::make_shared<OstrelTest::RecordingSink>();
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<ScriptedVersions> versions = std::make_shared<ScriptedVersions>();
  std::shared_ptr<ScriptedSource> cache = std::make_shared<ScriptedSource>();
  std::shared_ptr<ScriptedSource> packaged = std::make_shared<ScriptedSource>();
  std::shared_ptr<ScriptedSource> web = std::make_shared<ScriptedSource>();
  std::optional<std::string> packagedList = R"({"tables":[{"name":"experience","version":7}]})";
  fs::path dataPath;
};

TEST_F(TablesLoaderTest, WithoutTablesEverythingIsLoadedAndNoVersionListIsFetched) {
  Api::QuarnApiTables tables(Deps());
  // With no table registered the set counts as loaded even before Load() runs.
  EXPECT_TRUE(tables.Loaded());
  EXPECT_TRUE(Run(tables.Loader().Load()));
  EXPECT_TRUE(versions->calls.empty());
  EXPECT_EQ(Events(), (std::vector<std::string>{"TablesLoader - Loaded"}));
}

TEST(TablesLoaderNames, TryExtractNameAndVersionSplitsAtTheFirstUnderscore) {
  struct Case {
    std::string path;
    bool ok;
    std::string version, name;
  } cases[] = {
      {"/data/QuarnTables/12_Room_Types.json.gz", true, "12", "Room_Types"},
      {"/data/QuarnTables/_x.json.gz", false, "", ""},
      {"/data/QuarnTables/noversion.json.gz", false, "", ""},
      {"7_Experience.json.gz", true, "7", "Experience"},
      {"a.gz", false, "", ""},
  };
  for (const auto& c : cases) {
    // The stale values show that a failed split clears both outputs: "_x.json.gz" has an empty
    // version and must leave two empty strings.
    std::string name = "stale", version = "stale";
    EXPECT_EQ(TablesLoader::TryExtractNameAndVersion(c.path, name, version, ".json.gz"), c.ok) << c.path;
    EXPECT_EQ(version, c.version) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

// The cached file is version 5 and the packaged list says 7. It is deleted when the list spells
// the name "experience" and stays when it spells it "Experience", since the lookup uses the
// lower-cased table name.
TEST_F(TablesLoaderTest, OutdatedCopiesGoBeforeTheFirstPassByTheLowerCasedName) {
  for (const char* list : {R"({"tables":[{"name":"experience","version":7}]})",
                           R"({"tables":[{"name":"Experience","version":7}]})"}) {
    Touch("5_Experience.json.gz");
    packagedList = list;
    QuarnTables tables(Deps());
    std::set<std::string> filesAtFirstPass;
    // Reads the folder at the moment the cache source is asked, which proves that the cleanup
    // comes before the pass. The second round expects the file to be there, so it would fail if
    // this rule did not run.
    cache->rule = [&](const TablesLoaderItem&, int64_t) {
      filesAtFirstPass = CacheFiles();
      return true;
    };
    Run(tables.Load(false));
    const bool lowerCaseListed = std::string(list).find("\"experience\"") != std::string::npos;
    EXPECT_EQ(filesAtFirstPass.count("5_Experience.json.gz"), lowerCaseListed ? 0u : 1u) << list;
    fs::remove_all(dataPath / "QuarnTables");
    fs::create_directories(dataPath / "QuarnTables");
  }
}

// With the server list {Experience: 7} the comparison is exact in name and version, so
// 6_Experience, 7_experience and 3_Other go. With the fallback, 6_Experience alone goes because 6
// is below the packaged 7.
TEST_F(TablesLoaderTest, AServerListKeepsOnlyTheListedVersionsAndTheFallbackListKeepsTheCache) {
  const std::set<std::string> files = {"7_Experience.json.gz", "6_Experience.json.gz", "7_experience.json.gz",
                                       "3_Other.json.gz", "x_Experience.json.gz", "9_Readme.txt"};
  for (bool serverAnswers : {true, false}) {
    for (const auto& f : files) Touch(f);
    versions->external = serverAnswers ? std::optional<TableVersions>({{"Experience", 7}}) : std::nullopt;
    versions->builtIn = TableVersions{{"experience", 7}};
    cache->rule = [](const TablesLoaderItem&, int64_t) { return true; };
    QuarnTables tables(Deps());
    Run(tables.Load(false));
    EXPECT_TRUE(tables.Loaded());
    if (serverAnswers) {
      // The name that is not a number is skipped, not fatal.
      EXPECT_EQ(CacheFiles(), (std::set<std::string>{"7_Experience.json.gz", "x_Experience.json.gz", "9_Readme.txt"}));
    } else {
      // Only the copy older than the packaged one goes.
      auto kept = files;
      kept.erase("6_Experience.json.gz");
      EXPECT_EQ(CacheFiles(), kept);
    }
    // The sink is shared by both rounds, so just the last event is compared.
    EXPECT_EQ(Events().back(), "TablesLoader - Loaded");
    fs::remove_all(dataPath / "QuarnTables");
    fs::create_directories(dataPath / "QuarnTables");
  }
}

// A second row type, so that the failure test can register two tables with different rows.
struct OtherItem : QuarnTableItem {
  static const Tables::TableMembers<OtherItem>& TableDescription() {
    static const Tables::TableMembers<OtherItem> members = {Tables::Member<OtherItem>("id", &OtherItem::id)};
    return members;
  }
};

// The first pass uses the external list and the second the built-in one. Broken is refused by each
// source in both passes, so its error is counted twice, while Slow, cut short by that failure, is
// not reported at all.
TEST_F(TablesLoaderTest, TheFirstFailingTableAloneIsReportedAndTheSecondPassFollows) {
  versions->external = TableVersions{{"Broken", 3}, {"Slow", 4}};
  // A list that is present but empty, unlike nullopt: the second pass has a list that names no
  // table, and Slow is then asked for with version 0.
  versions->builtIn = TableVersions{};
  web->rule = [](const TablesLoaderItem& item, int64_t) { return item.Name == "Slow"; };
  Api::QuarnApiTables tables(Deps());
  auto broken = tables.RegisterTable(std::make_shared<QuarnTable<OtherItem>>(), "Broken");
  auto slow = tables.RegisterTable(std::make_shared<QuarnTable<QuarnTableExperienceItem>>(), "Slow");
  web->delayMs = 0;
  packaged->delayMs = 100;  // Slow is still in its chain when Broken fails
  EXPECT_FALSE(Run(tables.Loader().Load()));
  EXPECT_EQ(versions->calls, (std::vector<bool>{true, false}));
  EXPECT_TRUE(logger->Has("Loading failed: Broken. StopLoading."));
  EXPECT_FALSE(logger->Has("Loading failed: Slow. StopLoading."));
  const auto events = Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "error: Tables - Failed to load table 'Broken'"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "error: Tables - Failed to load table 'Slow'"), 0);
  EXPECT_EQ(events.back(), "TablesLoader - Failed");
  EXPECT_FALSE(tables.Loaded());
  EXPECT_EQ(cache->asked.front(), (std::pair<std::string, int64_t>{"Broken", 3}));
  EXPECT_EQ(cache->asked.back(), (std::pair<std::string, int64_t>{"Slow", 0}));  // second pass: not listed
}

TEST_F(TablesLoaderTest, CallersShareOneLoadAndRowsShowBeforeTheTableIsLoaded) {
  versions->external = TableVersions{{"Experience", 2}};
  QuarnTables tables(Deps());
  bool lookedUp = false, contained = false;
  // Adds a row from inside the source, while the table is still loading. TryGetValue must refuse
  // it at that point, though ContainsKey already sees it.
  packaged->rule = [&](const TablesLoaderItem& item, int64_t version) {
    auto row = std::make_shared<QuarnTableExperienceItem>();
    row->id = 1;
    row->levels = 10;
    item.Table->GetItems()[1] = row;
    std::shared_ptr<QuarnTableExperienceItem> found;
    lookedUp = tables.Experience->TryGetValue(1, found);
    contained = tables.Experience->ContainsKey(1);
    return version == 2;
  };
  // Both loads start before the engine is stepped, so the second has to join the first; a single
  // fetch of the version list proves it.
  auto first = tables.Load(false);
  auto second = tables.Load(false);
  Run(std::move(first));
  Run(std::move(second));
  EXPECT_EQ(versions->calls.size(), 1u);
  EXPECT_FALSE(lookedUp);
  EXPECT_TRUE(contained);
  EXPECT_TRUE(tables.Loaded());
  EXPECT_EQ(tables.Experience->LoadedFrom(), QuarnTableBase::LoadingLocation::BuiltIn);
  EXPECT_EQ((*tables.Experience)[1]->levels, 10);
  EXPECT_EQ(tables.GetTable<QuarnTableExperienceItem>(), tables.Experience);
  // The packaged source accepted version 2, so the chain ended before the web source.
  EXPECT_EQ(web->asked.size(), 0u);
  // Loaded: a further call starts nothing.
  Run(tables.Load(false));
  EXPECT_EQ(versions->calls.size(), 1u);
}

}  // namespace
