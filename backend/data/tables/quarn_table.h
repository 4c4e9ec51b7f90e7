#pragma once

// Data tables: read-only rows by id that the loader fills from the cache, the packaged copy or
// the tables server. QuarnTableBase is the untyped table the loader sees (C++ cannot give a
// class and a class template one name, so the untyped base carries its own name);
// QuarnTable<TItem> is the typed table the game reads. Main-thread objects.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <memory>
#include <typeindex>
#include <vector>

#include "backend/client/context/quarn_config.h"

namespace Ostrel::Quarn {

// The untyped row dictionary through which the loader fills a table.
using QuarnTableRows = std::map<int32_t, std::shared_ptr<QuarnTableItem>>;

class IQuarnTable {
 public:
  virtual ~IQuarnTable() = default;
  virtual bool Loaded() const = 0;
};

class QuarnTableBase : public IQuarnTable {
 public:
  enum class LoadingLocation : int32_t { Network = 0, Cache = 1, BuiltIn = 2 };

  bool Loaded() const override { return loaded_; }
  LoadingLocation LoadedFrom() const { return loadedFrom_; }
  // Set by the loader once a source delivered the rows; never set back.
  void MarkLoaded(LoadingLocation from) {
    if (loaded_) return;
    loadedFrom_ = from;
    loaded_ = true;
  }
  // Rows are added or overwritten by id; the dictionary is never cleared.
  QuarnTableRows& GetItems() { return items_; }
  const QuarnTableRows& GetItems() const { return items_; }

 private:
  bool loaded_ = false;
  LoadingLocation loadedFrom_ = LoadingLocation::Network;
  QuarnTableRows items_;
};

template <class TItem>
class QuarnTable : public QuarnTableBase {
 public:
  // Lookups give nothing until the table is loaded.
  bool TryGetValue(int32_t id, std::shared_ptr<TItem>& item) const {
    item.reset();
    if (!Loaded()) return false;
    auto it = GetItems().find(id);
    if (it == GetItems().end()) return false;
    item = std::dynamic_pointer_cast<TItem>(it->second);
    return item != nullptr;
  }
  std::shared_ptr<TItem> operator[](int32_t id) const {
    std::shared_ptr<TItem> item;
    TryGetValue(id, item);
    return item;
  }
  // These show the dictionary as it is, loaded or not.
  bool ContainsKey(int32_t id) const { return GetItems().count(id) != 0; }
  size_t Count() const { return GetItems().size(); }
  std::vector<int32_t> Keys() const {
    std::vector<int32_t> keys;
    for (const auto& [id, row] : GetItems()) keys.push_back(id);
    return keys;
  }
  std::vector<std::shared_ptr<TItem>> Values() const {
    std::vector<std::shared_ptr<TItem>> values;
    for (const auto& [id, row] : GetItems()) values.push_back(std::dynamic_pointer_cast<TItem>(row));
    return values;
  }
  QuarnTableRows::const_iterator begin() const { return GetItems().begin(); }
  QuarnTableRows::const_iterator end() const { return GetItems().end(); }
};

class IQuarnTableItemsListWrapper {
 public:
  virtual ~IQuarnTableItemsListWrapper() = default;
  virtual std::vector<std::shared_ptr<QuarnTableItem>> GetList() const = 0;
};

template <class TItem>
class QuarnTableItemsListWrapper : public IQuarnTableItemsListWrapper {
 public:
  std::vector<std::shared_ptr<TItem>> list;
  std::vector<std::shared_ptr<QuarnTableItem>> GetList() const override {
    return {list.begin(), list.end()};
  }
};

// The wrapper through which a table of TItem rows is read: the generic list wrapper, unless
// the row class names its own with `using TableWrapper = ...;` (a wrapper with a hand-written
// FromTableData reader).
template <class TItem>
struct TableWrapperOf {
  using type = QuarnTableItemsListWrapper<TItem>;
};
template <class TItem>
  requires requires { typename TItem::TableWrapper; }
struct TableWrapperOf<TItem> {
  using type = typename TItem::TableWrapper;
};

// One registered table as the loader knows it.
struct TablesLoaderItem {
  std::shared_ptr<QuarnTableBase> Table;
  std::string Name;  // the table's file name part, case kept
  std::type_index WrapperType = typeid(void);
  // Reads a table file's JSON text into rows through the wrapper type (not part of equality).
  std::function<void(QuarnTableRows&, std::string_view)> ReadRows;

  bool operator==(const TablesLoaderItem& o) const {
    return Table == o.Table && Name == o.Name && WrapperType == o.WrapperType;
  }
};

struct TablesLoaderItemHash {
  size_t operator()(const TablesLoaderItem& i) const {
    size_t h = std::hash<const void*>()(i.Table.get());
    h = h * 31 + std::hash<std::string>()(i.Name);
    return h * 31 + i.WrapperType.hash_code();
  }
};

}  // namespace Ostrel::Quarn
