#pragma once

// The packaged-copy source: "{version}_{lower-case name}.jsongz" among the packaged files.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backend/data/tables/built_in_tables_list_service.h"
#include "backend/data/tables/tables_loader.h"
#include "foundation/message/value.h"

namespace Ostrel::Quarn::Tables {

class QuarnTablePackagedAssetsLoader : public IQuarnTableSource {
 public:
  using BytesReader =
      std::function<engine::Task<std::optional<Bytes>>(std::string path, engine::CancelToken token)>;

  // Without a reader, the packaged-file reader.
  QuarnTablePackagedAssetsLoader(std::shared_ptr<BuiltInTablesListService> list,
                                 std::shared_ptr<::Ostrel::Logging::ILogger> logger, BytesReader reader = {});
  engine::Task<bool> LoadAsync(TablesLoaderItem item, int64_t version, engine::CancelToken token) override;
  // A wanted version below 1 takes the packaged list's version of the lower-case name.
  std::string GetFilePath(const std::string& tableName, int64_t version) const;

 private:
  std::shared_ptr<BuiltInTablesListService> list_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;
  BytesReader reader_;
};

}  // namespace Ostrel::Quarn::Tables
