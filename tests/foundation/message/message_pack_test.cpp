// msgpack-cxx is an independent decoder for the cross-check; it is built without Boost here.
#define MSGPACK_NO_BOOST
#include "foundation/message/message_pack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <msgpack.hpp>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "foundation/message/bit_converter.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::MessagePack {
namespace {

// Takes lower-case hex digits in pairs and skips other characters, so spaces only separate. nibble
// holds the first digit of a pair, or -1 when none is pending: "c8" is 12 * 16 + 8 = 200. A lone
// last digit is dropped.
Bytes Hex(std::string_view hex) {
  Bytes out;
  int nibble = -1;
  for (char c : hex) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

// Uses the same form as the tables, one space between bytes and none at the end, so the texts can
// be compared directly.
std::string ToHex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) s.push_back(' ');
    s.push_back(digits[bytes[i] >> 4]);
    s.push_back(digits[bytes[i] & 15]);
  }
  return s;
}

Bytes Write(const Dictionary& d) {
  MessagePackSerializerNonAlloc writer;
  Bytes buffer;
  auto seg = writer.Serialize(buffer, d);
  // The segment refers to the local buffer, so its bytes are copied out before the buffer goes
  // away. The buffer can be larger than the message, so it is not returned itself.
  return Bytes(seg.begin(), seg.end());
}

// Bytes of one value, written as the single entry of {"k": value}.
std::string ValueHex(const Value& v) {
  QuarnObject q{{"k", v}};
  Bytes b = Write(q);
  // 81 is a map of one entry, a1 a text of one byte and 6b the letter k. The value begins after
  // these three bytes.
  EXPECT_EQ(ToHex(std::span(b).first(3)), "81 a1 6b");
  return ToHex(std::span(b).subspan(3));
}

// Deep equality over kinds and values (containers by content).
bool DeepEquals(const Value& a, const Value& b) {
  // Int32 5 and UInt32 5 count as different, since the kind is part of what the reader has to get
  // right.
  if (a.Kind() != b.Kind()) return false;
  switch (a.Kind()) {
    case ValueKind::List: {
      const List& x = **a.GetIf<ListPtr>();
      const List& y = **b.GetIf<ListPtr>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!DeepEquals(x[i], y[i])) return false;
      }
      return true;
    }
    case ValueKind::Bytes: return **a.GetIf<BytesPtr>() == **b.GetIf<BytesPtr>();
    case ValueKind::Dictionary:
    case ValueKind::QuarnObject: {
      const Dictionary& x = *a.AsDictionary();
      const Dictionary& y = *b.AsDictionary();
      if (x.Count() != y.Count()) return false;
      // Entries are compared by position, so the same entries in another order are unequal. The
      // counts were found equal above, so index i exists in both maps.
      for (std::size_t i = 0; i < x.Count(); ++i) {
        const auto& ex = x.Entries()[i];
        const auto& ey = y.Entries()[i];
        if (ex.first != ey.first || !DeepEquals(ex.second, ey.second)) return false;
      }
      return true;
    }
    default: return a.Equals(b);
  }
}

// What the reader gives back for a written value.
Value Normalize(const Value& v) {
  // Gives the kind that follows from the size the writer picks, whichever of these integer kinds
  // went in: 200 comes back as Int32, 300 as UInt16, 70000 as UInt32 and 4294967296 as Int64.
  auto integer = [](std::int64_t n) -> Value {
    if (n >= 0) {
      if (n <= 255) return Value(static_cast<std::int32_t>(n));
      if (n <= 65535) return Value(static_cast<std::uint16_t>(n));
      if (n <= 4294967295LL) return Value(static_cast<std::uint32_t>(n));
      return Value(n);
    }
    // The bound is one above the Int32 minimum, because -2147483648 itself is written in the
    // nine-byte d3 form and read as Int64.
    if (n >= -2147483647LL) return Value(static_cast<std::int32_t>(n));
    return Value(n);
  };
  // UInt64 is not listed: it keeps its own nine-byte form even for small numbers and reads back as
  // UInt64. Null, bool, text, float and double also come back unchanged.
  switch (v.Kind()) {
    case ValueKind::Int32: return integer(*v.GetIf<std::int32_t>());
    case ValueKind::Int64: return integer(*v.GetIf<std::int64_t>());
    case ValueKind::UInt16: return integer(*v.GetIf<std::uint16_t>());
    case ValueKind::UInt32: return integer(*v.GetIf<std::uint32_t>());
    case ValueKind::Char: return integer(*v.GetIf<char16_t>());
    case ValueKind::Bytes: {
      auto l = std::make_shared<List>();
      // Bytes are written as a list of numbers and so return as a List. A byte is at most 255,
      // which makes each item an Int32.
      for (std::uint8_t b : **v.GetIf<BytesPtr>()) l->push_back(Value(static_cast<std::int32_t>(b)));
      return l;
    }
    case ValueKind::List: {
      auto l = std::make_shared<List>();
      for (const Value& item : **v.GetIf<ListPtr>()) l->push_back(Normalize(item));
      return l;
    }
    case ValueKind::Dictionary:
    case ValueKind::QuarnObject: {
      auto q = std::make_shared<QuarnObject>();
      // Both map kinds come back as QuarnObject. Setting the entries in iteration order keeps the
      // order that DeepEquals compares.
      for (const auto& [k, item] : *v.AsDictionary()) q->Set(k, Normalize(item));
      return q;
    }
    case ValueKind::Convertable:
      // The converted object can hold integers that change kind, such as the id 300 below, so it
      // is normalised in turn.
      return Normalize(Value((*v.GetIf<ConvertablePtr>())->ConvertToQuarnObject()));
    default: return v;
  }
}

