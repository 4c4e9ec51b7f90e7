#include "engine/platform/sqlite_preference_store.h"

#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "engine/core/log.h"

namespace engine {
namespace {

constexpr const char* kTag = "[Preferences] ";

// Owns one prepared statement. Every value goes in through bound parameters.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool Ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

bool Exec(sqlite3* db, const char* sql, std::string& error) {
  Statement st(db, sql);
  if (!st.Ok()) {
    error = sqlite3_errmsg(db);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    error = sqlite3_errmsg(db);
    return false;
  }
  return true;
}

void RemoveQuietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

std::filesystem::path WithSuffix(const std::filesystem::path& p, const char* suffix) {
  return std::filesystem::path(p.string() + suffix);
}

}  // namespace

SqlitePreferenceStore::SqlitePreferenceStore(std::filesystem::path file) : file_(std::move(file)) {
  std::lock_guard lock(dbMutex_);
  std::string error;
  if (OpenAndLoad(error)) return;
  Close();
  ReplaceAll({});
  LogError(std::string(kTag) + "The preference database " + file_.string() +
                   " could not be read (" + error + "); starting with empty preferences");
  // Keep the unreadable file for inspection and start over with an empty database.
  std::error_code ec;
  if (std::filesystem::exists(file_, ec)) {
    std::filesystem::rename(file_, WithSuffix(file_, ".corrupt"), ec);
    if (ec) RemoveQuietly(file_);
  }
  RemoveQuietly(WithSuffix(file_, "-journal"));
  std::string again;
  if (!OpenAndLoad(again)) {
    Close();
    ReplaceAll({});
    LogError(std::string(kTag) + "No preference database can be created at " + file_.string() +
                     " (" + again + "); preferences are kept in memory only");
  }
}

SqlitePreferenceStore::~SqlitePreferenceStore() {
  std::lock_guard lock(dbMutex_);
  Close();
}

bool SqlitePreferenceStore::HasDatabase() const {
  std::lock_guard lock(dbMutex_);
  return db_ != nullptr;
}

void SqlitePreferenceStore::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool SqlitePreferenceStore::OpenAndLoad(std::string& error) {
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  int rc = sqlite3_open_v2(file_.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  {
    Statement check(db_, "PRAGMA quick_check");
    if (!check.Ok()) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    rc = sqlite3_step(check.get());
    if (rc != SQLITE_ROW) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    const unsigned char* verdict = sqlite3_column_text(check.get(), 0);
    if (!verdict || std::string(reinterpret_cast<const char*>(verdict)) != "ok") {
      error = verdict ? reinterpret_cast<const char*>(verdict) : "integrity check failed";
      return false;
    }
  }
  // The value column has no declared type, so each value keeps the type it was written with.
  if (!Exec(db_, "CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID",
            error)) {
    return false;
  }
  Statement select(db_, "SELECT key, value FROM preferences");
  if (!select.Ok()) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  ValueMap values;
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
    const auto* k = static_cast<const char*>(sqlite3_column_blob(select.get(), 0));
    std::string key(k ? k : "", static_cast<size_t>(sqlite3_column_bytes(select.get(), 0)));
    switch (sqlite3_column_type(select.get(), 1)) {
      case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(select.get(), 1);
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
          LogError(std::string(kTag) + "Skipping stored value of \"" + key + "\": out of range");
          continue;
        }
        values.insert_or_assign(std::move(key), static_cast<int>(v));
        break;
      }
      case SQLITE_FLOAT:
        values.insert_or_assign(std::move(key), static_cast<float>(sqlite3_column_double(select.get(), 1)));
        break;
      case SQLITE_TEXT: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1));
        std::string text(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(select.get(), 1)));
        values.insert_or_assign(std::move(key), std::move(text));
        break;
      }
      default:
        LogError(std::string(kTag) + "Skipping stored value of \"" + key + "\": unknown type");
        break;
    }
  }
  if (rc != SQLITE_DONE) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  ReplaceAll(std::move(values));
  return true;
}

bool SqlitePreferenceStore::Save() {
  CountSave();
  const ValueMap values = Snapshot();
  std::lock_guard lock(dbMutex_);
  if (!db_) {
    LogError(std::string(kTag) + "Save failed: no preference database at " + file_.string());
    return false;
  }
  std::string error;
  if (!Exec(db_, "BEGIN IMMEDIATE", error)) {
    LogError(std::string(kTag) + "Save failed: " + error);
    return false;
  }
  bool ok = Exec(db_, "DELETE FROM preferences", error);
  if (ok) {
    Statement insert(db_, "INSERT INTO preferences (key, value) VALUES (?1, ?2)");
    ok = insert.Ok();
    if (!ok) error = sqlite3_errmsg(db_);
    for (auto it = values.begin(); ok && it != values.end(); ++it) {
      sqlite3_stmt* st = insert.get();
      sqlite3_reset(st);
      sqlite3_bind_text(st, 1, it->first.data(), static_cast<int>(it->first.size()), SQLITE_STATIC);
      if (const int* i = std::get_if<int>(&it->second)) {
        sqlite3_bind_int64(st, 2, *i);
      } else if (const float* f = std::get_if<float>(&it->second)) {
        sqlite3_bind_double(st, 2, static_cast<double>(*f));
      } else {
        const std::string& s = std::get<std::string>(it->second);
        sqlite3_bind_text(st, 2, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
      }
      if (sqlite3_step(st) != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        ok = false;
      }
    }
  }
  if (ok && Exec(db_, "COMMIT", error)) return true;
  std::string ignored;
  Exec(db_, "ROLLBACK", ignored);
  LogError(std::string(kTag) + "Save failed: " + error);
  return false;
}

}  // namespace engine
