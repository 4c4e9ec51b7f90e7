// The standard JSON pair of QuarnObject, over the general JSON library (nlohmann-json).
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "foundation/message/invariant.h"
#include "foundation/message/json_codec.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/utf8.h"

namespace Ostrel {

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr std::size_t kMaxDepth = JSONDecoder::kMaxDepth;

// "line L, column C" (both from 1, the column in bytes) of the byte at `index`.
std::string LineAndColumn(std::string_view text, std::size_t index) {
  index = std::min(index, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::string out = "line ";
  Invariant::AppendUInt64(out, line);
  out += ", column ";
  Invariant::AppendUInt64(out, index - line_start + 1);
  return out;
}

// Where the nesting first goes past the limit: the opening bracket or brace of that level.
std::size_t TooDeepAt(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return text.size();
}

// Builds values straight from the parser's events, without an intermediate document. Nesting
// deeper than the own readers' limit is refused, so that no later step (the writers, the
// destruction of the values) has to go that deep.
class ValueBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ValueBuilder(std::string_view input) : input_(input) {}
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
    Enter();
    // The root object is the QuarnObject itself; nested objects stay plain dictionaries.
    DictionaryPtr d = stack_.empty() ? std::make_shared<QuarnObject>() : std::make_shared<Dictionary>();
    // Objects side by side (the rows of a list) mostly have the same members: the entries are
    // sized from the last object finished at this depth instead of growing member by member.
    if (stack_.size() < lastObjectSize_.size()) d->Reserve(lastObjectSize_[stack_.size()]);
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
    const std::size_t depth = stack_.size() - 1;
    if (lastObjectSize_.size() <= depth) lastObjectSize_.resize(depth + 1, 0);
    lastObjectSize_[depth] = stack_.back().dict->Count();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Enter();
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
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    // The library's text reads "[json.exception...] parse error at line L, column C: why".
    std::string_view why = ex.what();
    const std::size_t column = why.find("column ");
    const std::size_t colon = why.find(": ", column == std::string_view::npos ? 0 : column);
    if (colon != std::string_view::npos) why.remove_prefix(colon + 2);
    // `position` counts the bytes read, the offending one included.
    throw std::invalid_argument("not valid JSON at " + LineAndColumn(input_, position > 0 ? position - 1 : 0) +
                                ": " + std::string(why));
  }

 private:
  void Enter() const {
    if (stack_.size() >= kMaxDepth) {
      throw std::invalid_argument("Nesting deeper than 512 levels at " + LineAndColumn(input_, TooDeepAt(input_)));
    }
  }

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

  std::string_view input_;
  std::vector<Frame> stack_;
  std::vector<std::size_t> lastObjectSize_;
  Value root_;
};

// `depth`: the number of arrays and objects around the value being written.
ordered_json ToJson(const Value& v, std::size_t depth);

void EnterLevel(std::size_t depth) {
  if (depth >= kMaxDepth) throw std::invalid_argument("Nesting deeper than 512 levels");
}

ordered_json ToJson(const Dictionary& d, std::size_t depth) {
  EnterLevel(depth);
  ordered_json j = ordered_json::object();
  for (const auto& [key, value] : d) j[key] = ToJson(value, depth + 1);
  return j;
}

ordered_json ToJson(const Value& v, std::size_t depth) {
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
      EnterLevel(depth);
      ordered_json j = ordered_json::array();
      for (std::uint8_t b : **v.GetIf<BytesPtr>()) j.push_back(b);
      return j;
    }
    case ValueKind::List: {
      EnterLevel(depth);
      ordered_json j = ordered_json::array();
      for (const Value& item : **v.GetIf<ListPtr>()) j.push_back(ToJson(item, depth + 1));
      return j;
    }
    case ValueKind::Dictionary:
    case ValueKind::QuarnObject: return ToJson(**v.GetIf<DictionaryPtr>(), depth);
    case ValueKind::Convertable: {
      QuarnObjectPtr q = (*v.GetIf<ConvertablePtr>())->ConvertToQuarnObject();
      if (!q) return nullptr;
      return ToJson(*q, depth);
    }
  }
  return nullptr;
}

}  // namespace

std::string QuarnObject::ToStandardJSONString() const {
  return ToJson(static_cast<const Dictionary&>(*this), 0)
      .dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

QuarnObjectPtr QuarnObject::FromStandardJSONString(std::string_view input_string) {
  ValueBuilder builder(input_string);
  nlohmann::json::sax_parse(input_string.begin(), input_string.end(), &builder);
  Value root = builder.TakeRoot();
  if (QuarnObjectPtr q = root.AsQuarnObject()) return q;
  auto wrapped = std::make_shared<QuarnObject>();
  wrapped->Set("data", std::move(root));
  return wrapped;
}

}  // namespace Ostrel
