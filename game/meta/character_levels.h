#pragma once
// CharacterLevels: the rules of the player's character level over the thresholds L
// ("levelupLevels", ascending best levels; n = their count).
//
// Progress mode ("gameoverLevelupProgress" on): the level is the stored UserData::CharLevel and
// wins fill UserData::CharProgress up to the span of the current level; a full span raises the
// level. Classic mode: the level is derived from a level number through the thresholds; progress
// is still counted and still raises the stored level.
//
// Span of the current level cl: L[cl] - L[cl - 1] while cl < n, else L[n - 1] - L[cl - 1] (0 at
// the last level).

#include <vector>

class CharacterLevels {
 public:
  // The thresholds (a fresh copy of the configured list).
  static std::vector<int> Levels();
  static int GetCharacterLevel(int gameLevel);
  // The current level's starting threshold; `nextLevel` gets its end.
  static int GetMinMaxLevels(int& nextLevel);
  // userProgress / span; 1 (a full bar) where the span is 0, at the last level.
  static float GetNormalizeProgress(int userProgress);
  // Adds progress; a full span raises the character level and starts the progress over.
  static void IncreaseCharacterProgress(int value);
  // Sends "ShowCharacterLevelUpPopup", then raises the stored level (not beyond the last in
  // progress mode).
  static void IncreaseCharacterLevel();
  // How much of the current span an advertisement's extra progress ("charBoostProgress") fills,
  // in whole percent (halves to even); 0 at the last level.
  static int GetAdRewardPercentage();
  static int GetGamesToLevelUp(int gameLevel);
};
