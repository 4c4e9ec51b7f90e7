// The local stand-ins of the outside services: what each writes to the events file, and the
// local attribution file.

#include <fstream>

#include "foundation/analytics/local_events_file.h"
#include "game/services/platform_services.h"
#include "services/analytics/sdk/local_analytics_sdks.h"
#include "services/purchases/purchase_analytics.h"
#include "tests/game/support/game_test_support.h"
#include "tests/services/support/tracker_fixture.h"

namespace ServicesTest {
namespace {

namespace A = Ostrel::Framework::Analytics;

class LocalSdksTest : public TrackerFixture {
 protected:
  std::filesystem::path Data() { return data_.empty() ? dir_ / "data" : data_; }
  GameAnalyticsTracker& StartLocal(const std::string& defaults = R"({"use_amplitude": true})") {
    return StartGame(defaults, A::LocalAnalyticsSdks(Data(), std::chrono::milliseconds(0)));
  }
  // Reads the file anew on each call, so lines written since the last call are seen. If the file
  // does not exist the result is empty.
  std::string Text() {
    std::ifstream in(Data() / Ostrel::Framework::LocalEventsFile::kFileName);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Every line of the file has to be JSON, including those of other services, or parse throws.
  std::vector<OJson> Lines(const std::string& service, const std::string& call) {
    std::vector<OJson> out;
    std::istringstream in(Text());
    for (std::string line; std::getline(in, line);) {
      OJson json = OJson::parse(line);
      if (json["service"] == service && json["call"] == call) out.push_back(json);
    }
    return out;
  }
  // The first line of that call whose member `key` is `value`.
  OJson Find(const std::string& service, const std::string& call, const std::string& key, const OJson& value) {
    for (const OJson& line : Lines(service, call))
      if (line.contains(key) && line[key] == value) return line;
    // Records a failure without stopping the test and returns a null value. For that reason a call
    // of Find whose result is ignored is still a check that the line exists.
    ADD_FAILURE() << "no " << service << " " << call << " with " << key << " = " << value.dump();
    return {};
  }
  std::filesystem::path data_;
  int runs_ = 0;
};

TEST_F(LocalSdksTest, EachStandInWritesItsCallsWithTheirTypes) {
  StartLocal();
  Tracker().TrackLevelStart(1, 0, "level_01");
  A::AdRevenueAnalyticsEventProperties revenue;
  // 0.25, like the trial price of 4.5 below, has an exact binary form, so it comes back unchanged
  // from the text file and can be compared for equality.
  revenue.SetAdRevenueInfo({::AdFormat::Rewarded, "unit", "net", "menu", 0.25, "FR"});
  Tracker().TrackAdRevenue(revenue);
  A::StartSubscriptionTrialAnalyticsProperties trial;
  trial.SetProductID("vip");
  trial.SetPriceUsd(4.5);
  Tracker().TrackStartSubscriptionTrial(trial);

  const OJson start = Find("attribution", "TrackEvent", "token", "m3c8ve");
  // Comparing the dumped text checks order, types and completeness together: the level number is
  // the text "1", and the two values without content are written as empty texts, not left out.
  EXPECT_EQ(start["callbackParameters"].dump(), R"({"level_id":"1","level_name":"","level_line":""})");
  Find("attribution", "TrackEvent", "token", "t2h6ky");
  EXPECT_EQ(Find("attribution", "TrackAdRevenue", "source", "ironsource_sdk")["revenue"], 0.25);
  // Session callback parameters are written when they change, not at every refresh.
  int versions = 0;
  for (const auto& line : Lines("attribution", "AddSessionCallbackParameter")) versions += line["key"] == "app_version";
  EXPECT_EQ(versions, 1);
  const OJson played = Find("product_analytics", "AddUserProperty", "name", "gamesPlayed");
  // The type is checked apart from the value because the JSON library treats 1 and 1.0 as equal. A
  // count must stay an integer and a revenue a float in the file.
  EXPECT_TRUE(played["value"].is_number_integer());
  const OJson adRevenue = Find("product_analytics", "AddUserProperty", "name", "adRevenueRewarded");
  EXPECT_TRUE(adRevenue["value"].is_number_float());
  const OJson levelStart = Find("product_analytics", "LogEvent", "name", "Level Start");
  EXPECT_EQ(levelStart["properties"]["level"], 1);
  EXPECT_TRUE(levelStart["properties"]["time_from_session_start"].is_number_integer());
  EXPECT_EQ(Find("app_metrics", "ReportAdRevenue", "adType", "rewarded")["amount"], 0.25);
  EXPECT_EQ(Lines("app_metrics", "Activate").at(0)["sessionTimeout"], 60);
  const OJson progression = Find("game_analytics", "NewProgressionEvent", "kind", "Started");
  EXPECT_EQ(progression["environment"], "Levels");
  EXPECT_EQ(progression["stage"], "Level 1");
  // The one rewarded ad has a different type name in each service: "rewarded" in app_metrics and
  // "Reward" here.
  EXPECT_EQ(Find("game_analytics", "TrackAdEvent", "type", "Reward")["revenue"], 0.25);
  EXPECT_EQ(Find("social", "LogAppEvent", "name", "StartTrial")["value"], 4.5);
  EXPECT_EQ(Lines("social", "ActivateApp").size(), 1u);
  // Nothing of the keys is written.
  const std::string text = Text();
  for (const auto* key : {"test-app-token", "test-product-key", "test-metrics-key"})
    EXPECT_EQ(text.find(key), std::string::npos) << key;
}

TEST_F(LocalSdksTest, TheLocalAttributionFileGivesTheRecordOrOneErrorLine) {
  struct Row {
    std::string text;
    std::string reason;  // empty: used
  };
  // The first row is a usable file. The others fail one step later each time: the syntax, the type
  // of the root, the type of the attribution member and the type of a field inside it.
  for (const Row& row : {Row{R"({"attribution": {"adid": "a-1", "network": "Organic"}, "deeplink": "game://x"})", ""},
                         Row{"{not json", "it is not JSON"},
                         Row{"[1, 2]", "it is not a JSON object"},
                         Row{R"({"attribution": 3})", "\"attribution\" is not an object"},
                         Row{R"({"attribution": {"adid": 5}})", "\"adid\" is not a text"}}) {
    SCOPED_TRACE(row.text);
    // A fresh run over a fresh data folder.
    gametest::ResetGameStatics();
    // Every row starts the game again in the same process, so the statics are cleared first and
    // the start conditions set anew. Firebase must be available before StartLocal, and the wait
    // for it is limited so that a failure ends the test.
    Ostrel::Framework::ByteBrewHelper::ResetStatics();
    ATTInitializer::Ready = true;
    Ostrel::Framework::FirebaseHelper::SetSdk(firebase_);
    Ostrel::Framework::FirebaseHelper::Init();
    ASSERT_TRUE(engine_.RunUntil([] { return Ostrel::Framework::FirebaseHelper::Available(); }, 60));
    // The number gives each row a folder of its own, data_1, data_2 and so on, so events written
    // for one row cannot satisfy the checks of the next.
    data_ = dir_ / ("data_" + std::to_string(++runs_));
    std::filesystem::create_directories(data_);
    const std::string file = (data_ / A::kLocalAttributionFile).string();
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before StartLocal reads it. The folder has to exist by now, since opening a stream does not
    // create it.
    std::ofstream(file) << row.text;
    engine::LogCapture log;
    StartLocal();
    bool sent = false;  // the record reached the product-analytics receiver
    for (const auto& line : Lines("product_analytics", "SetUserProperty")) sent |= line["name"] == "adjust_adid";
    // Counts error lines from this row's start alone, as the capture begins just before it. A
    // usable file must give none and a refused one exactly one.
    int errors = 0;
    for (const auto& line : log.Lines())  // (this fixture packages no localization table)
      errors += line.level == engine::LogLevel::Error && line.text.rfind("[Localization]", 0) != 0;
    if (row.reason.empty()) {
      EXPECT_TRUE(sent);
      EXPECT_EQ(Find("product_analytics", "SetUserProperty", "name", "adjust_network")["value"], "Organic");
      // The deep link stands beside the attribution object in the file and takes its own way, to
      // app_metrics as an app open.
      EXPECT_EQ(Find("app_metrics", "ReportAppOpen", "link", "game://x")["call"], "ReportAppOpen");
      EXPECT_EQ(errors, 0);
    } else {
      EXPECT_FALSE(sent);
      EXPECT_EQ(errors, 1);
      // The message names the file and the reason, so the reason texts in the table must match the
      // reader's wording.
      EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[Attribution] " + file + " is not used: " + row.reason));
      // Everything else runs.
      Find("attribution", "TrackEvent", "token", "App started");
    }
  }
}

}  // namespace
}  // namespace ServicesTest
