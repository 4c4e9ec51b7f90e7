/*
 * Backs the in-memory preferences with an SQLite table. Construction opens the file, checks it and
 * loads its rows; a damaged file is renamed aside and a new one started, while an existing file
 * that is merely unavailable is left untouched for the session. Reads and changes use the
 * inherited map, and Save rewrites the whole table from a snapshot in one transaction. dbMutex_
 * guards the connection and is never taken while the map's mutex is held; keeping that order
 * avoids a deadlock.
 */
#include "engine/platform/sqlite_preference_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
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
  Statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  // Finalizing a null statement does nothing, so a failed prepare needs no case of its own.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool Ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

// Runs one statement to its end and drops any rows. The error text is written only on failure.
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

std::filesystem::path WithSuffix(const std::filesystem::path& p, const std::string& suffix) {
  return std::filesystem::path(p.string() + suffix);
}

constexpr const char* kSetAsideSuffix = ".corrupt";

// The number of a set-aside copy's name: "<file>.corrupt" is 0, "<file>.corrupt.<n>" is n; -1 for
// any other name.
long SetAsideNumber(const std::string& name, const std::string& base) {
  const std::string prefix = base + kSetAsideSuffix;
  if (name.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string_view rest = std::string_view(name).substr(prefix.size());
  if (rest.empty()) return 0;
  if (rest.size() < 2 || rest[0] != '.') return -1;
  long n = 0;
  // "preferences.sqlite.corrupt.3" leaves ".3" and gives 3. With "-journal" after it, parsing
  // stops at the '-' short of the end and gives -1, so journals are not counted as copies.
  const auto [ptr, ec] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), n);
  if (ec != std::errc() || ptr != rest.data() + rest.size() || n < 1) return -1;
  return n;
}

