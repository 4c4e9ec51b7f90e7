#pragma once

// QuarnConfig: what one backend context needs to reach the server: the project and its client
// key, the endpoint lists of the three transports with the index in use (kept in the stored
// preferences across runs), compression settings, the log-upload endpoint, the application
// information sent at login and a short debug id. Also TablesConfig (the data-table servers,
// process-wide) and QuarnTableItem, the base of every data-table row.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn {

class IApplicationInfo;
class IMainThreadRunner;
class ISharedPrefs;
class QuarnAnalyticsTracker;

enum class QuarnProjectMode : int32_t { Live = 0, Dev = 1 };

struct QuarnProjectInfo {
  std::string ProjectID;
  std::string ClientKey;  // a secret: never logged
  QuarnProjectMode Mode = QuarnProjectMode::Live;
};

struct UdpAddress {
  std::string Host;
  uint16_t Port = 0;
  bool operator==(const UdpAddress&) const = default;
};

enum class WebSocketImplementations : int32_t { Library = 0, Platform = 1 };

class QuarnConfig {
 public:
  // The shared services the configuration works with.
  struct Services {
    std::shared_ptr<IMainThreadRunner> runner;
    std::shared_ptr<IApplicationInfo> applicationInfo;
    std::shared_ptr<ISharedPrefs> prefs;
    std::shared_ptr<QuarnAnalyticsTracker> analytics;  // the context's tracker
  };

  static constexpr int32_t kDefaultMinMessageBytesToCompress = 13312;
  static constexpr uint16_t kDevUdpPort = 10666;
  static constexpr uint16_t kLiveUdpPort = 16666;

  // Takes the services from QuarnServices.
  explicit QuarnConfig(std::string contextId);
  QuarnConfig(std::string contextId, Services services);

  void Initialize(const QuarnProjectInfo& project, const DictionaryPtr& data);

  // The endpoint in use (the stored index made valid), or nothing for an empty list.
  std::optional<UdpAddress> GetUdpAddress();
  std::optional<std::string> GetWebSocketUrl();
  std::optional<std::string> GetHttpAddress() const { return ServerHttpUrl; }
  // Moves to the next address and stores the index through the main-thread runner (blocking
  // a worker until written). True when the index grew, false when it wrapped to the first.
  bool NextUdpUrl();
  void NextWebSocketUrl();

  bool CheckUdpAvailable() const;
  bool CheckWebSocketAvailable() const { return !ServerWebSocketUrls.empty(); }
  bool CheckHttpAvailable() const { return ServerHttpUrl && !ServerHttpUrl->empty(); }

  // -1 for an empty list; with next false an index outside the list becomes 0; with next
  // true it advances and wraps to 0.
  static int GetValidIndex(size_t count, int index, bool next);

  // Base64 of MD5(device id + application id), characters other than letters, digits and "_"
  // made "0", the first 16.
  std::string GenerateDebugId() const;

  const std::string& ContextId() const { return contextId_; }
  // The shared services it was made with (preferences, runner, application information).
  const Services& GetServices() const { return services_; }
  const QuarnProjectInfo& Project() const { return project_; }
  const std::string& ClientKey() const { return project_.ClientKey; }
  const std::string& ProjectName() const { return projectName_; }
  int UdpUrlIndex() const { return serverUdpUrlIndex_.load(); }
  int WebSocketUrlIndex() const { return serverWebSocketUrlIndex_.load(); }

  std::vector<UdpAddress> ServerUdpUrls;
  std::vector<std::string> ServerWebSocketUrls;
  std::optional<std::string> ServerHttpUrl;
  std::chrono::milliseconds HttpHeartbeatInterval{0};  // zero: no HTTP heartbeat
  bool CompressionEnabled = true;
  int32_t MinMessageBytesToCompress = kDefaultMinMessageBytesToCompress;
  DictionaryPtr LoginParameters;
  std::optional<std::string> LogReporterUrl;
  std::optional<std::string> AppInfo;
  std::optional<std::string> DebugId;
  WebSocketImplementations WebSocketImplementation = WebSocketImplementations::Library;

 private:
  void SetProject(const QuarnProjectInfo& project);
  void ParseNew(const Dictionary& data);
  void ParseWebSocketUrls(const Value& value);
  void ParseLogReporter(const Value& value);
  void ParseCompression(const Value& value);
  bool CheckConnectionParametersValid() const;
  void InitializeDefault(const QuarnProjectInfo& project);
  void InitializeDefaultConnection(QuarnProjectMode mode);
  void InitializeDefaultTablesConfig(QuarnProjectMode mode);
  void InitializeUrlIndices();
  void InitializeAppInfo();
  void StoreIndex(const std::string& key, int index);

  std::string contextId_;
  Services services_;
  QuarnProjectInfo project_;
  std::string projectName_;
  std::atomic<int> serverUdpUrlIndex_{0};
  std::atomic<int> serverWebSocketUrlIndex_{0};
};

enum class VersionsResolution : int32_t { Default = 0, ForceBuiltIn = 1, ForceExternal = 2 };

// Base URLs of the data-table server, process-wide: the last initialised configuration decides.
class TablesConfig {
 public:
  static void ResetTablesUrls();
  // Trimmed, with "/" appended when missing; a blank text is ignored.
  static void AddTableUrl(const std::string& url);
  // The list from data's "tables_path" list; the first GetTablesPath then gives the first URL.
  static void Init(const DictionaryPtr& data);
  static std::optional<std::string> GetTablesPath(bool next);
  static std::vector<std::string> TablesUrls();
  static VersionsResolution Versioning();
  static void SetVersioning(VersionsResolution versioning);
  static void ResetStatics();
};

// Base of every data-table row.
class QuarnTableItem {
 public:
  virtual ~QuarnTableItem() = default;
  int32_t id = 0;
};

}  // namespace Ostrel::Quarn
