/*
 * Implements the queries of Value, a variant over the supported kinds, and Dictionary, which keeps
 * its entries in insertion order beside a hash index. index_ holds positions into entries_;
 * IndexedFind builds it when it is empty, and it is dropped when positions go stale or the table
 * gets too full. Code that changes entries_ has to extend or clear index_ in the same step, or
 * later lookups would reach wrong entries.
 */
#include "foundation/message/value.h"

#include "foundation/message/quarn_object.h"

#include <cmath>
#include <cstring>

namespace Ostrel {

std::string_view KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Null: return "Null";
    case ValueKind::Bool: return "Boolean";
    case ValueKind::Int32: return "Int32";
    case ValueKind::Int64: return "Int64";
    case ValueKind::UInt16: return "UInt16";
    case ValueKind::UInt32: return "UInt32";
    case ValueKind::UInt64: return "UInt64";
    case ValueKind::Float: return "Single";
    case ValueKind::Double: return "Double";
    case ValueKind::Char: return "Char";
    case ValueKind::String: return "String";
    case ValueKind::Bytes: return "Byte[]";
    case ValueKind::List: return "List";
    case ValueKind::Dictionary: return "Dictionary";
    case ValueKind::Convertable: return "IQuarnObjectConvertable";
    case ValueKind::QuarnObject: return "QuarnObject";
  }
  return "Unknown";
}

// AsQuarnObject dereferences a held dictionary pointer without a null test, so an empty pointer
// must not stay in v_. The replacement waits until the visit ends, since the visitor holds a
// reference into v_.
void Value::NullIfEmptyPointer() noexcept {
  bool empty = std::visit(
      [](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, BytesPtr> || std::is_same_v<T, ListPtr> ||
                      std::is_same_v<T, DictionaryPtr> || std::is_same_v<T, ConvertablePtr>) {
          return p == nullptr;
        } else {
          return false;
        }
      },
      v_);
  if (empty) v_ = std::monostate{};
}

bool Value::IsNumber() const noexcept {
  // The variant index is cast straight to ValueKind, so these enumerators have to match the order
  // of the alternatives.
  switch (static_cast<ValueKind>(v_.index())) {
    case ValueKind::Int32:
    case ValueKind::Int64:
    case ValueKind::UInt16:
    case ValueKind::UInt32:
    case ValueKind::UInt64:
    case ValueKind::Float:
    case ValueKind::Double:
    case ValueKind::Char:
      return true;
    default:
      return false;
  }
}

QuarnObjectPtr Value::AsQuarnObject() const noexcept {
  const auto* d = std::get_if<DictionaryPtr>(&v_);
  if (d == nullptr || !(*d)->IsQuarnObject()) return nullptr;
  // The IsQuarnObject test above is what makes this static cast valid; the result shares ownership
  // with the value.
  return std::static_pointer_cast<QuarnObject>(*d);
}

const DictionaryPtr& Value::AsDictionary() const noexcept {
  static const DictionaryPtr kNone;
  const auto* d = std::get_if<DictionaryPtr>(&v_);
  return d != nullptr ? *d : kNone;
}

bool Value::Equals(const Value& other) const noexcept {
  // Int32 5 and Int64 5 therefore differ. The check also keeps std::get below from throwing inside
  // a noexcept function.
  if (v_.index() != other.v_.index()) return false;
  return std::visit(
      [&other](const auto& a) -> bool {
        using T = std::decay_t<decltype(a)>;
        const T& b = std::get<T>(other.v_);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return true;
        } else if constexpr (std::is_floating_point_v<T>) {
          return a == b || (std::isnan(a) && std::isnan(b));
        } else {
          // Shared pointers compare by identity, scalars and texts by value.
          return a == b;
        }
      },
      v_);
}

// ---------------------------------------------------------------------------------------------

namespace {
constexpr std::uint32_t kEmptySlot = 0xffffffffu;

inline std::size_t HashKey(std::string_view key) noexcept {
  // FNV-1a: short keys, no need for anything heavier.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Slots are chosen by the low bits, so higher bits are folded into them.
  return static_cast<std::size_t>(h ^ (h >> 29));
}
}  // namespace

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const auto& e : entries) Set(e.first, e.second);
}

Dictionary::Dictionary(const Dictionary& other) : entries_(other.entries_), index_(other.index_) {}

