/*
 * Writes and parses numbers and booleans the same way under any locale. Writing tries the shortest
 * std::to_chars text first and lays the digits out again when that text is not in the general
 * form. Parsing trims white space, checks the syntax by hand and leaves the value to
 * std::from_chars. The parsers report failure by status and store a result only on Ok, so the
 * caller's variable keeps its old value otherwise.
 */
#include "foundation/message/invariant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace Ostrel::Invariant {

namespace {

inline char* Put(char* out, const char* text, std::size_t n) noexcept {
  std::memcpy(out, text, n);
  return out + n;
}

// Lays out the shortest digits of `v` (a finite, non-zero float of either width).
template <class F>
char* WriteGeneral(char* out, F v, int width, bool lower) noexcept {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  char digits[32];
  int nd = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[nd++] = *p;
  }
  int exp = 0;
  // from_chars rejects a leading '+', so it is skipped; a '-' is left for it to read.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  // 1234.5 arrives as "1.2345e+03", so exp is 3 and four digits precede the point.
  const int dig_pos = exp + 1;  // digits before the decimal point
  // A value with more significant digits than width may use them all: a 16-digit whole double
  // stays in fixed notation, while 1e15 (dig_pos 16, limit 15) becomes "1E+15". At the small end,
  // 0.0001 has dig_pos -3 and stays fixed, and 0.00001 has -4 and becomes "1E-05".
  const int max_digits = nd > width ? nd : width;
  if (dig_pos > max_digits || dig_pos < -3) {
    *out++ = digits[0];
    if (nd > 1) {
      *out++ = '.';
      out = Put(out, digits + 1, static_cast<std::size_t>(nd - 1));
    }
    *out++ = lower ? 'e' : 'E';
    *out++ = exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    // The exponent has at least two digits.
    if (a < 10) *out++ = '0';
    return std::to_chars(out, out + 8, a).ptr;
  }
  if (dig_pos <= 0) {
    // 0.00012 has digits "12" and dig_pos -3, so three zeros go between "0." and the digits.
    out = Put(out, "0.", 2);
    std::memset(out, '0', static_cast<std::size_t>(-dig_pos));
    out += -dig_pos;
    out = Put(out, digits, static_cast<std::size_t>(nd));
  } else if (dig_pos >= nd) {
    out = Put(out, digits, static_cast<std::size_t>(nd));
    // Pads whole numbers whose trailing zeros were stripped: 1200 is "12" with dig_pos 4, so two
    // zeros follow.
    std::memset(out, '0', static_cast<std::size_t>(dig_pos - nd));
    out += dig_pos - nd;
  } else {
    out = Put(out, digits, static_cast<std::size_t>(dig_pos));
    *out++ = '.';
    out = Put(out, digits + dig_pos, static_cast<std::size_t>(nd - dig_pos));
  }
  return out;
}

template <class F>
char* WriteFloating(char* out, F v, int width, bool lower) noexcept {
  if (std::isnan(v)) return lower ? Put(out, "nan", 3) : Put(out, "NaN", 3);
  if (std::isinf(v)) {
    if (v < 0) return lower ? Put(out, "-infinity", 9) : Put(out, "-Infinity", 9);
    return lower ? Put(out, "infinity", 8) : Put(out, "Infinity", 8);
  }
  // Zero must be handled before WriteGeneral, which expects a non-zero value. Since -0 compares
  // equal to 0, signbit tells them apart.
  if (v == 0) return std::signbit(v) ? Put(out, "-0", 2) : Put(out, "0", 1);
  // Fast path: the shortest text, written in place, is already in fixed notation with at most
  // `width` integer digits, which is exactly the general form's layout.
  char* end = std::to_chars(out, out + kMaxFloatText, v).ptr;
  const char* p = out + (*out == '-' ? 1 : 0);
  const char* q = p;
  while (q < end && *q >= '0' && *q <= '9') ++q;
  // A text with an exponent fails this test and is written over from the start of out. For 0.0001
  // to_chars picks the shorter "1e-04", which WriteGeneral turns back into "0.0001".
  if (q - p <= width && (q == end || (*q == '.' && std::memchr(q, 'e', static_cast<std::size_t>(end - q)) == nullptr))) {
    return end;
  }
  return WriteGeneral(out, v, width, lower);
}

}  // namespace

