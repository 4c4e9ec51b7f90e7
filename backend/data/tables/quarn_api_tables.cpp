/*
 * Reports whether the registered tables are loaded and lets overlapping callers await one shared
 * load.
 */
#include "backend/data/tables/quarn_api_tables.h"

namespace Ostrel::Quarn::Api {

bool QuarnApiTables::Loaded() {
  // Load calls this while already holding lock_, so the mutex has to be recursive.
  std::lock_guard lock(lock_);
  for (const auto& table : tables_) {
    if (!table->Loaded()) return false;
  }
  return true;
}

engine::Task<> QuarnApiTables::Load(bool restart) {
  Tables::SharedResult<bool> task;
  {
    std::lock_guard lock(lock_);
    if (restart) {
      loadingTask_ = {};
      loader_->Reset();
    } else if (Loaded()) {
      co_return;
    }
    if (!loadingTask_.Valid()) loadingTask_ = Tables::SharedResult<bool>::Start(loader_->Load());
    task = loadingTask_;
  }
  struct Clear {
    QuarnApiTables* self;
    Tables::SharedResult<bool> task;
    ~Clear() {
      std::lock_guard lock(self->lock_);
      // After a restart loadingTask_ may be a newer load, which an older caller must not clear.
      if (self->loadingTask_ == task) self->loadingTask_ = {};
    }
  } clear{this, task};
  co_await task.Wait();
}

}  // namespace Ostrel::Quarn::Api
