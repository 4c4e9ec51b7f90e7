/*
 * Checks where the game keeps its data, how it identifies the installation and how pause and quit
 * reach their listeners. Tests that write use scratch folders, and the path test changes
 * environment variables only for a scope, so nothing carries over to other tests.
 */
#include "engine/platform/application_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/preference_store.h"
#include "tests/engine/test_support.h"

namespace {

using engine::ApplicationInfo;
using engine::ApplicationOptions;

// Sets an environment variable for the scope and restores the earlier state.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, because the pointer from getenv may stop being valid once setenv or
    // unsetenv runs.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  // Without a value the variable was unset, which is not the same as set to an empty text.
  std::optional<std::string> old_;
};

TEST(ApplicationInfo, PersistentDataPathFromFlagThenEnvironmentThenUserFolder) {
  ScopedEnv xdg("XDG_DATA_HOME", "/xdg");
  const char* withFlag[] = {"game", "--verbose", "--data-dir", "/from/flag"};
  const char* withEqFlag[] = {"game", "--data-dir=/from/eq"};
  const char* dangling[] = {"game", "--data-dir"};
  const char* none[] = {"game"};
  {
    ScopedEnv env(ApplicationInfo::kDataDirEnv, "/from/env");
    EXPECT_EQ(ApplicationInfo::ResolvePersistentDataPath(4, withFlag, "id"), "/from/flag");
    EXPECT_EQ(ApplicationInfo::ResolvePersistentDataPath(2, withEqFlag, "id"), "/from/eq");
    // A flag with no value after it is passed over, and the environment decides.
    EXPECT_EQ(ApplicationInfo::ResolvePersistentDataPath(2, dangling, "id"), "/from/env");
    EXPECT_EQ(ApplicationInfo::ResolvePersistentDataPath(1, none, "id"), "/from/env");
  }
  ScopedEnv env(ApplicationInfo::kDataDirEnv, nullptr);
  EXPECT_EQ(ApplicationInfo::ResolvePersistentDataPath(1, none, "com.x"), "/xdg/com.x");
  // Objects end in reverse order, so this one puts /xdg back before the first one restores what
  // was there at the start.
  ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", "/home/p");
  EXPECT_EQ(ApplicationInfo::ResolvePersistentDataPath(1, none, "com.x"), "/home/p/.local/share/com.x");
}

TEST(ApplicationInfo, DeviceIdIsStablePerInstallation) {
  enginetest::ScratchDir a;
  enginetest::ScratchDir b;
  ApplicationOptions opt;
  opt.persistentDataPath = a / "data";  // created when missing
  opt.packagedRoot = OSTREL_CONTENT_DIR;
  const ApplicationInfo first(opt);
  EXPECT_EQ(first.DeviceId().size(), 32u);
  // A second object on the same folder must read the stored id, not make a new one.
  EXPECT_EQ(ApplicationInfo(opt).DeviceId(), first.DeviceId());
  EXPECT_EQ(first.PackagedRoot(), OSTREL_CONTENT_DIR);
  EXPECT_EQ(first.Identifier(), "com.ostrel.trickpuzzles");

  opt.persistentDataPath = b.path();
  EXPECT_NE(ApplicationInfo(opt).DeviceId(), first.DeviceId());

  // A damaged identifier file is reported and replaced.
  { std::ofstream(b / "device_id") << "garbage"; }
  enginetest::LogLines log;
  const ApplicationInfo repaired(opt);
  EXPECT_EQ(repaired.DeviceId().size(), 32u);
  EXPECT_EQ(log.Errors().size(), 1u);
  EXPECT_EQ(ApplicationInfo(opt).DeviceId(), repaired.DeviceId());
}

TEST(ApplicationInfo, DeviceIdIsNaWhenItCannotBeKept) {
  enginetest::ScratchDir dir;
  { std::ofstream(dir / "file") << "x"; }
  enginetest::LogLines log;
  ApplicationOptions opt;
  // A plain file stands where a folder is needed, so nothing below it can be created and no id can
  // be stored.
  opt.persistentDataPath = dir / "file" / "sub";
  EXPECT_EQ(ApplicationInfo(opt).DeviceId(), "n/a");
  EXPECT_FALSE(log.Errors().empty());
}

TEST(ApplicationInfo, AdvertisingIdIsZerosWithTrackingOff) {
  enginetest::ScratchDir dir;
  ApplicationOptions opt;
  opt.persistentDataPath = dir.path();
  const ApplicationInfo app(opt);
  std::vector<std::string> answers;
  app.RequestAdvertisingId([&](const std::string& id, bool tracking, const std::string& error) {
    answers.push_back(id + (tracking ? " on" : " off") + (error.empty() ? "" : " " + error));
  });
  // The callback has run by the time the request returns, and just once.
  EXPECT_EQ(answers, std::vector<std::string>{"00000000-0000-0000-0000-000000000000 off"});
}

TEST(ApplicationInfo, PauseAndQuitNotifyInOrderAndSavePreferences) {
  enginetest::ScratchDir dir;
  ApplicationOptions opt;
  opt.persistentDataPath = dir.path();
  ApplicationInfo app(opt);
  engine::MemoryPreferenceStore prefs;
  engine::SaveOnPauseAndQuit(app, prefs);
  std::vector<std::string> calls;
  // Declared before the first listener, which captures it by reference; the id is known only when
  // the second one has been added.
  ApplicationInfo::ListenerId second = 0;
  app.AddQuitListener([&] {
    calls.push_back("first");
    app.RemoveListener(second);  // removal during the notification affects the next one only
  });
  second = app.AddQuitListener([&] { calls.push_back("second"); });
  const auto removed = app.AddPauseListener([&](bool) { calls.push_back("removed"); });
  app.RemoveListener(removed);

  app.NotifyPause(true);
  EXPECT_EQ(prefs.SaveCount(), 1);
  app.NotifyPause(false);
  EXPECT_EQ(prefs.SaveCount(), 1);
  app.NotifyQuit();
  // The second quit is ignored: no listener runs again and the count stays at 2, one save for the
  // pause and one for the quit.
  app.NotifyQuit();
  EXPECT_TRUE(app.QuitNotified());
  EXPECT_EQ(prefs.SaveCount(), 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
