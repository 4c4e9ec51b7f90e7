#pragma once
// The dynamically typed value held by message dictionaries, and the insertion-ordered
// string-keyed dictionary itself.
//
// Every kind a message may carry stays distinguishable: 32- and 64-bit signed integers,
// the unsigned kinds the MessagePack reader yields, 32- vs 64-bit floats, a single UTF-16
// character, byte arrays vs lists, a `QuarnObject` vs any other dictionary, and objects that
// convert themselves. Containers are held by shared pointer, so copying a value or a
// dictionary is shallow and nested containers are shared by reference.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Ostrel {

class Value;
class Dictionary;
class QuarnObject;

using Bytes = std::vector<std::uint8_t>;
using List = std::vector<Value>;
using BytesPtr = std::shared_ptr<Bytes>;
using ListPtr = std::shared_ptr<List>;
using DictionaryPtr = std::shared_ptr<Dictionary>;
using QuarnObjectPtr = std::shared_ptr<QuarnObject>;

// Storage of dictionary entries and of the containers the message readers build. Outside a
// reader it is the ordinary heap. While a reader runs on a thread (MessageArenaScope), the
// blocks it asks for come from one arena per parsed message instead: a bump allocation, no
// heap call per map. Each block remembers where it came from, so a block can be released on
// any thread, after any move; the arena is freed when its last block is. Allocators of this
// kind are stateless and all equal, so containers move and swap their storage as usual.
namespace Detail {
void* MessageAllocate(std::size_t bytes);
void MessageDeallocate(void* p) noexcept;
}  // namespace Detail

