#pragma once
// Game: the player's progress for the whole run: the level being played, the best level reached,
// the tip-money balance, the level bundles with their dependencies and the character templates.
//
//   Game::SetLevel(Game::Level() + 1);      // raises the best level (and writes "MaxLevel")
//   Game::TipMoney = Game::TipMoney - 3;   // every change is written and reported
//   Game::Save();                           // "MaxLevel", "TipMoney", then the store is flushed
//
// The best level and the balance live in the local preferences ("MaxLevel", "TipMoney") and, when
// the backend's user-attribute module exists, in the attributes maxLevel and tipMoney. After Load,
// every change of either is saved to storage at once. Main thread only. ResetStatics (tests) restores the state of a fresh process.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "game/shell/assets_database.h"
#include "game/shell/level_lists.h"
#include "game/shell/value_dispatcher.h"

class Game {
 public:
  using DateTime = std::chrono::system_clock::time_point;

  // The current level, counted from 1. Setting a value of 0 or less gives 1; a level above the
  // best level, or any level while the best level is 1, becomes the best level.
  static int Level() { return mLevel; }
  static void SetLevel(int value);

  static inline int MaxLevel = 1;
  static inline ValueDispatcher<int> TipMoney{1};
  // Index 0 holds nothing; index n the bundle of level n. Absent until start-up reads the list.
  static inline std::optional<std::vector<std::string>> LevelsNames;
  static inline std::optional<BundleDependencies> LevelsDependencies;
  static inline std::shared_ptr<AssetsDatabase> Assets;
  static inline bool DebugMode = false;
  // Raised with the new balance on every change (and once when the listener is registered).
  static inline engine::Event<int> OnTipsValueChanged;

  // The number of level names; 200 while the list does not exist.
  static int FinalLevel();

  static void Save();
  static void Load();
  // The balance listener that Load registers.
  static void OnValueChanged(int value, int oldValue);

  // Whole seconds from the Unix epoch, truncated to 32 bits.
  static std::int32_t GetTimestamp(DateTime dateTime);
  static DateTime DateTimeFromTimestamp(std::int64_t unixTimeStamp);

  // The daily bonus is due: 24 hours or more (UTC, the engine clock) after the last claim.
  static bool CheckDailyBonusReady();
  // A claim: the next day of the seven-day cycle, and the claim's time stamped now.
  static void SaveDailyBonusReceivedTime();

  static void ResetStatics();

 private:
  static inline int mLevel = 1;
};
