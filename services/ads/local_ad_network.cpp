/*
 * Plays the advertising SDKs from a JSON script, so that loads, shows, consent and ad quality have
 * scripted outcomes. AdScript::LoadFrom finds and parses the script; the network, the consent
 * platform and ad quality then read their answers from it. In the network each load or show takes
 * the next entry of its format's list, and results are reported through events, with After
 * supplying the delays. A rewarded ad is loaded again automatically, while an interstitial waits
 * to be asked. One fullscreen show at a time is held in showing_, from StartShow to EndShow.
 */
#include "services/ads/local_ad_network.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "foundation/message/invariant.h"

namespace Ostrel::Framework::Ads {

namespace {

using nlohmann::json;

// Rejects unknown members so that a misspelt key stops the script instead of being silently
// ignored: "delayMS" in a show throws, since only "delayMs" is allowed. It also checks that the
// value is an object, which the later lookups depend on.
void OnlyMembers(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
  if (!object.is_object()) throw std::runtime_error(where + " is not an object");
  const std::set<std::string> names(allowed.begin(), allowed.end());
  for (const auto& [key, value] : object.items())
    if (!names.count(key)) throw std::runtime_error("unknown member \"" + key + "\" in " + where);
}

int NonNegativeInt(const json& object, const char* key, int fallback, const std::string& where) {
  if (!object.contains(key)) return fallback;
  const json& v = object.at(key);
  // The range is tested as long long before the value is narrowed, so a large number can't wrap
  // into a valid int. 0 and 3600000 pass; -1, 3600001 and 5.0 are refused, the last because it is
  // written as a fraction.
  if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 3600000)
    throw std::runtime_error(where + "." + key + " is not a whole number of at least 0");
  return v.get<int>();
}

std::string Text(const json& object, const char* key, const std::string& fallback, const std::string& where) {
  if (!object.contains(key)) return fallback;
  // Values are not converted: a number where a text belongs is an error, while an absent member
  // gives the fallback.
  if (!object.at(key).is_string()) throw std::runtime_error(where + "." + key + " is not a text");
  return object.at(key).get<std::string>();
}

AdScript::Load ParseLoad(const json& v, const std::string& where) {
  OnlyMembers(v, where, {"result", "message"});
  AdScript::Load load;
  const std::string result = Text(v, "result", "", where);
  if (result == "fill")
    load.kind = AdScript::Load::Fill;
  else if (result == "noFill")
    load.kind = AdScript::Load::NoFill;
  else if (result == "error")
    load.kind = AdScript::Load::Error;
  else
    throw std::runtime_error(where + ".result \"" + result + "\" is not fill, noFill or error");
  // The default message depends on the kind read above, so a noFill entry without its own text
  // reports "No Fill".
  load.message = Text(v, "message", load.kind == AdScript::Load::NoFill ? "No Fill" : "Load error", where);
  return load;
}

// Reads one show outcome. The two outcomes about a missing or late reward are accepted only for
// rewarded ads, so "rewardAfterClose" in the interstitial list throws.
AdScript::Show ParseShow(const json& v, const std::string& where, bool rewarded) {
  OnlyMembers(v, where, {"result", "message", "delayMs"});
  AdScript::Show show;
  const std::string result = Text(v, "result", "", where);
  if (result == "complete")
    show.kind = AdScript::Show::Complete;
  else if (result == "showFailed")
    show.kind = AdScript::Show::ShowFailed;
  else if (result == "clicked")
    show.kind = AdScript::Show::Clicked;
  else if (rewarded && result == "closedWithoutReward")
    show.kind = AdScript::Show::ClosedWithoutReward;
  else if (rewarded && result == "rewardAfterClose")
    show.kind = AdScript::Show::RewardAfterClose;
  else
    throw std::runtime_error(where + ".result \"" + result + "\" is not a show outcome of this format");
  show.message = Text(v, "message", "Show error", where);
  // Used only by RewardAfterClose, as the time between the close and the reward.
  show.delayMs = NonNegativeInt(v, "delayMs", 0, where);
  return show;
}

// Takes the defaults by value and overwrites just what the script gives, so each absent member
// keeps its default.
AdScript::Format ParseFormat(const json& v, const std::string& where, AdScript::Format format, bool fullscreen,
                             bool rewarded) {
  // A banner has no shows or countdown, so those members are refused here and the lines that read
  // them below keep the defaults.
  if (fullscreen)
    OnlyMembers(v, where, {"loads", "loadDelayMs", "shows", "countdownSeconds", "revenue", "networkName", "country"});
  else
    OnlyMembers(v, where, {"loads", "loadDelayMs", "revenue", "networkName", "country"});
  if (v.contains("loads")) {
    const json& list = v.at("loads");
    // An empty list is refused because NextLoad and NextShow index with size() - 1, which would
    // wrap around for size 0.
    if (!list.is_array() || list.empty()) throw std::runtime_error(where + ".loads is not a non-empty list");
    // The script's list replaces the default list as a whole; the entries are not appended to it.
    format.loads.clear();
    for (std::size_t i = 0; i < list.size(); ++i) format.loads.push_back(ParseLoad(list[i], where + ".loads[" + std::to_string(i) + "]"));
  }
  format.loadDelayMs = NonNegativeInt(v, "loadDelayMs", format.loadDelayMs, where);
  if (v.contains("shows")) {
    const json& list = v.at("shows");
    if (!list.is_array() || list.empty()) throw std::runtime_error(where + ".shows is not a non-empty list");
    format.shows.clear();
    for (std::size_t i = 0; i < list.size(); ++i)
      format.shows.push_back(ParseShow(list[i], where + ".shows[" + std::to_string(i) + "]", rewarded));
  }
  format.countdownSeconds = NonNegativeInt(v, "countdownSeconds", format.countdownSeconds, where);
  if (v.contains("revenue")) {
    if (!v.at("revenue").is_number() || v.at("revenue").get<double>() < 0)
      throw std::runtime_error(where + ".revenue is not a number of at least 0");
    format.revenue = v.at("revenue").get<double>();
  }
  format.networkName = Text(v, "networkName", format.networkName, where);
  format.country = Text(v, "country", format.country, where);
  return format;
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lets the JSON library add the quotes and escapes, so a placement such as a"b can't break the
// text that Impression assembles by hand.
std::string Quoted(const std::string& text) { return json(text).dump(); }

}  // namespace

AdScript AdScript::Parse(const std::string& text) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    // Turned into a runtime_error like the other script faults, so a caller of Parse sees one kind
    // of error for bad syntax and bad members alike.
    throw std::runtime_error(std::string("not JSON: ") + e.what());
  }
  OnlyMembers(root, "the script", {"initDelayMs", "interstitial", "rewarded", "banner", "segment", "consent", "adQuality"});
  AdScript script;
  // Set before the rewarded section is read, so it is a default that "countdownSeconds" can still
  // override.
  script.rewarded.countdownSeconds = 5;
  script.initDelayMs = NonNegativeInt(root, "initDelayMs", script.initDelayMs, "the script");
  if (root.contains("interstitial")) script.interstitial = ParseFormat(root["interstitial"], "interstitial", script.interstitial, true, false);
  if (root.contains("rewarded")) script.rewarded = ParseFormat(root["rewarded"], "rewarded", script.rewarded, true, true);
  if (root.contains("banner")) script.banner = ParseFormat(root["banner"], "banner", script.banner, false, false);
  // Left unset when absent, and Init then sends no SegmentReceived event.
  if (root.contains("segment")) script.segment = Text(root, "segment", "", "the script");
  if (root.contains("consent")) {
    const json& c = root["consent"];
    OnlyMembers(c, "consent", {"status", "canRequestAds", "form"});
    script.consent.status = NonNegativeInt(c, "status", script.consent.status, "consent");
    // NonNegativeInt allows far larger numbers, so the four consent values need this narrower
    // check.
    if (script.consent.status > 3) throw std::runtime_error("consent.status is not 0, 1, 2 or 3");
    if (c.contains("canRequestAds")) {
      if (!c["canRequestAds"].is_boolean()) throw std::runtime_error("consent.canRequestAds is not true or false");
      script.consent.canRequestAds = c["canRequestAds"].get<bool>();
    }
    if (c.contains("form")) {
      const json& f = c["form"];
      OnlyMembers(f, "consent.form", {"result", "status", "message"});
      const std::string result = Text(f, "result", "", "consent.form");
      if (result == "loadError")
        script.consent.form = Consent::LoadError;
      else if (result == "dismissed")
        script.consent.form = Consent::Dismissed;
      else if (result == "ask")
        script.consent.form = Consent::Ask;
      else
        throw std::runtime_error("consent.form.result \"" + result + "\" is not loadError, dismissed or ask");
      // Applies to a "dismissed" form only; with "ask" the status comes from the player's answer,
      // and with "loadError" the form is never shown.
      script.consent.formStatus = NonNegativeInt(f, "status", script.consent.formStatus, "consent.form");
      if (script.consent.formStatus > 3) throw std::runtime_error("consent.form.status is not 0, 1, 2 or 3");
      script.consent.formMessage = Text(f, "message", "Form error", "consent.form");
    }
  }
  if (root.contains("adQuality")) {
    const json& q = root["adQuality"];
    OnlyMembers(q, "adQuality", {"fails", "error"});
    if (q.contains("fails")) {
      if (!q["fails"].is_boolean()) throw std::runtime_error("adQuality.fails is not true or false");
      script.adQualityFails = q["fails"].get<bool>();
    }
    script.adQualityError = Text(q, "error", script.adQualityError, "adQuality");
  }
  return script;
}

