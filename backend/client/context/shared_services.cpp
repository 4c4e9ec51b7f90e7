/*
 * Adapts engine objects to the interfaces the backend client works with: the runner hands actions
 * to the main-thread queue, the preferences forward to the store, and the application information
 * keeps its own copies. Queue and store are held by reference, so both must outlive their
 * adapters.
 */
#include "backend/client/context/shared_services.h"

#include "engine/core/main_thread.h"
#include "engine/platform/application_info.h"
#include "engine/platform/preference_store.h"

namespace Ostrel::Quarn {

// The wrapper captures the action by reference, which is valid only because this call does not
// return before the action has run.
void MainThreadRunner::RunInMainThread(const std::function<void()>& action) {
  if (!action) return;
  // The action's failure ends it; it does not reach the caller (the waiting worker included).
  scheduler_.RunSynchronously([&action] {
    try {
      action();
    } catch (...) {
    }
  });
}

void MainThreadRunner::Post(std::function<void()> action) {
  if (!action) return;
  // The action moves into the queued wrapper, since this call's parameter is gone by the time the
  // main loop reaches it.
  scheduler_.Post([action = std::move(action)] {
    try {
      action();
    } catch (...) {
    }
  });
}

}  // namespace Ostrel::Quarn

namespace Ostrel::Quarn::SharedPrefs::Platform {

void PlatformSharedPrefs::DeleteKey(const std::string& key) { store_.DeleteKey(key); }
void PlatformSharedPrefs::Save() { store_.Save(); }
int32_t PlatformSharedPrefs::GetInt(const std::string& key, int32_t defaultValue) {
  return store_.GetInt(key, defaultValue);
}
void PlatformSharedPrefs::SetInt(const std::string& key, int32_t value) {
  store_.SetInt(key, value);
}
std::string PlatformSharedPrefs::GetString(const std::string& key,
                                           const std::string& defaultValue) {
  return store_.GetString(key, defaultValue);
}
void PlatformSharedPrefs::SetString(const std::string& key, const std::string& value) {
  store_.SetString(key, value);
}

}  // namespace Ostrel::Quarn::SharedPrefs::Platform

namespace Ostrel::Quarn::Platform {

PlatformApplicationInfo::PlatformApplicationInfo(const engine::ApplicationInfo& app)
    : identifier_(app.Identifier()),
      version_(app.Version()),
      platform_(app.Platform()),
      deviceId_(app.DeviceId()),
      persistentDataPath_(app.PersistentDataPath().string()) {}

}  // namespace Ostrel::Quarn::Platform