struct Converted : IQuarnObjectConvertable {
  QuarnObjectPtr ConvertToQuarnObject() const override {
    return std::make_shared<QuarnObject>(QuarnObject{{"id", 300}, {"name", Value("c")}});
  }
};

// Builds pseudo-random trees for the round-trip and cross-check tests. MakeMap fills a map with
// values from Make, which calls itself for lists and MakeMap for nested maps. All draws come from
// one generator, so an added draw changes the rest of the tree for a given seed.
class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : rng_(seed) {}

  Value Make(int depth) {
    // Kinds 12 to 15 are the containers and the convertable. Past depth 3 only kinds 0 to 11 can
    // be drawn, so the recursion ends: the deepest call is Make(5), reached from Make(3) through
    // MakeMap(4).
    int kind = Pick(depth > 3 ? 12 : 16);
    switch (kind) {
      case 0: return Value();
      case 1: return Value(Pick(2) == 1);
      case 2: return Value(static_cast<std::int32_t>(Boundary()));
      case 3: return Value(static_cast<std::int64_t>(Boundary()) * (Pick(2) ? 1 : 65536));
      case 4: return Value(static_cast<std::uint16_t>(rng_()));
      case 5: return Value(static_cast<std::uint32_t>(rng_()));
      case 6: return Value(static_cast<std::uint64_t>(rng_()) << Pick(40));
      // Whole numbers from -1000 to 999 are scaled by 2^-20 to 2^19. The results are exact and
      // finite, so they can be compared for equality; a NaN would not equal itself.
      case 7: return Value(std::ldexp(static_cast<float>(rng_() % 2000) - 1000.0f, Pick(40) - 20));
      case 8: return Value(std::ldexp(static_cast<double>(rng_()) - 2e9, Pick(80) - 40));
      // The largest draw is 0xd7fe, just below the surrogates, which start at 0xd800.
      case 9: return Value::Char(static_cast<char16_t>(Pick(0xd7ff)));
      case 10: return Value(Text());
      case 11: {
        auto b = std::make_shared<Bytes>();
        for (int i = Pick(20); i > 0; --i) b->push_back(static_cast<std::uint8_t>(rng_()));
        return b;
      }
      case 12:
      case 13: {
        auto l = std::make_shared<List>();
        for (int i = Pick(depth == 0 ? 20 : 6); i > 0; --i) l->push_back(Make(depth + 1));
        return l;
      }
      case 14: return Value(MakeMap(depth + 1, Pick(3) == 0));
      default: return Value(ConvertablePtr(std::make_shared<Converted>()));
    }
  }

  std::shared_ptr<Dictionary> MakeMap(int depth, bool plain) {
    std::shared_ptr<Dictionary> d =
        plain ? std::make_shared<Dictionary>() : std::make_shared<QuarnObject>();
    // Text() can repeat a key, so the map may end up with fewer entries than were drawn. Text()
    // and Make() use the same generator and C++ leaves the order of the two arguments open, so a
    // seed stands for one tree only within one build.
    for (int i = Pick(depth == 0 ? 24 : 6); i > 0; --i) d->Set(Text(), Make(depth + 1));
    return d;
  }

 private:
  // Gives 0 to n - 1. n must be positive, as zero would divide by zero.
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::int64_t Boundary() {
    // Numbers on both sides of the limits where the written form changes, such as 127 and 128 or
    // -31 and -32, which random 32-bit draws would rarely hit. They all fit an Int32, so the cast
    // in Make keeps them.
    static const std::int64_t values[] = {0,      1,      31,     32,         127,        128,
                                          255,    256,    65535,  65536,      2147483647, -1,
                                          -31,    -32,    -33,    -127,       -128,       -129,
                                          -32767, -32768, -32769, -2147483647, -2147483648LL};
    if (Pick(2)) return values[Pick(static_cast<int>(std::size(values)))];
    return static_cast<std::int32_t>(rng_());
  }
  std::string Text() {
    // "params" is the key that the JSON writer shortens to "param"; the round trip here expects it
    // unchanged.
    static const char* pieces[] = {"a", "key", "\u00e9", "\U0001F600", "\"", "\\", " ", "params"};
    std::string s;
    for (int i = Pick(6); i > 0; --i) s += pieces[Pick(8)];
    // About one text in ten gets up to 299 more bytes, which takes lengths past 31 and 255, where
    // longer headers begin.
    if (Pick(10) == 0) s.append(static_cast<std::size_t>(Pick(300)), 'x');
    return s;
  }
  std::mt19937 rng_;
};

