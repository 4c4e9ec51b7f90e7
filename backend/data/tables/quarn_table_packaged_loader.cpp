/*
 * Loads a table from the copy shipped with the application. The table name and version become a
 * packaged file name, the reader function fetches its bytes, and the gzip reader puts the rows
 * into the table. A missing, empty or unreadable file is logged and gives false, while a
 * cancellation passes through as an exception.
 */
#include "backend/data/tables/quarn_table_packaged_loader.h"

#include "backend/client/context/quarn_log_service.h"
#include "backend/data/tables/quarn_table_gzip_reader.h"
#include "foundation/packaged/packaged_assets_reader.h"

namespace Ostrel::Quarn::Tables {

using ::Ostrel::Logging::LogLevel;

QuarnTablePackagedAssetsLoader::QuarnTablePackagedAssetsLoader(std::shared_ptr<BuiltInTablesListService> list,
                                                               std::shared_ptr<::Ostrel::Logging::ILogger> logger,
                                                               BytesReader reader)
    : list_(std::move(list)), logger_(std::move(logger)), reader_(std::move(reader)) {
  if (!reader_) {
    reader_ = [](std::string path, engine::CancelToken token) {
      return ::Ostrel::Platform::PackagedAssetsReader::ReadBytesAsync(std::move(path), std::move(token));
    };
  }
}

std::string QuarnTablePackagedAssetsLoader::GetFilePath(const std::string& tableName, int64_t version) const {
  std::string name = tableName;
  // Only A to Z are lowered, independent of locale. Table RoomItems in version 7 gives
  // 7_roomitems.jsongz, and the list below is asked for the lowered name as well.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (version < 1) list_->TryGetTableVersion(name, version);
  return std::to_string(version) + "_" + name + ".jsongz";
}

engine::Task<bool> QuarnTablePackagedAssetsLoader::LoadAsync(TablesLoaderItem item, int64_t version,
                                                             engine::CancelToken token) {
  LogText(*logger_, LogLevel::Trace, "ReadFromPackagedAssets - " + item.Name);
  const std::string path = GetFilePath(item.Name, version);
  std::optional<Bytes> bytes = co_await reader_(path, token);
  if (!bytes || bytes->empty()) {
    LogText(*logger_, LogLevel::Trace, "Failed to read file " + path);
    co_return false;
  }
  std::string data(bytes->begin(), bytes->end());
  try {
    // ReadAsync is used instead of TryReadAsync because its exception carries the reason that is
    // logged below.
    co_await QuarnTableGZipReader::ReadAsync(item, std::move(data));
  } catch (const engine::TaskCanceled&) {
    throw;
  } catch (const std::exception& e) {
    LogText(*logger_, LogLevel::Trace, "Failed to read file - " + item.Name + " - " + e.what());
    co_return false;
  }
  LogText(*logger_, LogLevel::Trace, "Table ready (built-in) - " + item.Name);
  co_return true;
}

}  // namespace Ostrel::Quarn::Tables