std::optional<AdScript> AdScript::LoadFrom(const std::filesystem::path& dataFolder, const std::filesystem::path& packagedRoot) {
  std::filesystem::path path = dataFolder / FILE_NAME;
  std::error_code ec;
  // A script in the data folder takes precedence over the packaged one. The empty folder is tested
  // separately, because joining it with the file name would give a path relative to the working
  // directory. The error code overload keeps exists from throwing.
  if (dataFolder.empty() || !std::filesystem::exists(path, ec)) path = packagedRoot / "services" / FILE_NAME;
  const std::optional<std::string> text = ReadFile(path);
  if (!text) {
    engine::LogError("[LocalAdNetwork] " + path.string() + ": cannot be read; no advertisements in this run");
    return std::nullopt;
  }
  try {
    // A faulty script in the data folder does not fall back to the packaged one: the run simply
    // has no advertisements, and the log names the file.
    return Parse(*text);
  } catch (const std::exception& e) {
    engine::LogError("[LocalAdNetwork] " + path.string() + ": " + e.what() + "; no advertisements in this run");
    return std::nullopt;
  }
}

// ---- LocalAdNetwork ---------------------------------------------------------------------------

namespace {
// Takes its arguments by value, so the coroutine keeps its own copies after the caller has
// returned.
engine::Task<> AfterTask(int milliseconds, engine::CancelToken alive, std::function<void()> action) {
  engine::Delay delay(milliseconds, alive);
  try {
    co_await std::move(delay);
  } catch (const engine::TaskCanceled&) {
    co_return;
  }
  // The actions capture the owner's this pointer, so they must not run once its destructor has
  // cancelled the token.
  if (alive.IsCanceled()) co_return;
  action();
}

const char* B(bool v) { return v ? "true" : "false"; }
}  // namespace