TEST(MsgPackWriter, IntegerBoundariesAndKinds) {
  struct Case {
    Value value;
    const char* hex;
  };
  // Most integer forms follow the value and not its kind: 300 gives cd 01 2c as Int32 and as
  // UInt16. UInt64 differs, with nine bytes even for 5. On the negative side each form stops one
  // short of the lowest number it could hold: -31 takes one byte and -32 two, -127 takes d0 and
  // -128 d1, -32767 takes d1 and -32768 d2, and the Int32 minimum goes to d3.
  const Case cases[] = {
      {Value(0), "00"},
      {Value(127), "7f"},
      {Value(128), "cc 80"},
      {Value(255), "cc ff"},
      {Value(256), "cd 01 00"},
      {Value(300), "cd 01 2c"},
      {Value(65535), "cd ff ff"},
      {Value(65536), "ce 00 01 00 00"},
      {Value(70000), "ce 00 01 11 70"},
      {Value(std::int64_t{4294967295}), "ce ff ff ff ff"},
      {Value(std::int64_t{4294967296}), "d3 00 00 00 01 00 00 00 00"},
      {Value(-1), "ff"},
      {Value(-31), "e1"},
      {Value(-32), "d0 e0"},
      {Value(-127), "d0 81"},
      {Value(-128), "d1 ff 80"},
      {Value(-32767), "d1 80 01"},
      {Value(-32768), "d2 ff ff 80 00"},
      {Value(-2147483647), "d2 80 00 00 01"},
      {Value(std::numeric_limits<std::int32_t>::min()), "d3 ff ff ff ff 80 00 00 00"},
      {Value(std::uint16_t{300}), "cd 01 2c"},
      {Value(std::uint32_t{5}), "05"},
      {Value(std::uint64_t{5}), "cf 00 00 00 00 00 00 00 05"},
      {Value::Char(u'A'), "41"},
      {Value(true), "c3"},
      {Value(false), "c2"},
      {Value(), "c0"},
      {Value(1.5f), "ca 3f c0 00 00"},
      {Value(1.5), "cb 3f f8 00 00 00 00 00 00"},
      {Value(std::make_shared<Bytes>(Bytes{1, 2})), "92 01 02"},
      {Value(std::make_shared<Bytes>(Bytes{200})), "91 cc c8"},
      {Value(std::make_shared<List>()), "90"},
      {Value(std::make_shared<Dictionary>(Dictionary{{"a", 1}})), "81 a1 61 01"},
      {Value(ConvertablePtr(std::make_shared<Converted>())), "82 a2 69 64 cd 01 2c a4 6e 61 6d 65 a1 63"},
      {Value(""), "a0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValueHex(c.value), c.hex) << QuarnObject::ConvertToJSONString(c.value);
  }
  EXPECT_EQ(ToHex(Write(QuarnObject{{"a", 1}})), "81 a1 61 01");
  EXPECT_EQ(ToHex(Write(QuarnObject{})), "80");
}

TEST(MsgPackWriter, LengthHeaders) {
  // Five bytes take 14 characters, ten digits and four spaces, and the checks cut this to the
  // header and the first content byte. A length up to 31 sits in the first byte, up to 255 in one
  // more byte, up to 65535 in two.
  auto text = [](std::size_t n) { return ValueHex(Value(std::string(n, 'x'))).substr(0, 14); };
  EXPECT_EQ(text(31).substr(0, 5), "bf 78");
  EXPECT_EQ(text(32).substr(0, 8), "d9 20 78");
  EXPECT_EQ(text(255).substr(0, 8), "d9 ff 78");
  EXPECT_EQ(text(256).substr(0, 11), "da 01 00 78");
  EXPECT_EQ(text(65536), "db 00 01 00 00");
  // A list count up to 15 sits in the first byte. There is no form with a one-byte count, so 16
  // already takes the two bytes after dc.
  auto list = [](std::size_t n) {
    auto l = std::make_shared<List>(n, Value(1));
    return ValueHex(Value(l)).substr(0, 14);
  };
  EXPECT_EQ(list(15).substr(0, 5), "9f 01");
  EXPECT_EQ(list(16).substr(0, 11), "dc 00 10 01");
  EXPECT_EQ(list(65536), "dd 00 01 00 00");
  QuarnObject big;
  // 70000 is 0x11170, above 65535, so the map needs the four-byte count after df.
  for (int i = 0; i < 70000; ++i) big.Set("k" + std::to_string(i), i);
  Bytes b = Write(big);
  EXPECT_EQ(ToHex(std::span(b).first(5)), "df 00 01 11 70");
  QuarnObject sixteen;
  for (int i = 0; i < 16; ++i) sixteen.Set("k" + std::to_string(i), i);
  Bytes sixteen_bytes = Write(sixteen);
  EXPECT_EQ(ToHex(std::span(sixteen_bytes).first(3)), "de 00 10");
  // And the 70000 entries read back, in order.
  Value back = MessagePackDeserializer::Parse(b);
  ASSERT_TRUE(back.IsQuarnObject());
  EXPECT_EQ(back.AsDictionary()->Count(), 70000u);
  EXPECT_EQ(back.AsDictionary()->Entries()[69999].first, "k69999");
}

TEST(MsgPackWriter, GrowthRuleAndCallerHeader) {
  MessagePackSerializerNonAlloc writer;
  EXPECT_EQ(writer.MaxUsedBufferSize(), 0);
  Bytes buffer;
  writer.Serialize(buffer, QuarnObject{{"a", 1}});
  // 1 (first value), 6 (map of one entry), then max(1 + 6, 2 * 6) for the key.
  EXPECT_EQ(buffer.size(), 12u);
  EXPECT_EQ(writer.MaxUsedBufferSize(), 12);
  writer.Serialize(buffer, QuarnObject{{"s", Value(std::string(40, 'x'))}});
  // The 40-byte text at position 3 needs 45: max(48, 24).
  EXPECT_EQ(buffer.size(), 48u);
  EXPECT_EQ(writer.MaxUsedBufferSize(), 48);
  writer.Serialize(buffer, QuarnObject{});
  EXPECT_EQ(buffer.size(), 48u);  // never shrunk
  QuarnObject floats{{"f", 1.5}};
  Bytes exact(9);  // 81 a1 66 cb: the 8 float bytes need 12 > 9: max(12, 18)
  auto seg = writer.Serialize(exact, floats);
  EXPECT_EQ(exact.size(), 18u);
  EXPECT_EQ(seg.size(), 12u);
  EXPECT_EQ(writer.MaxUsedBufferSize(), 48);  // the largest so far stays

  Bytes framed = {0xde, 0xad, 0xbe, 0xef};
  MessagePackSerializerNonAlloc framer;
  // Writing starts at index 4, but the returned segment starts at index 0, so it covers the
  // caller's header and the message together.
  auto out = framer.Serialize(framed, 4, QuarnObject{{"a", 1}});
  EXPECT_EQ(ToHex(out), "de ad be ef 81 a1 61 01");
  EXPECT_EQ(out.data(), framed.data());

  Bytes roomy(10240);
  MessagePackSerializerNonAlloc transport;
  transport.Serialize(roomy, QuarnObject{{"a", 1}});
  // The buffer had room and did not grow, so the number stays 0: it records the size a buffer was
  // grown to, not the bytes written.
  EXPECT_EQ(transport.MaxUsedBufferSize(), 0);
  EXPECT_EQ(roomy.size(), 10240u);
}

TEST(MsgPackReader, HeaderBytesGiveTheirKinds) {
  struct Case {
    const char* hex;
    ValueKind kind;
    const char* json;
  };
  // The header byte decides the kind, not the number: 5 is Int32 as 05 but UInt64 as cf. 93 d4 05
  // c7 is a list of three, where d4 reads as null, 05 as 5 and c7 as null. In a2 c3 28 the c3
  // starts a two-byte character that 28 does not continue, so U+FFFD replaces it and 28 stays as
  // "(".
  const Case cases[] = {
      {"05", ValueKind::Int32, "5"},
      {"cc c8", ValueKind::Int32, "200"},
      {"cd 01 2c", ValueKind::UInt16, "300"},
      {"ce 00 01 11 70", ValueKind::UInt32, "70000"},
      {"cf 00 00 00 00 00 00 00 05", ValueKind::UInt64, "5"},
      {"d0 e0", ValueKind::Int32, "-32"},
      {"d1 ff 80", ValueKind::Int32, "-128"},
      {"d2 ff ff 80 00", ValueKind::Int32, "-32768"},
      {"d3 ff ff ff ff ff ff ff ff", ValueKind::Int64, "-1"},
      {"e0", ValueKind::Int32, "-32"},
      {"ca 3f c0 00 00", ValueKind::Float, "1.5"},
      {"cb 3f f8 00 00 00 00 00 00", ValueKind::Double, "1.5"},
      {"c4 02 0a 0b", ValueKind::Bytes, "[10,11]"},
      {"c3", ValueKind::Bool, "true"},
      {"c0", ValueKind::Null, "null"},
      {"c1", ValueKind::Null, "null"},
      {"a3 61 62 63", ValueKind::String, "\"abc\""},
      {"d9 01 61", ValueKind::String, "\"a\""},
      {"92 01 02", ValueKind::List, "[1,2]"},
      {"dc 00 01 c2", ValueKind::List, "[false]"},
      {"dd 00 00 00 01 c2", ValueKind::List, "[false]"},
      // ext types read as null and their payload is read as the next values
      {"93 d4 05 c7", ValueKind::List, "[null,5,null]"},
      {"95 c8 c9 d5 d6 d7", ValueKind::List, "[null,null,null,null,null]"},
      {"81 a1 61 01", ValueKind::QuarnObject, "{\"a\":1}"},
      {"de 00 01 a1 61 01", ValueKind::QuarnObject, "{\"a\":1}"},
      {"df 00 00 00 01 a1 61 01", ValueKind::QuarnObject, "{\"a\":1}"},
      {"82 a1 61 01 a1 61 02", ValueKind::QuarnObject, "{\"a\":2}"},       // repeated key
      {"82 01 02 a1 62 03", ValueKind::QuarnObject, "{\"\":2,\"b\":3}"},  // non-text key
      {"a2 c3 28", ValueKind::String, "\"\xEF\xBF\xBD(\""},                // invalid UTF-8
  };
  for (const auto& c : cases) {
    Value v = MessagePackDeserializer::Parse(Hex(c.hex));
    // The kind is checked apart from the text, since 1.5 as Float and as Double, or 5 as Int32 and
    // as UInt64, print alike.
    EXPECT_EQ(v.Kind(), c.kind) << c.hex;
    EXPECT_EQ(QuarnObject::ConvertToJSONString(v), c.json) << c.hex;
  }

  // 32768 is 0x8000, with the top bit of the two-byte length set, so a signed reading would make
  // it negative. Text gets the same length below.
  Bytes bin = Hex("c5 80 00");
  bin.resize(3 + 32768, 7);
  Value b = MessagePackDeserializer::Parse(bin);
  ASSERT_EQ(b.Kind(), ValueKind::Bytes);
  EXPECT_EQ((*b.GetIf<BytesPtr>())->size(), 32768u);
  Bytes str = Hex("da 80 00");
  str.resize(3 + 32768, 'q');
  Value s = MessagePackDeserializer::Parse(str);
  EXPECT_EQ(s.GetIf<std::string>()->size(), 32768u);
}

TEST(MsgPackReader, MalformedInputFailsWithoutReadingPastTheData) {
  const char* bad[] = {
      "",                       // nothing
      "81 a1 61",               // map value missing
      "cd 01",                  // short number
      "a5 61 62",               // short text
      "c6 00 00 00 10 01",      // short byte array
      "db 80 00 00 00",         // text length above 2^31-1
      "c6 ff ff ff ff",         // byte-array length above 2^31-1
      "dd ff ff ff ff",         // negative list count
      "df 80 00 00 00",         // negative map count
      "dd 7f ff ff ff 01",      // a huge count and little data
      "81 db 00 00 00 10 61",   // short text key
  };
  for (const char* hex : bad) {
    Bytes exact = Hex(hex);
    // Only MessagePackParseError passes, so a count of 2147483647 with one byte after it must not
    // end in a failed allocation.
    EXPECT_THROW(MessagePackDeserializer::Parse(exact), MessagePackParseError) << hex;
  }
  // 0x91 is a list of one item, so each byte opens a level, and the final 01 gives the innermost
  // list its item.
  Bytes deep(MessagePackDeserializer::kMaxDepth, 0x91);
  deep.push_back(0x01);
  EXPECT_NO_THROW(MessagePackDeserializer::Parse(deep));
  // The extra level goes in front, so the data is still complete and depth is the only reason left
  // to fail.
  deep.insert(deep.begin(), 0x91);
  EXPECT_THROW(MessagePackDeserializer::Parse(deep), MessagePackParseError);
}

TEST(MsgPackReader, SegmentsAndStreams) {
  Bytes data = Hex("ff ff 81 a1 61 01 02");
  // Parsing starts at index 2, after the two ff bytes, and stops at the end of the map; the 02
  // left over is no error.
  ArraySegment segment{&data, 2, 1};  // the count is not consulted
  EXPECT_EQ(QuarnObject::ConvertToJSONString(MessagePackDeserializer::Parse(segment)), "{\"a\":1}");
  ArraySegment past{&data, 8, 0};
  EXPECT_THROW(MessagePackDeserializer::Parse(past), MessagePackParseError);

  std::string bytes = "\x81\xa1\x61\x01\xcd\x01\x2c";
  // The stream holds two values end to end. Parse consumes the bytes of one value only, so the
  // second call finds cd 01 2c, which is 300, and the third finds no data.
  std::istringstream stream(bytes);
  EXPECT_EQ(QuarnObject::ConvertToJSONString(MessagePackDeserializer::Parse(stream)), "{\"a\":1}");
  EXPECT_EQ(MessagePackDeserializer::Parse(stream).Kind(), ValueKind::UInt16);
  EXPECT_THROW(MessagePackDeserializer::Parse(stream), MessagePackParseError);
  // The length 2147483647 is within the limit, but a single byte follows. The missing data must
  // show up as a parse error.
  std::istringstream huge(std::string("\xdb\x7f\xff\xff\xff\x61", 6));
  EXPECT_THROW(MessagePackDeserializer::Parse(huge), MessagePackParseError);
}

// Parsed values share storage with the rest of their message; each must stay usable on its
// own, wherever it goes, once the message and everything else of it are gone.
TEST(MsgPackReader, PartsOfAMessageOutliveIt) {
  auto rows = std::make_shared<List>();
  for (int i = 0; i < 50; ++i) {
    auto row = std::make_shared<QuarnObject>();
    row->Set("id", i);
    row->Set("name", Value("a name longer than the short-text buffer " + std::to_string(i)));
    rows->push_back(Value(row));
  }
  QuarnObject doc;
  doc.Set("data", rows);
  Bytes buffer;
  MessagePackSerializerNonAlloc writer;
  // The segment refers to buffer, so buffer must stay unchanged until the message is parsed below.
  auto written = writer.Serialize(buffer, doc);

  QuarnObjectPtr kept, grown, onWorker;
  ListPtr list;
  Dictionary moved;
  {
    Value parsed = MessagePackDeserializer::Parse(written);
    // GetIf is tested for null before it is dereferenced, so a wrong kind leaves list null and
    // stops at the assertion below.
    list = parsed.AsQuarnObject()->Item("data").GetIf<ListPtr>() ? *parsed.AsQuarnObject()->Item("data").GetIf<ListPtr>() : nullptr;
    ASSERT_TRUE(list);
    kept = (*list)[3].AsQuarnObject();
    grown = (*list)[4].AsQuarnObject();
    onWorker = (*list)[5].AsQuarnObject();
    // Moves the entries of row 6 into a Dictionary declared outside this block, which has to work
    // after the row itself is gone.
    moved = std::move(*(*list)[6].AsQuarnObject());
  }
  list.reset();  // the last hold on the message itself

  EXPECT_EQ(kept->ToJSONString(), "{\"id\":3,\"name\":\"a name longer than the short-text buffer 3\"}");
  // Growing a parsed map after its message went: new entries, then the hash index.
  for (int k = 0; k < 40; ++k) grown->Set("k" + std::to_string(k), k);
  // The two parsed entries, id and name, plus the 40 new ones.
  EXPECT_EQ(grown->Count(), 42u);
  EXPECT_EQ(grown->SafeGetValue<std::int32_t>("k39", -1), 39);
  EXPECT_EQ(grown->SafeGetValue<std::int32_t>("id", -1), 4);
  EXPECT_EQ(moved.Count(), 2u);
  EXPECT_EQ(QuarnObject::SafeGetString(&moved, "name", ""), "a name longer than the short-text buffer 6");
  // The last piece goes on another thread, as replies handed between threads do.
  std::thread worker([p = std::move(onWorker)]() mutable {
    EXPECT_EQ(p->SafeGetValue<std::int32_t>("id", -1), 5);
    // The worker holds the last pointer to this row, so the row is released on a thread other than
    // the one that parsed it.
    p.reset();
  });
  worker.join();
  kept.reset();
  grown.reset();
}

TEST(MsgPackRoundTrip, RandomTreesReadBackNormalised) {
  MessagePackSerializerNonAlloc writer;
  // The buffer is reused for all seeds and does not shrink, so bytes of a longer earlier message
  // can follow the current one. Only the returned segment may be parsed.
  Bytes buffer;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    TreeMaker maker(seed);
    auto tree = maker.MakeMap(0, false);
    auto seg = writer.Serialize(buffer, *tree);
    Value back = MessagePackDeserializer::Parse(seg);
    Value expected = Normalize(Value(tree));
    ASSERT_TRUE(DeepEquals(back, expected))
        << "seed " << seed << "\n" << QuarnObject::ConvertToJSONString(back) << "\n"
        << QuarnObject::ConvertToJSONString(expected);
  }
}

