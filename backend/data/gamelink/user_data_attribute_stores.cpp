/*
 * Backs a synced integer of the game with the user attribute of the same name; installing only
 * hands over the factory function and looks nothing up itself.
 */
#include "backend/data/gamelink/user_data_attribute_stores.h"

#include "backend/data/api/quarn_api.h"
#include "backend/data/gamelink/quarn_user_attribute_value_provider.h"
#include "engine/core/log.h"
#include "game/services/user_data.h"

namespace Ostrel::Quarn::GameLink {

std::shared_ptr<Framework::ValueSyncer::IValueProvider<int>> MakeUserAttributeStore(const std::string& key) {
  // The cast also gives null for an attribute of another value type, so a missing key and a wrong
  // type share one log line.
  auto attribute = std::dynamic_pointer_cast<Api::QuarnApiReadOnlyUserAttribute<int32_t>>(
      QuarnApi::UserAttr().Attributes().Find(key));
  if (!attribute) {
    engine::LogError("UserData: no integer user attribute '" + key + "'");
    return nullptr;
  }
  return std::make_shared<Framework::ValueSyncer::QuarnUserAttributeValueProvider<int>>(std::move(attribute));
}

void InstallUserDataAttributeStores() { UserData::SetAttributeStores(&MakeUserAttributeStore); }

}  // namespace Ostrel::Quarn::GameLink
