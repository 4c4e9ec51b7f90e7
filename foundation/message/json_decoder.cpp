/*
 * Turns JSON text into a Value tree in one pass, with the tokenizer one character ahead and the
 * decoder one token ahead. The tokenizer's shared state is ch, the character being looked at, cur,
 * where it starts, and loc, just past it; each reader begins on its first character and leaves the
 * first one after it loaded. JSONDecoder does the whole parse in its constructor by recursive
 * descent over a single reused token, and FromJSONString takes the finished value from it. Strict
 * and lenient mode differ in hexadecimal numbers, NaN, stray commas and left-over input. Every
 * syntax error ends in parseError, which throws.
 */
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/message/invariant.h"
#include "foundation/message/json_codec.h"
#include "foundation/message/message_arena.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/type_converter.h"
#include "foundation/message/utf8.h"

namespace Ostrel {

namespace {

// The complete input is quoted in the text, so the message grows with the document that failed to
// parse.
std::string BuildMessage(const std::string& message, std::size_t position, std::string_view input) {
  std::string text;
  text.reserve(message.size() + input.size() + 64);
  text.append("QuarnObjectJSONParserError : ");
  text.append(message);
  text.append(" at position: ");
  Invariant::AppendUInt64(text, position);
  text.append(" near \"");
  text.append(input);
  text.push_back('"');
  return text;
}

inline bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
// Gives -1 for anything that is not a hexadecimal digit, including the 0 that stands for the end
// of input, so callers catch a cut-off number or escape with the same test. For example 'b' gives
// 98 - 97 + 10 = 11.
inline int HexValue(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

JSONParseError::JSONParseError(const std::string& message, std::size_t position,
                               std::string_view input)
    : std::runtime_error(BuildMessage(message, position, input)),
      message_(message),
      position_(position) {}

// --- tokenizer ---------------------------------------------------------------------------------

JSONTokenizer::JSONTokenizer(std::string_view s, bool strict_mode)
    : jsonString(s), strict(strict_mode) {
  // The readers test ch before they advance, so the first character has to be loaded before any of
  // them runs.
  nextChar();
}

// Expects loc just past the lead byte. It stops early at the end of the input or at a byte that is
// not of the form 10xxxxxx, so a truncated sequence does not swallow what follows: with E2 82 22
// only 82 is skipped and the quote 22 is still seen.
void JSONTokenizer::SkipContinuation(unsigned char lead) noexcept {
  const std::size_t len = jsonString.size();
  std::size_t n = Utf8::SequenceLength(lead);
  for (std::size_t i = 1; i < n && loc < len && (static_cast<unsigned char>(jsonString[loc]) & 0xC0) == 0x80; ++i) {
    ++loc;
  }
}

void JSONTokenizer::skipDigits() noexcept {
  // The current character is a digit: step over the run in one go.
  const char* data = jsonString.data();
  const std::size_t len = jsonString.size();
  std::size_t i = loc;
  while (i < len && data[i] >= '0' && data[i] <= '9') ++i;
  // The scan began after the current digit; loc now stands on the first non-digit, which nextChar
  // then loads. If the digits run to the end, ch becomes 0.
  loc = i;
  nextChar();
}

std::string_view JSONTokenizer::CurrentCharText() const noexcept {
  // substr throws when its start lies beyond the text, so the end of the input is answered with an
  // empty view first.
  if (cur >= jsonString.size()) return {};
  return jsonString.substr(cur, loc - cur);
}

void JSONTokenizer::AppendCurrentChar(std::string& out) const {
  // At the end of the input there is no character; a NUL byte of the text is kept as it is.
  out.append(CurrentCharText());
}

void JSONTokenizer::AppendCurrentCharForMessage(std::string& msg) const {
  // Error texts travel as C strings: a NUL would cut off the position and the input.
  if (ch != 0) msg.append(CurrentCharText());
}

void JSONTokenizer::parseError(const std::string& message) const {
  // The prefix ends at loc, so the position counts up to and including the current character. It
  // is measured by Utf16Length, not in bytes: text before the error that is not ASCII makes it
  // smaller than the byte offset.
  throw JSONParseError(message, Utf8::Utf16Length(jsonString.substr(0, loc)), jsonString);
}

void JSONTokenizer::skipIgnored() {
  for (;;) {
    // Each round takes one run of white space and at most one comment. The loop ends when a round
    // moves nothing, which lets blanks and comments alternate freely.
    const std::size_t start = loc;
    while (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') nextChar();
    if (ch == '/') {
      nextChar();
      if (ch == '*') {
        // Block comment: the opening "*" never counts as part of the closing "*/".
        nextChar();
        for (;;) {
          if (ch == 0) parseError("Multi-line comment not closed");
          if (ch == '*') {
            nextChar();
            if (ch == '/') {
              nextChar();
              break;
            }
          } else {
            nextChar();
          }
        }
      } else if (ch == '/') {
        while (ch != '\n' && ch != 0) nextChar();
        if (ch == '\n') nextChar();
      } else {
        std::string msg = "Unexpected \"";
        AppendCurrentCharForMessage(msg);
        msg.append("\" encountered (expecting '/' or '*' )");
        parseError(msg);
      }
    }
    if (loc == start) return;
  }
}

// Unlike NextToken, this also fills in a value for punctuation and literal words, so the caller
// gets a self-contained token.
std::optional<JSONToken> JSONTokenizer::getNextToken() {
  JSONToken token;
  if (!NextToken(token)) return std::nullopt;
  token.value = LiteralValue(token);
  return token;
}

// Strings and numbers already carry their value. For the other types it is derived from the type
// alone, because a reused token may still hold the value of an earlier string or number.
Value JSONTokenizer::LiteralValue(const JSONToken& token) {
  switch (token.type) {
    case JSONTokenType::COMMA: return Value::Char(u',');
    case JSONTokenType::LEFT_BRACE: return Value::Char(u'{');
    case JSONTokenType::RIGHT_BRACE: return Value::Char(u'}');
    case JSONTokenType::LEFT_BRACKET: return Value::Char(u'[');
    case JSONTokenType::RIGHT_BRACKET: return Value::Char(u']');
    case JSONTokenType::COLON: return Value::Char(u':');
    case JSONTokenType::TRUE: return Value(true);
    case JSONTokenType::FALSE: return Value(false);
    case JSONTokenType::NAN_: return Value(std::numeric_limits<float>::quiet_NaN());
    case JSONTokenType::NULL_:
    case JSONTokenType::UNKNOWN: return Value();
    case JSONTokenType::STRING:
    case JSONTokenType::NUMBER: break;
  }
  return token.value;
}

// Starts on the first letter of the word; extra is the number of letters after it. What follows
// the word is not examined: "truex" yields TRUE and leaves the x for the next token.
void JSONTokenizer::readLiteral(JSONToken& token, std::string_view word, std::size_t extra,
                                JSONTokenType type, std::string_view expecting) {
  token.type = type;
  // Fast path: the literal is there as it is.
  if (jsonString.compare(cur, word.size(), word) == 0) {
    loc = cur + word.size();
    nextChar();
    return;
  }
  // The slow path gathers the letters really present, for the error text and for the second
  // spelling "NaN", which the fast path does not match. A NUL is left out, so input ending after
  // "tru" is reported as "tru".
  std::string possible;
  possible.push_back(static_cast<char>(ch));
  for (std::size_t i = 0; i < extra; ++i) {
    nextChar();
    AppendCurrentCharForMessage(possible);
  }
  bool match = possible == word;
  if (type == JSONTokenType::NAN_) match = possible == "NAN" || possible == "NaN";
  if (!match) parseError(std::string(expecting) + possible);
  nextChar();
}

bool JSONTokenizer::NextToken(JSONToken& token) {
  // A cheap filter before the call: it also lets through NUL and other control characters, which
  // skipIgnored leaves in place for the switch to end on or reject.
  if (ch <= ' ' || ch == '/') skipIgnored();
  switch (ch) {
    // A NUL byte inside the text gives the same result as the real end of the input. The token is
    // left untouched, so its type is meaningless after false.
    case 0: return false;
    case '{': token.type = JSONTokenType::LEFT_BRACE; break;
    case '}': token.type = JSONTokenType::RIGHT_BRACE; break;
    case '[': token.type = JSONTokenType::LEFT_BRACKET; break;
    case ']': token.type = JSONTokenType::RIGHT_BRACKET; break;
    case ',': token.type = JSONTokenType::COMMA; break;
    case ':': token.type = JSONTokenType::COLON; break;
    // The string, literal and number readers advance past their own text and return at once;
    // falling through to the shared nextChar below would lose a character.
    case '"': readString(token); return true;
    case 't': readLiteral(token, "true", 3, JSONTokenType::TRUE, "Expecting 'true' but found "); return true;
    case 'f': readLiteral(token, "false", 4, JSONTokenType::FALSE, "Expecting 'false' but found "); return true;
    case 'n': readLiteral(token, "null", 3, JSONTokenType::NULL_, "Expecting 'null' but found "); return true;
    case 'N': readLiteral(token, "NAN", 2, JSONTokenType::NAN_, "Expecting 'nan' but found "); return true;
    default:
      if (IsDigit(ch) || ch == '-') {
        readNumber(token);
        return true;
      }
      {
        std::string msg = "Unexpected ";
        AppendCurrentCharForMessage(msg);
        msg.append(" encountered");
        parseError(msg);
      }
  }
  // Punctuation carries no value here; LiteralValue gives it when asked.
  nextChar();
  return true;
}

void JSONTokenizer::readString(JSONToken& token) {
  token.type = JSONTokenType::STRING;
  // A token that still holds a string has its buffer cleared and refilled, which can save an
  // allocation for the next string.
  std::string* text = token.value.GetIf<std::string>();
  if (text == nullptr) {
    token.value = std::string();
    text = token.value.GetIf<std::string>();
  }
  std::string& out = *text;
  out.clear();
  char16_t pending_high = 0;  // a \u high surrogate waiting for its low half
  // A high surrogate with no low half after it becomes U+FFFD. This must run before anything else
  // is appended, or the replacement would land behind text that follows it.
  auto flush_pending = [&]() {
    if (pending_high != 0) {
      out.append("\xEF\xBF\xBD");
      pending_high = 0;
    }
  };
  const char* data = jsonString.data();
  const std::size_t len = jsonString.size();
  nextChar();  // past the opening quote
  for (;;) {
    // Plain characters in one run, up to a quote, a backslash or a NUL.
    std::size_t i = cur;
    // Scanning by bytes is enough: all bytes of a multi-byte UTF-8 sequence are 0x80 or above and
    // cannot equal the three stop characters. Raw line breaks and tabs are copied as they are.
    while (i < len) {
      char c = data[i];
      if (c == '"' || c == '\\' || c == '\0') break;
      ++i;
    }
    if (i > cur) {
      flush_pending();
      out.append(data + cur, i - cur);
    }
    loc = i;
    nextChar();
    if (ch == '"') break;
    if (ch == 0) parseError("Unterminated string literal");
    // An escape. A NUL (or the end) right after the backslash ends the string like any other.
    nextChar();
    if (ch == 0) parseError("Unterminated string literal");
    if (ch != 'u') flush_pending();
    // Escapes without a case of their own, \b and \f among them, reach the default branch and stay
    // two characters in the result.
    switch (ch) {
      case '"': out.push_back('"'); break;
      case '/': out.push_back('/'); break;
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        unsigned unit = 0;
        for (int k = 0; k < 4; ++k) {
          nextChar();
          int h = HexValue(ch);
          if (h < 0) {
            std::string msg = " Excepted a hex digit, but found: ";
            AppendCurrentCharForMessage(msg);
            parseError(msg);
          }
          unit = unit * 16 + static_cast<unsigned>(h);
        }
        // A second high surrogate first turns the waiting one into U+FFFD, then waits in its
        // place.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          flush_pending();
          pending_high = static_cast<char16_t>(unit);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          if (pending_high != 0) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(pending_high) - 0xD800) << 10) +
                          (unit - 0xDC00);
            pending_high = 0;
            Utf8::AppendCodePoint(out, cp);
          } else {
            out.append("\xEF\xBF\xBD");
          }
        } else {
          flush_pending();
          Utf8::AppendCodePoint(out, unit);
        }
        break;
      }
      default:
        // Any other escaped character keeps its backslash.
        out.push_back('\\');
        AppendCurrentChar(out);
        break;
    }
    nextChar();
  }
  flush_pending();
  nextChar();  // past the closing quote
}

