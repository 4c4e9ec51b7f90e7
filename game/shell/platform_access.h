#pragma once
// The running engine's platform services, for the game's static code (Game, AppConfig, Prefs).
//
//   GamePrefs().SetInt("MaxLevel", 3);      // throws std::logic_error without a started platform
//   if (auto* prefs = GamePrefsOrNull()) ...

#include "engine/core/engine.h"
#include "engine/platform/application_info.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"

inline engine::Platform* GamePlatformOrNull() {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  if (!e) return nullptr;
  engine::Platform* p = e->FindModule<engine::Platform>();
  return p && p->Started() ? p : nullptr;
}

inline engine::PreferenceStore* GamePrefsOrNull() {
  engine::Platform* p = GamePlatformOrNull();
  return p ? &p->Prefs() : nullptr;
}

inline engine::PreferenceStore& GamePrefs() { return engine::Engine::Current().Module<engine::Platform>().Prefs(); }

inline engine::ApplicationInfo* GameAppOrNull() {
  engine::Platform* p = GamePlatformOrNull();
  return p ? &p->App() : nullptr;
}
