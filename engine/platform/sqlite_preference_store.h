#pragma once
// The preference store of the player: values in memory, backed by an SQLite database file.
// Opening reads every stored value; Save writes all values in one transaction, so a crash at any
// moment leaves the values of the last completed Save. A database that cannot be read is reported
// once in the log, kept aside as "<file>.corrupt", and replaced by an empty one.
#include <filesystem>
#include <mutex>

#include "engine/platform/preference_store.h"

struct sqlite3;

namespace engine {

class SqlitePreferenceStore final : public MemoryPreferenceStore {
 public:
  // File name of the player's preferences in the persistent data folder.
  static constexpr const char* kDefaultFileName = "preferences.sqlite";

  explicit SqlitePreferenceStore(std::filesystem::path file);
  ~SqlitePreferenceStore() override;
  SqlitePreferenceStore(const SqlitePreferenceStore&) = delete;
  SqlitePreferenceStore& operator=(const SqlitePreferenceStore&) = delete;

  bool Save() override;

  const std::filesystem::path& File() const { return file_; }
  // False when no database could be opened at all; the values then live in memory only.
  bool HasDatabase() const;

 private:
  bool OpenAndLoad(std::string& error);
  void Close();

  std::filesystem::path file_;
  mutable std::mutex dbMutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace engine