TEST(MsgPackRoundTrip, EveryPrefixParsesOrFails) {
  TreeMaker maker(7);
  auto tree = maker.MakeMap(0, false);
  Bytes full = Write(*tree);
  for (std::size_t n = 0; n < full.size(); ++n) {
    Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    // The result is dropped, as a prefix may parse or fail. Another exception type than
    // MessagePackParseError is not caught and fails the test.
    try {
      MessagePackDeserializer::Parse(prefix);
    } catch (const MessagePackParseError&) {
    }
  }
}

// An independent decoder sees the same numbers and texts.
bool SameAsMsgpackCxx(const Value& v, const msgpack::object& o) {
  // v has to be normalised first: Char, Bytes, Dictionary and Convertable have no case here and
  // return false.
  switch (v.Kind()) {
    case ValueKind::Null: return o.type == msgpack::type::NIL;
    case ValueKind::Bool: return o.type == msgpack::type::BOOLEAN && o.via.boolean == *v.GetIf<bool>();
    case ValueKind::Int32:
    case ValueKind::Int64:
    case ValueKind::UInt16:
    case ValueKind::UInt32:
    case ValueKind::UInt64: {
      // msgpack-cxx sorts integers by sign and not by width, so the five integer kinds share this
      // branch. The conversion must succeed before the numbers are compared.
      if (o.type == msgpack::type::POSITIVE_INTEGER) {
        std::uint64_t u = 0;
        return TryConvert<std::uint64_t>(v, u) == ConvertStatus::Ok && u == o.via.u64;
      }
      std::int64_t s = 0;
      return o.type == msgpack::type::NEGATIVE_INTEGER &&
             TryConvert<std::int64_t>(v, s) == ConvertStatus::Ok && s == o.via.i64;
    }
    // msgpack-cxx keeps a FLOAT32 in the double field f64 too, and widening the float for the
    // comparison is exact.
    case ValueKind::Float: return o.type == msgpack::type::FLOAT32 && o.via.f64 == *v.GetIf<float>();
    case ValueKind::Double: return o.type == msgpack::type::FLOAT64 && o.via.f64 == *v.GetIf<double>();
    case ValueKind::String:
      return o.type == msgpack::type::STR &&
             std::string_view(o.via.str.ptr, o.via.str.size) == *v.GetIf<std::string>();
    case ValueKind::List: {
      const List& l = **v.GetIf<ListPtr>();
      // The sizes are compared before the items, so the loop cannot index past the decoded array.
      if (o.type != msgpack::type::ARRAY || o.via.array.size != l.size()) return false;
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (!SameAsMsgpackCxx(l[i], o.via.array.ptr[i])) return false;
      }
      return true;
    }
    case ValueKind::QuarnObject: {
      const Dictionary& d = *v.AsDictionary();
      if (o.type != msgpack::type::MAP || o.via.map.size != d.Count()) return false;
      for (std::size_t i = 0; i < d.Count(); ++i) {
        const auto& kv = o.via.map.ptr[i];
        if (kv.key.type != msgpack::type::STR ||
            std::string_view(kv.key.via.str.ptr, kv.key.via.str.size) != d.Entries()[i].first ||
            !SameAsMsgpackCxx(d.Entries()[i].second, kv.val)) {
          return false;
        }
      }
      return true;
    }
    default: return false;
  }
}

