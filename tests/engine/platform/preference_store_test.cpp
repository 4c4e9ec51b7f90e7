/*
 * Checks both preference stores: typed reads, saving on request or on change, and for the SQLite
 * one what becomes of the file when it is damaged, locked, unwritable or its writer is killed. A
 * store works on values in memory and they reach the file on a save, so the tests look at the disk
 * separately, through a second store or with plain SQLite calls. The helpers bring about the
 * faults: overwritten bytes, a file size limit and a child process that holds a lock.
 */
#include "engine/platform/preference_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "engine/platform/sqlite_preference_store.h"
#include "tests/engine/test_support.h"

namespace {

using engine::MemoryPreferenceStore;
using engine::PreferenceStore;
using engine::SqlitePreferenceStore;

// A key of one type read as another gives the caller's default, in both stores.
void ExpectTypedReads(PreferenceStore& s) {
  s.SetInt("i", 7);
  s.SetFloat("f", 2.5f);
  s.SetString("s", "text");
  EXPECT_EQ(s.GetInt("i", -1), 7);
  EXPECT_EQ(s.GetFloat("f", -1), 2.5f);
  EXPECT_EQ(s.GetString("s", "d"), "text");
  EXPECT_EQ(s.GetInt("s", -1), -1);
  EXPECT_EQ(s.GetInt("f", -1), -1);
  // Numbers are not converted either: the integer 7 is not read as 7.0.
  EXPECT_EQ(s.GetFloat("i", -1), -1);
  EXPECT_EQ(s.GetString("i", "d"), "d");
  EXPECT_EQ(s.GetString("missing", "d"), "d");
  EXPECT_TRUE(s.HasKey("s"));
  s.SetInt("s", 3);  // a key may change its type
  EXPECT_EQ(s.GetInt("s", -1), 3);
  EXPECT_EQ(s.GetString("s", "d"), "d");
  // Leaves only i and f behind; the row count in the SQLite test below relies on that.
  s.DeleteKey("s");
  EXPECT_FALSE(s.HasKey("s"));
  s.DeleteKey("never there");
}

TEST(MemoryPreferenceStore, TypedReadsAndSaveCount) {
  MemoryPreferenceStore s;
  ExpectTypedReads(s);
  EXPECT_EQ(s.SaveCount(), 0);
  EXPECT_TRUE(s.Save());
  EXPECT_EQ(s.SaveCount(), 1);
}

TEST(MemoryPreferenceStore, KeysSavedOnChangeSaveOnlyWhenTheirValueChanges) {
  MemoryPreferenceStore s;
  s.SaveOnChange("TipMoney");
  struct Step {
    const char* what;
    std::function<void()> act;
    // The running total, so the order of the steps matters: each one builds on the value left by
    // the one before.
    int saves;  // after the step
  };
  const Step steps[] = {
      {"first value", [&] { s.SetInt("TipMoney", 5); }, 1},
      {"the same value", [&] { s.SetInt("TipMoney", 5); }, 1},
      {"a spend", [&] { s.SetInt("TipMoney", 4); }, 2},
      {"another type", [&] { s.SetString("TipMoney", "4"); }, 3},
      {"another key", [&] { s.SetInt("Sound", 1); }, 3},
      {"deleted", [&] { s.DeleteKey("TipMoney"); }, 4},
      {"deleted again", [&] { s.DeleteKey("TipMoney"); }, 4},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(s.SaveCount(), step.saves) << step.what;
  }
}

int RowsInDatabase(const std::filesystem::path& file) {
  // Reads the file without the store, and read-only so that a missing file is not created. -1
  // means that the file or the table can't be read, 0 that the table is there but has no rows.
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  int rows = -1;
  if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM preferences", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    rows = sqlite3_column_int(st, 0);
  }
  // The statement goes first, as sqlite3_close refuses while one is open; both calls accept null
  // after a failure above.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

TEST(SqlitePreferenceStore, ValuesReachTheFileOnlyOnSave) {
  enginetest::ScratchDir dir;
  const auto file = dir / "prefs" / "preferences.sqlite";  // the folder is created
  {
    SqlitePreferenceStore s(file);
    ExpectTypedReads(s);
    // Would end the string and drop the table if it were pasted into SQL as it is; it must come
    // back unchanged.
    s.SetString("quote", "it's \"odd\"'); DROP TABLE preferences; --");
    s.SetString("unicode", "Ärger \xE2\x82\xAC \xF0\x9F\x98\x80");
    s.SetInt("min", std::numeric_limits<int>::min());
    // Opening has made the table already, but the rows wait for Save.
    EXPECT_EQ(RowsInDatabase(file), 0);
    EXPECT_FALSE(SqlitePreferenceStore(file).HasKey("i"));
    EXPECT_TRUE(s.Save());
    s.SetInt("after", 1);  // not saved
  }
  SqlitePreferenceStore again(file);
  EXPECT_EQ(again.GetInt("i"), 7);
  EXPECT_EQ(again.GetFloat("f"), 2.5f);
  EXPECT_EQ(again.GetString("quote"), "it's \"odd\"'); DROP TABLE preferences; --");
  EXPECT_EQ(again.GetString("unicode"), "Ärger \xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(again.GetInt("min"), std::numeric_limits<int>::min());
  EXPECT_FALSE(again.HasKey("s"));  // deleted before the save
  EXPECT_FALSE(again.HasKey("after"));
  // These are i and f from the typed reads, then quote, unicode and min.
  EXPECT_EQ(RowsInDatabase(file), 5);

  again.DeleteKey("i");
  ASSERT_TRUE(again.Save());
  EXPECT_FALSE(SqlitePreferenceStore(file).HasKey("i"));
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  // The old content is cut off first, and the stream closes on return, so the next open finds
  // exactly these bytes.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each damaged file is kept under a name of its own, the newest few of them.
TEST(SqlitePreferenceStore, EveryDamagedFileIsKeptAsideUnderItsOwnName) {
  enginetest::ScratchDir dir;
  const auto file = dir / "preferences.sqlite";
  WriteFile(dir / "preferences.sqlite.corrupt", "kept by an older version");
  const int kept = SqlitePreferenceStore::kSetAsideKept;
  // Two rounds more than are kept, to force old copies out. Each later round writes over the
  // working database that the round before has saved.
  for (int n = 1; n <= kept + 2; ++n) {
    const std::string bytes = "not a database, number " + std::to_string(n);
    WriteFile(file, bytes);
    enginetest::LogLines log;
    SqlitePreferenceStore s(file);
    EXPECT_TRUE(s.HasDatabase());
    EXPECT_FALSE(s.HasKey("anything"));
    ASSERT_EQ(log.Errors().size(), 1u);
    // The numbers start at 1; the older copy without a number doesn't take one.
    const auto copy = dir / ("preferences.sqlite.corrupt." + std::to_string(n));
    EXPECT_NE(log.Errors()[0].find("[Preferences]"), std::string::npos);
    EXPECT_NE(log.Errors()[0].find(copy.string()), std::string::npos) << log.Errors()[0];
    EXPECT_EQ(ReadFile(copy), bytes);
    s.SetInt("MaxLevel", n);
    EXPECT_TRUE(s.Save());
  }
  EXPECT_EQ(SqlitePreferenceStore(file).GetInt("MaxLevel"), kept + 2);
  // The oldest (the older version's copy and number 1) made room for the newest.
  std::vector<std::filesystem::path> want;
  for (int n = 3; n <= kept + 2; ++n)
    want.push_back(dir / ("preferences.sqlite.corrupt." + std::to_string(n)));
  EXPECT_EQ(SqlitePreferenceStore::SetAsideFiles(file), want);
}

// What is set aside: damage. A database of another program without our table is ours to use.
TEST(SqlitePreferenceStore, OnlyDamageSetsTheFileAside) {
  struct Case {
    const char* name;
    const char* sql;  // run on a fresh database file
    bool setAside;
  };
  const Case cases[] = {
      {"table of another shape",
       "CREATE TABLE preferences (name TEXT, v); INSERT INTO preferences VALUES ('a', 1)", true},
      {"index in the table's place", "CREATE TABLE t (x); CREATE INDEX preferences ON t (x)", true},
      {"a database without our table", "CREATE TABLE other (x); INSERT INTO other VALUES (42)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enginetest::ScratchDir dir;
    const auto file = dir / "preferences.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    enginetest::LogLines log;
    SqlitePreferenceStore s(file);
    EXPECT_EQ(!SqlitePreferenceStore::SetAsideFiles(file).empty(), c.setAside);
    // Only setting a file aside brings an error line; a table that is merely missing is added
    // without one.
    EXPECT_EQ(log.Errors().size(), c.setAside ? 1u : 0u);
    s.SetInt("MaxLevel", 3);
    EXPECT_TRUE(s.Save());
    EXPECT_EQ(SqlitePreferenceStore(file).GetInt("MaxLevel"), 3);
  }
}

TEST(SqlitePreferenceStore, DamagedPagesAreReportedAndReplaced) {
  enginetest::ScratchDir dir;
  const auto file = dir / "preferences.sqlite";
  {
    SqlitePreferenceStore s(file);
    // At least 40000 bytes of text, so the 8192 bytes of junk written from the middle stay inside
    // the file.
    for (int i = 0; i < 400; ++i) s.SetString("key" + std::to_string(i), std::string(100, 'x'));
    ASSERT_TRUE(s.Save());
  }
  {
    // Overwrite the middle of the file, leaving the header intact.
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(file) / 2));
    const std::string junk(8192, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  enginetest::LogLines log;
  SqlitePreferenceStore s(file);
  EXPECT_EQ(log.Errors().size(), 1u);
  // Nothing is picked out of the damaged file, not even from pages the junk missed.
  EXPECT_FALSE(s.HasKey("key0"));
  s.SetInt("fresh", 1);
  EXPECT_TRUE(s.Save());
}

TEST(SqlitePreferenceStore, UnwritableLocationKeepsValuesInMemoryAndTriesAgainAtEverySave) {
  enginetest::ScratchDir dir;
  { std::ofstream(dir / "plain-file") << "x"; }
  enginetest::LogLines log;
  // A plain file takes the folder's place, so neither folder nor database can be created.
  const auto file = dir / "plain-file" / "preferences.sqlite";
  SqlitePreferenceStore s(file);
  EXPECT_FALSE(s.HasDatabase());
  s.SetInt("a", 1);
  EXPECT_EQ(s.GetInt("a"), 1);
  // Opening may log more than one line, so the failed saves are counted from here.
  const size_t before = log.Errors().size();
  EXPECT_GE(before, 1u);
  EXPECT_FALSE(s.Save());
  EXPECT_FALSE(s.Save());
  EXPECT_EQ(log.Errors().size(), before + 2);  // each failure has its line, the notice comes once
  EXPECT_TRUE(s.SaveEverFailed());
  const auto all = log.All();
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const std::string& l) {
                            return l.find("Progress could not be saved") != std::string::npos;
                          }),
            1);

  std::filesystem::remove(dir / "plain-file");  // the way is free: the next save makes the file
  EXPECT_TRUE(s.Save());
  EXPECT_EQ(SqlitePreferenceStore(file).GetInt("a"), 1);
}

// One integer of the file, read past the store; -1 when missing.
int StoredInt(const std::filesystem::path& file, const char* key) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  int value = -1;
  if (sqlite3_prepare_v2(db, "SELECT value FROM preferences WHERE key = ?1", -1, &st, nullptr) ==
      SQLITE_OK) {
    // SQLITE_TRANSIENT makes SQLite take its own copy of the key, so the caller's memory doesn't
    // have to last.
    sqlite3_bind_text(st, 1, key, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_int(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return value;
}

std::string IntegrityCheck(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  // integrity_check answers with the single row "ok" for a sound file and with descriptions of
  // problems otherwise; this text remains if the check can't run at all.
  std::string verdict = "no answer";
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return verdict;
}

void WriteValues(const std::filesystem::path& file, int maxLevel, int tipMoney) {
  SqlitePreferenceStore s(file);
  s.SetInt("MaxLevel", maxLevel);
  s.SetInt("TipMoney", tipMoney);
  // 40 texts of 200 bytes bring the file well over the 1024 bytes that a test below sets as the
  // limit.
  for (int k = 0; k < 40; ++k) s.SetString("filler" + std::to_string(k), std::string(200, 'f'));
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_TRUE(s.Save());
}

// While alive, no file of this process grows past `bytes`, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    // Only the soft limit is lowered, because without privileges a lowered hard limit could not be
    // raised again.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The default action of SIGXFSZ ends the process; once ignored, it lets the write fail with an
    // error that SQLite can report.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    // The limit goes first: with the old handler back while it still holds, a large write could
    // kill the process.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST(SqlitePreferenceStore, FailedSavesDamageNothingAndAreToldOnce) {
  enginetest::ScratchDir dir;
  const auto file = dir / "preferences.sqlite";
  WriteValues(file, 4, 30);
  SqlitePreferenceStore s(file);
  s.SaveOnChange("TipMoney");
  std::vector<std::string> notices;
  s.SetSaveFailureNotice([&](const std::string& reason) { notices.push_back(reason); });
  {
    enginetest::LogLines log;
    FileSizeLimit full(1024);
    s.SetInt("TipMoney", 25);
    s.SetInt("TipMoney", 20);
    // Failed saves count as well, one attempt for each change.
    EXPECT_EQ(s.SaveCount(), 2);
    EXPECT_EQ(log.Errors().size(), 2u);
  }
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(s.GetInt("TipMoney"), 20);  // the game goes on with its own values
  EXPECT_EQ(IntegrityCheck(file), "ok");
  EXPECT_EQ(StoredInt(file, "TipMoney"), 30);
  EXPECT_EQ(StoredInt(file, "MaxLevel"), 4);

  s.SetInt("TipMoney", 15);  // room again: the next change is saved
  EXPECT_EQ(StoredInt(file, "TipMoney"), 15);
  EXPECT_EQ(notices.size(), 1u);
}

// A child process takes the database's exclusive lock and holds it until it is released (or,
// with `holdMs`, for that long), as another program reading or writing the file would.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& file, int holdMs) {
    // On a failed pipe pid_ and held_ keep their initial values, so Held() is false and Release
    // does nothing.
    if (pipe(ready_) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready_[0]);
      // The child must drop its own copy of the writing end, or its read below would never see the
      // pipe close.
      close(release_[1]);
      sqlite3* db = nullptr;
      if (sqlite3_open(file.string().c_str(), &db) != SQLITE_OK ||
          sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        _exit(3);
      const char byte = 1;
      if (write(ready_[1], &byte, 1) != 1) _exit(4);
      if (holdMs > 0) {
        usleep(static_cast<useconds_t>(holdMs) * 1000);
      } else {
        char got;
        (void)!read(release_[0], &got, 1);
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      // _exit skips the destructors and exit handlers copied from the test process, which belong
      // to the parent.
      _exit(0);
    }
    // With the parent's writing end closed, a child that fails makes the read return 0 instead of
    // blocking, and held_ is false.
    close(ready_[1]);
    close(release_[0]);
    char got = 0;
    held_ = read(ready_[0], &got, 1) == 1;
  }
  ~LockHolder() { Release(); }
  bool Held() const { return held_; }
  void Release() {
    if (pid_ <= 0) return;
    // Closing the pipe is the signal; no byte is sent. The wait below lasts until the child has
    // committed and ended, so the lock is free on return; with holdMs that means sitting out the
    // rest of that time.
    close(release_[1]);
    close(ready_[0]);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Makes a second call, such as the destructor's after an explicit release, do nothing.
    pid_ = -1;
  }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST(SqlitePreferenceStore, BusyDatabaseIsWaitedForAndRead) {
  enginetest::ScratchDir dir;
  const auto file = dir / "preferences.sqlite";
  WriteValues(file, 3, 12);
  // The lock lasts 300 ms, less than the store's default wait, so opening takes longer but
  // succeeds.
  LockHolder other(file, 300);
  ASSERT_TRUE(other.Held());
  enginetest::LogLines log;
  SqlitePreferenceStore s(file);
  EXPECT_TRUE(log.Errors().empty());
  EXPECT_EQ(s.GetInt("MaxLevel"), 3);
  EXPECT_EQ(s.GetInt("TipMoney"), 12);
  EXPECT_TRUE(SqlitePreferenceStore::SetAsideFiles(file).empty());
}

TEST(SqlitePreferenceStore, DatabaseBusyPastTheWaitIsLeftAlone) {
  enginetest::ScratchDir dir;
  const auto file = dir / "preferences.sqlite";
  WriteValues(file, 3, 12);
  LockHolder other(file, 0);
  ASSERT_TRUE(other.Held());
  enginetest::LogLines log;
  // The wait is 50 ms here and the lock has no end of its own, so opening must give up.
  SqlitePreferenceStore s(file, 50);
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_NE(log.Errors()[0].find("left as it is"), std::string::npos) << log.Errors()[0];
  EXPECT_TRUE(SqlitePreferenceStore::SetAsideFiles(file).empty());
  // Released before the save, so that the refusal comes from the store and not from the lock.
  other.Release();
  s.SetInt("MaxLevel", 1);  // the fresh values of this session must not replace the stored ones
  EXPECT_FALSE(s.Save());
  EXPECT_EQ(IntegrityCheck(file), "ok");
  EXPECT_EQ(StoredInt(file, "MaxLevel"), 3);
  EXPECT_EQ(StoredInt(file, "TipMoney"), 12);
}

// A child process saves a counter again and again and reports each committed value through a
// pipe; it is killed with SIGKILL in the middle of that stream. The database must open and hold
// the last reported value (or the one after it, committed just before the kill).
TEST(SqlitePreferenceStore, KilledInTheMiddleOfSavesKeepsTheLastCommit) {
  enginetest::ScratchDir dir;
  const auto file = dir / "preferences.sqlite";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    // Opened after the fork, because an SQLite connection must not be carried into a child.
    SqlitePreferenceStore s(file);
    for (int i = 1;; ++i) {
      s.SetInt("counter", i);
      s.SetString("text", "value " + std::to_string(i));
      for (int k = 0; k < 20; ++k) s.SetInt("filler" + std::to_string(k), i + k);
      if (!s.Save()) _exit(3);
      // Reported after Save has succeeded, so a number in the pipe is one that was committed.
      if (write(fds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(4);
    }
  }
  close(fds[1]);
  int last = 0;
  int got = 0;
  while (last < 200 && read(fds[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got))
    last = got;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(fds[0]);
  // Tells the kill apart from the child leaving by itself, with 3 for a failed save or 4 for a
  // failed report.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own with status " << status;
  ASSERT_GE(last, 200);

  enginetest::LogLines log;
  SqlitePreferenceStore s(file);
  EXPECT_TRUE(log.Errors().empty());
  const int counter = s.GetInt("counter");
  EXPECT_TRUE(counter == last || counter == last + 1) << counter << " vs " << last;
  // The keys of a round go in with one save, so they must all come from the same round: counter
  // 205 needs filler19 to be 224.
  EXPECT_EQ(s.GetString("text"), "value " + std::to_string(counter));
  EXPECT_EQ(s.GetInt("filler19"), counter + 19);
}

}  // namespace
