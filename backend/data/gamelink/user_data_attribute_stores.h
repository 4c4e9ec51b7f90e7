#pragma once
// The server side of the game's synced values: UserData's integer values get an attribute store
// over the default API context's attribute of the same name.

#include <memory>
#include <string>

#include "foundation/sync/value_syncer.h"

namespace Ostrel::Quarn::GameLink {

// The store over the default context's integer attribute `key` (the context is created when it
// does not exist yet); null for a key the attribute set does not hold as an integer.
std::shared_ptr<Framework::ValueSyncer::IValueProvider<int>> MakeUserAttributeStore(const std::string& key);
// Installs MakeUserAttributeStore as UserData's attribute stores.
void InstallUserDataAttributeStores();

}  // namespace Ostrel::Quarn::GameLink