TEST(MsgPackCrossCheck, LibrariesDecodeOurBytesToTheSameValues) {
  MessagePackSerializerNonAlloc writer;
  Bytes buffer;
  for (unsigned seed = 100; seed < 160; ++seed) {
    TreeMaker maker(seed);
    auto tree = maker.MakeMap(0, false);
    auto seg = writer.Serialize(buffer, *tree);
    Value expected = Normalize(Value(tree));
    // The handle owns the decoded tree, so it has to live until the comparison is done.
    msgpack::object_handle oh =
        msgpack::unpack(reinterpret_cast<const char*>(seg.data()), seg.size());
    EXPECT_TRUE(SameAsMsgpackCxx(expected, oh.get())) << "seed " << seed;

    // nlohmann reads the same document; compare through our JSON of the normalised tree for
    // the parts both represent alike (integers and texts).
    nlohmann::json j = nlohmann::json::from_msgpack(seg.begin(), seg.end());
    // Compares the number of top-level entries only; exact values are checked on the small map
    // below.
    EXPECT_EQ(j.size(), tree->Count()) << "seed " << seed;
  }
  // -2147483647 - 1 keeps the number an int, since the literal 2147483648 does not fit one. 2^63
  // is one above the largest Int64, so it can only come back right as an unsigned number.
  QuarnObject q{{"i", -32}, {"j", -2147483647 - 1}, {"u", std::uint64_t{1} << 63}, {"s", Value("\u00e9")}};
  auto seg = writer.Serialize(buffer, q);
  nlohmann::json j = nlohmann::json::from_msgpack(seg.begin(), seg.end());
  EXPECT_EQ(j["i"].get<int>(), -32);
  EXPECT_EQ(j["j"].get<std::int64_t>(), -2147483648LL);
  EXPECT_EQ(j["u"].get<std::uint64_t>(), std::uint64_t{1} << 63);
  EXPECT_EQ(j["s"].get<std::string>(), "\u00e9");
}

