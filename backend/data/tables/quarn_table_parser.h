#pragma once

// Reading a table file's JSON into rows. C++ has no reflection, so every row class declares its
// members next to it:
//
//   struct RoomItem : QuarnTableItem {
//     int32_t size = 0;
//     std::vector<std::shared_ptr<DoorItem>> doors;    // a list: objects inside are read
//     Tables::TableArray<int32_t> marks;               // an array: objects inside fail
//     static const Tables::TableMembers<RoomItem>& TableDescription() {
//       static const Tables::TableMembers<RoomItem> members = {
//           Tables::Member<RoomItem>("id", &RoomItem::id), Tables::Member<RoomItem>("size", &RoomItem::size),
//           Tables::Member<RoomItem>("doors", &RoomItem::doors), Tables::Member<RoomItem>("marks", &RoomItem::marks)};
//       return members;
//     }
//   };
//
// Member kinds: int32, int64, float, double, bool, text (std::string), any value (Value),
// a nested class (std::shared_ptr<C>, C with its own description), a list (std::vector<E>) and
// an array (TableArray<E>) of any kind. A wrapper class may bring its own
// `static std::shared_ptr<Wrapper> FromTableData(const Dictionary& data)`, used instead of the
// generic reader of "list".

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "backend/data/tables/quarn_table.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/type_converter.h"
#include "foundation/message/value.h"

namespace Ostrel::Quarn::Tables {

// A table file that cannot be read: bad compression, bad JSON, or a member that does not convert.
class TableReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An array member: its elements convert one by one; objects inside are not supported.
template <class T>
struct TableArray : std::vector<T> {
  using std::vector<T>::vector;
};

template <class Row>
struct TableMember {
  std::string name;
  std::function<void(Row&, const Value&)> set;
};
template <class Row>
using TableMembers = std::vector<TableMember<Row>>;

namespace Detail {
template <class T>
struct IsList : std::false_type {};
template <class E, class A>
struct IsList<std::vector<E, A>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class E>
struct IsArray<TableArray<E>> : std::true_type {};
template <class T>
struct IsClassRef : std::false_type {};
template <class C>
struct IsClassRef<std::shared_ptr<C>> : std::true_type {};

inline const Dictionary* AsObject(const Value& v) {
  if (const DictionaryPtr* d = v.GetIf<DictionaryPtr>()) return d->get();
  if (v.IsQuarnObject()) return v.AsQuarnObject().get();
  return nullptr;
}
inline const List* AsList(const Value& v) {
  if (const ListPtr* l = v.GetIf<ListPtr>()) return l->get();
  return nullptr;
}

template <class T>
T Convert(const Value& v, std::string_view what) {
  if constexpr (IsClassRef<T>::value) {
    if (v.IsNull()) return nullptr;
    throw TableReadError(std::string("cannot read a class member from ") + ToInvariantString(v));
  } else if constexpr (kIsConvertTarget<T>) {
    if (v.IsNull() && !std::is_same_v<T, std::string>) throw TableReadError("null for a value member");
    T out{};
    if (TryConvert<T>(v, out) != ConvertStatus::Ok)
      throw TableReadError("cannot convert " + ToInvariantString(v) + " for " + std::string(what));
    return out;
  } else {
    throw TableReadError("cannot convert " + ToInvariantString(v) + " for " + std::string(what));
  }
}
}  // namespace Detail

template <class C>
std::shared_ptr<C> ParseInternal(const Dictionary& object);

// A value for a member of type T, by the first rule that applies: any value as it is; an
// object into a nested class; a scalar by conversion; a list into a list (objects and lists
// inside read again) or into an array (elements converted); otherwise conversion.
template <class T>
T ParseValue(const Value& value) {
  using namespace Detail;
  if constexpr (std::is_same_v<T, Value>) {
    return value;
  } else {
    if (const Dictionary* object = AsObject(value)) {
      if constexpr (IsClassRef<T>::value) {
        return ParseInternal<typename T::element_type>(*object);
      } else {
        throw TableReadError("an object where no class member is");
      }
    }
    const List* list = AsList(value);
    if (!list && !value.IsNull()) return Convert<T>(value, "member");
    if constexpr (IsArray<T>::value) {
      if (!list) throw TableReadError("null for an array member");
      T out;
      out.reserve(list->size());
      for (const Value& element : *list) {
        if constexpr (std::is_same_v<typename T::value_type, Value>) {
          out.push_back(element);
        } else {
          out.push_back(Convert<typename T::value_type>(element, "array element"));
        }
      }
      return out;
    } else if constexpr (IsList<T>::value) {
      if (!list) throw TableReadError("null for a list member");
      T out;
      out.reserve(list->size());
      for (const Value& element : *list) out.push_back(ParseValue<typename T::value_type>(element));
      return out;
    } else {
      return Convert<T>(value, "member");
    }
  }
}

// A member of Row stored in `field` (a field of Row or of one of its bases).
template <class Row, class Base, class T>
TableMember<Row> Member(std::string name, T Base::*field) {
  static_assert(std::is_base_of_v<Base, Row>);
  return {std::move(name), [field](Row& row, const Value& value) { row.*field = ParseValue<T>(value); }};
}

template <class C>
std::shared_ptr<C> ParseInternal(const Dictionary& object) {
  auto instance = std::make_shared<C>();
  const auto& members = C::TableDescription();
  for (const auto& [key, value] : object) {
    for (const auto& member : members) {
      if (member.name == key) {
        member.set(*instance, value);
        break;
      }
    }
  }
  return instance;
}

class QuarnTableParser {
 public:
  // The JSON text as an object; any other root, or text that is not JSON, throws TableReadError.
  static QuarnObjectPtr ReadRoot(std::string_view json);

  // Fills `items` from a table file's JSON text through the wrapper's reader. Rows go in by id
  // (a later one replaces an earlier one); the dictionary is never cleared. Throws on failure;
  // rows are only put in once the whole text has been read.
  template <class Wrapper>
  static void Parse(QuarnTableRows& items, std::string_view json) {
    QuarnObjectPtr data = ReadRoot(json);
    std::shared_ptr<IQuarnTableItemsListWrapper> wrapper = Wrap<Wrapper>(*data);
    if (!wrapper) return;
    for (const auto& element : wrapper->GetList()) {
      if (element) items[element->id] = element;
    }
  }

 private:
  template <class Wrapper>
  static std::shared_ptr<IQuarnTableItemsListWrapper> Wrap(const Dictionary& data) {
    if constexpr (requires { Wrapper::FromTableData(data); }) {
      return Wrapper::FromTableData(data);
    } else {
      auto wrapper = std::make_shared<Wrapper>();
      if (const Value* list = data.Find("list")) wrapper->list = ParseValue<decltype(wrapper->list)>(*list);
      return wrapper;
    }
  }
};

}  // namespace Ostrel::Quarn::Tables
