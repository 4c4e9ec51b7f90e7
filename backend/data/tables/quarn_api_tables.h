#pragma once

// QuarnApiTables: the registry of an API context's data tables, with one shared load at a time.
// QuarnTables: the game's registry, with its one table "Experience".

#include <memory>
#include <mutex>
#include <vector>

#include "backend/data/tables/async_support.h"
#include "backend/data/tables/quarn_table.h"
#include "backend/data/tables/tables_loader.h"
#include "engine/core/task.h"

namespace Ostrel::Quarn::Api {

class QuarnApiTables {
 public:
  QuarnApiTables() : loader_(std::make_unique<TablesLoader>()) {}
  explicit QuarnApiTables(TablesLoader::Dependencies deps)
      : loader_(std::make_unique<TablesLoader>(std::move(deps))) {}
  virtual ~QuarnApiTables() = default;

  // Registers the table (once; the loader learns it the first time) and gives it back.
  template <class TItem>
  std::shared_ptr<QuarnTable<TItem>> RegisterTable(std::shared_ptr<QuarnTable<TItem>> table, std::string name) {
    std::lock_guard lock(lock_);
    for (const auto& known : tables_) {
      if (known == table) return table;
    }
    tables_.push_back(table);
    loader_->Add<TItem>(table, std::move(name));
    return table;
  }

  // The first registered table of rows TItem, or none.
  template <class TItem>
  std::shared_ptr<QuarnTable<TItem>> GetTable() {
    std::lock_guard lock(lock_);
    for (const auto& table : tables_) {
      if (auto typed = std::dynamic_pointer_cast<QuarnTable<TItem>>(table)) return typed;
    }
    return nullptr;
  }

  // True when nothing is registered or every table is loaded.
  bool Loaded();
  // One shared load: a caller that arrives while a load runs waits for that one. `restart`
  // drops the running load and starts afresh. A failure of the load propagates.
  engine::Task<> Load(bool restart);

  TablesLoader& Loader() { return *loader_; }

 private:
  std::vector<std::shared_ptr<QuarnTableBase>> tables_;
  std::unique_ptr<TablesLoader> loader_;
  std::recursive_mutex lock_;
  Tables::SharedResult<bool> loadingTask_;
};

class QuarnTableExperienceItem : public QuarnTableItem {
 public:
  int32_t levels = 0;
  static const Tables::TableMembers<QuarnTableExperienceItem>& TableDescription() {
    static const Tables::TableMembers<QuarnTableExperienceItem> members = {
        Tables::Member<QuarnTableExperienceItem>("id", &QuarnTableExperienceItem::id),
        Tables::Member<QuarnTableExperienceItem>("levels", &QuarnTableExperienceItem::levels)};
    return members;
  }
};

class QuarnTables : public QuarnApiTables {
 public:
  QuarnTables() { Register(); }
  explicit QuarnTables(TablesLoader::Dependencies deps) : QuarnApiTables(std::move(deps)) { Register(); }

  std::shared_ptr<QuarnTable<QuarnTableExperienceItem>> Experience;

 private:
  void Register() {
    Experience = RegisterTable(std::make_shared<QuarnTable<QuarnTableExperienceItem>>(), "Experience");
  }
};

}  // namespace Ostrel::Quarn::Api
