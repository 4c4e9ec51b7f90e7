/*
 * Loads the packaged list of table names and versions and answers version lookups from it.
 * InitializeAsync gets the text through reader_, ParseList turns it into items, and
 * TryGetTableVersion searches the stored items_. InitializeAsync must finish before lookups: an
 * unset items_ means not initialized, while an empty one means no usable entry was found.
 */
#include "backend/data/tables/built_in_tables_list_service.h"

#include "backend/client/context/quarn_log_service.h"
#include "backend/client/context/quarn_services.h"
#include "foundation/message/quarn_object.h"
#include "foundation/packaged/packaged_assets_reader.h"

namespace Ostrel::Quarn::Tables {

BuiltInTablesListService::BuiltInTablesListService(TextReader reader,
                                                   std::shared_ptr<::Ostrel::Logging::ILogger> logger)
    : reader_(std::move(reader)), logger_(std::move(logger)) {
  if (!reader_) {
    reader_ = [](std::string path, engine::CancelToken token) {
      return ::Ostrel::Platform::PackagedAssetsReader::ReadTextAsync(std::move(path), std::move(token));
    };
  }
  // Without initialized services logger_ can stay null, so each use below tests it first.
  if (!logger_ && QuarnServices::IsInitialized()) logger_ = QuarnServices::LogService().GetLogger("BuiltInTablesListService");
}

std::vector<BuiltInTablesListItem> BuiltInTablesListService::ParseList(const std::string& text) {
  std::vector<BuiltInTablesListItem> items;
  auto root = QuarnObject::FromStandardJSONString(text);
  ListPtr tables;
  if (!root || !QuarnObject::TryGetValue<ListPtr>(root.get(), "tables", tables) || !tables) return items;
  for (const Value& element : *tables) {
    const DictionaryPtr* entry = element.GetIf<DictionaryPtr>();
    const Dictionary* dict = entry ? entry->get() : nullptr;
    // An entry may be a plain map or a QuarnObject; both are read, and other elements are skipped.
    if (!dict && element.IsQuarnObject()) dict = element.AsQuarnObject().get();
    if (!dict) continue;
    std::string name = QuarnObject::SafeGetValue<std::string>(dict, "name", std::string());
    int64_t version = QuarnObject::SafeGetValue<int64_t>(dict, "version", 0);
    if (version != 0 && !name.empty()) items.push_back({std::move(name), version});
  }
  return items;
}

engine::Task<> BuiltInTablesListService::InitializeAsync(engine::CancelToken token) {
  std::optional<std::string> text = co_await reader_("quarn_tables.json", token);
  if (!text || text->empty()) {
    if (logger_) LogText(*logger_, ::Ostrel::Logging::LogLevel::Error, "ReadBuiltInTablesVersions failed to read quarn_tables.json");
    // Sets the optional to an empty list, so later lookups just miss instead of logging that
    // initialization is needed.
    items_.emplace();
    co_return;
  }
  // If ParseList throws, the assignment never happens and the earlier list stays.
  items_ = ParseList(*text);
}

bool BuiltInTablesListService::TryGetTableVersion(const std::string& name, int64_t& version) const {
  version = 0;
  if (!items_) {
    if (logger_) LogText(*logger_, ::Ostrel::Logging::LogLevel::Error, "Not initialized. Call InitializeAsync first");
    return false;
  }
  // With duplicate names the first entry wins.
  for (const auto& item : *items_) {
    if (item.name == name) {
      version = item.version;
      return true;
    }
  }
  return false;
}

}  // namespace Ostrel::Quarn::Tables