LocalAdNetwork::LocalAdNetwork(std::optional<AdScript> script) : script_(std::move(script)) {}
// Drops all scheduled loads, countdowns and late rewards, since each of them captures this.
LocalAdNetwork::~LocalAdNetwork() { alive_.Cancel(); }

void LocalAdNetwork::After(int milliseconds, std::function<void()> action) {
  AfterTask(milliseconds, alive_.Token(), std::move(action)).Detach();
}

const AdScript::Load& LocalAdNetwork::NextLoad(const AdScript::Format& format, std::size_t& index) {
  // The last entry repeats once the list is used up. With loads noFill, fill the first load fails
  // and the second, third and later ones succeed.
  const AdScript::Load& load = format.loads[std::min(index, format.loads.size() - 1)];
  ++index;
  return load;
}

const AdScript::Show& LocalAdNetwork::NextShow(const AdScript::Format& format, std::size_t& index) {
  const AdScript::Show& show = format.shows[std::min(index, format.shows.size() - 1)];
  ++index;
  return show;
}

void LocalAdNetwork::ShouldTrackNetworkState(bool track) {
  engine::Log(std::string("[LocalAdNetwork] shouldTrackNetworkState ") + B(track));
}
void LocalAdNetwork::SetConsent(bool consent) { engine::Log(std::string("[LocalAdNetwork] setConsent ") + B(consent)); }
void LocalAdNetwork::SetPauseGame(bool pause) { engine::Log(std::string("[LocalAdNetwork] SetPauseGame ") + B(pause)); }
void LocalAdNetwork::SetMetaData(const std::string& key, const std::string& value) {
  engine::Log("[LocalAdNetwork] setMetaData " + key + " = " + value);
}
void LocalAdNetwork::SetUserId(const std::string& userId) { engine::Log("[LocalAdNetwork] setUserId " + userId); }
void LocalAdNetwork::LaunchTestSuite() { engine::Log("[LocalAdNetwork] launchTestSuite"); }
void LocalAdNetwork::OnApplicationPause(bool pause) {
  engine::Log(std::string("[LocalAdNetwork] onApplicationPause ") + B(pause));
}
void LocalAdNetwork::SetSegment(const std::string& segmentName) { engine::Log("[LocalAdNetwork] setSegment " + segmentName); }

