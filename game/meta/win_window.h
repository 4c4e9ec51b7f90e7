#pragma once
// The win window's note of the level just won, handed over by the level screen before it sends
// "OnGameWin" (a localization key; empty once shown).

#include <string>

class WinWindow {
 public:
  static inline std::string CurrentLevelWinNote;
};
