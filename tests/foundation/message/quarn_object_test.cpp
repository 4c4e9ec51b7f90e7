/*
 * Pins down how QuarnObject stores, reads, copies, compares, disposes and serialises values, and
 * how DictionaryUtility and TypeConverter convert the same values. Many tests are tables: a row
 * holds a stored Value and its expected outcome, One() puts it under the key "k", and a typed read
 * is compared with the row. The three ways of reading differ on failure: TryGetValue returns false
 * and resets its output, SafeGetValue and SafeGetString fall back to a default, and TypeConverter
 * throws. The JSON tests share NestedLists and StandardError to build deep input and capture error
 * text. The locale test changes process-wide state and puts it back before it ends.
 */
#include "foundation/message/quarn_object.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <stdexcept>

#include "foundation/message/dictionary_utility.h"
#include "foundation/message/invariant.h"
#include "foundation/message/type_converter.h"

namespace Ostrel {
namespace {

using Utils::DictionaryUtility;

// Builds the one-entry object that the table rows are read from, so rows need only name a value
// and the key is "k" throughout.
QuarnObject One(Value v) {
  QuarnObject q;
  q.Set("k", std::move(v));
  return q;
}

// Minimal convertible value for the JSON writer test: its output shows up as {"converted":true},
// which proves the writer called ConvertToQuarnObject.
struct Converted : IQuarnObjectConvertable {
  QuarnObjectPtr ConvertToQuarnObject() const override {
    auto q = std::make_shared<QuarnObject>();
    q->Set("converted", true);
    return q;
  }
};

TEST(QuarnObject, MissingKeyReadsAsNullOrDefault) {
  QuarnObject q;
  EXPECT_TRUE(q.Item("nope").IsNull());
  EXPECT_TRUE(q["nope"].IsNull());
  EXPECT_EQ(q.SafeGetValue<std::int32_t>("nope", 7), 7);
  EXPECT_EQ(q.SafeGetString("nope", "x"), "x");
  // Starts at 99 so that the 0 expected below can only come from TryGetValue writing its output on
  // failure. Callers can't keep a preset default in that variable; SafeGetValue is the call for
  // that.
  std::int32_t out = 99;
  EXPECT_FALSE(q.TryGetValue("nope", out));
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(QuarnObject::TryGetValue(nullptr, "k", out));
}

TEST(QuarnObject, KeysKeepInsertionOrderAndReplaceInPlace) {
  QuarnObject q;
  // Keys run backwards from k39 to k0 while values run up from 0, so key kN holds 39 - N: k39
  // holds 0, k21 holds 18 and k0 holds 39. Insertion order is therefore the reverse of numeric key
  // order, and a sorted container would fail the front() check.
  for (int i = 0; i < 40; ++i) q.Set("k" + std::to_string(39 - i), i);
  q.Set("k39", Value("first"));  // replacing keeps the place
  ASSERT_EQ(q.Count(), 40u);
  EXPECT_EQ(q.Entries().front().first, "k39");
  EXPECT_EQ(*q["k39"].GetIf<std::string>(), "first");
  EXPECT_EQ(*q["k0"].GetIf<std::int32_t>(), 39);  // found through the index
  EXPECT_TRUE(q.Remove("k20"));
  EXPECT_FALSE(q.ContainsKey("k20"));
  // k21 was inserted just before the removed k20 and must still map to its own value, 39 - 21 =
  // 18.
  EXPECT_EQ(*q["k21"].GetIf<std::int32_t>(), 18);
  EXPECT_EQ(q.Count(), 39u);
}

// A copy duplicates the entries but shares the nested objects and lists, hence the pointer
// comparisons. The QuarnObject kind belongs to the container and not to its entries: copying into
// a Dictionary drops it, and building a QuarnObject from that Dictionary gives it back.
TEST(QuarnObject, CopiesAreShallow) {
  auto nested = std::make_shared<QuarnObject>();
  auto list = std::make_shared<List>();
  QuarnObject q;
  q.Set("n", nested);
  q.Set("l", list);
  QuarnObject copy(q);
  Dictionary plain(q);
  EXPECT_TRUE(copy.IsQuarnObject());
  EXPECT_FALSE(plain.IsQuarnObject());
  QuarnObject from_plain(plain);
  EXPECT_TRUE(from_plain.IsQuarnObject());
  EXPECT_EQ(copy["n"].AsQuarnObject(), nested);
  EXPECT_EQ(*copy["l"].GetIf<ListPtr>(), list);
  EXPECT_EQ(*plain["l"].GetIf<ListPtr>(), list);
}

// Typed reads: (stored value, expected success, expected result) per target type.
TEST(QuarnObject, TypedReadsFollowTheInvariantTable) {
  struct IntCase {
    Value stored;
    bool ok;
    std::int32_t value;
  };
  // Floating values round to the nearest integer with ties going to the even one: 2.5 gives 2, 3.5
  // gives 4 and -2.5 gives -2. The range check applies to the rounded result, so 2147483647.5
  // becomes 2147483648 and fails. Text is stricter than numbers: spaces around it and a sign are
  // accepted, but "12.5" and "1,000" fail instead of being rounded or stripped. A null fails here,
  // unlike in the reference reads.
  const IntCase int_cases[] = {
      {Value(std::int64_t{5}), true, 5},
      {Value(std::int64_t{2147483648}), false, 0},
      {Value("12"), true, 12},
      {Value(" 12 "), true, 12},
      {Value("+12"), true, 12},
      {Value("-12"), true, -12},
      {Value("12.5"), false, 0},
      {Value("1,000"), false, 0},
      {Value(""), false, 0},
      {Value(2.5), true, 2},
      {Value(3.5), true, 4},
      {Value(-2.5f), true, -2},
      {Value(2147483647.5), false, 0},
      {Value(std::numeric_limits<double>::quiet_NaN()), false, 0},
      {Value(std::uint16_t{300}), true, 300},
      {Value(std::uint64_t{1} << 40), false, 0},
      {Value(true), true, 1},
      {Value::Char(u'A'), true, 65},
      {Value(), false, 0},
      {Value(std::make_shared<List>()), false, 0},
  };
  for (const auto& c : int_cases) {
    QuarnObject q = One(c.stored);
    // -1 is not an expected result in any row, so a read that left the output untouched would be
    // caught in the failing rows, which expect 0.
    std::int32_t out = -1;
    EXPECT_EQ(q.TryGetValue("k", out), c.ok) << q.ToJSONString();
    EXPECT_EQ(out, c.value) << q.ToJSONString();
  }

  struct BoolCase {
    Value stored;
    bool ok;
    bool value;
  };
  // Text counts only as "true" or "false", in any letter case and with spaces around it, so "1" is
  // refused although the number 2 reads as true. Numbers are compared with zero directly: 0.1f is
  // true, which truncating to an integer first would turn into false.
  const BoolCase bool_cases[] = {
      {Value(), false, false},        {Value("true"), true, true},   {Value(" FALSE "), true, false},
      {Value("TrUe"), true, true},    {Value("1"), false, false},    {Value("yes"), false, false},
      {Value(2), true, true},         {Value(0.0), true, false},     {Value(0.1f), true, true},
      {Value(std::uint64_t{0}), true, false},
  };
  for (const auto& c : bool_cases) {
    QuarnObject q = One(c.stored);
    // Starts as true because a failed read must reset it to false.
    bool out = true;
    EXPECT_EQ(q.TryGetValue("k", out), c.ok) << q.ToJSONString();
    EXPECT_EQ(out, c.value) << q.ToJSONString();
  }
  EXPECT_TRUE(One(Value("1")).SafeGetValue<bool>("k", true));  // "1" is not a boolean text

  struct FloatCase {
    Value stored;
    bool ok;
    float value;
  };
  // Unlike integer text, float text may hold group commas, so "1,234.5" reads as 1234.5. Values
  // outside the float range still succeed: "1e50" becomes infinity and "1e-50" becomes 0.
  const FloatCase float_cases[] = {
      {Value("1,234.5"), true, 1234.5f}, {Value(" -1.5e2 "), true, -150.0f}, {Value("1e50"), true, INFINITY},
      {Value("abc"), false, 0.0f},       {Value(std::int64_t{3}), true, 3.0f}, {Value(false), true, 0.0f},
      {Value("1e-50"), true, 0.0f},
  };
  for (const auto& c : float_cases) {
    QuarnObject q = One(c.stored);
    float out = -1;
    EXPECT_EQ(q.TryGetValue("k", out), c.ok) << q.ToJSONString();
    EXPECT_EQ(out, c.value) << q.ToJSONString();
  }

  // The largest int64 has no exact double; it would round up to 9223372036854775808. Reading it
  // back exactly shows that integer text is not parsed through floating point, and the next value
  // up must fail as out of range.
  std::int64_t big = 0;
  EXPECT_TRUE(One(Value("9223372036854775807")).TryGetValue("k", big));
  EXPECT_EQ(big, std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(One(Value("9223372036854775808")).TryGetValue("k", big));
}

// For reference targets a stored null is a successful read that yields a null pointer, so true
// alone doesn't mean the pointer can be dereferenced. Otherwise the kind must fit, with no
// conversion between dictionaries, byte arrays and lists.
TEST(QuarnObject, ReferenceReadsAcceptNullAndExactKindsOnly) {
  auto nested = std::make_shared<QuarnObject>();
  auto plain = std::make_shared<Dictionary>();
  QuarnObject q;
  q.Set("null", nullptr);
  q.Set("q", nested);
  q.Set("d", plain);
  q.Set("bytes", std::make_shared<Bytes>(Bytes{1, 2}));
  q.Set("n", 5);

  QuarnObjectPtr qo;
  EXPECT_TRUE(q.TryGetValue("null", qo));
  EXPECT_EQ(qo, nullptr);
  EXPECT_TRUE(q.TryGetValue("q", qo));
  EXPECT_EQ(qo, nested);
  EXPECT_FALSE(q.TryGetValue("d", qo));  // a plain dictionary is not a QuarnObject
  DictionaryPtr d;
  EXPECT_TRUE(q.TryGetValue("q", d));  // but a QuarnObject is a dictionary
  EXPECT_TRUE(q.TryGetValue("d", d));
  ListPtr l;
  EXPECT_FALSE(q.TryGetValue("bytes", l));  // a byte array is not a list
  EXPECT_FALSE(q.TryGetValue("n", l));

  // Strings take null as a successful empty text, which the initial "x" makes visible. Numbers are
  // formatted, but a byte array has no string form and fails.
  std::string s = "x";
  EXPECT_TRUE(q.TryGetValue("null", s));
  EXPECT_EQ(s, "");
  EXPECT_TRUE(q.TryGetValue("n", s));
  EXPECT_EQ(s, "5");
  EXPECT_FALSE(q.TryGetValue("bytes", s));
  // A Value target takes whatever is stored, null included, and keeps its kind.
  Value any;
  EXPECT_TRUE(q.TryGetValue("null", any));
  EXPECT_TRUE(q.TryGetValue("q", any));
  EXPECT_TRUE(any.IsQuarnObject());
}

TEST(QuarnObject, SafeGetStringGivesInvariantText) {
  struct Case {
    Value stored;
    const char* text;
  };
  // Numbers print with the fewest digits that identify them in their own type, so 0.1f and 0.1
  // both give "0.1". Small values switch to exponent form between 0.0001 and 1E-05. For large ones
  // the digit count matters as well as the size: 1e7f has one significant digit and prints as
  // "1E+07", while 16777216.0f needs all eight and stays plain. Negative zero keeps its sign.
  const Case cases[] = {
      {Value(), ""},
      {Value(true), "True"},
      {Value(false), "False"},
      {Value(1.5f), "1.5"},
      {Value(0.1f), "0.1"},
      {Value(0.1), "0.1"},
      {Value(1e-5), "1E-05"},
      {Value(0.0001), "0.0001"},
      {Value(1e15), "1E+15"},
      {Value(1e14), "100000000000000"},
      {Value(1e7f), "1E+07"},
      {Value(16777216.0f), "16777216"},
      {Value(123456789012345680000.0), "1.2345678901234568E+20"},
      {Value(12345678901234560.0), "1.234567890123456E+16"},
      {Value(1234567.0f), "1234567"},
      {Value(12345678.0f), "12345678"},
      {Value(-0.5), "-0.5"},
      {Value(-0.0), "-0"},
      {Value(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {Value(-std::numeric_limits<float>::infinity()), "-Infinity"},
      {Value(-42), "-42"},
      {Value(std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
      {Value::Char(u'\u00e9'), "\u00e9"},
      {Value("text"), "text"},
  };
  for (const auto& c : cases) {
    // The null row expects "" and not "default": the default stands in for a missing key or
    // object, not for a stored null.
    EXPECT_EQ(One(c.stored).SafeGetString("k", "default"), c.text);
  }
  EXPECT_EQ(QuarnObject::SafeGetString(nullptr, "k", "d"), "d");
}

TEST(QuarnObject, NumberTextIgnoresTheProcessLocale) {
  std::locale previous;
  try {
    // The named locale is constructed before global() runs, so when it isn't installed the throw
    // leaves the process locale as it was and the skip needs no restore.
    std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no comma-decimal locale installed";
  }
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  EXPECT_EQ(One(Value(1.5f)).SafeGetString("k", ""), "1.5");
  float f = 0;
  // In this locale the comma is the decimal mark, so a locale-aware parser would stop at 1.234
  // instead of reading 1234.5.
  EXPECT_TRUE(One(Value("1,234.5")).TryGetValue("k", f));
  EXPECT_EQ(f, 1234.5f);
  EXPECT_EQ(One(Value(2.25)).ToJSONString(), "{\"k\":2.25}");
  // Both the C++ and the C locale are process-wide, so they are put back for the tests that run
  // after this one.
  std::locale::global(previous);
  std::setlocale(LC_ALL, "C");
}

TEST(DictionaryUtility, GetValueBoolReadsNumbersAndTextAndThrowsOnOtherText) {
  struct Case {
    Value stored;
    bool expected;
  };
  // This getter is looser than TryGetValue<bool>: numeric text counts, so "1" is true and "0.0" is
  // false. The call passes true as the default, so each false row must come from the stored value,
  // while empty text and null give the same true as the default.
  const Case cases[] = {
      {Value("1"), true},   {Value("0"), false},     {Value("0.0"), false}, {Value("TRUE"), true},
      {Value(""), true},    {Value(), true},         {Value(" 2 "), true},  {Value("false"), false},
      {Value(true), true},  {Value(false), false},   {Value(0), false},     {Value(0.5f), true},
  };
  for (const auto& c : cases) {
    QuarnObject q = One(c.stored);
    EXPECT_EQ(DictionaryUtility::GetValue<bool>(&q, "k", true), c.expected) << q.ToJSONString();
  }
  QuarnObject empty;
  EXPECT_FALSE(DictionaryUtility::GetValue<bool>(&empty, "k", false));
  EXPECT_TRUE(DictionaryUtility::GetValue<bool>(nullptr, "k", true));
  QuarnObject yes = One(Value("yes"));
  // Text that is neither a number nor a boolean throws even though a default was given, so bool
  // callers have to expect FormatError.
  EXPECT_THROW(DictionaryUtility::GetValue<bool>(&yes, "k", false), FormatError);
  // Other types never throw.
  EXPECT_EQ(DictionaryUtility::GetValue<std::int32_t>(&yes, "k", 3), 3);
  EXPECT_EQ(DictionaryUtility::GetValue<std::string>(&yes, "k", "d"), "yes");
}

TEST(DictionaryUtility, MergeAddsAndReplacesShallowly) {
  auto list = std::make_shared<List>();
  QuarnObject dst{{"a", 1}, {"b", 2}};
  Dictionary src{{"b", Value("two")}, {"c", list}};
  DictionaryUtility::Merge(dst, src);
  // "b" keeps its second place although its value changed type, and "c" is appended after it.
  EXPECT_EQ(dst.ToJSONString(), "{\"a\":1,\"b\":\"two\",\"c\":[]}");
  EXPECT_EQ(*dst["c"].GetIf<ListPtr>(), list);
}

// Equality ignores entry order and treats NaN as equal to NaN, but it is strict about kind: int32
// 1 differs from int64 1. Nested objects and lists match by pointer only.
TEST(QuarnObject, ContentEqualsComparesKindsValuesAndIdentity) {
  auto shared = std::make_shared<QuarnObject>();
  QuarnObject a{{"a", 1}, {"b", Value("x")}, {"n", shared}, {"nan", Value(NAN)}};
  QuarnObject same{{"nan", Value(NAN)}, {"n", shared}, {"b", Value("x")}, {"a", 1}};
  EXPECT_TRUE(QuarnObject::ContentEquals(&a, &same));
  EXPECT_TRUE(QuarnObject::ContentEquals(&a, &a));
  EXPECT_TRUE(QuarnObject::ContentEquals(nullptr, nullptr));
  EXPECT_FALSE(QuarnObject::ContentEquals(&a, nullptr));

  QuarnObject one{{"a", 1}};
  QuarnObject one_again{{"a", 1}};
  QuarnObject one64{{"a", std::int64_t{1}}};
  QuarnObject u300{{"a", std::uint16_t{300}}};
  QuarnObject i300{{"a", 300}};
  QuarnObject more{{"a", 1}, {"b", 1}};
  EXPECT_TRUE(QuarnObject::ContentEquals(&one, &one_again));
  EXPECT_FALSE(QuarnObject::ContentEquals(&one, &one64));
  EXPECT_FALSE(QuarnObject::ContentEquals(&u300, &i300));
  EXPECT_FALSE(QuarnObject::ContentEquals(&one, &more));

  // Both objects hold {"b":1}, yet they are unequal because the nested pointers differ.
  QuarnObject nested1{{"a", std::make_shared<QuarnObject>(QuarnObject{{"b", 1}})}};
  QuarnObject nested2{{"a", std::make_shared<QuarnObject>(QuarnObject{{"b", 1}})}};
  EXPECT_FALSE(QuarnObject::ContentEquals(&nested1, &nested2));
  QuarnObject list1{{"a", std::make_shared<List>()}};
  QuarnObject list2{{"a", std::make_shared<List>()}};
  EXPECT_FALSE(QuarnObject::ContentEquals(&list1, &list2));
}

// Dispose walks down through nested QuarnObjects and empties them, even when others still share
// them. It doesn't look inside lists and leaves plain dictionaries alone, so in_list and plain
// keep their entry.
TEST(QuarnObject, DisposeEmptiesNestedObjectsButNotLists) {
  auto inner = std::make_shared<QuarnObject>(QuarnObject{{"x", 1}});
  auto deeper = std::make_shared<QuarnObject>(QuarnObject{{"y", 2}});
  inner->Set("deeper", deeper);
  auto in_list = std::make_shared<QuarnObject>(QuarnObject{{"z", 3}});
  auto list = std::make_shared<List>(List{Value(in_list)});
  auto plain = std::make_shared<Dictionary>(Dictionary{{"p", 1}});
  QuarnObject q{{"inner", inner}, {"list", list}, {"plain", plain}};
  q.Dispose();
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_EQ(inner->Count(), 0u);
  EXPECT_EQ(deeper->Count(), 0u);
  EXPECT_EQ(in_list->Count(), 1u);
  EXPECT_EQ(list->size(), 1u);
  EXPECT_EQ(plain->Count(), 1u);
  q.Set("again", 1);  // still usable
  EXPECT_EQ(q.Count(), 1u);
}

// The exception reaches the caller and both entries survive, so entries must not be cleared until
// the values have been disposed of.
TEST(QuarnObject, DisposeErrorLeavesEntries) {
  struct Throwing : IQuarnObjectConvertable, IDisposable {
    QuarnObjectPtr ConvertToQuarnObject() const override { return nullptr; }
    void Dispose() override { throw std::runtime_error("cannot"); }
  };
  QuarnObject q{{"t", ConvertablePtr(std::make_shared<Throwing>())}, {"n", 1}};
  EXPECT_THROW(q.Dispose(), std::runtime_error);
  EXPECT_EQ(q.Count(), 2u);
}

TEST(QuarnObject, StandardJsonWrapsNonObjectsAndKeepsNestedObjectsPlain) {
  auto wrapped = QuarnObject::FromStandardJSONString("[1,2]");
  const ListPtr* list = wrapped->Item("data").GetIf<ListPtr>();
  // Fatal on purpose, as are the size check after it: the lines below dereference the pointer and
  // index the list.
  ASSERT_NE(list, nullptr);
  ASSERT_EQ((*list)->size(), 2u);
  EXPECT_EQ(*(**list)[0].GetIf<std::int64_t>(), 1);
  EXPECT_TRUE(QuarnObject::FromStandardJSONString("null")->Item("data").IsNull());
  // Needed beside the IsNull check, because a missing key also reads as null. This shows that
  // "data" was really stored.
  EXPECT_TRUE(QuarnObject::FromStandardJSONString("null")->ContainsKey("data"));

  auto obj = QuarnObject::FromStandardJSONString(
      R"({"n":{"m":{"k":1}},"big":18446744073709551615,"u":5,"neg":-5,"f":1.5,"s":"\u00e9"})");
  const Value& n = obj->Item("n");
  EXPECT_EQ(n.Kind(), ValueKind::Dictionary);  // plain, not a QuarnObject
  EXPECT_EQ(n.AsDictionary()->operator[]("m").Kind(), ValueKind::Dictionary);
  EXPECT_EQ(obj->Item("big").Kind(), ValueKind::UInt64);
  EXPECT_EQ(obj->Item("u").Kind(), ValueKind::Int64);  // never unsigned in range
  EXPECT_EQ(obj->Item("neg").Kind(), ValueKind::Int64);
  EXPECT_EQ(obj->Item("f").Kind(), ValueKind::Double);
  EXPECT_EQ(obj->SafeGetString("s", ""), "\u00e9");
  EXPECT_THROW(QuarnObject::FromStandardJSONString("{"), std::invalid_argument);
}

// `levels` lists, one inside the other.
Value NestedLists(int levels) {
  Value v(std::make_shared<List>());
  for (int i = 1; i < levels; ++i) v = Value(std::make_shared<List>(List{v}));
  return v;
}

// Returns the message of the expected exception type, or a marker that matches no expected text
// when parsing succeeds. Any other exception type escapes and fails the test.
std::string StandardError(std::string_view text) {
  try {
    QuarnObject::FromStandardJSONString(text);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(QuarnObject, StandardJsonPairStopsAtTheNestingLimit) {
  // 512 levels (the object and 511 lists) read, write and read back; one more is refused.
  const std::string at_limit = "{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}";
  QuarnObjectPtr read = QuarnObject::FromStandardJSONString(at_limit);
  EXPECT_EQ(read->ToStandardJSONString(), at_limit);
  const std::string too_deep = "{\"a\":\n" + std::string(512, '[') + std::string(512, ']') + "}";
  EXPECT_EQ(StandardError(too_deep), "Nesting deeper than 512 levels at line 2, column 512");

  // What a settings file nested 100,000 levels deep gives: an error, not a stack overflow.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  deep += "1" + std::string(100000, '}');
  // Each level adds the five characters {"a": to the line, so the brace that opens level 513 sits
  // at column 512 * 5 + 1 = 2561.
  EXPECT_EQ(StandardError(deep), "Nesting deeper than 512 levels at line 1, column 2561");

  QuarnObject q;
  // The writer counts the outer object as well: 511 lists plus q make 512 levels, and 512 lists go
  // one over.
  q.Set("a", NestedLists(511));
  EXPECT_EQ(q.ToStandardJSONString(), at_limit);
  q.Set("a", NestedLists(512));
  EXPECT_THROW(q.ToStandardJSONString(), std::invalid_argument);
  // A dictionary that contains itself has no bottom, so the depth limit is what ends the walk. The
  // QuarnObject is a shallow copy whose "me" entry still points at self.
  auto self = std::make_shared<Dictionary>();
  self->Set("me", self);
  EXPECT_THROW(QuarnObject(*self).ToStandardJSONString(), std::invalid_argument);
  self->Clear();  // breaks the cycle
}

TEST(QuarnObject, StandardJsonErrorsNameTheLine) {
  // The place is ours; what follows it is the library's own wording.
  const std::pair<std::string, std::string> cases[] = {
      {"{\n  \"a\": 1,\n  \"b\": x\n}", "not valid JSON at line 3, column 8: syntax error"},
      {"{\"a\": 1", "not valid JSON at line 1, column 8: syntax error"},
      {"", "not valid JSON at line 1, column 1: syntax error"},
      {"{\"s\": \"\xff\"}", "not valid JSON at line 1, column 8: syntax error"},
  };
  // rfind with position 0 can match only at the start, which makes it a prefix test that ignores
  // the library's wording.
  for (const auto& [text, start] : cases) EXPECT_EQ(StandardError(text).rfind(start, 0), 0u) << StandardError(text);
}

// Widening 0.1f to double directly would print 0.10000000149011612, so the writer has to go
// through the float's short text. The invalid byte 0xFF becomes the replacement character U+FFFD
// instead of raising an error, and bytes are written as an array of numbers.
TEST(QuarnObject, StandardJsonWriterWidensFloatsByTheirShortestText) {
  auto bytes = std::make_shared<Bytes>(Bytes{1, 200});
  QuarnObject q{{"f", 0.1f}, {"c", Value::Char(u'x')}, {"b", bytes},
                {"conv", ConvertablePtr(std::make_shared<Converted>())}, {"bad", Value("\xff")}};
  EXPECT_EQ(q.ToStandardJSONString(),
            "{\"f\":0.1,\"c\":\"x\",\"b\":[1,200],\"conv\":{\"converted\":true},\"bad\":\"\xEF\xBF\xBD\"}");
}

// Convert applies conversions like those of TryGetValue but reports failure by exception type:
// FormatError for unreadable text, OverflowError for a number out of range and InvalidCastError
// for a kind that can't convert. A null is no error for int32 and gives 0.
TEST(TypeConverter, ConvertLetsErrorsThroughAndConvertsLists) {
  EXPECT_EQ(TypeConverter::Convert<std::int32_t>(Value("42")), 42);
  EXPECT_EQ(TypeConverter::Convert<std::int32_t>(Value()), 0);
  EXPECT_EQ(TypeConverter::Convert<std::string>(Value(true)), "True");
  EXPECT_THROW(TypeConverter::Convert<std::int32_t>(Value("x")), FormatError);
  EXPECT_THROW(TypeConverter::Convert<std::int32_t>(Value(std::int64_t{1} << 40)), OverflowError);
  EXPECT_THROW(TypeConverter::Convert<bool>(Value(std::make_shared<List>())), InvalidCastError);
  auto nested = std::make_shared<QuarnObject>();
  EXPECT_EQ(TypeConverter::Convert<QuarnObjectPtr>(Value(nested)), nested);
  EXPECT_THROW(TypeConverter::Convert<QuarnObjectPtr>(Value(1)), InvalidCastError);
  EXPECT_TRUE(TypeConverter::Convert<Value>(Value(nested)).IsQuarnObject());

  // Items are converted one by one, so a list of mixed kinds can fill a vector of a single type.
  auto list = std::make_shared<List>(List{Value(1), Value("2"), Value(3.0f)});
  EXPECT_EQ(TypeConverter::Convert<std::vector<std::int32_t>>(Value(list)),
            (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(TypeConverter::ConvertToList<std::vector<std::string>>(Value(list)),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(TypeConverter::ConvertToList<List>(Value(list)).size(), 3u);
  // ConvertToList accepts a byte array as a source, although reading one as a ListPtr fails.
  auto bytes = std::make_shared<Bytes>(Bytes{7, 8});
  EXPECT_EQ(TypeConverter::ConvertToList<std::vector<std::int64_t>>(Value(bytes)),
            (std::vector<std::int64_t>{7, 8}));
  // One bad item fails the whole conversion; no partial list is returned.
  auto bad = std::make_shared<List>(List{Value(1), Value("x")});
  EXPECT_THROW(TypeConverter::ConvertToList<std::vector<std::int32_t>>(Value(bad)), FormatError);
  EXPECT_THROW(TypeConverter::ConvertToList<std::vector<std::int32_t>>(Value(5)), InvalidCastError);
}

}  // namespace
}  // namespace Ostrel