void LocalAdNetwork::Init(const std::string& /*appKey*/, const std::vector<std::string>& adUnits) {
  std::string units;
  for (const auto& unit : adUnits) units += " " + unit;
  engine::Log("[LocalAdNetwork] init" + units);
  // Nothing is scheduled, so initialised_ stays false and later load requests return at once.
  if (!script_) return;  // a broken script: the network never reports its initialisation
  After(script_->initDelayMs, [this] {
    // Set before the event, because its handlers initialise the units, and loads requested from
    // there would otherwise be ignored.
    initialised_ = true;
    SdkInitializationCompleted.Invoke();
    if (script_->segment) SegmentReceived.Invoke(*script_->segment);
    LoadRewarded();
  });
}

void LocalAdNetwork::LoadRewarded() {
  // Keeps one rewarded load or one ready ad at a time. It also makes a scheduled retry harmless if
  // an ad has become ready or another load is running by then.
  if (!initialised_ || rewardedReady_ || rewardedLoading_) return;
  rewardedLoading_ = true;
  // Copied into the callback, so the outcome belongs to this load however far the list index has
  // moved when the delay ends.
  const AdScript::Load outcome = NextLoad(script_->rewarded, rewardedCount_.loads);
  After(script_->rewarded.loadDelayMs, [this, outcome] {
    rewardedLoading_ = false;
    if (outcome.kind == AdScript::Load::Fill) {
      rewardedReady_ = true;
      RewardedAvailable.Invoke();
      return;
    }
    RewardedLoadFailed.Invoke(MediationError{outcome.kind == AdScript::Load::NoFill ? 509 : 1, outcome.message});
    // Each retry takes the next entry. With loads noFill, fill and a delay of 200 ms, the failure
    // comes at about 200 ms, the retry starts at 3200 ms and the ad is available at 3400 ms.
    After(3000, [this] { LoadRewarded(); });  // the network tries again by itself
  });
}

void LocalAdNetwork::LoadInterstitial() {
  if (!initialised_ || interstitialLoading_) return;
  interstitialLoading_ = true;
  const AdScript::Load outcome = NextLoad(script_->interstitial, interstitialCount_.loads);
  After(script_->interstitial.loadDelayMs, [this, outcome] {
    // Cleared before the event, so a handler can ask for the next load straight away. There is no
    // automatic retry for interstitials.
    interstitialLoading_ = false;
    if (outcome.kind == AdScript::Load::Fill) {
      interstitialReady_ = true;
      InterstitialReady.Invoke();
    } else {
      InterstitialLoadFailed.Invoke(MediationError{outcome.kind == AdScript::Load::NoFill ? 509 : 1, outcome.message});
    }
  });
}

void LocalAdNetwork::ShowInterstitial(const std::optional<std::string>& placement) { StartShow(false, placement); }
void LocalAdNetwork::ShowRewardedVideo(const std::optional<std::string>& placement) { StartShow(true, placement); }

