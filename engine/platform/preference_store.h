#pragma once
// The local key-value preference store: integers, floats and texts by key. Values live in memory;
// Save writes them to the store's backing (nothing, for the memory store). Reading a key that holds
// a value of another type gives the default, as a missing key does.
#include <map>
#include <mutex>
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

 protected:
  using ValueMap = std::map<std::string, PreferenceValue, std::less<>>;
  ValueMap Snapshot() const;
  void ReplaceAll(ValueMap values);
  void CountSave();

 private:
  void Set(std::string_view key, PreferenceValue value);

  mutable std::mutex mutex_;
  ValueMap values_;
  int saveCount_ = 0;
};

}  // namespace engine