// Checks the syntax while advancing, then converts the collected text to the narrowest fit: int32,
// then int64, then float. A fraction or exponent always means float, so 1 is an integer and 1.0 is
// not.
void JSONTokenizer::readNumber(JSONToken& token) {
  const std::size_t start = cur;
  bool negative = false;
  if (ch == '-') {
    negative = true;
    nextChar();
  }
  if (!IsDigit(ch)) parseError("Expecting a digit");
  bool integral = true;
  std::string hex_text;  // the decimal text that replaces a lenient-mode hexadecimal number
  std::size_t rest = 0;   // where the text after the hexadecimal digits starts
  bool hex = false;
  if (ch == '0') {
    nextChar();
    if (IsDigit(ch)) {
      parseError("A digit cannot immediately follow 0");
    } else if (!strict && ch == 'x') {
      nextChar();
      if (HexValue(ch) < 0) {
        parseError("Number in hex format require at least one hex digit after \"0x\"");
      }
      std::uint64_t bits = 0;
      int digits = 0;
      std::string hex_digits;
      while (HexValue(ch) >= 0) {
        hex_digits.push_back(static_cast<char>(ch));
        bits = (bits << 4) | static_cast<unsigned>(HexValue(ch));
        ++digits;
        // Leading zeros count towards the eight digits. The check comes after the shift, but nine
        // digits need only 36 bits, so bits cannot overflow.
        if (digits > 8) parseError("Number 0x" + hex_digits + " is not valid!");
        nextChar();
      }
      // The digits are taken as a 32-bit pattern: 0xFFFFFFFF becomes -1. Widening to 64 bits
      // before the sign is applied keeps -0x80000000 in range, giving 2147483648.
      std::int64_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
      if (negative) v = -v;
      Invariant::AppendInt64(hex_text, v);
      hex = true;
      rest = cur;
    }
  } else {
    skipDigits();
  }
  if (ch == '.') {
    integral = false;
    nextChar();
    if (!IsDigit(ch)) parseError("Expecting a digit");
    skipDigits();
  }
  if (ch == 'e' || ch == 'E') {
    integral = false;
    nextChar();
    if (ch == '+' || ch == '-') nextChar();
    if (!IsDigit(ch)) parseError("Scientific notation number needs exponent value");
    skipDigits();
  }
  std::string_view text = jsonString.substr(start, cur - start);
  if (hex) {
    // A fraction may follow the hexadecimal digits and is appended to their decimal form: 0x1F.5
    // becomes "31.5". An e right after the digits has already been taken as one of them, so an
    // exponent is possible only after a fraction.
    hex_text.append(jsonString.substr(rest, cur - rest));
    text = hex_text;
  }
  token.type = JSONTokenType::NUMBER;
  // 2147483648 fails the first conversion and becomes an int64; 9223372036854775808 fails both and
  // goes on as a float. "-0" turns into the integer 0 and loses its sign, while "-0.0" keeps it.
  if (integral) {
    const char* b = text.data();
    const char* e = b + text.size();
    std::int32_t i32 = 0;
    auto r = std::from_chars(b, e, i32);
    if (r.ec == std::errc() && r.ptr == e) {
      token.value = i32;
      return;
    }
    std::int64_t i64 = 0;
    r = std::from_chars(b, e, i64);
    if (r.ec == std::errc() && r.ptr == e) {
      token.value = i64;
      return;
    }
  }
  float f = 0;
  // The text already has the number syntax: read it directly, and only when it is out of the
  // float range go through the invariant reader, which tells overflow (infinite) from underflow.
  auto direct = std::from_chars(text.data(), text.data() + text.size(), f, std::chars_format::general);
  if (direct.ec == std::errc() && direct.ptr == text.data() + text.size()) {
    token.value = f;
    return;
  }
  if (Invariant::ParseFloat(text, f) != Invariant::ParseStatus::Ok || !std::isfinite(f)) {
    parseError("Number " + Invariant::FormatFloat(f) + " is not valid!");
  }
  token.value = f;
}

