/*
 * Checks how QuarnConfig fills its endpoints from a project and a config section, and how it steps
 * through them. Initialize writes the public URL lists; the Get and Next calls then pick an entry
 * by an index kept in the preference store under a key that includes the context id. Table URLs
 * live in static state shared by all configs, so tests that touch them have to reset it. The
 * remaining tests cover the debug id, the application information and the store keys.
 */
#include "backend/client/context/quarn_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend/client/context/quarn_prefs.h"
#include "tests/backend/client/context/context_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

// Both modes share one project name; the mode adds the _live or _dev ending that the tests expect.
const QuarnProjectInfo kLive{"o0001_tinkrel_2", "client-live0000key", QuarnProjectMode::Live};
const QuarnProjectInfo kDev{"o0001_tinkrel_2", "client-dev00000key", QuarnProjectMode::Dev};

DictionaryPtr Section(std::initializer_list<Dictionary::Entry> entries) {
  return std::make_shared<QuarnObject>(entries);
}

ListPtr ListOf(std::initializer_list<Value> values) { return std::make_shared<List>(values); }

class QuarnConfigTest : public ::testing::Test {
 protected:
  // Initialize fills the static table list, which outlives the config object, so it is emptied
  // after each test.
  void TearDown() override { TablesConfig::ResetStatics(); }
  // The id selects the services and becomes part of the store keys, so two configs made with the
  // same id in one test share their stored indices.
  QuarnConfig Make(const std::string& id = "") { return QuarnConfig(id, services.For(id)); }
  ContextServices services;
};

}  // namespace

TEST_F(QuarnConfigTest, AnEmptySectionGivesTheBuiltInEndpointsOfTheMode) {
  QuarnConfig live = Make();
  live.Initialize(kLive, Section({}));
  EXPECT_EQ(live.ProjectName(), "o0001_tinkrel_2_live");
  EXPECT_EQ(live.ClientKey(), "client-live0000key");
  EXPECT_EQ(live.ServerUdpUrls, (std::vector<UdpAddress>{{"127.0.0.1", 16666}}));
  ASSERT_EQ(live.ServerWebSocketUrls.size(), 4u);
  for (const auto& url : live.ServerWebSocketUrls) EXPECT_EQ(url, "wss://127.0.0.1/wss_16000/");
  EXPECT_EQ(live.ServerHttpUrl, "https://127.0.0.1/");
  EXPECT_EQ(live.LogReporterUrl, "https://127.0.0.1/api/v1/log/batch");
  EXPECT_EQ(live.HttpHeartbeatInterval.count(), 0);
  EXPECT_TRUE(live.CompressionEnabled);
  EXPECT_EQ(live.MinMessageBytesToCompress, 13312);
  // Live has three table bases and dev has two, each ending in the project name with its mode.
  EXPECT_EQ(TablesConfig::TablesUrls(),
            std::vector<std::string>(3, "https://127.0.0.1/o0001_tinkrel_2_live/"));

  QuarnConfig dev = Make();
  // A null section behaves like an empty one: the built-in endpoints of the mode apply.
  dev.Initialize(kDev, nullptr);
  EXPECT_EQ(dev.ProjectName(), "o0001_tinkrel_2_dev");
  EXPECT_EQ(dev.ServerUdpUrls, (std::vector<UdpAddress>{{"127.0.0.1", 10666}}));
  EXPECT_EQ(dev.ServerWebSocketUrls.front(), "wss://127.0.0.1/wss_11000/");
  // The dev bases replace the live ones in the static list: two entries, not five.
  EXPECT_EQ(TablesConfig::TablesUrls(),
            std::vector<std::string>(2, "https://127.0.0.1/o0001_tinkrel_2_dev/"));
}