template <class T>
struct MessageAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  MessageAllocator() noexcept = default;
  template <class U>
  MessageAllocator(const MessageAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= alignof(void*), "message storage is pointer-aligned");
    if (n > (std::size_t(-1) - 64) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(Detail::MessageAllocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { Detail::MessageDeallocate(p); }
  template <class U>
  bool operator==(const MessageAllocator<U>&) const noexcept {
    return true;
  }
};

// Something that can be disposed of explicitly (releases what it holds, stays usable).
struct IDisposable {
  virtual ~IDisposable() = default;
  virtual void Dispose() = 0;
};

// A data object that turns itself into a `QuarnObject` before it is written by either codec.
struct IQuarnObjectConvertable {
  virtual ~IQuarnObjectConvertable() = default;
  virtual QuarnObjectPtr ConvertToQuarnObject() const = 0;
};
using ConvertablePtr = std::shared_ptr<IQuarnObjectConvertable>;

// The kind of a value. `QuarnObject` is reported for a dictionary that is a QuarnObject.
enum class ValueKind : std::uint8_t {
  Null,
  Bool,
  Int32,
  Int64,
  UInt16,
  UInt32,
  UInt64,
  Float,
  Double,
  Char,
  String,
  Bytes,
  List,
  Dictionary,
  Convertable,
  QuarnObject,
};

// Name of a kind for messages ("Int32", "QuarnObject", ...).
std::string_view KindName(ValueKind kind);

class Value {
 public:
  // The alternatives, in the order of `ValueKind` (without the QuarnObject refinement).
  using Storage = std::variant<std::monostate, bool, std::int32_t, std::int64_t, std::uint16_t,
                               std::uint32_t, std::uint64_t, float, double, char16_t, std::string,
                               BytesPtr, ListPtr, DictionaryPtr, ConvertablePtr>;

  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool v) noexcept : v_(v) {}
  // Integer widths below 32 bits are stored as 32-bit integers, as the writers treat them alike.
  Value(signed char v) noexcept : v_(static_cast<std::int32_t>(v)) {}
  Value(unsigned char v) noexcept : v_(static_cast<std::int32_t>(v)) {}
  Value(short v) noexcept : v_(static_cast<std::int32_t>(v)) {}
  Value(unsigned short v) noexcept : v_(static_cast<std::uint16_t>(v)) {}
  Value(int v) noexcept : v_(static_cast<std::int32_t>(v)) {}
  Value(unsigned int v) noexcept : v_(static_cast<std::uint32_t>(v)) {}
  Value(long v) noexcept : v_(static_cast<std::int64_t>(v)) {}
  Value(long long v) noexcept : v_(static_cast<std::int64_t>(v)) {}
  Value(unsigned long v) noexcept : v_(static_cast<std::uint64_t>(v)) {}
  Value(unsigned long long v) noexcept : v_(static_cast<std::uint64_t>(v)) {}
  Value(float v) noexcept : v_(v) {}
  Value(double v) noexcept : v_(v) {}
  // A plain `char` is ambiguous (a character or a small number): use Char() or a cast.
  Value(char) = delete;
  Value(std::string v) noexcept : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(BytesPtr v) noexcept : v_(std::move(v)) { NullIfEmptyPointer(); }
  Value(ListPtr v) noexcept : v_(std::move(v)) { NullIfEmptyPointer(); }
  Value(DictionaryPtr v) noexcept : v_(std::move(v)) { NullIfEmptyPointer(); }
  Value(ConvertablePtr v) noexcept : v_(std::move(v)) { NullIfEmptyPointer(); }
  // Any shared pointer to a dictionary type (QuarnObject included) or to a convertible type.
  // (Dictionary types are recognised by a tag member, so the test never needs Dictionary
  // itself to be complete.)
  template <class T>
    requires(!std::is_same_v<T, Dictionary>) && requires { typename T::OstrelDictionaryTag; }
  Value(std::shared_ptr<T> v) noexcept : Value(DictionaryPtr(std::move(v))) {}
  template <class T>
    requires(!std::is_same_v<T, Dictionary>) && (!std::is_same_v<T, IQuarnObjectConvertable>) &&
            (!requires { typename T::OstrelDictionaryTag; }) &&
            std::is_base_of_v<IQuarnObjectConvertable, T>
  Value(std::shared_ptr<T> v) noexcept : Value(ConvertablePtr(std::move(v))) {}

  // A single UTF-16 character.
  static Value Char(char16_t c) noexcept {
    Value v;
    v.v_ = c;
    return v;
  }

  ValueKind Kind() const noexcept;
  bool IsNull() const noexcept { return v_.index() == 0; }
  bool IsString() const noexcept { return std::holds_alternative<std::string>(v_); }
  bool IsDictionary() const noexcept { return std::holds_alternative<DictionaryPtr>(v_); }
  bool IsQuarnObject() const noexcept;
  // True for every integer kind, the character and both float kinds.
  bool IsNumber() const noexcept;

  // Pointer to the alternative T, or nullptr when the value holds another kind.
  template <class T>
  const T* GetIf() const noexcept {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* GetIf() noexcept {
    return std::get_if<T>(&v_);
  }
  // The dictionary when the value is a QuarnObject, else nullptr.
  QuarnObjectPtr AsQuarnObject() const noexcept;
  // The dictionary (QuarnObject or another), else nullptr.
  const DictionaryPtr& AsDictionary() const noexcept;

  const Storage& storage() const noexcept { return v_; }

  // Equality as `ContentEquals` compares values: same kind and same value for scalars
  // (NaN equals NaN, as the platform's value equality has it), texts by content, containers
  // and convertible objects only when they are the same instance.
  bool Equals(const Value& other) const noexcept;

 private:
  void NullIfEmptyPointer() noexcept;
  Storage v_;
};

// Insertion-ordered dictionary from text keys (compared ordinally, byte for byte) to values.
// Removal keeps the order of the remaining entries. Large dictionaries build a hash index on
// demand so lookups stay cheap.
class Dictionary {
 public:
  using OstrelDictionaryTag = void;
  using Entry = std::pair<std::string, Value>;
  using EntryList = std::vector<Entry, MessageAllocator<Entry>>;
  using const_iterator = EntryList::const_iterator;
  using iterator = EntryList::iterator;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);
  Dictionary(const Dictionary& other);
  Dictionary(Dictionary&& other) noexcept;
  Dictionary& operator=(const Dictionary& other);
  Dictionary& operator=(Dictionary&& other) noexcept;
  virtual ~Dictionary();

  bool IsQuarnObject() const noexcept { return is_quarn_object_; }

  std::size_t Count() const noexcept { return entries_.size(); }
  bool Empty() const noexcept { return entries_.empty(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const EntryList& Entries() const noexcept { return entries_; }

  // The value under `key`, or a null value when the key is missing.
  const Value& operator[](std::string_view key) const noexcept;
  const Value* Find(std::string_view key) const noexcept;
  Value* Find(std::string_view key) noexcept;
  bool ContainsKey(std::string_view key) const noexcept { return Find(key) != nullptr; }

  // Adds the pair, or replaces the value of an existing key (the key keeps its place).
  Value& Set(std::string key, Value value) {
    Value& slot = Slot(std::move(key));
    slot = std::move(value);
    return slot;
  }
  // The value stored under `key`, added as null when the key is missing; the readers fill it
  // in place.
  Value& Slot(std::string&& key);
  // The same for a key given as bytes; the key text is only made when the key is new.
  Value& SlotFor(std::string_view key);
  Value& Set(std::string_view key, Value value) { return Set(std::string(key), std::move(value)); }
  Value& Set(const char* key, Value value) { return Set(std::string(key), std::move(value)); }
  bool Remove(std::string_view key);
  void Clear() noexcept;
  void Reserve(std::size_t n) { entries_.reserve(n); }

 protected:
  void MarkQuarnObject() noexcept { is_quarn_object_ = true; }

 private:
  static constexpr std::size_t kIndexThreshold = 16;
  std::ptrdiff_t IndexOf(std::string_view key) const noexcept {
    const std::size_t n = entries_.size();
    if (n > kIndexThreshold) return IndexedFind(key);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& k = entries_[i].first;
      if (k.size() == key.size() && k.compare(0, std::string::npos, key) == 0) {
        return static_cast<std::ptrdiff_t>(i);
      }
    }
    return -1;
  }
  std::ptrdiff_t IndexedFind(std::string_view key) const noexcept;
  void BuildIndex() const;
  void IndexInsert(std::uint32_t entry) const;

  EntryList entries_;
  // Open-addressing table of entry numbers (kEmptySlot when free); built once the dictionary
  // holds more than kIndexThreshold entries, dropped on removal and rebuilt on demand.
  mutable std::vector<std::uint32_t> index_;
  bool is_quarn_object_ = false;
};

inline bool Value::IsQuarnObject() const noexcept {
  const auto* d = std::get_if<DictionaryPtr>(&v_);
  return d != nullptr && (*d)->IsQuarnObject();
}

inline ValueKind Value::Kind() const noexcept {
  auto k = static_cast<ValueKind>(v_.index());
  if (k == ValueKind::Dictionary && std::get<DictionaryPtr>(v_)->IsQuarnObject()) {
    return ValueKind::QuarnObject;
  }
  return k;
}

}  // namespace Ostrel