// Runs a show from request to countdown for both fullscreen formats. It takes the next scripted
// outcome, uses up the ready ad, announces the opening and the impression, then leaves EndShow to
// finish, either from the timer or from the presenter's close action.
void LocalAdNetwork::StartShow(bool rewarded, const std::optional<std::string>& placement) {
  bool& ready = rewarded ? rewardedReady_ : interstitialReady_;
  auto& showFailed = rewarded ? RewardedShowFailed : InterstitialShowFailed;
  // A ready ad is not used up when another show blocks it, and no entry of the shows list is
  // taken. Past this check a script exists, because ready is set only by scripted loads.
  if (!ready || showing_) {
    showFailed.Invoke(MediationError{509, showing_ ? "Another ad is showing" : "No ad to show"});
    return;
  }
  const AdScript::Format& format = rewarded ? script_->rewarded : script_->interstitial;
  const AdScript::Show outcome = NextShow(format, rewarded ? rewardedCount_.shows : interstitialCount_.shows);
  // Cleared for a failing show too: one load pays for one attempt.
  ready = false;
  if (outcome.kind == AdScript::Show::ShowFailed) {
    showFailed.Invoke(MediationError{1, outcome.message});
    // Only the rewarded format reloads by itself; after a failed interstitial the caller has to
    // request a load.
    if (rewarded) LoadRewarded();
    return;
  }
  ShowState state;
  state.rewarded = rewarded;
  state.outcome = outcome;
  state.placement = placement.value_or("");
  state.countdown = std::make_shared<engine::CancelSource>();
  // The timer keeps only a weak pointer, so it can recognise its own show without keeping that
  // show's state alive.
  std::weak_ptr<engine::CancelSource> countdown = state.countdown;
  showing_ = std::move(state);
  const std::string kind = rewarded ? "rewarded" : "interstitial";
  engine::Log("[LocalAdNetwork] show " + kind + " " + showing_->placement + " for " +
              std::to_string(format.countdownSeconds) + " s");
  (rewarded ? RewardedOpened : InterstitialOpened).Invoke();
  // Comes after the opened event. Its handlers may already have closed the show, hence the test of
  // showing_ before the placement is read.
  Impression(format, rewarded ? "rewarded_video" : "interstitial", showing_ ? showing_->placement : "");
  if (rewarded && outcome.kind == AdScript::Show::Clicked) RewardedClicked.Invoke();
  // Handlers of the opened, impression or clicked events may have ended the show; there is then
  // nothing left to present or time.
  if (!showing_) return;
  if (presenter_) presenter_->ShowPlaceholder(kind, showing_->placement, format.countdownSeconds, [this] { CloseShow(); });
  After(format.countdownSeconds * 1000, [this, countdown] {
    auto source = countdown.lock();
    // Ends only the show this timer was started for. If the first show is closed after 2 of 5
    // seconds and a second one opens, the first timer finds its source gone and leaves the second
    // alone.
    if (!source || source->IsCanceled() || !showing_ || showing_->countdown != source) return;
    EndShow(false);
  });
}

void LocalAdNetwork::CloseShow() {
  // Closing through the presenter counts as early, so no reward is given. With no show running the
  // call does nothing.
  if (showing_) EndShow(true);
}

void LocalAdNetwork::EndShow(bool early) {
  ShowState state = std::move(*showing_);
  // The state is moved out and showing_ cleared before the events, so handlers see no running show
  // and the old timer can't end it twice.
  showing_.reset();
  state.countdown->Cancel();
  if (presenter_) presenter_->HidePlaceholder();
  if (!state.rewarded) {
    InterstitialClosed.Invoke();
    return;
  }
  // Clicked rewards like Complete, but only if the countdown ran out. ClosedWithoutReward gives
  // nothing even then.
  const bool completed = !early && (state.outcome.kind == AdScript::Show::Complete || state.outcome.kind == AdScript::Show::Clicked);
  if (completed) RewardedRewarded.Invoke();
  RewardedClosed.Invoke();
  // With a countdown of 5 s and delayMs 500, the close comes at about 5 s and the reward at 5.5 s.
  // An early close drops it.
  if (!early && state.outcome.kind == AdScript::Show::RewardAfterClose)
    After(state.outcome.delayMs, [this] { RewardedRewarded.Invoke(); });
  // Starts only now, after the close event, so the next ad becomes ready while the player is back
  // in the game.
  LoadRewarded();
}

void LocalAdNetwork::Impression(const AdScript::Format& format, const std::string& unit, const std::string& placement) {
  // A format without revenue sends no impression event at all.
  if (format.revenue <= 0) return;
  ImpressionData data;
  data.adUnit = unit;
  data.adNetwork = format.networkName;
  data.placement = placement;
  data.country = format.country;
  data.revenue = format.revenue;
  // The same values as one JSON text, which the ad service attaches to its revenue event. The
  // revenue is written without quotes so that it stays a number.
  data.allData = "{\"adUnit\":" + Quoted(unit) + ",\"adNetwork\":" + Quoted(format.networkName) +
                 ",\"placement\":" + Quoted(placement) + ",\"country\":" + Quoted(format.country) +
                 ",\"revenue\":" + Invariant::FormatDouble(format.revenue) + "}";
  ImpressionDataReady.Invoke(data);
}

