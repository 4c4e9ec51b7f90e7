#pragma once
// The local key-value preference store: integers, floats and texts by key. Values live in memory;
// Save writes them to the store's backing (nothing, for the memory store). Reading a key that holds
// a value of another type gives the default, as a missing key does.
//
//   prefs.SaveOnChange("TipMoney");   // from now on a new value of "TipMoney" is saved at once
//   prefs.SetSaveFailureNotice([](const std::string& reason) { ...tell the player... });
//
// A Save that fails keeps every value in memory; the next Save tries again. The first failure of
// a store's life is told once through the save-failure notice (without one, a warning line).
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  virtual int GetInt(std::string_view key, int defaultValue = 0) const = 0;
  virtual void SetInt(std::string_view key, int value) = 0;
  virtual float GetFloat(std::string_view key, float defaultValue = 0.0f) const = 0;
  virtual void SetFloat(std::string_view key, float value) = 0;
  virtual std::string GetString(std::string_view key, std::string_view defaultValue = {}) const = 0;
  virtual void SetString(std::string_view key, std::string_view value) = 0;
  virtual bool HasKey(std::string_view key) const = 0;
  virtual void DeleteKey(std::string_view key) = 0;
  // Writes every value; false (with a log line) when the backing could not be written.
  virtual bool Save() = 0;
  // Number of Save calls so far, successful or not.
  virtual int SaveCount() const = 0;
  // A key whose value, once changed (set to a different value, or deleted), is saved at once.
  virtual void SaveOnChange(std::string_view key) = 0;

  // Replaces the handler told about the first failed Save; an empty one restores the warning line.
  void SetSaveFailureNotice(std::function<void(const std::string& reason)> notice);
  // True once a Save of this store has failed.
  bool SaveEverFailed() const;

 protected:
  // For the stores' Save: the error line of every failure, and the notice of the first.
  void ReportSaveFailure(const std::string& reason);

 private:
  mutable std::mutex noticeMutex_;
  std::function<void(const std::string&)> notice_;
  bool failed_ = false;
};

using PreferenceValue = std::variant<int, float, std::string>;

// Values in memory only; Save keeps nothing but the count. Safe to use from several threads.
class MemoryPreferenceStore : public PreferenceStore {
 public:
  MemoryPreferenceStore() = default;

  int GetInt(std::string_view key, int defaultValue = 0) const override;
  void SetInt(std::string_view key, int value) override;
  float GetFloat(std::string_view key, float defaultValue = 0.0f) const override;
  void SetFloat(std::string_view key, float value) override;
  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const override;
  void SetString(std::string_view key, std::string_view value) override;
  bool HasKey(std::string_view key) const override;
  void DeleteKey(std::string_view key) override;
  bool Save() override;
  int SaveCount() const override;
  void SaveOnChange(std::string_view key) override;

 protected:
  using ValueMap = std::map<std::string, PreferenceValue, std::less<>>;
  ValueMap Snapshot() const;
  void ReplaceAll(ValueMap values);
  void CountSave();

 private:
  void Set(std::string_view key, PreferenceValue value);

  mutable std::mutex mutex_;
  ValueMap values_;
  std::set<std::string, std::less<>> saveOnChange_;
  int saveCount_ = 0;
};

}  // namespace engine
