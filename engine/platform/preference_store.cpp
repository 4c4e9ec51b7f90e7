/*
 * Holds preferences in a map in memory and gives derived stores a common way to report failed
 * saves. A set or delete changes the map under the mutex and, once that is released, calls the
 * virtual Save if the key is registered through SaveOnChange and its value really changed. Derived
 * stores reach the map through Snapshot and ReplaceAll.
 */
#include "engine/platform/preference_store.h"

#include "engine/core/log.h"

namespace engine {

void PreferenceStore::SetSaveFailureNotice(std::function<void(const std::string&)> notice) {
  std::lock_guard lock(noticeMutex_);
  notice_ = std::move(notice);
}

bool PreferenceStore::SaveEverFailed() const {
  std::lock_guard lock(noticeMutex_);
  return failed_;
}

void PreferenceStore::ReportSaveFailure(const std::string& reason) {
  LogError("[Preferences] Save failed: " + reason);
  std::function<void(const std::string&)> notice;
  {
    std::lock_guard lock(noticeMutex_);
    // The flag is never cleared, not even by a later successful Save, so a notice installed after
    // the first failure is not called.
    if (failed_) return;
    failed_ = true;
    // Copied so that it runs unlocked: the notice may call SaveEverFailed or SetSaveFailureNotice,
    // which take this mutex.
    notice = notice_;
  }
  if (notice) {
    notice(reason);
  } else {
    LogWarning("[Preferences] Progress could not be saved (" + reason +
               "); the game goes on and tries again at the next change");
  }
}

int MemoryPreferenceStore::GetInt(std::string_view key, int defaultValue) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  // There is no conversion between types: after SetInt("x", 3), GetFloat("x", 1.5f) gives 1.5.
  const int* v = std::get_if<int>(&it->second);
  return v ? *v : defaultValue;
}

float MemoryPreferenceStore::GetFloat(std::string_view key, float defaultValue) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const float* v = std::get_if<float>(&it->second);
  return v ? *v : defaultValue;
}

std::string MemoryPreferenceStore::GetString(std::string_view key,
                                             std::string_view defaultValue) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::string(defaultValue);
  const std::string* v = std::get_if<std::string>(&it->second);
  return v ? *v : std::string(defaultValue);
}

void MemoryPreferenceStore::SetInt(std::string_view key, int value) {
  Set(key, value);
}
void MemoryPreferenceStore::SetFloat(std::string_view key, float value) {
  Set(key, value);
}
void MemoryPreferenceStore::SetString(std::string_view key, std::string_view value) {
  Set(key, std::string(value));
}

void MemoryPreferenceStore::Set(std::string_view key, PreferenceValue value) {
  bool save = false;
  {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) {
      values_.emplace(std::string(key), std::move(value));
      save = saveOnChange_.count(key) > 0;
    } else if (it->second != value) {
      it->second = std::move(value);
      save = saveOnChange_.count(key) > 0;
    }
  }
  // Save takes the same non-recursive mutex, through CountSave for one, so calling it inside the
  // block above would deadlock.
  if (save) Save();
}

void MemoryPreferenceStore::SaveOnChange(std::string_view key) {
  std::lock_guard lock(mutex_);
  // Registering saves nothing by itself, and the key need not exist yet.
  saveOnChange_.emplace(key);
}

bool MemoryPreferenceStore::HasKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.find(key) != values_.end();
}

void MemoryPreferenceStore::DeleteKey(std::string_view key) {
  bool save = false;
  {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    save = saveOnChange_.count(key) > 0;
  }
  if (save) Save();
}

bool MemoryPreferenceStore::Save() {
  CountSave();
  return true;
}

int MemoryPreferenceStore::SaveCount() const {
  std::lock_guard lock(mutex_);
  return saveCount_;
}

MemoryPreferenceStore::ValueMap MemoryPreferenceStore::Snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void MemoryPreferenceStore::ReplaceAll(ValueMap values) {
  std::lock_guard lock(mutex_);
  // Does not look at saveOnChange_, so values just loaded are not written straight back.
  values_ = std::move(values);
}

void MemoryPreferenceStore::CountSave() {
  std::lock_guard lock(mutex_);
  ++saveCount_;
}

}  // namespace engine
