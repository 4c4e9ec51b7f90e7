/*
 * Both preferences are read at each call; without a store, advertisements are not allowed.
 */
#include "game/meta/prefs.h"

#include "game/shell/platform_access.h"

bool Prefs::CheckAdsAllowed() {
  engine::PreferenceStore* prefs = GamePrefsOrNull();
  if (!prefs) return false;
  return prefs->GetInt(POLICY_APPROVED, 0) != 0 && prefs->GetInt(NO_ADVERTISEMENTS, 0) != 1;
}