// Damage is a file that is not a database, a malformed image, or one whose table has another
// shape (reported as a plain error while the table is created or read); everything else (busy,
// locked, input/output, permissions, no memory) says nothing about the file.
bool IsDamage(int rc) {
  // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_INDEX is 779, and 779 &
  // 0xff is 11, SQLITE_CORRUPT.
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

SqlitePreferenceStore::SqlitePreferenceStore(std::filesystem::path file, int busyTimeoutMs)
    : file_(std::move(file)), busyTimeoutMs_(busyTimeoutMs) {
  std::lock_guard lock(dbMutex_);
  std::error_code ec;
  // Asked before Open, which creates a missing file; afterwards a player's file could not be told
  // from a leftover that may be deleted.
  const bool existed = std::filesystem::exists(file_, ec);
  std::string error;
  Failure failure = Open(error);
  if (failure == Failure::None) failure = Load(error);
  if (failure == Failure::None) return;
  // A failed open can still leave a handle, and the file must be closed before it is renamed or
  // removed.
  Close();
  ReplaceAll({});
  if (failure == Failure::Unavailable) {
    if (existed) {
      // Never reset, so each later Save of this store fails instead of replacing values that could
      // not be read just now.
      leaveFileAlone_ = true;
      LogError(std::string(kTag) + "The preference database " + file_.string() +
               " could not be read (" + error +
               "); it is left as it is and this session's preferences are kept in memory only");
    } else {
      RemoveQuietly(file_);  // whatever the failed attempt left
      LogError(std::string(kTag) + "No preference database can be created at " + file_.string() +
               " (" + error + "); preferences are kept in memory until one can be");
    }
    return;
  }
  std::string moved;  // the new name, or why there is none
  if (!SetAside(moved)) {
    leaveFileAlone_ = true;
    LogError(std::string(kTag) + "The preference database " + file_.string() + " is damaged (" +
             error + ") and cannot be kept aside (" + moved +
             "); it is left as it is and this session's preferences "
             "are kept in memory only");
    return;
  }
  LogError(std::string(kTag) + "The preference database " + file_.string() +
           " could not be read (" + error + "); it is kept as " + moved +
           " and the game starts with empty preferences");
  std::string again;
  failure = Open(again);
  if (failure == Failure::None) failure = Load(again);
  if (failure != Failure::None) {
    // leaveFileAlone_ stays false here, so with db_ null the next Save tries to create the file
    // again.
    Close();
    ReplaceAll({});
    RemoveQuietly(file_);  // made by the attempt just now
    LogError(std::string(kTag) + "No preference database can be created at " + file_.string() +
             " (" + again + "); preferences are kept in memory until one can be");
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
  // Clearing the pointer makes a second Close harmless, and a null db_ is what sends SaveLocked to
  // open the file again.
  db_ = nullptr;
}

std::vector<std::filesystem::path> SqlitePreferenceStore::SetAsideFiles(
    const std::filesystem::path& file) {
  std::vector<std::pair<long, std::filesystem::path>> found;
  const std::filesystem::path folder =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const std::string base = file.filename().string();
  std::error_code ec;
  // The error_code forms do not throw: a folder that cannot be read ends the search with what was
  // found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const long n = SetAsideNumber(it->path().filename().string(), base);
    if (n >= 0) found.emplace_back(n, it->path());
  }
  // Sorted by number, oldest first, so ".corrupt.10" follows ".corrupt.9", which sorting by name
  // would reverse. SetAside relies on this order when it deletes.
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> out;
  for (auto& [n, p] : found) out.push_back(std::move(p));
  return out;
}

bool SqlitePreferenceStore::SetAside(std::string& outcome) {
  const std::vector<std::filesystem::path> existing = SetAsideFiles(file_);
  // One above the highest number in use: with copies 2 and 5 present the new one is 6. Gaps are
  // not filled, so a higher number means a newer copy.
  long next = 1;
  for (const auto& p : existing)
    next = std::max(next, SetAsideNumber(p.filename().string(), file_.filename().string()) + 1);
  const std::filesystem::path target =
      WithSuffix(file_, std::string(kSetAsideSuffix) + "." + std::to_string(next));
  std::error_code ec;
  std::filesystem::rename(file_, target, ec);
  if (ec) {
    outcome = ec.message();
    return false;
  }
  // A journal left beside the damaged file belongs to it.
  const std::filesystem::path journal = WithSuffix(file_, "-journal");
  if (std::filesystem::exists(journal, ec)) {
    std::filesystem::rename(journal, WithSuffix(target, "-journal"), ec);
    // A journal still under the old name could be taken by SQLite for the new database's own and
    // rolled back into it, so it goes if it cannot be moved.
    if (ec) RemoveQuietly(journal);
  }
  const size_t total = existing.size() + 1;
  // The total includes the new copy, which existing does not hold. If kSetAsideKept were 3 with 4
  // older copies, total is 5, so i = 0 and 1 are removed and two old copies stay beside the new
  // one.
  for (size_t i = 0; i + kSetAsideKept < total && i < existing.size(); ++i) {
    RemoveQuietly(existing[i]);
    RemoveQuietly(WithSuffix(existing[i], "-journal"));
  }
  outcome = target.string();
  return true;
}

// A failure can leave db_ set, so a caller must Close after any result but Failure::None.
SqlitePreferenceStore::Failure SqlitePreferenceStore::Open(std::string& error) {
  std::error_code ec;
  // An error here is not looked at, because the open below then fails and reports it.
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  int rc = sqlite3_open_v2(file_.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc != SQLITE_OK) {
    // The handle is null only when SQLite had no memory for it; then just the general text of the
    // code is available.
    error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return IsDamage(rc) ? Failure::Damaged : Failure::Unavailable;
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another connection's lock is waited for up to this long before a statement fails as busy,
  // which counts as Unavailable and not as damage.
  sqlite3_busy_timeout(db_, busyTimeoutMs_);
  auto failed = [&] {
    error = sqlite3_errmsg(db_);
    return IsDamage(sqlite3_extended_errcode(db_)) ? Failure::Damaged : Failure::Unavailable;
  };
  {
    // Opening hardly reads the file, so one that is not a database usually shows up first at this
    // check. A sound file gives the single row "ok"; otherwise the first row describes a problem
    // and becomes the error text.
    Statement check(db_, "PRAGMA quick_check");
    if (!check.Ok()) return failed();
    rc = sqlite3_step(check.get());
    if (rc != SQLITE_ROW) return failed();
    const unsigned char* verdict = sqlite3_column_text(check.get(), 0);
    if (!verdict || std::string(reinterpret_cast<const char*>(verdict)) != "ok") {
      error = verdict ? reinterpret_cast<const char*>(verdict) : "integrity check failed";
      return Failure::Damaged;
    }
  }
  // The value column has no declared type, so each value keeps the type it was written with.
  Statement create(db_,
                   "CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, value) "
                   "WITHOUT ROWID");
  if (!create.Ok()) {
    // Another object of that name: a file of another shape.
    if ((sqlite3_extended_errcode(db_) & 0xff) == SQLITE_ERROR) {
      error = sqlite3_errmsg(db_);
      return Failure::Damaged;
    }
    return failed();
  }
  // IF NOT EXISTS compares only the name: a table with other columns passes here and is caught by
  // the SELECT in Load.
  rc = sqlite3_step(create.get());
  if (rc != SQLITE_DONE) return failed();
  return Failure::None;
}

SqlitePreferenceStore::Failure SqlitePreferenceStore::Load(std::string& error) {
  Statement select(db_, "SELECT key, value FROM preferences");
  if (!select.Ok()) {
    error = sqlite3_errmsg(db_);
    // The table exists but has other columns.
    const int primary = sqlite3_extended_errcode(db_) & 0xff;
    return primary == SQLITE_ERROR || IsDamage(primary) ? Failure::Damaged : Failure::Unavailable;
  }
  int rc;
  // Rows gather here first, so a read that breaks off halfway leaves the store's values as they
  // were.
  ValueMap values;
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
    const auto* k = static_cast<const char*>(sqlite3_column_blob(select.get(), 0));
    // The length comes from SQLite, so a key with zero bytes inside stays whole; an empty one may
    // come back as a null pointer.
    std::string key(k ? k : "", static_cast<size_t>(sqlite3_column_bytes(select.get(), 0)));
    switch (sqlite3_column_type(select.get(), 1)) {
      case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(select.get(), 1);
        // SQLite integers have 64 bits: 3000000000 is above the int limit of 2147483647 and is
        // skipped rather than cut down to another number.
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
          LogError(std::string(kTag) + "Skipping stored value of \"" + key + "\": out of range");
          continue;
        }
        values.insert_or_assign(std::move(key), static_cast<int>(v));
        break;
      }
      case SQLITE_FLOAT:
        values.insert_or_assign(std::move(key),
                                static_cast<float>(sqlite3_column_double(select.get(), 1)));
        break;
      case SQLITE_TEXT: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1));
        std::string text(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(select.get(), 1)));
        values.insert_or_assign(std::move(key), std::move(text));
        break;
      }
      // NULL and blob values end here. Save rewrites the table from memory, so a skipped row is
      // gone from the file after the next successful one.
      default:
        LogError(std::string(kTag) + "Skipping stored value of \"" + key + "\": unknown type");
        break;
    }
  }
  if (rc != SQLITE_DONE) {
    error = sqlite3_errmsg(db_);
    return IsDamage(sqlite3_extended_errcode(db_)) ? Failure::Damaged : Failure::Unavailable;
  }
  ReplaceAll(std::move(values));
  return Failure::None;
}

