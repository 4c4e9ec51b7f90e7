/*
 * Builds a context's connection settings from a dictionary, or from built-in defaults when that
 * gives no usable endpoint. Initialize sets the project first, parses, checks that at least one
 * transport is available, then fills the table URLs, the stored endpoint indices and the
 * application information. Afterwards the Get methods return the endpoint in use and the Next
 * methods rotate through the lists, with GetValidIndex deciding every index. The table URLs live
 * in process-wide state behind one mutex, so initialising any context replaces them for all
 * contexts.
 */
#include "backend/client/context/quarn_config.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "backend/client/context/package_info.h"
#include "backend/client/context/quarn_analytics.h"
#include "backend/client/context/quarn_endpoint_settings.h"
#include "backend/client/context/quarn_prefs.h"
#include "backend/client/context/quarn_services.h"
#include "backend/client/context/shared_services.h"

namespace Ostrel::Quarn {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// An unsigned 16-bit number in the usual integer syntax: blanks around, an optional "+".
std::optional<uint16_t> ParsePort(const std::string& text) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  // Reached with nothing left for a blank text or a lone "+", which are no numbers.
  if (t.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole text must be digits and fit 16 bits: " +10666 " gives 10666, while "12a" stops early
  // and "70000" exceeds 65535, so both give nothing. Zero passes here but fails later in
  // CheckUdpAvailable.
  if (error != std::errc() || end != t.data() + t.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// "^http.?://.*", ignoring case.
bool LooksLikeHttpUrl(std::string_view text) {
  const std::string lower = Lower(text.substr(0, std::min<size_t>(text.size(), 8)));
  if (!StartsWith(lower, "http")) return false;
  if (lower.substr(4, 3) == "://") return true;
  return lower.size() >= 8 && lower[4] != '\n' && lower.substr(5, 3) == "://";
}

void AddSecureUrls(const List& list, std::vector<std::string>& out) {
  out.clear();
  for (const Value& element : list) {
    const std::string* text = element.GetIf<std::string>();
    if (text != nullptr && !text->empty() && StartsWith(Lower(*text), "wss://"))
      out.push_back(*text);
  }
}

// Guards the three variables below, which TablesConfig shares across the process. An index of -1
// means that no URL has been chosen yet or that the list is empty.
std::mutex gTablesMutex;
std::vector<std::string> gTablesUrls;
int gTablesUrlIndex = 0;
VersionsResolution gVersioning = VersionsResolution::Default;

}  // namespace

// The id is copied into the delegated call, not moved, because GetTracker reads it in the same
// argument list and the order in which arguments are evaluated is not fixed.
QuarnConfig::QuarnConfig(std::string contextId)
    : QuarnConfig(contextId,
                  Services{QuarnServices::MainThreadRunnerPtr(),
                           QuarnServices::Locator()->ApplicationInfo(),
                           QuarnServices::Locator()->SharedPrefs(),
                           QuarnServices::Analytics().GetTracker(contextId)}) {}

QuarnConfig::QuarnConfig(std::string contextId, Services services)
    : contextId_(std::move(contextId)), services_(std::move(services)) {}

void QuarnConfig::Initialize(const QuarnProjectInfo& project, const DictionaryPtr& data) {
  if (!data || data->Empty()) {
    InitializeDefault(project);
    return;
  }
  SetProject(project);
  // Keys that are absent leave their fields as they are, so built-in endpoints are not mixed with
  // given ones: a dictionary with only "quarnWssUrl" does not add the default UDP or HTTP address.
  ParseNew(*data);
  if (CheckConnectionParametersValid()) {
    InitializeDefaultTablesConfig(project.Mode);
    InitializeUrlIndices();
    InitializeAppInfo();
  } else {
    // The fallback replaces the endpoints of all three transports and the log URL, but compression
    // settings already parsed from the data stay in force.
    InitializeDefault(project);
  }
}

void QuarnConfig::SetProject(const QuarnProjectInfo& project) {
  project_ = project;
  // Project "abc" becomes "abc_dev" or "abc_live". The default table URLs use this name as their
  // path, so it must be set before they are built.
  projectName_ = project.ProjectID + (project.Mode == QuarnProjectMode::Dev ? "_dev" : "_live");
}

void QuarnConfig::ParseNew(const Dictionary& data) {
  std::string host, port;
  // Host and port only count together: a missing or unreadable port leaves the UDP list unchanged.
  // The port is expected as text.
  if (QuarnObject::TryGetValue<std::string>(&data, "quarnUdpHost", host) && !host.empty() &&
      QuarnObject::TryGetValue<std::string>(&data, "quarnUdpPort", port)) {
    if (auto parsed = ParsePort(port)) ServerUdpUrls = {UdpAddress{host, *parsed}};
  }
  std::string http;
  if (QuarnObject::TryGetValue<std::string>(&data, "quarnHttpUrl", http) && !http.empty())
    ServerHttpUrl = http;
  if (const Value* wss = data.Find("quarnWssUrl")) ParseWebSocketUrls(*wss);
  if (const Value* reporter = data.Find("log_reporter")) ParseLogReporter(*reporter);
  if (const Value* compression = data.Find("compression")) ParseCompression(*compression);
}

void QuarnConfig::ParseWebSocketUrls(const Value& value) {
  if (const ListPtr* list = value.GetIf<ListPtr>()) {
    if (!(*list)->empty()) AddSecureUrls(**list, ServerWebSocketUrls);
    return;
  }
  const std::string* text = value.GetIf<std::string>();
  if (text == nullptr || text->empty()) return;
  const std::string lower = Lower(*text);
  if (StartsWith(lower, "[")) {
    try {
      QuarnObjectPtr parsed = QuarnObject::FromStandardJSONString(*text);
      ListPtr list;
      // The elements of a top-level array are looked up under the key "data" of the parsed object.
      if (parsed && QuarnObject::TryGetValue<ListPtr>(parsed.get(), "data", list) && list &&
          !list->empty())
        AddSecureUrls(*list, ServerWebSocketUrls);
    } catch (const std::exception&) {
      // Malformed JSON leaves the list as it was.
    }
  } else if (StartsWith(lower, "wss://")) {
    ServerWebSocketUrls = {*text};
  }
}

void QuarnConfig::ParseLogReporter(const Value& value) {
  if (const DictionaryPtr& map = value.AsDictionary()) {
    // An object without "url" sets the log URL to an empty text, which is not the same as leaving
    // it unset.
    LogReporterUrl = Trim(QuarnObject::SafeGetString(map.get(), "url", ""));
    return;
  }
  const std::string* text = value.GetIf<std::string>();
  if (text == nullptr) return;
  if (LooksLikeHttpUrl(*text)) {
    LogReporterUrl = *text;
    return;
  }
  // Otherwise JSON text of an object; anything else (JSON null, other roots, not JSON at all)
  // leaves the URL as it was.
  if (!StartsWith(Trim(*text), "{")) return;
  try {
    QuarnObjectPtr parsed = QuarnObject::FromStandardJSONString(*text);
    if (parsed) LogReporterUrl = Trim(parsed->SafeGetString("url", ""));
  } catch (const std::exception&) {
  }
}

void QuarnConfig::ParseCompression(const Value& value) {
  const DictionaryPtr& map = value.AsDictionary();
  if (!map) return;
  // An object without "enabled" turns compression off, whereas a value that is no object returns
  // above and keeps the current setting.
  CompressionEnabled = QuarnObject::SafeGetValue<bool>(map.get(), "enabled", false);
  if (!CompressionEnabled) return;
  int32_t size = 0;
  // "min_size" wins when both spellings are present, since the second lookup runs only if the
  // first fails.
  if (QuarnObject::TryGetValue<int32_t>(map.get(), "min_size", size) ||
      QuarnObject::TryGetValue<int32_t>(map.get(), "minSize", size))
    MinMessageBytesToCompress = size;
}

bool QuarnConfig::CheckUdpAvailable() const {
  // Only the first address is examined; it stands for the whole list.
  return !ServerUdpUrls.empty() && !ServerUdpUrls.front().Host.empty() &&
         ServerUdpUrls.front().Port != 0;
}

bool QuarnConfig::CheckConnectionParametersValid() const {
  return CheckUdpAvailable() || CheckWebSocketAvailable() || CheckHttpAvailable();
}

void QuarnConfig::InitializeDefault(const QuarnProjectInfo& project) {
  SetProject(project);
  InitializeDefaultConnection(project.Mode);
  InitializeDefaultTablesConfig(project.Mode);
  InitializeUrlIndices();
  InitializeAppInfo();
}

void QuarnConfig::InitializeDefaultConnection(QuarnProjectMode mode) {
  const bool dev = mode == QuarnProjectMode::Dev;
  const Deployment::ModeHosts& hosts = dev ? Deployment::kDev : Deployment::kLive;
  const std::string path = dev ? "/wss_11000/" : "/wss_16000/";
  ServerUdpUrls = {UdpAddress{hosts.udpHost, dev ? kDevUdpPort : kLiveUdpPort}};
  ServerWebSocketUrls.clear();
  for (const char* host : hosts.webSocketHosts)
    ServerWebSocketUrls.push_back(std::string("wss://") + host + path);
  ServerHttpUrl = std::string("https://") + hosts.httpHost + "/";
  HttpHeartbeatInterval = std::chrono::milliseconds(0);
  LogReporterUrl = std::string("https://") + hosts.logHost + "/api/v1/log/batch";
}

void QuarnConfig::InitializeDefaultTablesConfig(QuarnProjectMode mode) {
  // The list is emptied first so that URLs of an earlier project or mode do not stay in front of
  // the new ones.
  TablesConfig::ResetTablesUrls();
  auto add = [this](const char* host) {
    TablesConfig::AddTableUrl(std::string("https://") + host + "/" + projectName_ + "/");
  };
  if (mode == QuarnProjectMode::Dev) {
    for (const char* host : Deployment::kDevTableHosts) add(host);
  } else {
    for (const char* host : Deployment::kLiveTableHosts) add(host);
  }
}

void QuarnConfig::InitializeUrlIndices() {
  if (!services_.prefs) return;
  // The stored numbers are taken unchecked, because the list may have become shorter since they
  // were saved. GetUdpAddress and GetWebSocketUrl bring them into range before use.
  serverWebSocketUrlIndex_ = services_.prefs->GetInt(QuarnPrefs::GetWebSocketUrlIndex(contextId_), 0);
  serverUdpUrlIndex_ = services_.prefs->GetInt(QuarnPrefs::GetUdpUrlIndex(contextId_), 0);
}

void QuarnConfig::InitializeAppInfo() {
  QuarnObject info;
  if (services_.applicationInfo) {
    info.Set("identifier", services_.applicationInfo->ApplicationIdentifier());
    info.Set("version", services_.applicationInfo->ApplicationVersion());
    info.Set("platform", services_.applicationInfo->ApplicationPlatform());
  } else {
    info.Set("identifier", Value());
    info.Set("version", Value());
    info.Set("platform", Value());
  }
  info.Set("packageVersion", PackageInfo::VERSION_CODE);
  info.Set("packageVersionName", PackageInfo::VERSION_NAME);
  AppInfo = info.ToJSONString();
  DebugId = GenerateDebugId();
  // The tracker holds this id until its sink is ready, so it may be set before a sink is
  // installed.
  if (services_.analytics) services_.analytics->SetDebugId(*DebugId);
}

std::string QuarnConfig::GenerateDebugId() const {
  std::string source;
  if (services_.applicationInfo)
    source = services_.applicationInfo->DeviceIdentifier() +
             services_.applicationInfo->ApplicationIdentifier();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  // On a digest failure the id is an empty text.
  if (EVP_Digest(source.data(), source.size(), digest, &digestLength, EVP_md5(), nullptr) != 1)
    return {};
  // Base64 turns every 3 bytes, rounded up, into 4 characters, and EVP_EncodeBlock adds a
  // terminating zero, hence the extra byte.
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(base64, digest, static_cast<int>(digestLength));
  std::string id(reinterpret_cast<const char*>(base64), static_cast<size_t>(n));
  for (char& c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '0';
  // The 16 MD5 bytes encode to 24 characters ending in "==". The first 16 cover 12 digest bytes,
  // so the padding never gets into the id.
  return id.substr(0, 16);
}

int QuarnConfig::GetValidIndex(size_t count, int index, bool next) {
  if (count == 0) return -1;
  // Signed on purpose: compared with an unsigned count, an index of -1 would turn into a huge
  // number.
  const auto n = static_cast<long long>(count);
  if (!next) return index < 0 || index >= n ? 0 : index;
  // With three entries 0 gives 1, 2 wraps to 0, and an outdated 7 also gives 0. From -1 it gives
  // 0, the first entry.
  return index < n - 1 ? index + 1 : 0;
}

std::optional<UdpAddress> QuarnConfig::GetUdpAddress() {
  const int index = GetValidIndex(ServerUdpUrls.size(), serverUdpUrlIndex_, false);
  // The corrected index is kept in memory only; the preferences change when a Next method stores
  // it.
  serverUdpUrlIndex_ = index;
  if (index < 0) return std::nullopt;
  return ServerUdpUrls[static_cast<size_t>(index)];
}

std::optional<std::string> QuarnConfig::GetWebSocketUrl() {
  const int index = GetValidIndex(ServerWebSocketUrls.size(), serverWebSocketUrlIndex_, false);
  serverWebSocketUrlIndex_ = index;
  if (index < 0) return std::nullopt;
  return ServerWebSocketUrls[static_cast<size_t>(index)];
}

void QuarnConfig::StoreIndex(const std::string& key, int index) {
  auto prefs = services_.prefs;
  if (!prefs) return;
  if (services_.runner) {
    // Captures its own copies of the pointer, key and index, so the write does not depend on this
    // object.
    services_.runner->RunInMainThread([prefs, key, index] { prefs->SetInt(key, index); });
  } else {
    prefs->SetInt(key, index);
  }
}

bool QuarnConfig::NextUdpUrl() {
  const int old = serverUdpUrlIndex_;
  const int index = GetValidIndex(ServerUdpUrls.size(), old, true);
  serverUdpUrlIndex_ = index;
  StoreIndex(QuarnPrefs::GetUdpUrlIndex(contextId_), index);
  // With three addresses, 0 to 1 is true and 2 to 0 is false. A single address gives false on
  // every move from 0, which tells the caller that the list has been gone through.
  return index > old;
}

void QuarnConfig::NextWebSocketUrl() {
  const int index = GetValidIndex(ServerWebSocketUrls.size(), serverWebSocketUrlIndex_, true);
  serverWebSocketUrlIndex_ = index;
  StoreIndex(QuarnPrefs::GetWebSocketUrlIndex(contextId_), index);
}

// ---- TablesConfig -------------------------------------------------------------------------

void TablesConfig::ResetTablesUrls() {
  std::lock_guard lock(gTablesMutex);
  gTablesUrls.clear();
  gTablesUrlIndex = 0;
}

void TablesConfig::AddTableUrl(const std::string& url) {
  std::string trimmed = Trim(url);
  if (trimmed.empty()) return;
  if (trimmed.back() != '/') trimmed += '/';
  std::lock_guard lock(gTablesMutex);
  gTablesUrls.push_back(std::move(trimmed));
}

void TablesConfig::Init(const DictionaryPtr& data) {
  std::vector<std::string> urls;
  ListPtr list;
  if (data && QuarnObject::TryGetValue<ListPtr>(data.get(), "tables_path", list) && list) {
    for (const Value& element : *list) {
      std::string url = Trim(ToInvariantString(element));
      if (url.empty()) continue;
      if (url.back() != '/') url += '/';
      urls.push_back(std::move(url));
    }
  }
  std::lock_guard lock(gTablesMutex);
  // Replaces the list even when "tables_path" is missing or holds only blanks; GetTablesPath then
  // returns nothing.
  gTablesUrls = std::move(urls);
  // From -1 both kinds of GetTablesPath call land on 0. After ResetTablesUrls the index is 0
  // instead, so with several URLs a first call with next set gives the second one.
  gTablesUrlIndex = -1;
}

std::optional<std::string> TablesConfig::GetTablesPath(bool next) {
  std::lock_guard lock(gTablesMutex);
  // The result is stored even when next is false, so an index of -1 or one outside the list is
  // corrected for later calls.
  gTablesUrlIndex = QuarnConfig::GetValidIndex(gTablesUrls.size(), gTablesUrlIndex, next);
  if (gTablesUrlIndex < 0) return std::nullopt;
  return gTablesUrls[static_cast<size_t>(gTablesUrlIndex)];
}

std::vector<std::string> TablesConfig::TablesUrls() {
  std::lock_guard lock(gTablesMutex);
  return gTablesUrls;
}

VersionsResolution TablesConfig::Versioning() {
  std::lock_guard lock(gTablesMutex);
  return gVersioning;
}

void TablesConfig::SetVersioning(VersionsResolution versioning) {
  std::lock_guard lock(gTablesMutex);
  gVersioning = versioning;
}

void TablesConfig::ResetStatics() {
  std::lock_guard lock(gTablesMutex);
  gTablesUrls.clear();
  gTablesUrlIndex = 0;
  gVersioning = VersionsResolution::Default;
}

}  // namespace Ostrel::Quarn
