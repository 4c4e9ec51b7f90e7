#pragma once
// The merge of the progress the server holds into the local progress, once per run after the
// first "attr.getAll" reply of the run:
//   - best level: the larger of both, on both sides (the field, so the level being played
//     stays);
//   - a character derived from the best level, for a player with progress but no character;
//   - tip money: the larger of both, on both sides;
//   - the registration time to analytics, the migration flag both ways, then Game::Save.
//
// Before that (and after every later "attr.getAll" of the run) the synced integer values are
// resolved again over both stores: an attribute's first value reaches no syncer by itself, and
// a value resolved before the reply would otherwise send a lower local value over the server's.

#include "backend/data/api/quarn_api_user_attributes.h"

namespace Ostrel::Quarn::GameLink {

// Every integer value of UserData resolves again over its preference and its attribute; a
// result that differs from the cached value or from the attribute is written to both stores.
void ResyncUserData(Api::UserAttributes& attributes);
// The merge itself; throws what a step throws.
void MergeServerProgress(Api::UserAttributes& attributes);
// What the connection does with an "attr.getAll" reply: resync, then the merge while
// `processingLogin` is set, which it clears once the merge has finished (an error inside the
// merge leaves it set and propagates).
void OnPlayerInfoUpdated(Api::UserAttributes& attributes, bool& processingLogin);

}  // namespace Ostrel::Quarn::GameLink
