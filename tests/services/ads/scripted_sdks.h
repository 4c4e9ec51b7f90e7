/*
 * Replaces the mediation, consent and ad quality SDKs behind the interfaces of sdk_seams.h. The
 * network and the ad quality SDK turn commands into lines of text that a test can compare, while
 * readiness is answered from plain public fields. The consent platform keeps the callbacks it
 * receives, and a request stays open until the test runs its callback. Nothing here changes the
 * readiness fields by itself, so a test sets them before the code under test asks.
 */
#pragma once
// Scripted SDKs for the ad service tests: every call is recorded in order; answers and events
// are given by the test.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/ads/sdk_seams.h"

namespace AdsTest {

using namespace Ostrel::Framework::Ads;

struct ScriptedNetwork : IMediationNetwork {
  // One line per command: its name, then its arguments, separated by spaces.
  std::vector<std::string> calls;
  // Loading does not set this flag; the test does so when the ad should count as loaded.
  bool interstitialReady = false;
  bool rewardedAvailable = false;

  static std::string B(bool v) { return v ? "true" : "false"; }
  void ShouldTrackNetworkState(bool t) override { calls.push_back("shouldTrackNetworkState " + B(t)); }
  void SetConsent(bool c) override { calls.push_back("setConsent " + B(c)); }
  // This line starts with a capital letter, unlike the others here, and comparisons are exact.
  void SetPauseGame(bool p) override { calls.push_back("SetPauseGame " + B(p)); }
  void SetMetaData(const std::string& k, const std::string& v) override { calls.push_back("setMetaData " + k + " " + v); }
  // Joins the key and the units into one line: key "k" with units "a" and "b" gives "init k a b".
  void Init(const std::string& key, const std::vector<std::string>& units) override {
    std::string text = "init " + key;
    for (const auto& u : units) text += " " + u;
    calls.push_back(text);
  }
  void SetUserId(const std::string& id) override { calls.push_back("setUserId " + id); }
  void LaunchTestSuite() override { calls.push_back("launchTestSuite"); }
  void OnApplicationPause(bool p) override { calls.push_back("onApplicationPause " + B(p)); }
  // Readiness queries leave no line in calls, so frequent polling does not disturb the expected
  // order.
  bool IsInterstitialReady() override { return interstitialReady; }
  void LoadInterstitial() override { calls.push_back("loadInterstitial"); }
  // A missing placement is written as "-", which keeps it apart from an empty one.
  void ShowInterstitial(const std::optional<std::string>& p) override { calls.push_back("showInterstitial " + p.value_or("-")); }
  bool IsRewardedVideoAvailable() override { return rewardedAvailable; }
  void ShowRewardedVideo(const std::optional<std::string>& p) override { calls.push_back("showRewardedVideo " + p.value_or("-")); }
  // The size and position are dropped, so a test cannot check them through calls.
  void LoadBanner(BannerSize, BannerPosition) override { calls.push_back("loadBanner"); }
  void DisplayBanner() override { calls.push_back("displayBanner"); }
  void HideBanner() override { calls.push_back("hideBanner"); }
  void SetSegment(const std::string& name) override { calls.push_back("setSegment " + name); }

  // Compares whole lines: Count("init") does not find "init k a b".
  std::size_t Count(const std::string& call) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
};

struct ScriptedConsentPlatform : IConsentPlatform {
  int status = 0;
  bool canRequestAds = true;
  // Counts the requests made and does not go down when one is answered.
  int updates = 0;
  std::vector<ConsentAnswer> pendingUpdates;
  // One slot each for load and show: a second call replaces a callback that has not been run.
  ConsentAnswer pendingLoad;
  ConsentAnswer pendingShow;

  void Update(bool, ConsentAnswer answer) override {
    ++updates;
    pendingUpdates.push_back(std::move(answer));
  }
  int ConsentStatus() const override { return status; }
  bool CanRequestAds() const override { return canRequestAds; }
  void LoadForm(ConsentAnswer loaded) override { pendingLoad = std::move(loaded); }
  void ShowForm(ConsentAnswer dismissed) override { pendingShow = std::move(dismissed); }

  // Answers the oldest pending update.
  void Answer(int newStatus, std::optional<ConsentError> error = std::nullopt) {
    // Needs at least one pending update, as front() on an empty vector is undefined. The status is
    // set first, so the callback already sees the new value.
    status = newStatus;
    // Taken out of the list before it runs, because the callback may call Update() again and
    // change the vector.
    ConsentAnswer answer = std::move(pendingUpdates.front());
    pendingUpdates.erase(pendingUpdates.begin());
    answer(error);
  }
};

struct ScriptedAdQuality : IAdQualitySdk {
  std::vector<std::string> calls;
  // Not owned, and null until Initialize(); the callback object must outlive its use through this
  // pointer.
  IAdQualityInitCallback* callback = nullptr;
  void Initialize(const std::string& key, const std::optional<std::string>& user, IAdQualityInitCallback& cb) override {
    calls.push_back("Initialize " + key + " " + user.value_or("-"));
    callback = &cb;
  }
  void ChangeUserId(const std::string& id) override { calls.push_back("ChangeUserId " + id); }
};

}  // namespace AdsTest
