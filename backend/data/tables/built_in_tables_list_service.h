#pragma once

// The packaged list of tables ("quarn_tables.json"): name and version of every packaged copy.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/task.h"
#include "engine/core/wait.h"
#include "foundation/logging/logging.h"

namespace Ostrel::Quarn::Tables {

struct BuiltInTablesListItem {
  std::string name;
  int64_t version = 0;
};

class BuiltInTablesListService {
 public:
  using TextReader =
      std::function<engine::Task<std::optional<std::string>>(std::string path, engine::CancelToken token)>;

  // Without a reader, the packaged-file reader; without a logger, the client's log service.
  explicit BuiltInTablesListService(TextReader reader = {},
                                    std::shared_ptr<::Ostrel::Logging::ILogger> logger = nullptr);

  // Reads the packaged list and replaces the stored one. A missing or empty file logs an
  // error and leaves an empty list; text that is not JSON throws the reader's error.
  engine::Task<> InitializeAsync(engine::CancelToken token);
  bool TryGetTableVersion(const std::string& name, int64_t& version) const;
  const std::optional<std::vector<BuiltInTablesListItem>>& Items() const { return items_; }

  // The list in a packaged list's text (entries with version 0 or an empty name skipped).
  static std::vector<BuiltInTablesListItem> ParseList(const std::string& text);

 private:
  TextReader reader_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;
  std::optional<std::vector<BuiltInTablesListItem>> items_;
};

}  // namespace Ostrel::Quarn::Tables
