/*
 * Checks the JSON writer and reader against exact texts, value kinds, error messages and nesting
 * limits. The reader tests rest on two helpers: one returns the decoded value, the other turns a
 * parse failure into its message, which is compared with a full text built from message, position
 * and input. The whole input is read while the decoder is constructed, so a failure test needs no
 * further call. The helpers default to strict mode, and lenient cases pass false. Round-trip tests
 * read written text back and compare the second text with the first.
 */
#include "foundation/message/json_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/message/quarn_object.h"

namespace Ostrel {
namespace {

// The decoder is not used after its construction, which already does the parse. "(no error)"
// stands for success, so a caller compares one string in either case. Another exception type is
// not caught and fails the calling test.
std::string ErrorOf(std::string_view input, bool strict = true) {
  try {
    JSONDecoder decoder(input, strict);
  } catch (const JSONParseError& e) {
    return e.what();
  }
  return "(no error)";
}

// Envelope("Expecting a digit", 1, "-") gives: QuarnObjectJSONParserError : Expecting a digit at
// position: 1 near "-". The input goes in unescaped, quotes included.
std::string Envelope(std::string_view message, std::size_t position, std::string_view input) {
  return "QuarnObjectJSONParserError : " + std::string(message) +
         " at position: " + std::to_string(position) + " near \"" + std::string(input) + "\"";
}

Value Decode(std::string_view input, bool strict = true) {
  return JSONDecoder(input, strict).getValue();
}

struct Converted : IQuarnObjectConvertable {
  QuarnObjectPtr ConvertToQuarnObject() const override {
    return std::make_shared<QuarnObject>(QuarnObject{{"id", 7}});
  }
};

TEST(JsonWriter, WritesCompactTextInTheOwnForm) {
  auto data = std::make_shared<QuarnObject>(QuarnObject{{"ok", true}, {"v", 1.5f}});
  QuarnObject envelope{{"t", Value("user.login")}, {"id", 5}, {"data", data}};
  EXPECT_EQ(envelope.ToJSONString(), R"({"t":"user.login","id":5,"data":{"ok":true,"v":1.5}})");

  // The key "params" is written as "param" at both levels. It is not merged with a real "param"
  // key, so the outer object shows "param" twice.
  auto inner = std::make_shared<QuarnObject>(QuarnObject{{"params", 1}});
  QuarnObject params{{"params", inner}, {"param", 2}};
  EXPECT_EQ(params.ToJSONString(), R"({"param":{"param":1},"param":2})");

  struct Case {
    Value value;
    const char* json;
  };
  // Only the quote and the backslash are escaped in these texts; the line feed and \x01 go out
  // raw. NaN and infinity become bare words, which standard JSON does not have. -9007199254740993
  // is -(2^53 + 1), which a double cannot hold, so it would change if integers passed through one.
  const Case cases[] = {
      {Value("x\"y\\z"), R"("x\"y\\z")"},
      {Value("line\nfeed\x01\u00e9"), "\"line\nfeed\x01\u00e9\""},
      {Value(), "null"},
      {Value(std::make_shared<List>(List{Value("x"), Value()})), R"(["x",null])"},
      {Value(std::make_shared<Bytes>(Bytes{1, 2})), "[1,2]"},
      {Value(1e-5f), "1e-05"},
      {Value(1e15), "1e+15"},
      {Value(0.1f), "0.1"},
      {Value(std::numeric_limits<float>::quiet_NaN()), "nan"},
      {Value(-std::numeric_limits<double>::infinity()), "-infinity"},
      {Value(false), "false"},
      {Value(std::int64_t{-9007199254740993}), "-9007199254740993"},
      {Value(std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
      {Value(std::uint16_t{300}), "300"},
      {Value::Char(u'"'), R"("\"")"},
      {Value(ConvertablePtr(std::make_shared<Converted>())), R"({"id":7})"},
      {Value(std::make_shared<Dictionary>(Dictionary{{"k", Value("v")}})), R"({"k":"v"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuarnObject::ConvertToJSONString(c.value), c.json);

  std::string builder = "prefix:";
  QuarnObject::ConvertToJSONString(Value(1), builder);
  EXPECT_EQ(builder, "prefix:1");
}

// A number without fraction or exponent takes the first kind that holds it: Int32, then Int64,
// then Float. 2147483647 is the largest Int32, so 2147483648 becomes Int64. A fraction or exponent
// gives Float even for a whole number such as 1e2.
TEST(JsonReader, NumberKinds) {
  EXPECT_EQ(Decode("2147483647").Kind(), ValueKind::Int32);
  EXPECT_EQ(Decode("-2147483648").Kind(), ValueKind::Int32);
  EXPECT_EQ(*Decode("2147483648").GetIf<std::int64_t>(), 2147483648LL);
  EXPECT_EQ(Decode("9223372036854775807").Kind(), ValueKind::Int64);
  EXPECT_EQ(Decode("99999999999999999999").Kind(), ValueKind::Float);
  EXPECT_EQ(*Decode("1.0").GetIf<float>(), 1.0f);
  EXPECT_EQ(*Decode("1e2").GetIf<float>(), 100.0f);
  EXPECT_EQ(*Decode("-1.5E-2").GetIf<float>(), -0.015f);
  // Too small for a float, this becomes zero without an error, whereas 1e39, too large, is refused
  // in ErrorTextsAndPositions.
  EXPECT_EQ(*Decode("1e-50").GetIf<float>(), 0.0f);
  Value zero = Decode("-0");
  EXPECT_EQ(zero.Kind(), ValueKind::Int32);
  EXPECT_EQ(*zero.GetIf<std::int32_t>(), 0);
  EXPECT_EQ(*Decode("0x1F", false).GetIf<std::int32_t>(), 31);
  // The 32 bits are taken as a signed pattern, so all ones is -1 and not 4294967295 as an Int64.
  EXPECT_EQ(*Decode("0xFFFFFFFF", false).GetIf<std::int32_t>(), -1);
  EXPECT_TRUE(std::isnan(*Decode("NaN", false).GetIf<float>()));
  EXPECT_TRUE(std::isnan(*Decode("NAN", false).GetIf<float>()));
}

TEST(JsonReader, StringsEscapesAndComments) {
  EXPECT_EQ(*Decode(R"("\q\b\u0041\/\"\\\n\r\t")").GetIf<std::string>(), "\\q\\bA/\"\\\n\r\t");
  EXPECT_EQ(*Decode(R"("x\"y\\z")").GetIf<std::string>(), "x\"y\\z");
  EXPECT_EQ(*Decode("\"raw\nline\"").GetIf<std::string>(), "raw\nline");
  EXPECT_EQ(*Decode(R"("\ud83d\ude00 \u00e9")").GetIf<std::string>(), "\U0001F600 \u00e9");
  // The x parts the two surrogates, so they form no pair and each is replaced by U+FFFD.
  EXPECT_EQ(*Decode(R"("\ud83dx\ude00")").GetIf<std::string>(), "\uFFFDx\uFFFD");
  EXPECT_EQ(*Decode("\"\u00e9\U0001F600\"").GetIf<std::string>(), "\u00e9\U0001F600");

  auto q = QuarnObject::FromJSONString("// note\n{\"a\":1}");
  EXPECT_EQ(q->ToJSONString(), R"({"a":1})");
  q = QuarnObject::FromJSONString("{ /* c */ \"a\" /**/ : /*/ still */ [1 , 2] } // end");
  EXPECT_EQ(q->ToJSONString(), R"({"a":[1,2]})");
  // The second "a" replaces the value of the first but keeps its place at the front.
  q = QuarnObject::FromJSONString(R"({"a":1,"a":2,"n":null,"t":true,"f":false})");
  EXPECT_EQ(q->ToJSONString(), R"({"a":2,"n":null,"t":true,"f":false})");
  EXPECT_TRUE(q->Item("n").IsNull());
  EXPECT_TRUE(q->ContainsKey("n"));
  // A NUL ends the input.
  EXPECT_EQ(QuarnObject::FromJSONString(std::string_view("{}\0garbage", 10))->Count(), 0u);
}

TEST(JsonReader, FromJSONStringNeedsAnObjectOrNull) {
  EXPECT_EQ(QuarnObject::FromJSONString("null"), nullptr);
  // The text is valid JSON, so the error is about the kind of the top value: InvalidCastError, not
  // JSONParseError.
  EXPECT_THROW(QuarnObject::FromJSONString("[1,2]"), InvalidCastError);
  EXPECT_THROW(QuarnObject::FromJSONString("\"s\""), InvalidCastError);
  auto nested = QuarnObject::FromJSONString(R"({"a":{"b":[{"c":1}]}})");
  EXPECT_TRUE(nested->Item("a").IsQuarnObject());
}

// Every error text in full, with its position in UTF-16 units.
TEST(JsonReader, ErrorTextsAndPositions) {
  struct Case {
    // A std::string built with an explicit length, since some inputs hold a NUL at which a C
    // string would end.
    std::string input;
    bool strict;
    std::string message;
    std::size_t position;
  };
  const Case cases[] = {
      {R"({"a":1}x)", true, "Unexpected characters left in input stream!", 8},
      {R"({"a":1} 1)", true, "Unexpected characters left in input stream!", 9},
      {R"({"a":1}{})", true, "Unexpected characters left in input stream!", 9},
      {R"({"a":1,})", true, "Expecting string but found }", 8},
      {R"({,})", true, "Expecting string but found ,", 3},
      {"[1", true, "Unexpected end of input", 2},
      {"[", true, "Unexpected end of input", 1},
      {R"({"a":)", true, "Unexpected end of input", 5},
      {"", true, "Unexpected end of input", 0},
      {"007", true, "A digit cannot immediately follow 0", 2},
      {"1.", true, "Expecting a digit", 2},
      {"-", true, "Expecting a digit", 1},
      {"1e", true, "Scientific notation number needs exponent value", 2},
      {"1e+", true, "Scientific notation number needs exponent value", 3},
      {"+1", true, "Unexpected + encountered", 1},
      {R"("\u00G1")", true, " Excepted a hex digit, but found: G", 6},
      {"/* x", true, "Multi-line comment not closed", 4},
      {"/*/", true, "Multi-line comment not closed", 3},
      {"/x", true, "Unexpected \"x\" encountered (expecting '/' or '*' )", 2},
      {"tru", true, "Expecting 'true' but found tru", 3},
      {"trUe", true, "Expecting 'true' but found trUe", 4},
      {"fals3", true, "Expecting 'false' but found fals3", 5},
      {"nul!", true, "Expecting 'null' but found nul!", 4},
      {"Nab", true, "Expecting 'nan' but found Nab", 3},
      {"NaN", true, "Unexpected NaN", 3},
      {"[1 2]", true, "Expecting ] or , but found 2", 5},
      {R"({"a" 1})", true, "Expecting : but found 1", 7},
      {R"({"a":1 true})", true, "Expecting } or , but found True", 12},
      {"{1:2}", true, "Expecting string but found 1", 3},
      {R"("abc)", true, "Unterminated string literal", 4},
      {R"("abc\)", true, "Unterminated string literal", 5},
      {std::string("\"ab\0\"", 5), true, "Unterminated string literal", 4},
      {std::string("[\"\\\0\"]", 6), true, "Unterminated string literal", 4},
      {std::string("[\"\\\0\"]", 6), false, "Unterminated string literal", 4},
      {"[,]", true, "Unexpected ,", 3},
      {"[1,]", true, "Unexpected ]", 4},
      {"[:]", true, "Unexpected :", 3},
      {"[0x1F]", true, "Unexpected x encountered", 3},
      {"0x1F", true, "Unexpected characters left in input stream!", 2},
      {"[1e39]", true, "Number Infinity is not valid!", 6},
      {"[-1e39]", true, "Number -Infinity is not valid!", 7},
      {"[,1]", false, "Leading commas are not supported. Expecting ']' but found 1", 4},
      {R"({,"a":1})", false, "Leading commas are not supported.  Expecting '}' but found a", 6},
      {"0x", false, "Number in hex format require at least one hex digit after \"0x\"", 2},
      {"[null,]]", false, "Unexpected characters left in input stream!", 0},  // lenient: not checked
      // Positions count UTF-16 units: \u00e9 is one, the emoji two.
      {"{\"\u00e9\U0001F600\":x}", true, "Unexpected x encountered", 8},
      {"\u00e9", true, "Unexpected \u00e9 encountered", 1},
      {"[\"\U0001F600\",\U0001F600]", true, "Unexpected \U0001F600 encountered", 8},
  };
  for (const auto& c : cases) {
    // In a lenient case position 0 marks input that must parse, and the message is ignored. The
    // strict case with empty input also has position 0 and must still reach the check below.
    if (!c.strict && c.position == 0) {
      EXPECT_EQ(ErrorOf(c.input, false), "(no error)") << c.input;
      continue;
    }
    // what() is a C string: an input holding a NUL is quoted up to it.
    EXPECT_EQ(ErrorOf(c.input, c.strict), Envelope(c.message, c.position, c.input).c_str()) << c.input;
  }
}

TEST(JsonReader, StrictAndLenientModes) {
  struct Case {
    const char* input;
    const char* lenient;  // the value written back, or nullptr for a failure
  };
  const Case cases[] = {
      {"[,]", "[]"},           {"{,}", "{}"},     {"[1,]", "[1]"},
      {R"({"a":1,})", R"({"a":1})"}, {"0x1F", "31"}, {R"({"a":1}x)", R"({"a":1})"},
      {"NaN", "nan"},
  };
  for (const auto& c : cases) {
    // The same input has to fail in strict mode, or the row would show no difference between the
    // modes.
    EXPECT_NE(ErrorOf(c.input, true), "(no error)") << c.input;
    EXPECT_EQ(QuarnObject::ConvertToJSONString(Decode(c.input, false)), c.lenient) << c.input;
  }
}

TEST(JsonReader, NestingDepthIsLimited) {
  std::string ok(JSONDecoder::kMaxDepth, '[');
  ok += std::string(JSONDecoder::kMaxDepth, ']');
  EXPECT_NO_THROW(Decode(ok));
  // No bracket is closed, yet the depth error is expected and not the one for the end of input:
  // the 513th bracket is refused once it is read.
  std::string deep(JSONDecoder::kMaxDepth + 1, '[');
  EXPECT_EQ(ErrorOf(deep), Envelope("Nesting deeper than 512 levels", 513, deep));
  std::string objects;
  // Each level is five characters, so 512 levels take 2560. The next brace is character 2561 and
  // the tokenizer stands one further, at 2562.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_NE(ErrorOf(objects).find("Nesting deeper than 512 levels at position: 2562"),
            std::string::npos);
}

TEST(JsonWriter, StopsAtTheReadersNestingLimit) {
  // 512 levels (the object and 511 lists) are written and read back; one more is refused and
  // the builder keeps what it held.
  Value lists(std::make_shared<List>());
  // Runs 510 times around the empty list, which makes the 511 lists.
  for (int i = 1; i < 511; ++i) lists = Value(std::make_shared<List>(List{lists}));
  QuarnObject q{{"a", lists}};
  const std::string text = q.ToJSONString();
  EXPECT_EQ(QuarnObject::FromJSONString(text)->ToJSONString(), text);
  q.Set("a", Value(std::make_shared<List>(List{lists})));
  std::string builder = "kept";
  EXPECT_THROW(QuarnObject::ConvertToJSONString(q, builder), std::invalid_argument);
  EXPECT_EQ(builder, "kept");

  auto self = std::make_shared<QuarnObject>();
  // The object holds itself, so writing it would descend without end if the depth limit did not
  // stop it.
  self->Set("me", self);
  EXPECT_THROW(self->ToJSONString(), std::invalid_argument);
  self->Clear();  // breaks the cycle
}

TEST(JsonReader, EveryPrefixOfAValidTextParsesOrFails) {
  const std::string fixtures[] = {
      R"({"t":"user.login","id":5,"data":{"ok":true,"v":1.5,"list":[1,-2,3.5e3,null,false]}})",
      "// c\n{\"s\":\"\\u00e9\\ud83d\\ude00\\n\\\"\", /* b */ \"e\":\"\u00e9\U0001F600\"}",
      R"({"n":[[[{"x":-0}]]],"big":99999999999999999999,"neg":-2147483649})",
  };
  for (const std::string& text : fixtures) {
    ASSERT_NO_THROW(QuarnObject::FromJSONString(text)) << text;
    for (std::size_t n = 0; n < text.size(); ++n) {
      // The prefix gets a block of its own, so a read past its end leaves the allocation, where a
      // memory checker can notice it, and does not land in the rest of the fixture.
      std::vector<char> exact(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
      std::string_view prefix(exact.data(), exact.size());
      for (bool strict : {true, false}) {
        // Either outcome will do, but only JSONParseError is caught, so another exception type
        // fails the test.
        try {
          JSONDecoder decoder(prefix, strict);
        } catch (const JSONParseError&) {
        }
      }
    }
  }
}

TEST(JsonReader, TokenizerYieldsTokensUntilTheEnd) {
  JSONTokenizer tokenizer(R"({"a":[1,true]})", true);
  std::vector<JSONTokenType> types;
  while (auto token = tokenizer.getNextToken()) types.push_back(token->type);
  const std::vector<JSONTokenType> expected = {
      JSONTokenType::LEFT_BRACE,   JSONTokenType::STRING, JSONTokenType::COLON,
      JSONTokenType::LEFT_BRACKET, JSONTokenType::NUMBER, JSONTokenType::COMMA,
      JSONTokenType::TRUE,         JSONTokenType::RIGHT_BRACKET, JSONTokenType::RIGHT_BRACE};
  EXPECT_EQ(types, expected);
  // Pins the number behind the enumerator, so inserting or moving one before NAN_ fails here.
  EXPECT_EQ(static_cast<int>(JSONTokenType::NAN_), 12);
}

TEST(JsonRoundTrip, WriterOutputReadsBack) {
  auto inner = std::make_shared<QuarnObject>(QuarnObject{{"k", Value("v\"\\")}});
  // 2^40 is past Int32 and comes back as Int64; a small Int64 such as 5 would come back as Int32.
  QuarnObject q{{"i", 1}, {"l", std::int64_t{1} << 40}, {"f", 0.25f}, {"b", true}, {"n", nullptr},
                {"s", Value("\u00e9\n")}, {"o", inner},
                {"a", std::make_shared<List>(List{Value(1), Value("x")})}};
  auto back = QuarnObject::FromJSONString(q.ToJSONString());
  // Equal texts do not prove equal kinds, so two kinds are checked separately below.
  EXPECT_EQ(back->ToJSONString(), q.ToJSONString());
  EXPECT_EQ(back->Item("l").Kind(), ValueKind::Int64);
  EXPECT_EQ(back->Item("f").Kind(), ValueKind::Float);
}

}  // namespace
}  // namespace Ostrel
