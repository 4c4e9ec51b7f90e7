// The cost of saving the player's preferences at every change of the balance or the best level:
// one SQLite transaction that rewrites every value (Save), on the disk of the temp folder, for a
// store of the game's size (about 30 keys) and a larger one. Against it: the same change with
// the in-memory store only, the work a change costs without saving.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "engine/platform/sqlite_preference_store.h"

namespace {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("ostrel-prefs-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void Fill(engine::PreferenceStore& store, int keys) {
  store.SetInt("MaxLevel", 12);
  store.SetInt("TipMoney", 40);
  for (int k = 2; k < keys; ++k) {
    if (k % 2) {
      store.SetInt("Analytics.Counter" + std::to_string(k), k);
    } else {
      store.SetString("Setting" + std::to_string(k), "a text of about thirty characters");
    }
  }
}

void BM_SpendSavedAtOnce_Sqlite(benchmark::State& state) {
  ScratchFolder folder;
  engine::SqlitePreferenceStore store(folder.path() /
                                      engine::SqlitePreferenceStore::kDefaultFileName);
  Fill(store, static_cast<int>(state.range(0)));
  store.Save();
  store.SaveOnChange("TipMoney");
  int balance = 1000000;
  for (auto _ : state) store.SetInt("TipMoney", --balance);
  if (store.SaveEverFailed()) state.SkipWithError("a save failed");
}
BENCHMARK(BM_SpendSavedAtOnce_Sqlite)
    ->Arg(30)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SpendInMemoryOnly(benchmark::State& state) {
  engine::MemoryPreferenceStore store;
  Fill(store, static_cast<int>(state.range(0)));
  int balance = 1000000;
  for (auto _ : state) store.SetInt("TipMoney", --balance);
}
BENCHMARK(BM_SpendInMemoryOnly)->Arg(30)->Arg(300);

}  // namespace

BENCHMARK_MAIN();