TEST_F(QuarnConfigTest, SectionsAreParsedByTheirRules) {
  const Value udpHost = "10.1.2.3";
  // One section and the state expected after a single live Initialize; nullopt means that the URL
  // stays unset.
  struct Case {
    const char* name;
    DictionaryPtr section;
    std::vector<UdpAddress> udp;
    std::vector<std::string> wss;
    std::optional<std::string> http;
    // A URL taken from a map, or from JSON text of an object, is trimmed; a bare URL text is
    // stored as it is, trailing space included.
    std::optional<std::string> log;
    // Without a compression map, compression stays on. A map that lacks the enabled key turns it
    // off, and its min_size of 100 is then not taken either.
    bool compression;
    // min_size wins over minSize, so 200 and 500 together give 200. Text is converted, and 13312
    // stands when no size is taken.
    int32_t minSize;
  };
  // The four built-in values appear together in the rows whose section gives no usable endpoint.
  const std::vector<UdpAddress> builtInUdp = {{"127.0.0.1", 16666}};
  const std::vector<std::string> builtInWss(4, "wss://127.0.0.1/wss_16000/");
  const std::optional<std::string> builtInHttp = "https://127.0.0.1/";
  const std::optional<std::string> builtInLog = "https://127.0.0.1/api/v1/log/batch";
  // One usable endpoint of any kind switches off all the built-ins, the log URL among them. Port
  // "7000" therefore gives one UDP address and nothing else, while "70000" exceeds 65535, leaves
  // no endpoint and brings in the whole built-in set. A compression map alone does not count as an
  // endpoint.
  const std::vector<Case> cases = {
      {"only UDP keys: only UDP, no log URL",
       Section({{"quarnUdpHost", udpHost}, {"quarnUdpPort", "7000"}}),
       {{"10.1.2.3", 7000}}, {}, std::nullopt, std::nullopt, true, 13312},
      {"port given as a number", Section({{"quarnUdpHost", udpHost}, {"quarnUdpPort", 7001}}),
       {{"10.1.2.3", 7001}}, {}, std::nullopt, std::nullopt, true, 13312},
      {"port out of range: built-in endpoints",
       Section({{"quarnUdpHost", udpHost}, {"quarnUdpPort", "70000"}}), builtInUdp, builtInWss,
       builtInHttp, builtInLog, true, 13312},
      {"port not a number", Section({{"quarnUdpHost", udpHost}, {"quarnUdpPort", "x1"}}),
       builtInUdp, builtInWss, builtInHttp, builtInLog, true, 13312},
      {"port 0 makes UDP unusable", Section({{"quarnUdpHost", udpHost}, {"quarnUdpPort", "0"}}),
       builtInUdp, builtInWss, builtInHttp, builtInLog, true, 13312},
      {"empty host", Section({{"quarnUdpHost", ""}, {"quarnUdpPort", "7000"}}), builtInUdp,
       builtInWss, builtInHttp, builtInLog, true, 13312},
      {"compression map without enabled: built-ins, compression off",
       Section({{"compression", Section({{"min_size", 100}})}}), builtInUdp, builtInWss,
       builtInHttp, builtInLog, false, 13312},
      {"compression min_size before minSize",
       Section({{"quarnHttpUrl", "https://h.test/"},
                {"compression", Section({{"enabled", true}, {"min_size", 200}, {"minSize", 500}})}}),
       {}, {}, "https://h.test/", std::nullopt, true, 200},
      {"compression minSize, values as text",
       Section({{"quarnHttpUrl", "https://h.test/"},
                {"compression", Section({{"enabled", "true"}, {"minSize", "500"}})}}),
       {}, {}, "https://h.test/", std::nullopt, true, 500},
      {"compression not a map is ignored",
       Section({{"quarnHttpUrl", "https://h.test/"}, {"compression", "off"}}), {}, {},
       "https://h.test/", std::nullopt, true, 13312},
      {"wss as JSON array text keeps the secure URLs",
       Section({{"quarnWssUrl", R"(["wss://a.test/x/", "ws://b.test/y/"])"}}), {},
       {"wss://a.test/x/"}, std::nullopt, std::nullopt, true, 13312},
      {"wss as one text keeps its case", Section({{"quarnWssUrl", "WSS://Upper.Test/P/"}}), {},
       {"WSS://Upper.Test/P/"}, std::nullopt, std::nullopt, true, 13312},
      {"wss as a list skips what is not a secure text",
       Section({{"quarnWssUrl", ListOf({"wss://1.test/", 5, "", "https://2.test/", "WsS://3.test/"})}}),
       {}, {"wss://1.test/", "WsS://3.test/"}, std::nullopt, std::nullopt, true, 13312},
      {"wss malformed JSON leaves the list",
       Section({{"quarnUdpHost", udpHost}, {"quarnUdpPort", "7000"}, {"quarnWssUrl", "[oops"}}),
       {{"10.1.2.3", 7000}}, {}, std::nullopt, std::nullopt, true, 13312},
      {"wss plain text that is not secure", Section({{"quarnWssUrl", "ws://plain.test/"}}),
       builtInUdp, builtInWss, builtInHttp, builtInLog, true, 13312},
      {"log reporter as a map, trimmed",
       Section({{"quarnHttpUrl", "https://h.test/"},
                {"log_reporter", Section({{"url", "  https://log.test/a  "}})}}),
       {}, {}, "https://h.test/", "https://log.test/a", true, 13312},
      {"log reporter as a URL text, untrimmed",
       Section({{"quarnHttpUrl", "https://h.test/"}, {"log_reporter", "HTTPS://log.test/b "}}), {},
       {}, "https://h.test/", "HTTPS://log.test/b ", true, 13312},
      {"log reporter as JSON text of an object",
       Section({{"quarnHttpUrl", "https://h.test/"},
                {"log_reporter", R"({"url": " https://log.test/c "})"}}),
       {}, {}, "https://h.test/", "https://log.test/c", true, 13312},
      {"log reporter text of neither kind is ignored",
       Section({{"quarnHttpUrl", "https://h.test/"}, {"log_reporter", "not a url"}}), {}, {},
       "https://h.test/", std::nullopt, true, 13312},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new config for each row, because a second Initialize keeps values that the new section
    // leaves out.
    QuarnConfig config = Make();
    config.Initialize(kLive, c.section);
    EXPECT_EQ(config.ServerUdpUrls, c.udp);
    EXPECT_EQ(config.ServerWebSocketUrls, c.wss);
    EXPECT_EQ(config.ServerHttpUrl, c.http);
    EXPECT_EQ(config.LogReporterUrl, c.log);
    EXPECT_EQ(config.CompressionEnabled, c.compression);
    EXPECT_EQ(config.MinMessageBytesToCompress, c.minSize);
    // The count stays at three from row to row because each Initialize replaces the static list
    // and does not append to it.
    EXPECT_EQ(TablesConfig::TablesUrls().size(), 3u);  // the mode's table bases in every case
  }
}

TEST_F(QuarnConfigTest, ALaterInitializeKeepsWhatTheSectionDoesNotGive) {
  QuarnConfig config = Make();
  config.Initialize(kLive, Section({{"quarnUdpHost", "10.0.0.1"},
                                    {"quarnUdpPort", "7000"},
                                    {"quarnWssUrl", "wss://w.test/"},
                                    {"quarnHttpUrl", "https://old.test/"}}));
  // This section names only the HTTP URL. The UDP and WebSocket entries of the first call survive,
  // and no built-ins come in for them.
  config.Initialize(kLive, Section({{"quarnHttpUrl", "https://new.test/"}}));
  EXPECT_EQ(config.ServerUdpUrls, (std::vector<UdpAddress>{{"10.0.0.1", 7000}}));
  EXPECT_EQ(config.ServerWebSocketUrls, (std::vector<std::string>{"wss://w.test/"}));
  EXPECT_EQ(config.ServerHttpUrl, "https://new.test/");
}

TEST_F(QuarnConfigTest, StoredIndicesSurviveARestartAndRotationReportsGrowth) {
  const auto section = Section({{"quarnUdpHost", "10.0.0.1"}, {"quarnUdpPort", "7000"}});
  {
    QuarnConfig config = Make("ctx");
    config.Initialize(kLive, section);
    // The index goes from 0 past the end of a one-entry list and back to 0. The result tells
    // whether the index grew, so a wrap returns false.
    EXPECT_FALSE(config.NextUdpUrl());  // one address: wraps at once
    EXPECT_EQ(config.UdpUrlIndex(), 0);
    // The lists are public, so the test swaps in three addresses without another Initialize, which
    // leaves the index at 0.
    config.ServerUdpUrls = {{"a", 1}, {"b", 2}, {"c", 3}};
    EXPECT_EQ(config.GetUdpAddress(), (UdpAddress{"a", 1}));
    EXPECT_TRUE(config.NextUdpUrl());
    EXPECT_TRUE(config.NextUdpUrl());
    EXPECT_EQ(config.GetUdpAddress(), (UdpAddress{"c", 3}));
  }
  // The two steps 0 to 1 to 2 are already in the store, under a key made of the prefix, the
  // context id and the suffix.
  EXPECT_EQ(services.store.GetInt("com.ostrel.quarn.ctxUdpUrlIndex"), 2);
  EXPECT_EQ(services.store.SaveCount(), 0);  // written, not saved

  QuarnConfig restarted = Make("ctx");
  restarted.Initialize(kLive, section);
  // The stored 2 is taken over unchanged although the section gives a single address; Initialize
  // does not cut the index down to the list.
  EXPECT_EQ(restarted.UdpUrlIndex(), 2);
  restarted.ServerUdpUrls = {{"a", 1}, {"b", 2}, {"c", 3}};
  EXPECT_EQ(restarted.GetUdpAddress(), (UdpAddress{"c", 3}));
  EXPECT_FALSE(restarted.NextUdpUrl());  // 2 -> 0
  EXPECT_EQ(restarted.GetUdpAddress(), (UdpAddress{"a", 1}));
  EXPECT_EQ(services.store.GetInt("com.ostrel.quarn.ctxUdpUrlIndex"), 0);
}

TEST_F(QuarnConfigTest, WebSocketIndexIsMadeValidAndWraps) {
  // Stored before the config exists, so it is found like an index left by an earlier run. It lies
  // outside the three URLs set below.
  services.store.SetInt("com.ostrel.quarn.WebSocketUrlIndex", 7);
  QuarnConfig config = Make();
  config.Initialize(kLive, Section({{"quarnWssUrl", ListOf({"wss://0/", "wss://1/", "wss://2/"})}}));
  // The index 7 does not fit three URLs and is replaced by 0. Two steps then reach entry 2 and a
  // third wraps to 0.
  EXPECT_EQ(config.GetWebSocketUrl(), "wss://0/");
  config.NextWebSocketUrl();
  config.NextWebSocketUrl();
  EXPECT_EQ(config.GetWebSocketUrl(), "wss://2/");
  config.NextWebSocketUrl();
  EXPECT_EQ(config.WebSocketUrlIndex(), 0);
  // The fallback of -9 tells a stored 0 from a key that was never written.
  EXPECT_EQ(services.store.GetInt("com.ostrel.quarn.WebSocketUrlIndex", -9), 0);
}

TEST_F(QuarnConfigTest, RotationOnAWorkerWaitsForTheMainThreadToStoreTheIndex) {
  QuarnConfig config = Make();
  config.Initialize(kLive, Section({{"quarnUdpHost", "10.0.0.1"}, {"quarnUdpPort", "7000"}}));
  config.ServerUdpUrls = {{"a", 1}, {"b", 2}};
  std::atomic<bool> done{false};
  // A plain bool is enough: the worker writes it, and the test reads it only after the join.
  bool grew = false;
  std::thread worker([&] {
    grew = config.NextUdpUrl();
    done = true;
  });
  // Ends as soon as the worker has queued its write; the bound keeps a rotation that never posts
  // from hanging the loop.
  for (int i = 0; i < 1'000'000 && services.queue.Pending() == 0; ++i) std::this_thread::yield();
  EXPECT_FALSE(done);  // blocked until the main thread runs the write
  EXPECT_FALSE(services.store.HasKey("com.ostrel.quarn.UdpUrlIndex"));
  // Draining before the join is required, since the worker waits for this thread to run the write
  // and a join first would never return.
  services.queue.Drain();
  worker.join();
  EXPECT_TRUE(grew);
  EXPECT_EQ(services.store.GetInt("com.ostrel.quarn.UdpUrlIndex"), 1);
}

TEST(QuarnConfigStatic, GetValidIndex) {
  struct Case {
    size_t count;
    int index;
    bool next;
    int expected;
  };
  // An empty list gives -1 whatever the index. Otherwise an index outside the list becomes 0, so
  // {3, 9, true} gives 0, and a valid one moves on only when next is set: {3, 0, true} gives 1 and
  // {3, 2, true} wraps to 0.
  const Case cases[] = {{0, 0, false, -1}, {0, 3, true, -1}, {3, -1, false, 0}, {3, 3, false, 0},
                        {3, 2, false, 2},  {3, 0, true, 1},  {3, 2, true, 0},   {3, -1, true, 0},
                        {1, 0, true, 0},   {3, 9, true, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(QuarnConfig::GetValidIndex(c.count, c.index, c.next), c.expected)
        << c.count << " " << c.index << " " << c.next;
}

TEST(QuarnConfigStatic, DebugIdMatchesTheOpensslCommandLine) {
  // printf '%s' "<device><app>" | openssl md5 -binary | base64, then "+", "/", "=" made "0".
  struct Case {
    const char* device;
    const char* app;
    const char* id;
  };
  // An MD5 digest is 16 bytes, or 24 base64 characters, of which the id keeps the first 16. The
  // replacement is one character for one, so the length holds: bU2xA+UV becomes bU2xA0UV.
  const Case cases[] = {
      {"device-123", "com.ostrel.trickpuzzles", "zYDxv3tabUikJTLX"},  // zYDxv3tabUikJTLXGS0YhQ==
      {"n/a", "com.ostrel.trickpuzzles", "UYUcE4wMUH0b0r1b"},         // UYUcE4wMUH0b/r1b...
      {"dev3", "app", "bU2xA0UVX8bNXp5J"},                             // bU2xA+UVX8bNXp5J...
      {"", "", "1B2M2Y8AsgTpgAmY"},
  };
  ContextServices services;
  for (const Case& c : cases) {
    // Has to be replaced before services.For is called, so that the config is built on this row's
    // application and device.
    services.app = std::make_shared<FixedApplicationInfo>(c.app, c.device);
    QuarnConfig config("", services.For(""));
    EXPECT_EQ(config.GenerateDebugId(), c.id);
  }
}

TEST_F(QuarnConfigTest, ApplicationInformationIsExactJsonAndTheDebugIdReachesTheTracker) {
  auto sink = std::make_shared<RecordingSink>();
  // Installed before Initialize, so that the debug id set during it is recorded.
  services.analytics->SetTracker(sink);
  QuarnConfig config = Make();
  config.Initialize(kLive, Section({}));
  // Compared as text, so the order of the keys and the absence of spaces count too.
  EXPECT_EQ(config.AppInfo,
            R"({"identifier":"com.ostrel.trickpuzzles","version":"1.0.0","platform":"LinuxPlayer",)"
            R"("packageVersion":"6.1.4","packageVersionName":"6.1.4"})");
  EXPECT_EQ(config.DebugId, "zYDxv3tabUikJTLX");
  const auto calls = sink->Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().what, "SetUserProperty");
  EXPECT_EQ(calls.back().name, "debugID=zYDxv3tabUikJTLX");
}

// An empty context id adds nothing between prefix and suffix. These strings name values already
// stored on devices, so changing even the trailing underscore of the last one would leave the old
// values unreachable.
TEST(QuarnPrefs, KeysJoinPrefixContextAndSuffix) {
  EXPECT_EQ(QuarnPrefs::GetUdpUrlIndex(""), "com.ostrel.quarn.UdpUrlIndex");
  EXPECT_EQ(QuarnPrefs::GetWebSocketUrlIndex("game"), "com.ostrel.quarn.gameWebSocketUrlIndex");
  EXPECT_EQ(QuarnPrefs::GetLoginUserID("game"), "com.ostrel.quarn.gameLoginUserID");
  EXPECT_EQ(QuarnPrefs::GetAuthUID(""), "com.ostrel.quarn.AuthUID");
  EXPECT_EQ(QuarnPrefs::GetAuthKey(""), "com.ostrel.quarn.AuthKey");
  EXPECT_EQ(QuarnPrefs::GetAuthBindDone("x"), "com.ostrel.quarn.xAuthBinded_");
}

TEST(TablesConfig, UrlsAreTrimmedSlashedAndWalkedInOrder) {
  // This test has no fixture to clean up for it, so it resets the static list itself at both ends.
  TablesConfig::ResetStatics();
  TablesConfig::AddTableUrl("  https://t1.test/p  ");
  // Blank text trims to nothing and is not added; the next URL already ends in a slash and does
  // not get a second one.
  TablesConfig::AddTableUrl("   ");
  TablesConfig::AddTableUrl("https://t2.test/p/");
  EXPECT_EQ(TablesConfig::TablesUrls(),
            (std::vector<std::string>{"https://t1.test/p/", "https://t2.test/p/"}));
  EXPECT_EQ(TablesConfig::GetTablesPath(false), "https://t1.test/p/");
  // Passing true moves to the following URL before returning it, and the step after the last one
  // leads back to the first.
  EXPECT_EQ(TablesConfig::GetTablesPath(true), "https://t2.test/p/");
  EXPECT_EQ(TablesConfig::GetTablesPath(true), "https://t1.test/p/");

  // Init replaces the two URLs added above, skips the empty entry and starts the walk anew, so the
  // first call after it does not step past a.test.
  TablesConfig::Init(Section({{"tables_path", ListOf({" https://a.test ", "", "https://b.test/"})}}));
  EXPECT_EQ(TablesConfig::TablesUrls(),
            (std::vector<std::string>{"https://a.test/", "https://b.test/"}));
  EXPECT_EQ(TablesConfig::GetTablesPath(true), "https://a.test/");  // either kind starts first

  TablesConfig::ResetTablesUrls();
  // An empty list gives no path at all, so callers have to handle nullopt.
  EXPECT_EQ(TablesConfig::GetTablesPath(false), std::nullopt);
  EXPECT_EQ(TablesConfig::Versioning(), VersionsResolution::Default);
  TablesConfig::ResetStatics();
}