// --- decoder -----------------------------------------------------------------------------------

JSONDecoder::JSONDecoder(std::string_view json, bool strict_mode)
    : strict(strict_mode), tokenizer(json, strict_mode) {
  // Must be open before the first value is built, because MessageAllocate draws on the arena only
  // while a scope is active. The arena's first chunk is eight times this argument, four times the
  // input, within its limits: 1000 input bytes ask for 4000. Closing the scope does not free
  // blocks still in use, so the tree outlives the constructor.
  Detail::MessageArenaScope arena(json.size() / 2);
  nextToken();
  value = parseValue();
  // Lenient mode stops after the first complete value and does not look at the rest.
  if (strict) {
    tokenizer.skipIgnored();
    if (!tokenizer.AtEnd()) {
      // Whatever follows, valid token or not, is reported as left-over input.
      try {
        JSONToken extra;
        // Reading the token moves loc, and with it the position reported below; its own error, if
        // any, is dropped in favour of the left-over message.
        tokenizer.NextToken(extra);
      } catch (const JSONParseError&) {
      }
      tokenizer.parseError("Unexpected characters left in input stream!");
    }
  }
}

// The token is overwritten on each call, so anything needed from it must be moved out before.
// After false it still shows the previous type, which is why the result is tested before the type.
bool JSONDecoder::nextToken() {
  has_token = tokenizer.NextToken(token);
  return has_token;
}

