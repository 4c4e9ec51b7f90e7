// The standard JSON pair of QuarnObject, over the general JSON library (nlohmann-json).
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "foundation/message/invariant.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/utf8.h"

namespace Ostrel {

namespace {

using ordered_json = nlohmann::ordered_json;

// Builds values straight from the parser's events, without an intermediate document.
class ValueBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value TakeRoot() { return std::move(root_); }

  bool null() override { return Add(Value()); }
  bool boolean(bool v) override { return Add(Value(v)); }
  bool number_integer(number_integer_t v) override { return Add(Value(static_cast<std::int64_t>(v))); }
  bool number_unsigned(number_unsigned_t v) override {
    // Non-negative integers are signed 64-bit values; only those beyond that range stay unsigned.
    if (v <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return Add(Value(static_cast<std::int64_t>(v)));
    }
    return Add(Value(static_cast<std::uint64_t>(v)));
  }
  bool number_float(number_float_t v, const string_t&) override { return Add(Value(static_cast<double>(v))); }
  bool string(string_t& v) override { return Add(Value(std::move(v))); }
  bool binary(binary_t& v) override {
    return Add(Value(std::make_shared<Bytes>(v.begin(), v.end())));
  }
  bool start_object(std::size_t) override {
    // The root object is the QuarnObject itself; nested objects stay plain dictionaries.
    DictionaryPtr d = stack_.empty() ? std::make_shared<QuarnObject>() : std::make_shared<Dictionary>();
    Frame f;
    f.container = d;
    f.dict = d.get();
    if (!Add(f.container)) return false;
    stack_.push_back(std::move(f));
    return true;
  }
  bool key(string_t& k) override {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    auto l = std::make_shared<List>();
    Frame f;
    f.container = l;
    f.list = l.get();
    if (!Add(f.container)) return false;
    stack_.push_back(std::move(f));
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    throw std::invalid_argument(ex.what());
  }

 private:
  struct Frame {
    Value container;
    Dictionary* dict = nullptr;
    List* list = nullptr;
    std::string key;
  };

  bool Add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (top.dict != nullptr) {
      top.dict->Set(std::move(top.key), std::move(v));
      top.key.clear();
    } else {
      top.list->push_back(std::move(v));
    }
    return true;
  }

  std::vector<Frame> stack_;
  Value root_;
};

ordered_json ToJson(const Value& v);

ordered_json ToJson(const Dictionary& d) {
  ordered_json j = ordered_json::object();
  for (const auto& [key, value] : d) j[key] = ToJson(value);
  return j;
}

ordered_json ToJson(const Value& v) {
  switch (v.Kind()) {
    case ValueKind::Null: return nullptr;
    case ValueKind::Bool: return *v.GetIf<bool>();
    case ValueKind::Int32: return *v.GetIf<std::int32_t>();
    case ValueKind::Int64: return *v.GetIf<std::int64_t>();
    case ValueKind::UInt16: return *v.GetIf<std::uint16_t>();
    case ValueKind::UInt32: return *v.GetIf<std::uint32_t>();
    case ValueKind::UInt64: return *v.GetIf<std::uint64_t>();
    case ValueKind::Float: {
      // Widen through the float's shortest text, so 0.1f is written 0.1.
      float f = *v.GetIf<float>();
      double d = f;
      Invariant::ParseDouble(Invariant::FormatFloat(f), d);
      return d;
    }
    case ValueKind::Double: return *v.GetIf<double>();
    case ValueKind::Char: {
      std::string s;
      Utf8::AppendCodePoint(s, *v.GetIf<char16_t>());
      return s;
    }
    case ValueKind::String: return *v.GetIf<std::string>();
    case ValueKind::Bytes: {
      ordered_json j = ordered_json::array();
      for (std::uint8_t b : **v.GetIf<BytesPtr>()) j.push_back(b);
      return j;
    }
    case ValueKind::List: {
      ordered_json j = ordered_json::array();
      for (const Value& item : **v.GetIf<ListPtr>()) j.push_back(ToJson(item));
      return j;
    }
    case ValueKind::Dictionary:
    case ValueKind::QuarnObject: return ToJson(**v.GetIf<DictionaryPtr>());
    case ValueKind::Convertable: {
      QuarnObjectPtr q = (*v.GetIf<ConvertablePtr>())->ConvertToQuarnObject();
      if (!q) return nullptr;
      return ToJson(*q);
    }
  }
  return nullptr;
}

}  // namespace

std::string QuarnObject::ToStandardJSONString() const {
  return ToJson(static_cast<const Dictionary&>(*this))
      .dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

QuarnObjectPtr QuarnObject::FromStandardJSONString(std::string_view input_string) {
  ValueBuilder builder;
  nlohmann::json::sax_parse(input_string.begin(), input_string.end(), &builder);
  Value root = builder.TakeRoot();
  if (QuarnObjectPtr q = root.AsQuarnObject()) return q;
  auto wrapped = std::make_shared<QuarnObject>();
  wrapped->Set("data", std::move(root));
  return wrapped;
}

}  // namespace Ostrel