// Size and position play no part here. Each call takes the next entry, even while another banner
// load is pending.
void LocalAdNetwork::LoadBanner(BannerSize, BannerPosition) {
  if (!initialised_) return;
  const AdScript::Load outcome = NextLoad(script_->banner, bannerCount_.loads);
  After(script_->banner.loadDelayMs, [this, outcome] {
    if (outcome.kind == AdScript::Load::Fill) {
      bannerLoaded_ = true;
      BannerLoaded.Invoke();
    } else {
      bannerLoaded_ = false;
      BannerLoadFailed.Invoke(MediationError{outcome.kind == AdScript::Load::NoFill ? 509 : 1, outcome.message});
    }
  });
}

void LocalAdNetwork::DisplayBanner() {
  // Repeated calls are harmless: the banner unit may display again after each load, but the
  // impression is sent once per display, until HideBanner resets the flag.
  if (!bannerLoaded_ || bannerDisplayed_) return;
  bannerDisplayed_ = true;
  engine::Log("[LocalAdNetwork] displayBanner");
  if (presenter_) presenter_->SetBannerVisible(true);
  Impression(script_->banner, "banner", "");
}

void LocalAdNetwork::HideBanner() {
  if (!bannerDisplayed_) return;
  // bannerLoaded_ stays set, so the banner can be displayed again without a new load, and that
  // counts as a new impression.
  bannerDisplayed_ = false;
  engine::Log("[LocalAdNetwork] hideBanner");
  if (presenter_) presenter_->SetBannerVisible(false);
}

// ---- LocalConsentPlatform ---------------------------------------------------------------------

LocalConsentPlatform::LocalConsentPlatform(std::optional<AdScript> script) : script_(std::move(script)) {}
LocalConsentPlatform::~LocalConsentPlatform() { alive_.Cancel(); }

void LocalConsentPlatform::Update(bool, ConsentAnswer answer) {
  // Answers after 100 ms. The status and the permission are stored before the answer, because the
  // consent service reads both from inside it.
  AfterTask(100, alive_.Token(), [this, answer = std::move(answer)] {
    if (!script_) {
      answer(ConsentError{2, "no consent information"});
      return;
    }
    status_ = script_->consent.status;
    canRequestAds_ = script_->consent.canRequestAds;
    answer(std::nullopt);
  }).Detach();
}

// Answers within the call, so the consent service moves on to ShowForm before this returns.
void LocalConsentPlatform::LoadForm(ConsentAnswer loaded) {
  if (!script_ || script_->consent.form == AdScript::Consent::LoadError) {
    loaded(ConsentError{1, script_ ? script_->consent.formMessage : "no form"});
    return;
  }
  loaded(std::nullopt);
}

// Call only after LoadForm has succeeded, since the script is used here without a check.
void LocalConsentPlatform::ShowForm(ConsentAnswer dismissed) {
  if (script_->consent.form == AdScript::Consent::Ask && presenter_) {
    presenter_->AskConsent([this, dismissed](bool accepted) {
      // Accepting gives 3, which the consent service names Obtained, and declining gives 2,
      // Required.
      status_ = accepted ? 3 : 2;
      canRequestAds_ = true;
      dismissed(std::nullopt);
    });
    return;
  }
  // A form that should ask but has no presenter counts as declined; a "dismissed" form leaves the
  // status written in the script.
  status_ = script_->consent.form == AdScript::Consent::Ask ? 2 : script_->consent.formStatus;
  canRequestAds_ = true;
  dismissed(std::nullopt);
}

// ---- LocalAdQuality ---------------------------------------------------------------------------

void LocalAdQuality::Initialize(const std::string& /*appKey*/, const std::optional<std::string>& userId,
                                IAdQualityInitCallback& callback) {
  engine::Log("[LocalAdQuality] Initialize" + (userId ? " user " + *userId : std::string()));
  // The callback runs before Initialize returns, so the caller must be ready for it by then.
  // Without a script the start is reported as failed.
  if (!script_ || script_->adQualityFails)
    callback.adQualitySdkInitFailed(script_ ? script_->adQualityError : "script", "the local ad quality did not start");
  else
    callback.adQualitySdkInitSuccess();
}

void LocalAdQuality::ChangeUserId(const std::string& userId) { engine::Log("[LocalAdQuality] ChangeUserId " + userId); }

}  // namespace Ostrel::Framework::Ads