TEST(BitConverter, BigEndianAndArgumentChecks) {
  const EndianBitConverter& big = EndianBitConverter::Big();
  EXPECT_EQ(&big, &EndianBitConverter::Big());
  EXPECT_EQ(big.GetBytes(std::int16_t{-2}), Hex("ff fe"));
  EXPECT_EQ(big.GetBytes(std::uint32_t{0x01020304}), Hex("01 02 03 04"));
  EXPECT_EQ(big.GetBytes(1.5f), Hex("3f c0 00 00"));
  EXPECT_EQ(big.GetBytes(std::int64_t{-1}), Hex("ff ff ff ff ff ff ff ff"));
  // The values start at indexes 1 and 3, so reads cannot rely on alignment. ff fe is -2 as a
  // signed number and 0xfffe as an unsigned one, and the double takes the last eight of the eleven
  // bytes.
  Bytes b = Hex("00 ff fe 3f f8 00 00 00 00 00 00");
  EXPECT_EQ(big.ToInt16(b, 1), -2);
  EXPECT_EQ(big.ToUInt16(b, 1), 0xfffe);
  EXPECT_EQ(big.ToDouble(b, 3), 1.5);
  // Runs the call and returns the name of the argument it rejected, or "" if nothing was thrown.
  auto param = [&](auto call) -> std::string {
    try {
      call();
    } catch (const ArgumentNullError& e) {
      return e.ParamName();
    } catch (const ArgumentOutOfRangeError& e) {
      return e.ParamName();
    }
    return "";
  };
  EXPECT_EQ(param([&] { big.ToInt32(std::span<const std::uint8_t>(), 0); }), "buffer");
  EXPECT_EQ(param([&] { big.ToInt32(b, -1); }), "index");
  // Index 4 leaves seven of the eleven bytes and the read needs eight, so the error names "bytes"
  // and not "index".
  EXPECT_EQ(param([&] { big.ToInt64(b, 4); }), "bytes");
}

}  // namespace
}  // namespace Ostrel::MessagePack
