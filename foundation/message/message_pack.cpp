/*
 * Encodes dictionaries to MessagePack and decodes MessagePack back to values. On the way out,
 * DoSerialize picks a form by value kind and recurses through WriteMap and the list case, with
 * `_position` as the one write cursor; PutByte does no bounds check, so Ensure must have claimed
 * the room first. On the way in, a Reader pulls bytes from a memory or stream source, ReadValue
 * branches on the type byte, and ReadMap and ReadList fill their slots through ReadInto. Parse
 * opens an arena scope before reading, because the containers take their storage from the scope
 * open on the thread.
 */
#include "foundation/message/message_pack.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "foundation/message/message_arena.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/utf8.h"

namespace Ostrel::MessagePack {

// --- writer ------------------------------------------------------------------------------------

void MessagePackSerializerNonAlloc::Grow(std::size_t need) {
  std::size_t wanted = static_cast<std::size_t>(_position) + need;
  // At least doubling keeps repeated small writes from resizing each time. With length 100,
  // position 98 and need 9, 107 bytes are wanted and the buffer goes to 200.
  std::size_t new_length = std::max(wanted, 2 * length_);
  buffer_->resize(new_length);
  // The resize may have moved the storage, so the cached pointer must be fetched again before the
  // next write.
  data_ = buffer_->data();
  length_ = new_length;
  if (new_length > static_cast<std::size_t>(max_used_)) {
    max_used_ = static_cast<int>(std::min<std::size_t>(new_length, std::numeric_limits<int>::max()));
  }
}

inline void MessagePackSerializerNonAlloc::Ensure(std::size_t need) {
  if (static_cast<std::size_t>(_position) + need > length_) Grow(need);
}

// Fills the field from its last byte backwards: 0x1234 in 2 bytes puts 0x34 at `_position + 1`,
// then 0x12 at `_position`. Bits above the field are dropped, which gives negative numbers their
// two's complement form: -200 in 2 bytes becomes ff 38.
inline void MessagePackSerializerNonAlloc::PutBE(std::uint64_t v, int bytes) {
  Ensure(static_cast<std::size_t>(bytes));
  for (int i = bytes - 1; i >= 0; --i) {
    data_[_position + i] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
  _position += bytes;
}

std::span<const std::uint8_t> MessagePackSerializerNonAlloc::Serialize(Bytes& buffer,
                                                                       const Dictionary& data) {
  return Serialize(buffer, 0, data);
}

std::span<const std::uint8_t> MessagePackSerializerNonAlloc::Serialize(Bytes& buffer, int position,
                                                                       const Dictionary& data) {
  buffer_ = &buffer;
  data_ = buffer.data();
  length_ = buffer.size();
  // A negative start counts as 0. A start at or past the end is fine too, as the Ensure below
  // grows the buffer to reach it.
  _position = position < 0 ? 0 : position;
  Ensure(1);
  WriteMap(data);
  // Taken from the buffer only after writing, since growth may have moved the storage. The span
  // points into the caller's buffer and goes stale once that is resized or freed.
  std::span<const std::uint8_t> written(buffer.data(), static_cast<std::size_t>(_position));
  buffer_ = nullptr;
  data_ = nullptr;
  return written;
}

// Picks the form by value, not by the stored kind, so an Int64 holding 5 is the single byte 05 and
// reads back as an Int32. 300 becomes cd 01 2c.
void MessagePackSerializerNonAlloc::WriteInteger(std::int64_t v) {
  // The longest form is a type byte plus 8 bytes, so this one claim covers the unchecked PutByte
  // calls in every branch.
  Ensure(9);
  if (v >= 0) {
    if (v <= 127) {
      PutByte(static_cast<std::uint8_t>(v));
    } else if (v <= 255) {
      PutByte(0xcc);
      PutByte(static_cast<std::uint8_t>(v));
    } else if (v <= 65535) {
      PutByte(0xcd);
      PutBE(static_cast<std::uint64_t>(v), 2);
    } else if (v <= 4294967295LL) {
      PutByte(0xce);
      PutBE(static_cast<std::uint64_t>(v), 4);
    } else {
      PutByte(0xd3);
      PutBE(static_cast<std::uint64_t>(v), 8);
    }
  } else {
    // The boundaries -32, -128, -32768 and -2^31 take the next wider form.
    if (v >= -31) {
      // The low byte of a small negative is its own type byte: -5 is fb, and -31 is e1.
      PutByte(static_cast<std::uint8_t>(v & 0xff));
    } else if (v >= -127) {
      PutByte(0xd0);
      PutByte(static_cast<std::uint8_t>(v & 0xff));
    } else if (v >= -32767) {
      PutByte(0xd1);
      PutBE(static_cast<std::uint64_t>(v), 2);
    } else if (v >= -2147483647LL) {
      PutByte(0xd2);
      PutBE(static_cast<std::uint64_t>(v), 4);
    } else {
      PutByte(0xd3);
      PutBE(static_cast<std::uint64_t>(v), 8);
    }
  }
}

void MessagePackSerializerNonAlloc::WriteString(const char* s, std::size_t n) {
  // Room for the longest header, 5 bytes, together with the text.
  Ensure(n + 5);
  if (n < 32) {
    PutByte(static_cast<std::uint8_t>(0xa0 | n));
  } else if (n <= 255) {
    PutByte(0xd9);
    PutByte(static_cast<std::uint8_t>(n));
  } else if (n <= 65535) {
    PutByte(0xda);
    PutBE(n, 2);
  } else {
    PutByte(0xdb);
    PutBE(n, 4);
  }
  Ensure(n);
  // memcpy needs valid pointers even for zero bytes, so an empty text skips it.
  if (n != 0) std::memcpy(data_ + _position, s, n);
  _position += static_cast<int>(n);
}

// Small counts share the type byte, so 3 entries start with 83. Each key is followed directly by
// its value, in the dictionary's iteration order.
void MessagePackSerializerNonAlloc::WriteMap(const Dictionary& d) {
  const std::size_t n = d.Count();
  Ensure(n + 5);
  if (n < 16) {
    PutByte(static_cast<std::uint8_t>(0x80 | n));
  } else if (n < 65536) {
    PutByte(0xde);
    PutBE(n, 2);
  } else {
    PutByte(0xdf);
    PutBE(n, 4);
  }
  for (const auto& [key, value] : d) {
    Ensure(1);
    WriteString(key.data(), key.size());
    DoSerialize(value);
  }
}

// Writes the count only; the caller must follow it with exactly `n` values, or the bytes after it
// are read as the wrong items.
void MessagePackSerializerNonAlloc::WriteArrayHeader(std::size_t n) {
  Ensure(n + 5);
  if (n < 16) {
    PutByte(static_cast<std::uint8_t>(0x90 | n));
  } else if (n < 65536) {
    PutByte(0xdc);
    PutBE(n, 2);
  } else {
    PutByte(0xdd);
    PutBE(n, 4);
  }
}

void MessagePackSerializerNonAlloc::DoSerialize(const Value& data) {
  // Covers the type byte of the cases below that call PutByte directly; PutBE claims the room for
  // its own payload.
  Ensure(1);
  switch (data.Kind()) {
    case ValueKind::Null: PutByte(0xc0); return;
    case ValueKind::String: {
      const std::string& s = *data.GetIf<std::string>();
      WriteString(s.data(), s.size());
      return;
    }
    case ValueKind::Convertable: {
      // The conversion happens at write time, and `converted` keeps the result alive until its map
      // is written. A null result is written as nil.
      QuarnObjectPtr converted = (*data.GetIf<ConvertablePtr>())->ConvertToQuarnObject();
      if (converted) {
        WriteMap(*converted);
      } else {
        PutByte(0xc0);
      }
      return;
    }
    case ValueKind::Dictionary:
    case ValueKind::QuarnObject: WriteMap(**data.GetIf<DictionaryPtr>()); return;
    case ValueKind::List: {
      const List& list = **data.GetIf<ListPtr>();
      WriteArrayHeader(list.size());
      for (const Value& item : list) DoSerialize(item);
      return;
    }
    case ValueKind::Bytes: {
      // A byte array is a list: an array of small integers, never bin.
      const Bytes& bytes = **data.GetIf<BytesPtr>();
      WriteArrayHeader(bytes.size());
      for (std::uint8_t b : bytes) {
        Ensure(1);
        // Bytes below 128 take one byte and the rest two: 200 becomes cc c8. The reader gives such
        // an array back as a list of Int32, not as a byte array.
        WriteInteger(b);
      }
      return;
    }
    case ValueKind::Bool: PutByte(*data.GetIf<bool>() ? 0xc3 : 0xc2); return;
    case ValueKind::Int32: WriteInteger(*data.GetIf<std::int32_t>()); return;
    case ValueKind::Int64: WriteInteger(*data.GetIf<std::int64_t>()); return;
    case ValueKind::UInt16: WriteInteger(*data.GetIf<std::uint16_t>()); return;
    case ValueKind::UInt32: WriteInteger(*data.GetIf<std::uint32_t>()); return;
    case ValueKind::Char: WriteInteger(*data.GetIf<char16_t>()); return;
    case ValueKind::UInt64:
      // Always the full 9 bytes, even for small values, so the reader gives back a UInt64.
      PutByte(0xcf);
      PutBE(*data.GetIf<std::uint64_t>(), 8);
      return;
    case ValueKind::Float:
      PutByte(0xca);
      PutBE(std::bit_cast<std::uint32_t>(*data.GetIf<float>()), 4);
      return;
    case ValueKind::Double:
      PutByte(0xcb);
      PutBE(std::bit_cast<std::uint64_t>(*data.GetIf<double>()), 8);
      return;
  }
  // Reached only for a kind without a case; nil still fills the value's place, so the enclosing
  // count holds.
  PutByte(0xc0);
}

// --- reader ------------------------------------------------------------------------------------

namespace {

[[noreturn]] void Truncated() { throw MessagePackParseError("MessagePack data ends inside a value"); }

// Bytes in memory, bounded by the end of the data.
class ArraySource {
 public:
  ArraySource(const std::uint8_t* p, const std::uint8_t* end) noexcept : p_(p), end_(end) {}
  std::uint8_t Byte() {
    if (p_ == end_) Truncated();
    return *p_++;
  }
  const std::uint8_t* Take(std::size_t n) {
    // Compares with the bytes left rather than advancing first, since a pointer moved far beyond
    // the end would itself be invalid.
    if (static_cast<std::size_t>(end_ - p_) < n) Truncated();
    const std::uint8_t* r = p_;
    p_ += n;
    return r;
  }
  std::size_t Remaining() const noexcept { return static_cast<std::size_t>(end_ - p_); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Bytes from a stream, read as needed.
class StreamSource {
 public:
  explicit StreamSource(std::istream& in) : in_(in) {}
  std::uint8_t Byte() {
    // get() returns a wider type than a byte, which keeps the data byte ff apart from end of file.
    auto c = in_.get();
    if (c == std::istream::traits_type::eof()) Truncated();
    return static_cast<std::uint8_t>(c);
  }
  // The result points into `scratch_`, which the next call overwrites or moves, so callers must
  // use or copy the bytes before reading on. A length of 150000 is read as 65536, 65536 and 18928.
  const std::uint8_t* Take(std::size_t n) {
    std::size_t got = 0;
    // Read in bounded steps, so a huge claimed length cannot reserve memory the stream lacks.
    while (got < n) {
      std::size_t step = std::min<std::size_t>(n - got, 1 << 16);
      if (scratch_.size() < got + step) scratch_.resize(got + step);
      in_.read(reinterpret_cast<char*>(scratch_.data() + got), static_cast<std::streamsize>(step));
      if (static_cast<std::size_t>(in_.gcount()) != step) Truncated();
      got += step;
    }
    return scratch_.data();
  }
  std::size_t Remaining() const noexcept { return 4096; }  // unknown: caps reservations only

 private:
  std::istream& in_;
  Bytes scratch_;
};

template <class Source>
class Reader {
 public:
  explicit Reader(Source& src) : src_(src) {}

  // `depth` is the number of lists and maps around this value. The range tests run in ascending
  // order and each relies on the ones before it: a5 fails the first three and is a text of 5
  // bytes.
  Value ReadValue(int depth) {
    const std::uint8_t t = src_.Byte();
    if (t <= 0x7f) return Value(static_cast<std::int32_t>(t));
    if (t <= 0x8f) return ReadMap(t & 0x0f, depth);
    if (t <= 0x9f) return ReadList(t & 0x0f, depth);
    if (t <= 0xbf) return ReadText(t & 0x1f);
    // The type byte is the number itself, so fb sign-extends to -5.
    if (t >= 0xe0) return Value(static_cast<std::int32_t>(static_cast<std::int8_t>(t)));
    switch (t) {
      case 0xc0: return Value();
      case 0xc2: return Value(false);
      case 0xc3: return Value(true);
      case 0xc4: return ReadBytes(Uint(1));
      case 0xc5: return ReadBytes(Uint(2));
      case 0xc6: return ReadBytes(Length32());
      case 0xca: return Value(std::bit_cast<float>(static_cast<std::uint32_t>(Uint(4))));
      case 0xcb: return Value(std::bit_cast<double>(Uint(8)));
      case 0xcc: return Value(static_cast<std::int32_t>(Uint(1)));
      case 0xcd: return Value(static_cast<std::uint16_t>(Uint(2)));
      case 0xce: return Value(static_cast<std::uint32_t>(Uint(4)));
      case 0xcf: return Value(static_cast<std::uint64_t>(Uint(8)));
      // Narrowing to the signed type of the field's width restores the sign: 9c is 156 unsigned,
      // and -100 here.
      case 0xd0: return Value(static_cast<std::int32_t>(static_cast<std::int8_t>(Uint(1))));
      case 0xd1: return Value(static_cast<std::int32_t>(static_cast<std::int16_t>(Uint(2))));
      case 0xd2: return Value(static_cast<std::int32_t>(static_cast<std::uint32_t>(Uint(4))));
      case 0xd3: return Value(static_cast<std::int64_t>(Uint(8)));
      case 0xd9: return ReadText(Uint(1));
      case 0xda: return ReadText(Uint(2));
      case 0xdb: return ReadText(Length32());
      case 0xdc: return ReadList(Uint(2), depth);
      case 0xdd: return ReadList(Count32(), depth);
      case 0xde: return ReadMap(Uint(2), depth);
      case 0xdf: return ReadMap(Count32(), depth);
      default:
        // 0xc1, the ext family (0xc7-0xc9, 0xd4-0xd8): null, no payload consumed.
        return Value();
    }
  }

 private:
  std::uint64_t Uint(int bytes) {
    const std::uint8_t* p = src_.Take(static_cast<std::size_t>(bytes));
    std::uint64_t v = 0;
    // Most significant byte first: 01 2c gives 1, then 256 + 44 = 300.
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
  }
  // 4-byte text and byte-array lengths are unsigned and must not exceed 2^31-1.
  std::size_t Length32() {
    std::uint64_t n = Uint(4);
    if (n > 0x7fffffffu) throw MessagePackParseError("MessagePack length above 2147483647");
    return static_cast<std::size_t>(n);
  }
  // 4-byte list and map counts are signed.
  std::size_t Count32() {
    // Reinterprets the 32 bits as signed, so ff ff ff ff becomes -1 and is refused.
    auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(Uint(4)));
    if (n < 0) throw MessagePackParseError("MessagePack count is negative");
    return static_cast<std::size_t>(n);
  }

  std::string Text(std::size_t n) {
    const char* p = reinterpret_cast<const char*>(src_.Take(n));
    if (Utf8::IsValid(p, n)) return std::string(p, n);
    std::string out;
    Utf8::AppendValid(out, p, n);
    return out;
  }

  Value ReadText(std::size_t n) { return Value(Text(n)); }

  Value ReadBytes(std::size_t n) {
    const std::uint8_t* p = src_.Take(n);
    return Value(std::make_shared<Bytes>(p, p + n));
  }

  void Enter(int depth) {
    // The outermost container has depth 0, so 512 nested levels pass and the 513th throws, before
    // its storage is allocated.
    if (depth >= MessagePackDeserializer::kMaxDepth) {
      throw MessagePackParseError("MessagePack nesting deeper than 512 levels");
    }
  }

  Value ReadList(std::size_t count, int depth) {
    Enter(depth);
    ListPtr list = Detail::NewMessageList();
    // Every element takes at least one byte: never reserve more than the data can hold.
    list->reserve(std::min(count, src_.Remaining()));
    for (std::size_t i = 0; i < count; ++i) {
      list->emplace_back();
      ReadInto(list->back(), depth + 1);
    }
    return Value(std::move(list));
  }

  // Reads the next value straight into `slot` (whatever it held is replaced): the value is
  // built in place instead of being moved in from a temporary.
  void ReadInto(Value& slot, int depth) {
    std::destroy_at(&slot);
    // The slot holds no live Value from the destroy until the new one is constructed. If reading
    // throws, a null goes back in, because the container owning the slot will still destroy it.
    try {
      ::new (static_cast<void*>(&slot)) Value(ReadValue(depth));
    } catch (...) {
      ::new (static_cast<void*>(&slot)) Value();
      throw;
    }
  }

  // The slot of the next key. A key that is not a text becomes ""; only its type byte is
  // consumed. Well-formed keys are looked up straight from the data.
  Value& KeySlot(QuarnObject& obj) {
    const std::uint8_t t = src_.Byte();
    std::size_t n = 0;
    if (t >= 0xa0 && t <= 0xbf) {
      n = t & 0x1f;
    } else if (t == 0xd9) {
      n = Uint(1);
    } else if (t == 0xda) {
      n = Uint(2);
    } else if (t == 0xdb) {
      n = Length32();
    } else {
      return obj.SlotFor(std::string_view());
    }
    const char* p = reinterpret_cast<const char*>(src_.Take(n));
    if (Utf8::IsValid(p, n)) return obj.SlotFor(std::string_view(p, n));
    std::string fixed;
    Utf8::AppendValid(fixed, p, n);
    return obj.Slot(std::move(fixed));
  }

  Value ReadMap(std::size_t count, int depth) {
    Enter(depth);
    QuarnObjectPtr obj = Detail::NewMessageObject();
    // A pair takes at least two bytes. A claimed count of 1000000 with 10 bytes left reserves room
    // for 5.
    obj->Reserve(std::min(count, src_.Remaining() / 2));
    for (std::size_t i = 0; i < count; ++i) {
      // The key is consumed before its value, as KeySlot must return first. Nested values go into
      // containers of their own, so the slot reference stays good while they are read.
      ReadInto(KeySlot(*obj), depth + 1);  // a repeated key replaces the earlier value
    }
    return Value(std::move(obj));
  }

  Source& src_;
};

}  // namespace

Value MessagePackDeserializer::Parse(std::span<const std::uint8_t> data) {
  ArraySource src(data.data(), data.data() + data.size());
  // Must be open before ReadValue runs. Bytes after the first value are ignored.
  Detail::MessageArenaScope arena(data.size());
  Reader<ArraySource> reader(src);
  return reader.ReadValue(0);
}

Value MessagePackDeserializer::Parse(const Bytes& array) {
  return Parse(std::span<const std::uint8_t>(array.data(), array.size()));
}

Value MessagePackDeserializer::Parse(const ArraySegment& buffer) {
  if (buffer.Array == nullptr) throw MessagePackParseError("MessagePack segment has no array");
  // Keeps the subtraction below from wrapping. An offset equal to the size passes and then fails
  // as an empty input.
  if (buffer.Offset > buffer.Array->size()) Truncated();
  return Parse(std::span<const std::uint8_t>(buffer.Array->data() + buffer.Offset,
                                             buffer.Array->size() - buffer.Offset));
}

Value MessagePackDeserializer::Parse(std::istream& ms) {
  StreamSource src(ms);
  // The stream's length is unknown, so there is no size to give the first chunk.
  Detail::MessageArenaScope arena(0);
  Reader<StreamSource> reader(src);
  return reader.ReadValue(0);
}

}  // namespace Ostrel::MessagePack