char* WriteDouble(char* out, double v, bool lower) noexcept { return WriteFloating(out, v, 15, lower); }
char* WriteFloat(char* out, float v, bool lower) noexcept { return WriteFloating(out, v, 7, lower); }

void AppendDouble(std::string& out, double v, bool lower) {
  char buf[kMaxFloatText];
  out.append(buf, WriteDouble(buf, v, lower));
}

void AppendFloat(std::string& out, float v, bool lower) {
  char buf[kMaxFloatText];
  out.append(buf, WriteFloat(buf, v, lower));
}

namespace {

inline bool IsWhite(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Folds ASCII letters only, so the result does not depend on the locale.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace


std::string FormatDouble(double v) {
  std::string s;
  AppendDouble(s, v);
  return s;
}

std::string FormatFloat(float v) {
  std::string s;
  AppendFloat(s, v);
  return s;
}

void AppendInt64(std::string& out, std::int64_t v) {
  // The longest 64-bit value takes 20 characters, sign included, so this conversion cannot run out
  // of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, r.ptr);
}

void AppendUInt64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, r.ptr);
}

// Returns a view into the caller's text, which must outlive it; text of white space alone gives an
// empty view.
std::string_view TrimWhite(std::string_view text) noexcept {
  while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
  return text;
}

namespace {
// Splits off the sign; the rest must be one or more ASCII digits.
template <class I>
ParseStatus ParseInteger(std::string_view text, I& out) noexcept {
  text = TrimWhite(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return ParseStatus::Format;
  // Checking every character first also rejects a second sign and leaves range as the only way
  // from_chars can fail.
  for (char c : text) {
    if (!IsDigit(c)) return ParseStatus::Format;
  }
  std::uint64_t mag = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), mag);
  if (r.ec == std::errc::result_out_of_range) return ParseStatus::Overflow;
  if constexpr (std::is_signed_v<I>) {
    constexpr std::uint64_t max_pos = static_cast<std::uint64_t>(std::numeric_limits<I>::max());
    if (negative) {
      // The minimum's magnitude is one above the maximum's. For 32 bits, 2147483648 with a minus
      // is accepted but cannot be negated as a positive value, so min() is used directly.
      if (mag > max_pos + 1) return ParseStatus::Overflow;
      out = mag == max_pos + 1 ? std::numeric_limits<I>::min()
                               : static_cast<I>(-static_cast<I>(mag));
    } else {
      if (mag > max_pos) return ParseStatus::Overflow;
      out = static_cast<I>(mag);
    }
  } else {
    // For unsigned targets "-0" is accepted as 0, while "-1" is an overflow rather than a syntax
    // error.
    if (negative && mag != 0) return ParseStatus::Overflow;
    if (mag > std::numeric_limits<I>::max()) return ParseStatus::Overflow;
    out = static_cast<I>(mag);
  }
  return ParseStatus::Ok;
}
}  // namespace

ParseStatus ParseInt64(std::string_view text, std::int64_t& out) noexcept {
  return ParseInteger(text, out);
}
ParseStatus ParseUInt64(std::string_view text, std::uint64_t& out) noexcept {
  return ParseInteger(text, out);
}
ParseStatus ParseInt32(std::string_view text, std::int32_t& out) noexcept {
  return ParseInteger(text, out);
}

