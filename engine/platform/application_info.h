#pragma once
// What the application knows about itself and its installation: identifier, version, platform
// name, a device identifier that stays the same for one installation, the persistent data folder,
// the packaged-files root, the advertising identifier, and the pause and quit notifications.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class PreferenceStore;

struct ApplicationOptions {
  std::string identifier = "com.ostrel.trickpuzzles";
  std::string version = "1.0.0";
  std::string platform = "LinuxPlayer";
  // Root of the packaged files (the repository's content/ folder for the desktop player).
  std::filesystem::path packagedRoot;
  // Persistent data folder; empty means: the command-line flag, the environment variable, or the
  // per-user data folder, in that order (see ResolvePersistentDataPath).
  std::filesystem::path persistentDataPath;
};

class ApplicationInfo {
 public:
  // Command-line flag and environment variable that choose the persistent data folder.
  static constexpr std::string_view kDataDirFlag = "--data-dir";
  static constexpr const char* kDataDirEnv = "OSTREL_DATA_DIR";
  // What platforms report as the advertising identifier when tracking is off.
  static constexpr std::string_view kZeroAdvertisingId = "00000000-0000-0000-0000-000000000000";
  // Reported as the device identifier when none can be kept for the installation.
  static constexpr std::string_view kNoDeviceId = "n/a";

  // Creates the persistent data folder when missing and reads (or creates) the device identifier.
  explicit ApplicationInfo(ApplicationOptions options);

  // "--data-dir=PATH" or "--data-dir PATH" among the arguments, else $OSTREL_DATA_DIR, else
  // $XDG_DATA_HOME/<identifier>, else $HOME/.local/share/<identifier>.
  static std::filesystem::path ResolvePersistentDataPath(int argc, const char* const* argv,
                                                         std::string_view identifier);

  const std::string& Identifier() const { return options_.identifier; }
  const std::string& Version() const { return options_.version; }
  const std::string& Platform() const { return options_.platform; }
  const std::string& DeviceId() const { return deviceId_; }
  const std::filesystem::path& PersistentDataPath() const { return options_.persistentDataPath; }
  const std::filesystem::path& PackagedRoot() const { return options_.packagedRoot; }
  std::string AdvertisingId() const { return std::string(kZeroAdvertisingId); }
  bool AdvertisingTrackingEnabled() const { return false; }
  // The platform's asynchronous advertising-identifier request; answers at once with the zero
  // identifier, tracking off and no error text.
  void RequestAdvertisingId(const std::function<void(const std::string& id, bool trackingEnabled,
                                                     const std::string& error)>& answer) const;

  // Pause (true) and resume (false), and quit. Listeners run in the order they were added, over a
  // copy of the list; the quit notification is delivered once.
  using ListenerId = std::uint64_t;
  ListenerId AddPauseListener(std::function<void(bool paused)> listener);
  ListenerId AddQuitListener(std::function<void()> listener);
  void RemoveListener(ListenerId id);
  void NotifyPause(bool paused);
  void NotifyQuit();
  bool QuitNotified() const;

  // Expires when this object is destroyed: a listener's owner that may outlive the application
  // information keeps it and removes its listener only while it has not expired.
  std::weak_ptr<const void> Lifetime() const { return lifetime_; }

 private:
  void LoadOrCreateDeviceId();

  ApplicationOptions options_;
  std::string deviceId_;
  mutable std::mutex mutex_;
  ListenerId nextId_ = 1;
  std::map<ListenerId, std::function<void(bool)>> pauseListeners_;
  std::map<ListenerId, std::function<void()>> quitListeners_;
  bool quitNotified_ = false;
  std::shared_ptr<const void> lifetime_ = std::make_shared<int>(0);
};

// Saves the store when the application pauses and when it quits, as the phone's platform does.
void SaveOnPauseAndQuit(ApplicationInfo& app, PreferenceStore& store);

}  // namespace engine
