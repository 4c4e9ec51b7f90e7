// The own compact JSON writer: no white space, "params" keys written as "param", only the
// backslash and the double quote escaped in texts, numbers in lower-case invariant form.
#include <charconv>
#include <cstring>

#include "foundation/message/invariant.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/utf8.h"

namespace Ostrel {

namespace {

void WriteValue(const Value& obj, std::string& out);

inline void WriteText(const char* data, std::size_t size, std::string& out) {
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (c == '\\' || c == '"') {
      out.append(data + run, i - run);
      out.push_back('\\');
      out.push_back(c);
      run = i + 1;
    }
  }
  out.append(data + run, size - run);
  out.push_back('"');
}

template <class I>
inline void WriteInteger(I v, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, r.ptr);
}

void WriteDictionary(const Dictionary& dict, std::string& out) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : dict) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    if (key.size() == 6 && std::memcmp(key.data(), "params", 6) == 0) {
      out.append("param");
    } else {
      out.append(key);
    }
    out.append("\":");
    WriteValue(value, out);
  }
  out.push_back('}');
}

void WriteValue(const Value& obj, std::string& out) {
  switch (obj.Kind()) {
    case ValueKind::Dictionary:
    case ValueKind::QuarnObject: WriteDictionary(**obj.GetIf<DictionaryPtr>(), out); return;
    case ValueKind::String: {
      const std::string& s = *obj.GetIf<std::string>();
      WriteText(s.data(), s.size(), out);
      return;
    }
    case ValueKind::Char: {
      std::string s;
      Utf8::AppendCodePoint(s, *obj.GetIf<char16_t>());
      WriteText(s.data(), s.size(), out);
      return;
    }
    case ValueKind::List: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : **obj.GetIf<ListPtr>()) {
        if (!first) out.push_back(',');
        first = false;
        WriteValue(item, out);
      }
      out.push_back(']');
      return;
    }
    case ValueKind::Bytes: {
      out.push_back('[');
      bool first = true;
      for (std::uint8_t b : **obj.GetIf<BytesPtr>()) {
        if (!first) out.push_back(',');
        first = false;
        WriteInteger(static_cast<unsigned>(b), out);
      }
      out.push_back(']');
      return;
    }
    case ValueKind::Bool: out.append(*obj.GetIf<bool>() ? "true" : "false"); return;
    case ValueKind::Int32: WriteInteger(*obj.GetIf<std::int32_t>(), out); return;
    case ValueKind::Int64: WriteInteger(*obj.GetIf<std::int64_t>(), out); return;
    case ValueKind::UInt16: WriteInteger(*obj.GetIf<std::uint16_t>(), out); return;
    case ValueKind::UInt32: WriteInteger(*obj.GetIf<std::uint32_t>(), out); return;
    case ValueKind::UInt64: WriteInteger(*obj.GetIf<std::uint64_t>(), out); return;
    case ValueKind::Float: Invariant::AppendFloat(out, *obj.GetIf<float>(), true); return;
    case ValueKind::Double: Invariant::AppendDouble(out, *obj.GetIf<double>(), true); return;
    case ValueKind::Convertable: {
      QuarnObjectPtr converted = (*obj.GetIf<ConvertablePtr>())->ConvertToQuarnObject();
      if (converted) {
        WriteDictionary(*converted, out);
      } else {
        out.append("null");
      }
      return;
    }
    case ValueKind::Null: break;
  }
  out.append("null");
}

}  // namespace

void QuarnObject::ConvertToJSONString(const Value& obj, std::string& string_builder) {
  WriteValue(obj, string_builder);
}

void QuarnObject::ConvertToJSONString(const Dictionary& obj, std::string& string_builder) {
  WriteDictionary(obj, string_builder);
}

}  // namespace Ostrel
