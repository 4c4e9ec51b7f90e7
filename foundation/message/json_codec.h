#pragma once
// The own JSON reader: a hand-written tokenizer and recursive-descent decoder with a strict
// mode (what every caller uses) and a lenient one. Objects become QuarnObjects, arrays lists,
// integers 32-bit (else 64-bit, else 32-bit float) and every number with a fraction or an
// exponent a 32-bit float. The writer is QuarnObject::ConvertToJSONString.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/message/value.h"

namespace Ostrel {

// Every parse failure: "QuarnObjectJSONParserError : <message> at position: <loc> near
// \"<whole input>\"", where loc counts UTF-16 code units up to just past the current
// character.
class JSONParseError : public std::runtime_error {
 public:
  JSONParseError(const std::string& message, std::size_t position, std::string_view input);
  const std::string& Message() const noexcept { return message_; }
  std::size_t Position() const noexcept { return position_; }

 private:
  std::string message_;
  std::size_t position_;
};

// `NULL_` and `NAN_` carry a trailing underscore: NULL and NAN are macros in C++.
enum class JSONTokenType : int {
  UNKNOWN = 0,
  COMMA = 1,
  LEFT_BRACE = 2,
  RIGHT_BRACE = 3,
  LEFT_BRACKET = 4,
  RIGHT_BRACKET = 5,
  COLON = 6,
  TRUE = 7,
  FALSE = 8,
  NULL_ = 9,
  STRING = 10,
  NUMBER = 11,
  NAN_ = 12,
};

struct JSONToken {
  JSONTokenType type = JSONTokenType::UNKNOWN;
  // The punctuation character (as a Char), true/false, null, the text, the number, or NaN.
  Value value;
};

class JSONTokenizer {
 public:
  // The tokenizer reads `s` in place: the text must outlive it.
  JSONTokenizer(std::string_view s, bool strict);

  // The next token, or nothing at the end of the input (or at a NUL character).
  std::optional<JSONToken> getNextToken();
  // The same without the optional: false at the end of the input. Only texts and numbers get
  // their value here; LiteralValue gives the others'.
  bool NextToken(JSONToken& token);
  static Value LiteralValue(const JSONToken& token);

  // Skips white space and comments; the decoder uses it to look past the top-level value.
  void skipIgnored();
  bool AtEnd() const noexcept { return ch == 0; }

  [[noreturn]] void parseError(const std::string& message) const;

 private:
  void nextChar() noexcept {
    const std::size_t len = jsonString.size();
    if (loc < len) {
      cur = loc;
      unsigned char c = static_cast<unsigned char>(jsonString[loc++]);
      if (c >= 0xC0) [[unlikely]] {
        SkipContinuation(c);
      }
      ch = c;
    } else {
      cur = len;
      ch = 0;
    }
  }
  // A whole multi-byte character is one character here, as one (or two) UTF-16 units.
  void SkipContinuation(unsigned char lead) noexcept;
  void skipDigits() noexcept;
  std::string_view CurrentCharText() const noexcept;
  void AppendCurrentChar(std::string& out) const;
  void AppendCurrentCharForMessage(std::string& msg) const;
  void readString(JSONToken& token);
  void readNumber(JSONToken& token);
  void readLiteral(JSONToken& token, std::string_view word, std::size_t extra, JSONTokenType type,
                   std::string_view expecting);

  std::string_view jsonString;
  std::size_t loc = 0;  // byte index of the next unread byte
  std::size_t cur = 0;  // byte index where the current character starts
  unsigned char ch = 0;  // first byte of the current character; 0 at the end
  bool strict;
};

class JSONDecoder {
 public:
  // Nesting of arrays and objects deeper than this is a parse error, so that outside input
  // cannot exhaust the stack.
  static constexpr int kMaxDepth = 512;  // named in the error text

  // Parses at construction; errors throw JSONParseError.
  JSONDecoder(std::string_view json, bool strict);
  const Value& getValue() const noexcept { return value; }
  Value TakeValue() noexcept { return std::move(value); }

 private:
  bool nextToken();
  Value parseValue();
  Value parseArray();
  Value parseObject();
  [[noreturn]] void unexpectedEnd() const;
  std::string TokenText() const;

  bool strict;
  JSONTokenizer tokenizer;
  JSONToken token;
  bool has_token = false;
  int depth = 0;
  Value value;
};

}  // namespace Ostrel
