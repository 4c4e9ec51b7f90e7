#include "engine/platform/preference_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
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
  EXPECT_EQ(s.GetFloat("i", -1), -1);
  EXPECT_EQ(s.GetString("i", "d"), "d");
  EXPECT_EQ(s.GetString("missing", "d"), "d");
  EXPECT_TRUE(s.HasKey("s"));
  s.SetInt("s", 3);  // a key may change its type
  EXPECT_EQ(s.GetInt("s", -1), 3);
  EXPECT_EQ(s.GetString("s", "d"), "d");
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

int RowsInDatabase(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  int rows = -1;
  if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM preferences", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    rows = sqlite3_column_int(st, 0);
  }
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
    s.SetString("quote", "it's \"odd\"'); DROP TABLE preferences; --");
    s.SetString("unicode", "Ärger \xE2\x82\xAC \xF0\x9F\x98\x80");
    s.SetInt("min", std::numeric_limits<int>::min());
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
  EXPECT_EQ(RowsInDatabase(file), 5);

  again.DeleteKey("i");
  ASSERT_TRUE(again.Save());
  EXPECT_FALSE(SqlitePreferenceStore(file).HasKey("i"));
}

TEST(SqlitePreferenceStore, CorruptFileIsReportedOnceAndReplaced) {
  enginetest::ScratchDir dir;
  const auto file = dir / "preferences.sqlite";
  {
    std::ofstream out(file, std::ios::binary);
    out << "this is not a database, just some bytes that happen to sit here";
  }
  enginetest::LogLines log;
  {
    SqlitePreferenceStore s(file);
    EXPECT_TRUE(s.HasDatabase());
    EXPECT_FALSE(s.HasKey("anything"));
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("[Preferences]"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "preferences.sqlite.corrupt"));
    s.SetInt("MaxLevel", 4);
    EXPECT_TRUE(s.Save());
  }
  EXPECT_EQ(SqlitePreferenceStore(file).GetInt("MaxLevel"), 4);
  EXPECT_EQ(log.Errors().size(), 1u);
}

TEST(SqlitePreferenceStore, DamagedPagesAreReportedAndReplaced) {
  enginetest::ScratchDir dir;
  const auto file = dir / "preferences.sqlite";
  {
    SqlitePreferenceStore s(file);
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
  EXPECT_FALSE(s.HasKey("key0"));
  s.SetInt("fresh", 1);
  EXPECT_TRUE(s.Save());
}

TEST(SqlitePreferenceStore, UnwritableLocationKeepsValuesInMemoryAndReportsSaves) {
  enginetest::ScratchDir dir;
  { std::ofstream(dir / "plain-file") << "x"; }
  enginetest::LogLines log;
  SqlitePreferenceStore s(dir / "plain-file" / "preferences.sqlite");
  EXPECT_FALSE(s.HasDatabase());
  s.SetInt("a", 1);
  EXPECT_EQ(s.GetInt("a"), 1);
  const size_t before = log.Errors().size();
  EXPECT_GE(before, 1u);
  EXPECT_FALSE(s.Save());
  EXPECT_EQ(log.Errors().size(), before + 1);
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
    SqlitePreferenceStore s(file);
    for (int i = 1;; ++i) {
      s.SetInt("counter", i);
      s.SetString("text", "value " + std::to_string(i));
      for (int k = 0; k < 20; ++k) s.SetInt("filler" + std::to_string(k), i + k);
      if (!s.Save()) _exit(3);
      if (write(fds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(4);
    }
  }
  close(fds[1]);
  int last = 0;
  int got = 0;
  while (last < 200 && read(fds[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got)) last = got;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own with status " << status;
  ASSERT_GE(last, 200);

  enginetest::LogLines log;
  SqlitePreferenceStore s(file);
  EXPECT_TRUE(log.Errors().empty());
  const int counter = s.GetInt("counter");
  EXPECT_TRUE(counter == last || counter == last + 1) << counter << " vs " << last;
  EXPECT_EQ(s.GetString("text"), "value " + std::to_string(counter));
  EXPECT_EQ(s.GetInt("filler19"), counter + 19);
}

}  // namespace