bool SqlitePreferenceStore::Save() {
  // Counted before the attempt, so failed saves count as well.
  CountSave();
  std::string error;
  bool ok;
  {
    std::lock_guard lock(dbMutex_);
    ok = SaveLocked(error);
  }
  // Outside the lock: the notice may save again.
  if (!ok) ReportSaveFailure(error);
  return ok;
}

bool SqlitePreferenceStore::SaveLocked(std::string& error) {
  if (leaveFileAlone_) {
    error = "the preference database " + file_.string() +
            " could not be read at start and is not overwritten";
    return false;
  }
  if (!db_) {
    // Nothing could be made at start; a file made meanwhile by someone else is not ours to replace.
    std::error_code ec;
    if (std::filesystem::exists(file_, ec)) {
      error = "no preference database at " + file_.string();
      return false;
    }
    std::string why;
    // Load is not called after this Open: the new table is empty, and loading it would wipe the
    // values waiting in memory to be saved.
    if (Open(why) != Failure::None) {
      Close();
      RemoveQuietly(file_);
      error = "no preference database can be created at " + file_.string() + " (" + why + ")";
      return false;
    }
  }
  // A copy, so other threads can go on changing preferences during the write; what they change now
  // waits for a later Save.
  const ValueMap values = Snapshot();
  // IMMEDIATE takes the write lock at once, so a competing connection is met here, before any row
  // is touched and with nothing to roll back.
  if (!Exec(db_, "BEGIN IMMEDIATE", error)) return false;
  // Emptying the table is how deleted keys leave the file. Until COMMIT the old rows can still be
  // restored, so a crash in between loses none of them.
  bool ok = Exec(db_, "DELETE FROM preferences", error);
  if (ok) {
    Statement insert(db_, "INSERT INTO preferences (key, value) VALUES (?1, ?2)");
    ok = insert.Ok();
    if (!ok) error = sqlite3_errmsg(db_);
    for (auto it = values.begin(); ok && it != values.end(); ++it) {
      sqlite3_stmt* st = insert.get();
      // A statement that has been stepped must be reset before it takes new bindings; on the first
      // pass this does nothing.
      sqlite3_reset(st);
      // SQLITE_STATIC means SQLite does not copy the text, so the bytes must stay put until the
      // step; values is constant and outlives the statement.
      sqlite3_bind_text(st, 1, it->first.data(), static_cast<int>(it->first.size()), SQLITE_STATIC);
      if (const int* i = std::get_if<int>(&it->second)) {
        sqlite3_bind_int64(st, 2, *i);
      } else if (const float* f = std::get_if<float>(&it->second)) {
        // Each finite float fits a double exactly, so the cast in Load gives the same number back.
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
  // COMMIT can fail too and leave the transaction open, which would make the next BEGIN fail. The
  // rollback gets its own string so the first error is the one reported.
  std::string ignored;
  Exec(db_, "ROLLBACK", ignored);
  return false;
}

}  // namespace engine
