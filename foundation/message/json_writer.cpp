// The own compact JSON writer: no white space, "params" keys written as "param", only the
// backslash and the double quote escaped in texts, numbers in lower-case invariant form.
// Nesting deeper than the readers accept is refused (std::invalid_argument), so a value that
// holds itself, or one built deeper by hand, ends in an error instead of exhausting the stack.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "foundation/message/invariant.h"
#include "foundation/message/json_codec.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/utf8.h"

namespace Ostrel {

namespace {

// Appends into the builder through a cursor: room is made in large steps and the text is
// written with plain stores; Finish trims the builder to what was written.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out), pos_(out.size()) {}
  void Room(std::size_t n) {
    if (pos_ + n > out_.size()) out_.resize(std::max(out_.size() * 2, pos_ + n + 64));
  }
  void Put(char c) {
    Room(1);
    out_[pos_++] = c;
  }
  void Put(const char* data, std::size_t n) {
    Room(n);
    std::memcpy(&out_[pos_], data, n);
    pos_ += n;
  }
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  void Finish() { out_.resize(pos_); }
  char* At(std::size_t n) {
    Room(n);
    return &out_[pos_];
  }
  void Advance(std::size_t n) { pos_ += n; }

 private:
  std::string& out_;
  std::size_t pos_;
};

// `depth`: the number of arrays and objects around the value being written.
void WriteValue(const Value& obj, Sink& out, int depth);

[[noreturn, gnu::cold, gnu::noinline]] void TooDeep() { throw std::invalid_argument("Nesting deeper than 512 levels"); }

inline void EnterLevel(int depth) {
  if (depth >= JSONDecoder::kMaxDepth) [[unlikely]] TooDeep();
}

inline void WriteText(const char* data, std::size_t size, Sink& out) {
  out.Put('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (c == '\\' || c == '"') {
      out.Put(data + run, i - run);
      out.Put('\\');
      out.Put(c);
      run = i + 1;
    }
  }
  out.Put(data + run, size - run);
  out.Put('"');
}

template <class I>
inline void WriteInteger(I v, Sink& out) {
  char* p = out.At(24);
  auto r = std::to_chars(p, p + 24, v);
  out.Advance(static_cast<std::size_t>(r.ptr - p));
}

template <class F>
inline void WriteFloat(F v, Sink& out) {
  char* p = out.At(Invariant::kMaxFloatText);
  char* end;
  if constexpr (std::is_same_v<F, float>) {
    end = Invariant::WriteFloat(p, v, true);
  } else {
    end = Invariant::WriteDouble(p, v, true);
  }
  out.Advance(static_cast<std::size_t>(end - p));
}

void WriteDictionary(const Dictionary& dict, Sink& out, int depth) {
  EnterLevel(depth);
  out.Put('{');
  bool first = true;
  for (const auto& [key, value] : dict) {
    const bool params = key.size() == 6 && std::memcmp(key.data(), "params", 6) == 0;
    const std::size_t n = params ? 5 : key.size();
    char* p = out.At(n + 4);
    std::size_t k = 0;
    if (!first) p[k++] = ',';
    first = false;
    p[k++] = '"';
    std::memcpy(p + k, params ? "param" : key.data(), n);
    k += n;
    p[k++] = '"';
    p[k++] = ':';
    out.Advance(k);
    WriteValue(value, out, depth + 1);
  }
  out.Put('}');
}

void WriteValue(const Value& obj, Sink& out, int depth) {
  switch (obj.Kind()) {
    case ValueKind::Dictionary:
    case ValueKind::QuarnObject: WriteDictionary(**obj.GetIf<DictionaryPtr>(), out, depth); return;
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
      EnterLevel(depth);
      out.Put('[');
      bool first = true;
      for (const Value& item : **obj.GetIf<ListPtr>()) {
        if (!first) out.Put(',');
        first = false;
        WriteValue(item, out, depth + 1);
      }
      out.Put(']');
      return;
    }
    case ValueKind::Bytes: {
      EnterLevel(depth);
      out.Put('[');
      bool first = true;
      for (std::uint8_t b : **obj.GetIf<BytesPtr>()) {
        if (!first) out.Put(',');
        first = false;
        WriteInteger(static_cast<unsigned>(b), out);
      }
      out.Put(']');
      return;
    }
    case ValueKind::Bool: out.Put(*obj.GetIf<bool>() ? std::string_view("true") : std::string_view("false")); return;
    case ValueKind::Int32: WriteInteger(*obj.GetIf<std::int32_t>(), out); return;
    case ValueKind::Int64: WriteInteger(*obj.GetIf<std::int64_t>(), out); return;
    case ValueKind::UInt16: WriteInteger(*obj.GetIf<std::uint16_t>(), out); return;
    case ValueKind::UInt32: WriteInteger(*obj.GetIf<std::uint32_t>(), out); return;
    case ValueKind::UInt64: WriteInteger(*obj.GetIf<std::uint64_t>(), out); return;
    case ValueKind::Float: WriteFloat(*obj.GetIf<float>(), out); return;
    case ValueKind::Double: WriteFloat(*obj.GetIf<double>(), out); return;
    case ValueKind::Convertable: {
      QuarnObjectPtr converted = (*obj.GetIf<ConvertablePtr>())->ConvertToQuarnObject();
      if (converted) {
        WriteDictionary(*converted, out, depth);
      } else {
        out.Put(std::string_view("null"));
      }
      return;
    }
    case ValueKind::Null: break;
  }
  out.Put(std::string_view("null"));
}

}  // namespace

void QuarnObject::ConvertToJSONString(const Value& obj, std::string& string_builder) {
  const std::size_t start = string_builder.size();
  Sink sink(string_builder);
  try {
    WriteValue(obj, sink, 0);
  } catch (...) {
    string_builder.resize(start);  // the builder keeps only what it held before
    throw;
  }
  sink.Finish();
}

void QuarnObject::ConvertToJSONString(const Dictionary& obj, std::string& string_builder) {
  const std::size_t start = string_builder.size();
  Sink sink(string_builder);
  try {
    WriteDictionary(obj, sink, 0);
  } catch (...) {
    string_builder.resize(start);  // the builder keeps only what it held before
    throw;
  }
  sink.Finish();
}

}  // namespace Ostrel