void JSONDecoder::unexpectedEnd() const { tokenizer.parseError("Unexpected end of input"); }

std::string JSONDecoder::TokenText() const {
  return ToInvariantString(JSONTokenizer::LiteralValue(token));
}

// Expects the first token of the value to be loaded and returns with its last one still current,
// for instance the closing bracket. The caller has to call nextToken to go on.
Value JSONDecoder::parseValue() {
  if (!has_token) unexpectedEnd();
  switch (token.type) {
    case JSONTokenType::LEFT_BRACE: return parseObject();
    case JSONTokenType::LEFT_BRACKET: return parseArray();
    case JSONTokenType::STRING:
    // Moving is fine because the token is not looked at again before nextToken refills it.
    case JSONTokenType::NUMBER: return std::move(token.value);
    case JSONTokenType::TRUE: return Value(true);
    case JSONTokenType::FALSE: return Value(false);
    case JSONTokenType::NULL_: return Value();
    case JSONTokenType::NAN_:
      if (!strict) return Value(std::numeric_limits<float>::quiet_NaN());
      tokenizer.parseError("Unexpected " + TokenText());
    default: tokenizer.parseError("Unexpected " + TokenText());
  }
}

Value JSONDecoder::parseArray() {
  // Arrays and objects share this count, which bounds the recursion through parseValue. An error
  // leaves it raised, but the exception also ends the constructor, so no decoder with a wrong
  // depth remains.
  if (++depth > kMaxDepth) {
    tokenizer.parseError("Nesting deeper than 512 levels");
  }
  ListPtr list = Detail::NewMessageList();
  list->reserve(4);
  if (!nextToken()) unexpectedEnd();
  if (token.type == JSONTokenType::RIGHT_BRACKET) {
    --depth;
    return list;
  }
  // Lenient mode reads "[,]" as an empty array but refuses "[,1]". In strict mode the comma goes
  // to parseValue, which rejects it.
  if (!strict && token.type == JSONTokenType::COMMA) {
    if (!nextToken()) unexpectedEnd();
    if (token.type == JSONTokenType::RIGHT_BRACKET) {
      --depth;
      return list;
    }
    tokenizer.parseError("Leading commas are not supported. Expecting ']' but found " + TokenText());
  }
  for (;;) {
    list->push_back(parseValue());
    if (!nextToken()) unexpectedEnd();
    if (token.type == JSONTokenType::RIGHT_BRACKET) break;
    if (token.type == JSONTokenType::COMMA) {
      if (!nextToken()) unexpectedEnd();
      // Allows a single trailing comma: "[1,]" has one element. Strict mode hands the bracket to
      // parseValue and fails there, and "[1,,2]" fails that way in both modes.
      if (!strict && token.type == JSONTokenType::RIGHT_BRACKET) break;
    } else {
      tokenizer.parseError("Expecting ] or , but found " + TokenText());
    }
  }
  --depth;
  return list;
}

