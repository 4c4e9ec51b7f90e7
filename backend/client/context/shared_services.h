#pragma once

// The shared services the backend client reaches through QuarnServices, and their platform
// adapters over our engine: the preference store, the application information and the
// main-thread queue.

#include <cstdint>
#include <functional>
#include <string>

namespace engine {
class ApplicationInfo;
class MainThreadQueue;
class PreferenceStore;
}  // namespace engine

namespace Ostrel::Quarn {

class ISharedPrefs {
 public:
  virtual ~ISharedPrefs() = default;
  virtual void DeleteKey(const std::string& key) = 0;
  virtual void Save() = 0;
  virtual int32_t GetInt(const std::string& key, int32_t defaultValue) = 0;
  virtual void SetInt(const std::string& key, int32_t value) = 0;
  virtual std::string GetString(const std::string& key, const std::string& defaultValue) = 0;
  virtual void SetString(const std::string& key, const std::string& value) = 0;
};

class IApplicationInfo {
 public:
  virtual ~IApplicationInfo() = default;
  virtual std::string ApplicationIdentifier() const = 0;
  virtual std::string ApplicationVersion() const = 0;
  virtual std::string ApplicationPlatform() const = 0;
  virtual std::string DeviceIdentifier() const = 0;
  virtual std::string PersistentDataPath() const = 0;
};

class IMainThreadRunner {
 public:
  virtual ~IMainThreadRunner() = default;
  // Runs the action on the main thread: inline there, otherwise queued with the caller blocked
  // until it has run. An exception of the action stays inside.
  virtual void RunInMainThread(const std::function<void()>& action) = 0;
  // Queues the action for a later turn of the main loop and returns at once, from any thread
  // (the main thread included). An exception of the action stays inside.
  virtual void Post(std::function<void()> action) = 0;
};

// Over the engine's main-thread queue (the main thread's work queue).
class MainThreadRunner : public IMainThreadRunner {
 public:
  explicit MainThreadRunner(engine::MainThreadQueue& scheduler) : scheduler_(scheduler) {}
  void RunInMainThread(const std::function<void()>& action) override;
  void Post(std::function<void()> action) override;

 private:
  engine::MainThreadQueue& scheduler_;
};

}  // namespace Ostrel::Quarn

namespace Ostrel::Quarn::SharedPrefs::Platform {

// Forwards every member to the engine's preference store under the same key.
class PlatformSharedPrefs : public ISharedPrefs {
 public:
  explicit PlatformSharedPrefs(engine::PreferenceStore& store) : store_(store) {}
  void DeleteKey(const std::string& key) override;
  void Save() override;
  int32_t GetInt(const std::string& key, int32_t defaultValue) override;
  void SetInt(const std::string& key, int32_t value) override;
  std::string GetString(const std::string& key, const std::string& defaultValue) override;
  void SetString(const std::string& key, const std::string& value) override;

 private:
  engine::PreferenceStore& store_;
};

}  // namespace Ostrel::Quarn::SharedPrefs::Platform

namespace Ostrel::Quarn::Platform {

// The five values, read once at construction.
class PlatformApplicationInfo : public IApplicationInfo {
 public:
  explicit PlatformApplicationInfo(const engine::ApplicationInfo& app);
  std::string ApplicationIdentifier() const override { return identifier_; }
  std::string ApplicationVersion() const override { return version_; }
  std::string ApplicationPlatform() const override { return platform_; }
  std::string DeviceIdentifier() const override { return deviceId_; }
  std::string PersistentDataPath() const override { return persistentDataPath_; }

 private:
  std::string identifier_, version_, platform_, deviceId_, persistentDataPath_;
};

}  // namespace Ostrel::Quarn::Platform