Dictionary::Dictionary(Dictionary&& other) noexcept
    : entries_(std::move(other.entries_)), index_(std::move(other.index_)) {
  // Both are emptied together; positions left in index_ without their entries would be read out of
  // range.
  other.entries_.clear();
  other.index_.clear();
}

Dictionary& Dictionary::operator=(const Dictionary& other) {
  if (this != &other) {
    entries_ = other.entries_;
    index_ = other.index_;
  }
  return *this;
}

Dictionary& Dictionary::operator=(Dictionary&& other) noexcept {
  if (this != &other) {
    entries_ = std::move(other.entries_);
    index_ = std::move(other.index_);
    other.entries_.clear();
    other.index_.clear();
  }
  return *this;
}

Dictionary::~Dictionary() = default;

void Dictionary::BuildIndex() const {
  // The capacity is a power of two, which the masks need, and at least twice the entry count: 100
  // entries get 256 slots. That leaves free slots, so probing ends.
  std::size_t cap = 64;
  while (cap < entries_.size() * 2) cap <<= 1;
  index_.assign(cap, kEmptySlot);
  for (std::uint32_t i = 0; i < entries_.size(); ++i) IndexInsert(i);
}

// Linear probing without a duplicate check, so the entry's key must not be in the index yet.
void Dictionary::IndexInsert(std::uint32_t entry) const {
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = HashKey(entries_[entry].first) & mask;
  while (index_[slot] != kEmptySlot) slot = (slot + 1) & mask;
  index_[slot] = entry;
}

// Returns a position in entries_ or -1. This const lookup may write index_, so threads sharing a
// dictionary need outside locking while the index is unbuilt.
std::ptrdiff_t Dictionary::IndexedFind(std::string_view key) const noexcept {
  const std::size_t n = entries_.size();
  if (index_.empty()) {
    try {
      BuildIndex();
    } catch (...) {
      // Building needs memory; if that fails, the partial index is dropped and a linear scan still
      // gives the right answer.
      index_.clear();
      for (std::size_t i = 0; i < n; ++i) {
        if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
      }
      return -1;
    }
  }
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = HashKey(key) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t e = index_[slot];
    // An empty slot proves absence, since entries are never taken out of the index singly.
    if (e == kEmptySlot) return -1;
    if (entries_[e].first == key) return static_cast<std::ptrdiff_t>(e);
  }
}

const Value& Dictionary::operator[](std::string_view key) const noexcept {
  static const Value kNull;
  const Value* v = Find(key);
  return v != nullptr ? *v : kNull;
}

const Value* Dictionary::Find(std::string_view key) const noexcept {
  std::ptrdiff_t i = IndexOf(key);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

Value* Dictionary::Find(std::string_view key) noexcept {
  std::ptrdiff_t i = IndexOf(key);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

// Returns the value for key, appending a default one when absent. A later insertion may move the
// entries and invalidate the reference.
Value& Dictionary::SlotFor(std::string_view key) {
  std::ptrdiff_t i = IndexOf(key);
  if (i >= 0) return entries_[static_cast<std::size_t>(i)].second;
  entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key.data(), key.size()),
                        std::forward_as_tuple());
  const std::size_t n = entries_.size();
  if (!index_.empty()) {
    // With 64 slots the 33rd entry makes 66 > 64, so the index is dropped and the next build takes
    // 128.
    if (n * 2 > index_.size()) {
      index_.clear();
    } else {
      IndexInsert(static_cast<std::uint32_t>(n - 1));
    }
  }
  return entries_.back().second;
}

// The key is moved from only when it is new; on a hit it stays intact.
Value& Dictionary::Slot(std::string&& key) {
  std::ptrdiff_t i = IndexOf(key);
  if (i >= 0) return entries_[static_cast<std::size_t>(i)].second;
  entries_.emplace_back(std::move(key), Value());
  const std::size_t n = entries_.size();
  if (!index_.empty()) {
    if (n * 2 > index_.size()) {
      index_.clear();  // rebuilt, larger, on the next lookup
    } else {
      IndexInsert(static_cast<std::uint32_t>(n - 1));
    }
  }
  return entries_.back().second;
}

bool Dictionary::Remove(std::string_view key) {
  std::ptrdiff_t i = IndexOf(key);
  if (i < 0) return false;
  entries_.erase(entries_.begin() + i);
  // Erasing shifts the later entries down by one, so their stored positions no longer match.
  index_.clear();
  return true;
}

void Dictionary::Clear() noexcept {
  entries_.clear();
  index_.clear();
}

}  // namespace Ostrel