Value JSONDecoder::parseObject() {
  if (++depth > kMaxDepth) {
    tokenizer.parseError("Nesting deeper than 512 levels");
  }
  QuarnObjectPtr obj = Detail::NewMessageObject();
  obj->Reserve(8);
  if (!nextToken()) unexpectedEnd();
  if (token.type == JSONTokenType::RIGHT_BRACE) {
    --depth;
    return obj;
  }
  // The same leniency as for arrays: "{,}" is an empty object, while a member after the leading
  // comma is an error.
  if (!strict && token.type == JSONTokenType::COMMA) {
    if (!nextToken()) unexpectedEnd();
    if (token.type == JSONTokenType::RIGHT_BRACE) {
      --depth;
      return obj;
    }
    tokenizer.parseError("Leading commas are not supported.  Expecting '}' but found " +
                         TokenText());
  }
  for (;;) {
    if (token.type != JSONTokenType::STRING) {
      tokenizer.parseError("Expecting string but found " + TokenText());
    }
    // The key has to leave the token now, since reading the colon reuses it. The type check above
    // guarantees that GetIf finds a string.
    std::string key = std::move(*token.value.GetIf<std::string>());
    if (!nextToken()) unexpectedEnd();
    if (token.type != JSONTokenType::COLON) {
      tokenizer.parseError("Expecting : but found " + TokenText());
    }
    if (!nextToken()) unexpectedEnd();
    // The reference is held while the value is parsed. Nested arrays and objects fill containers
    // of their own, so nothing is added to obj in the meantime that could move the slot.
    Value& slot = obj->Slot(std::move(key));
    slot = parseValue();  // a repeated key replaces the earlier value
    if (!nextToken()) unexpectedEnd();
    if (token.type == JSONTokenType::RIGHT_BRACE) break;
    if (token.type == JSONTokenType::COMMA) {
      if (!nextToken()) unexpectedEnd();
      // In strict mode the brace after a comma goes back to the top of the loop and fails there as
      // a missing key.
      if (!strict && token.type == JSONTokenType::RIGHT_BRACE) break;
    } else {
      tokenizer.parseError("Expecting } or , but found " + TokenText());
    }
  }
  --depth;
  return obj;
}

// --- QuarnObject entry points ------------------------------------------------------------------

QuarnObjectPtr QuarnObject::FromJSONString(std::string_view input_string, bool strict) {
  JSONDecoder decoder(input_string, strict);
  Value value = decoder.TakeValue();
  // The text "null" is a valid result and gives a null pointer; a value that is neither null nor
  // usable as an object, such as a number, ends in the cast error below.
  if (value.IsNull()) return nullptr;
  if (QuarnObjectPtr obj = value.AsQuarnObject()) return obj;
  throw InvalidCastError("Unable to cast object of type '" + std::string(KindName(value.Kind())) +
                         "' to type 'QuarnObject'.");
}

}  // namespace Ostrel
