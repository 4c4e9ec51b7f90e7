#pragma once
// The preference store of the player: values in memory, backed by an SQLite database file.
// Opening reads every stored value; Save writes all values in one transaction, so a crash at any
// moment leaves the values of the last completed Save.
//
// Opening and saving wait up to the busy timeout for another connection's lock. A database that
// is damaged (not a database, a malformed image, a table of another shape) is reported once in
// the log, kept aside as "<file>.corrupt.<n>" (n counting up; the newest kSetAsideKept are kept)
// and replaced by an empty one. A database that cannot be read for any other reason (still busy,
// an input/output error) is left as it is and never written by this store: its values then live
// in memory only. When no file could be made at all, every Save tries again to make one.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/preference_store.h"

struct sqlite3;

namespace engine {

class SqlitePreferenceStore final : public MemoryPreferenceStore {
 public:
  // File name of the player's preferences in the persistent data folder.
  static constexpr const char* kDefaultFileName = "preferences.sqlite";
  // How long opening and saving wait for a lock held by another connection.
  static constexpr int kBusyTimeoutMs = 5000;
  // How many set-aside copies of damaged databases stay beside the file.
  static constexpr int kSetAsideKept = 5;

  explicit SqlitePreferenceStore(std::filesystem::path file, int busyTimeoutMs = kBusyTimeoutMs);
  ~SqlitePreferenceStore() override;
  SqlitePreferenceStore(const SqlitePreferenceStore&) = delete;
  SqlitePreferenceStore& operator=(const SqlitePreferenceStore&) = delete;

  bool Save() override;

  const std::filesystem::path& File() const { return file_; }
  // False when no database is open; the values then live in memory only.
  bool HasDatabase() const;
  // The set-aside copies of `file` ("<file>.corrupt" of older versions first), oldest first.
  static std::vector<std::filesystem::path> SetAsideFiles(const std::filesystem::path& file);

 private:
  enum class Failure { None, Damaged, Unavailable };
  Failure Open(std::string& error);
  Failure Load(std::string& error);
  bool SetAside(std::string& outcome);
  bool SaveLocked(std::string& error);
  void Close();

  std::filesystem::path file_;
  int busyTimeoutMs_;
  mutable std::mutex dbMutex_;
  sqlite3* db_ = nullptr;
  // The file holds values this store could not read: it is never written.
  bool leaveFileAlone_ = false;
};

}  // namespace engine
