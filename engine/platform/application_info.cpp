/*
 * Chooses the persistent data folder, keeps one random device identifier in it, and passes pause
 * and quit on to registered listeners. Construction settles the folder first, because the
 * identifier file lives inside it; a folder that cannot be created is logged and construction goes
 * on. Both listener lists share one id counter and one mutex, and notifications call a copy taken
 * under that mutex. SaveOnPauseAndQuit uses those lists to tie a preference store to the
 * application's life.
 */
#include "engine/platform/application_info.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "engine/core/log.h"
#include "engine/platform/preference_store.h"

namespace engine {
namespace {

constexpr const char* kTag = "[ApplicationInfo] ";
constexpr const char* kDeviceIdFile = "device_id";

// Accepts exactly the form NewDeviceId writes, so a shortened or uppercase identifier is refused
// and replaced.
bool IsDeviceId(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string NewDeviceId() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  // Four 32-bit draws give 16 bytes, so 32 digits. Bytes go out from the low end, high digit
  // first: v = 0x12345678 becomes "78563412".
  for (int i = 0; i < 4; ++i) {
    std::uint32_t v = rd();
    for (int k = 0; k < 4; ++k) {
      id += kHex[(v >> 4) & 0xF];
      id += kHex[v & 0xF];
      v >>= 8;
    }
  }
  return id;
}

}  // namespace

ApplicationInfo::ApplicationInfo(ApplicationOptions options) : options_(std::move(options)) {
  if (options_.persistentDataPath.empty()) {
    // No arguments are at hand here, so the command-line flag is not seen; a caller that honours
    // it resolves the path first and passes it in the options.
    options_.persistentDataPath = ResolvePersistentDataPath(0, nullptr, options_.identifier);
  }
  std::error_code ec;
  std::filesystem::create_directories(options_.persistentDataPath, ec);
  if (ec) {
    LogError(std::string(kTag) + "Cannot create the persistent data folder " +
                     options_.persistentDataPath.string() + ": " + ec.message());
  }
  LoadOrCreateDeviceId();
}

std::filesystem::path ApplicationInfo::ResolvePersistentDataPath(int argc, const char* const* argv,
                                                                 std::string_view identifier) {
  for (int i = 1; i < argc && argv; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg == kDataDirFlag && i + 1 < argc && argv[i + 1]) return argv[i + 1];
    // For "--data-dir=/tmp/x" the flag is 10 characters long, arg[10] is '=' and substr(11) gives
    // "/tmp/x"; "--data-dirs" does not match.
    if (arg.size() > kDataDirFlag.size() && arg.substr(0, kDataDirFlag.size()) == kDataDirFlag &&
        arg[kDataDirFlag.size()] == '=') {
      return std::string(arg.substr(kDataDirFlag.size() + 1));
    }
  }
  // A variable that is set but empty counts as not set, here and in the two cases below.
  if (const char* env = std::getenv(kDataDirEnv); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / std::string(identifier);
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / std::string(identifier);
  return std::filesystem::temp_directory_path() / std::string(identifier);
}

void ApplicationInfo::LoadOrCreateDeviceId() {
  const auto file = options_.persistentDataPath / kDeviceIdFile;
  {
    std::ifstream in(file);
    std::string stored;
    if (in && std::getline(in, stored) && IsDeviceId(stored)) {
      deviceId_ = stored;
      return;
    }
    // The stream is still good only when a line was read and refused; a missing or empty file
    // leaves it failed, so a first start logs nothing.
    if (in) {
      LogError(std::string(kTag) + "The stored device identifier in " + file.string() +
                       " is not valid; a new one is made");
    }
  }
  const std::string id = NewDeviceId();
  // Written beside the final name and renamed, so a crash never leaves half an identifier.
  const auto tmp = std::filesystem::path(file.string() + ".tmp");
  bool written = false;
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << id << '\n';
    // Flushing before the check brings out a write error, such as a full disk, while it can still
    // stop the rename.
    out.flush();
    written = static_cast<bool>(out);
  }
  std::error_code ec;
  if (written) std::filesystem::rename(tmp, file, ec);
  if (!written || ec) {
    std::filesystem::remove(tmp, ec);
    LogError(std::string(kTag) + "Cannot store the device identifier in " + file.string() +
                     "; reporting none");
    // An identifier that was not stored would be different at the next start, so none is reported
    // instead.
    deviceId_ = std::string(kNoDeviceId);
    return;
  }
  deviceId_ = id;
}

void ApplicationInfo::RequestAdvertisingId(
    const std::function<void(const std::string&, bool, const std::string&)>& answer) const {
  if (answer) answer(AdvertisingId(), AdvertisingTrackingEnabled(), std::string());
}

ApplicationInfo::ListenerId ApplicationInfo::AddPauseListener(std::function<void(bool)> listener) {
  std::lock_guard lock(mutex_);
  // One counter serves both lists, so an id is in at most one of them and RemoveListener can
  // simply erase it from both.
  const ListenerId id = nextId_++;
  pauseListeners_.emplace(id, std::move(listener));
  return id;
}

ApplicationInfo::ListenerId ApplicationInfo::AddQuitListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  const ListenerId id = nextId_++;
  quitListeners_.emplace(id, std::move(listener));
  return id;
}

void ApplicationInfo::RemoveListener(ListenerId id) {
  std::lock_guard lock(mutex_);
  pauseListeners_.erase(id);
  quitListeners_.erase(id);
}

void ApplicationInfo::NotifyPause(bool paused) {
  std::map<ListenerId, std::function<void(bool)>> copy;
  {
    std::lock_guard lock(mutex_);
    copy = pauseListeners_;
  }
  // Called without the lock, so a listener may add or remove listeners; one removed during the
  // round still runs from the copy.
  for (auto& [id, fn] : copy)
    if (fn) fn(paused);
}

void ApplicationInfo::NotifyQuit() {
  std::map<ListenerId, std::function<void()>> copy;
  {
    std::lock_guard lock(mutex_);
    if (quitNotified_) return;
    // Set under the same lock that copies the list, so of two simultaneous calls only one
    // delivers, and a listener added afterwards is not called.
    quitNotified_ = true;
    copy = quitListeners_;
  }
  for (auto& [id, fn] : copy)
    if (fn) fn();
}

bool ApplicationInfo::QuitNotified() const {
  std::lock_guard lock(mutex_);
  return quitNotified_;
}

void SaveOnPauseAndQuit(ApplicationInfo& app, PreferenceStore& store) {
  // The store is held by reference and must still exist whenever the application information
  // notifies. Resuming saves nothing.
  app.AddPauseListener([&store](bool paused) {
    if (paused) store.Save();
  });
  app.AddQuitListener([&store] { store.Save(); });
}

}  // namespace engine