namespace {
template <class F>
ParseStatus ParseFloating(std::string_view text, F& out) noexcept {
  text = TrimWhite(text);
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // Compares the text with its sign, so "-NaN" does not match here and later fails as having no
  // digits.
  if (EqualsIgnoreCase(text, "NaN")) {
    out = std::numeric_limits<F>::quiet_NaN();
    return ParseStatus::Ok;
  }
  if (EqualsIgnoreCase(body, "Infinity")) {
    out = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    return ParseStatus::Ok;
  }
  // Copy the number without group separators, checking the syntax on the way.
  char stack_buf[128];
  std::string heap_buf;
  char* buf = stack_buf;
  // Leaves room for the '-' placed in front; longer input moves to the heap.
  if (body.size() + 2 > sizeof(stack_buf)) {
    heap_buf.resize(body.size() + 2);
    buf = heap_buf.data();
  }
  std::size_t n = 0;
  // The minus is always stored, and the start pointer later includes or skips it.
  buf[n++] = '-';
  std::size_t i = 0;
  int int_digits = 0, frac_digits = 0;
  int first_nonzero = -1;  // position of the first non-zero digit relative to the point
  for (; i < body.size(); ++i) {
    char c = body[i];
    if (IsDigit(c)) {
      if (first_nonzero < 0 && c != '0') first_nonzero = int_digits;
      buf[n++] = c;
      ++int_digits;
    } else if (c == ',' && int_digits > 0) {
      // Group sizes are not checked: "1,2,3" reads as 123, but a comma before the first digit ends
      // the number.
      continue;
    } else {
      break;
    }
  }
  // Leading zeros do not count: "00120" has five digits, the first non-zero one at 2, which gives
  // 3.
  int lead_int = first_nonzero >= 0 ? int_digits - first_nonzero : 0;  // significant int digits
  int frac_zeros = 0;
  if (i < body.size() && body[i] == '.') {
    buf[n++] = '.';
    ++i;
    for (; i < body.size() && IsDigit(body[i]); ++i) {
      if (first_nonzero < 0) {
        if (body[i] != '0') {
          first_nonzero = int_digits;
        } else {
          ++frac_zeros;
        }
      }
      buf[n++] = body[i];
      ++frac_digits;
    }
  }
  // One digit on either side of the point is enough, so "5." and ".5" pass and "." does not.
  if (int_digits + frac_digits == 0) return ParseStatus::Format;
  long long exp_value = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    buf[n++] = 'e';
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      exp_negative = body[i] == '-';
      buf[n++] = body[i];
      ++i;
    }
    std::size_t exp_start = i;
    for (; i < body.size() && IsDigit(body[i]); ++i) {
      buf[n++] = body[i];
      // The cap keeps a very long exponent from overflowing exp_value, which only serves the range
      // decision below; the full digits are still copied.
      if (exp_value < 100000) exp_value = exp_value * 10 + (body[i] - '0');
    }
    if (i == exp_start) return ParseStatus::Format;
    if (exp_negative) exp_value = -exp_value;
  }
  if (i != body.size()) return ParseStatus::Format;
  F v = 0;
  const char* start = negative ? buf : buf + 1;
  auto r = std::from_chars(start, buf + n, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Decimal magnitude decides: too large gives infinity, too small gives zero.
    long long magnitude = (lead_int > 0 ? lead_int : -frac_zeros) + exp_value;
    // "1e400" as a double gives 1 + 400 = 401, hence infinity; "0.001e-400" gives -2 - 400 = -402,
    // hence zero. A minus sign is kept in both cases.
    v = magnitude > 0 ? std::numeric_limits<F>::infinity() : F(0);
    if (negative) v = -v;
  } else if (r.ec != std::errc() || r.ptr != buf + n) {
    return ParseStatus::Format;
  }
  out = v;
  return ParseStatus::Ok;
}

}  // namespace

ParseStatus ParseDouble(std::string_view text, double& out) noexcept {
  return ParseFloating(text, out);
}
ParseStatus ParseFloat(std::string_view text, float& out) noexcept {
  return ParseFloating(text, out);
}

// Numbers are not accepted here; "1" gives Format, so a caller that allows them must try the
// number parsers too.
ParseStatus ParseBool(std::string_view text, bool& out) noexcept {
  text = TrimWhite(text);
  if (EqualsIgnoreCase(text, "true")) {
    out = true;
    return ParseStatus::Ok;
  }
  if (EqualsIgnoreCase(text, "false")) {
    out = false;
    return ParseStatus::Ok;
  }
  return ParseStatus::Format;
}

}  // namespace Ostrel::Invariant
