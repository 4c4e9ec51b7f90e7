/*
 * Converts a dynamically typed Value to one requested C++ type and reports the outcome as a
 * status. TryConvert chooses a helper at compile time from the target type, and the helper then
 * branches on the kind held at run time. Integer sources are widened into an Integral and narrowed
 * by IntegralTo, a range check they share with parsed integer texts. ThrowConversionError turns a
 * failed status into an exception and uses ToInvariantString to show the offending value.
 */
#include "foundation/message/type_converter.h"

#include <cmath>
#include <limits>

#include "foundation/message/quarn_object.h"
#include "foundation/message/utf8.h"

namespace Ostrel {

namespace {

using Invariant::ParseStatus;

ConvertStatus FromParse(ParseStatus s) noexcept {
  switch (s) {
    case ParseStatus::Ok: return ConvertStatus::Ok;
    case ParseStatus::Overflow: return ConvertStatus::Overflow;
    case ParseStatus::Format: break;
  }
  return ConvertStatus::Format;
}

// Reads any integer kind (and the character) as a wide signed or unsigned pair.
struct Integral {
  // Stays false when the source is neither an integer nor a character; s and u mean nothing then.
  bool ok = false;
  bool is_unsigned = false;
  std::int64_t s = 0;
  std::uint64_t u = 0;
};

Integral AsIntegral(const Value& v) noexcept {
  Integral r;
  r.ok = true;
  switch (v.Kind()) {
    case ValueKind::Int32: r.s = *v.GetIf<std::int32_t>(); break;
    case ValueKind::Int64: r.s = *v.GetIf<std::int64_t>(); break;
    case ValueKind::UInt16: r.s = *v.GetIf<std::uint16_t>(); break;
    case ValueKind::UInt32: r.s = *v.GetIf<std::uint32_t>(); break;
    case ValueKind::Char: r.s = *v.GetIf<char16_t>(); break;
    // This kind alone can exceed the int64 range, so it travels in u; the narrower unsigned kinds
    // fit in s without loss.
    case ValueKind::UInt64:
      r.is_unsigned = true;
      r.u = *v.GetIf<std::uint64_t>();
      break;
    default: r.ok = false;
  }
  return r;
}

// Writes out only after the range check, so a failed call leaves the target untouched. For
// example, 70000 asked for as uint16 exceeds 65535 and gives Overflow.
template <class I>
ConvertStatus IntegralTo(const Integral& n, I& out) noexcept {
  if (n.is_unsigned) {
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      return ConvertStatus::Overflow;
    }
    out = static_cast<I>(n.u);
    return ConvertStatus::Ok;
  }
  if constexpr (std::is_signed_v<I>) {
    if (n.s < std::numeric_limits<I>::min() || n.s > std::numeric_limits<I>::max()) {
      return ConvertStatus::Overflow;
    }
  } else {
    // The sign test has to come before the cast: -1 cast to uint64 becomes the largest uint64,
    // which would pass the upper bound.
    if (n.s < 0 || static_cast<std::uint64_t>(n.s) > std::numeric_limits<I>::max()) {
      return ConvertStatus::Overflow;
    }
  }
  out = static_cast<I>(n.s);
  return ConvertStatus::Ok;
}

// Rounds to the nearest integer, ties to even; NaN and out-of-range values fail.
template <class I>
ConvertStatus FloatingTo(double d, I& out) noexcept {
  if (std::isnan(d)) return ConvertStatus::Overflow;
  // nearbyint follows the current rounding mode; ties go to even under the default one, so 2.5
  // gives 2 and 3.5 gives 4.
  double r = std::nearbyint(d);
  // Bounds as doubles: [min, max + 1) is exact for every width here.
  const double lo = static_cast<double>(std::numeric_limits<I>::min());
  // The int64 maximum has no exact double, so max + 1 is built from its half, a power of two: for
  // int32, 1073741824 * 2.0 is 2147483648.
  const double hi_excl = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
  // The test runs on the rounded value: -0.4 becomes -0.0 and is accepted as 0 for an unsigned
  // target, while 65535.5 becomes 65536 and overflows uint16. Infinities fail here as well.
  if (!(r >= lo && r < hi_excl)) return ConvertStatus::Overflow;
  out = static_cast<I>(r);
  return ConvertStatus::Ok;
}

template <class I>
ConvertStatus ToInteger(const Value& v, I& out) noexcept {
  if (Integral n = AsIntegral(v); n.ok) return IntegralTo(n, out);
  switch (v.Kind()) {
    case ValueKind::Bool:
      out = *v.GetIf<bool>() ? 1 : 0;
      return ConvertStatus::Ok;
    case ValueKind::Float: return FloatingTo(static_cast<double>(*v.GetIf<float>()), out);
    case ValueKind::Double: return FloatingTo(*v.GetIf<double>(), out);
    case ValueKind::String: {
      const std::string& s = *v.GetIf<std::string>();
      if constexpr (std::is_signed_v<I>) {
        // Texts are parsed at full width and then narrowed, so "3000000000" for int32 parses well
        // and fails as Overflow in IntegralTo, not as Format.
        std::int64_t wide = 0;
        ParseStatus ps = Invariant::ParseInt64(s, wide);
        if (ps != ParseStatus::Ok) return FromParse(ps);
        Integral n;
        n.ok = true;
        n.s = wide;
        return IntegralTo(n, out);
      } else {
        std::uint64_t wide = 0;
        ParseStatus ps = Invariant::ParseUInt64(s, wide);
        if (ps != ParseStatus::Ok) return FromParse(ps);
        Integral n;
        n.ok = true;
        n.is_unsigned = true;
        n.u = wide;
        return IntegralTo(n, out);
      }
    }
    default: return ConvertStatus::InvalidCast;
  }
}

// A character has no case here and ends in InvalidCast, though ToInteger accepts one. Large
// integers can lose low digits: 16777217 has no exact float.
template <class F>
ConvertStatus ToFloating(const Value& v, F& out) noexcept {
  switch (v.Kind()) {
    case ValueKind::Bool: out = *v.GetIf<bool>() ? F(1) : F(0); return ConvertStatus::Ok;
    case ValueKind::Int32: out = static_cast<F>(*v.GetIf<std::int32_t>()); return ConvertStatus::Ok;
    case ValueKind::Int64: out = static_cast<F>(*v.GetIf<std::int64_t>()); return ConvertStatus::Ok;
    case ValueKind::UInt16: out = static_cast<F>(*v.GetIf<std::uint16_t>()); return ConvertStatus::Ok;
    case ValueKind::UInt32: out = static_cast<F>(*v.GetIf<std::uint32_t>()); return ConvertStatus::Ok;
    case ValueKind::UInt64: out = static_cast<F>(*v.GetIf<std::uint64_t>()); return ConvertStatus::Ok;
    case ValueKind::Float: out = static_cast<F>(*v.GetIf<float>()); return ConvertStatus::Ok;
    case ValueKind::Double: out = static_cast<F>(*v.GetIf<double>()); return ConvertStatus::Ok;
    case ValueKind::String: {
      if constexpr (std::is_same_v<F, float>) {
        return FromParse(Invariant::ParseFloat(*v.GetIf<std::string>(), out));
      } else {
        return FromParse(Invariant::ParseDouble(*v.GetIf<std::string>(), out));
      }
    }
    default: return ConvertStatus::InvalidCast;
  }
}

// A non-zero number is true, which includes NaN because NaN != 0 holds; -0.0 is false. A character
// ends in InvalidCast.
ConvertStatus ToBool(const Value& v, bool& out) noexcept {
  switch (v.Kind()) {
    case ValueKind::Bool: out = *v.GetIf<bool>(); return ConvertStatus::Ok;
    case ValueKind::Int32: out = *v.GetIf<std::int32_t>() != 0; return ConvertStatus::Ok;
    case ValueKind::Int64: out = *v.GetIf<std::int64_t>() != 0; return ConvertStatus::Ok;
    case ValueKind::UInt16: out = *v.GetIf<std::uint16_t>() != 0; return ConvertStatus::Ok;
    case ValueKind::UInt32: out = *v.GetIf<std::uint32_t>() != 0; return ConvertStatus::Ok;
    case ValueKind::UInt64: out = *v.GetIf<std::uint64_t>() != 0; return ConvertStatus::Ok;
    case ValueKind::Float: out = *v.GetIf<float>() != 0; return ConvertStatus::Ok;
    case ValueKind::Double: out = *v.GetIf<double>() != 0; return ConvertStatus::Ok;
    case ValueKind::String: return FromParse(Invariant::ParseBool(*v.GetIf<std::string>(), out));
    default: return ConvertStatus::InvalidCast;
  }
}

ConvertStatus ToText(const Value& v, std::string& out) {
  switch (v.Kind()) {
    case ValueKind::Null: out.clear(); return ConvertStatus::Ok;
    case ValueKind::String: out = *v.GetIf<std::string>(); return ConvertStatus::Ok;
    default:
      // IsNumber counts characters as numbers but not booleans, hence the separate test.
      // Containers are refused here even though ToInvariantString renders them as JSON.
      if (v.Kind() != ValueKind::Bool && !v.IsNumber()) return ConvertStatus::InvalidCast;
      out = ToInvariantString(v);  // numbers, characters and booleans
      return ConvertStatus::Ok;
  }
}

}  // namespace

template <class T>
ConvertStatus TryConvert(const Value& value, T& out) noexcept {
  if constexpr (std::is_same_v<T, bool>) {
    return ToBool(value, out);
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    return ToFloating(value, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Copying or building text can throw, and an exception leaving this noexcept function would
    // end the program, so it is reported as InvalidCast.
    try {
      return ToText(value, out);
    } catch (...) {
      return ConvertStatus::InvalidCast;
    }
  } else if constexpr (std::is_same_v<T, char16_t>) {
    if (const auto* c = value.GetIf<char16_t>()) {
      out = *c;
      return ConvertStatus::Ok;
    }
    if (const auto* s = value.GetIf<std::string>()) {
      // A one-character text (one UTF-16 unit).
      if (s->size() == 1 && static_cast<unsigned char>((*s)[0]) < 0x80) {
        out = static_cast<char16_t>((*s)[0]);
        return ConvertStatus::Ok;
      }
      // The unit count excludes four-byte sequences, which need two units, and the validity test
      // excludes stray or overlong bytes before their bits are read. Empty text has zero units and
      // ends in Format.
      if (Utf8::Utf16Length(*s) == 1 && Utf8::IsValid(s->data(), s->size()) && s->size() <= 3) {
        const auto* p = reinterpret_cast<const unsigned char*>(s->data());
        // A valid single byte was handled above, so the length is 2 or 3. The euro sign E2 82 AC
        // gives 0x2000 | 0x80 | 0x2C = 0x20AC.
        char32_t cp = s->size() == 2 ? ((p[0] & 0x1F) << 6) | (p[1] & 0x3F)
                                     : ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        out = static_cast<char16_t>(cp);
        return ConvertStatus::Ok;
      }
      return ConvertStatus::Format;
    }
    // Booleans and floating values are refused for a character target; 65 gives "A", and 70000
    // gives Overflow.
    Integral n = AsIntegral(value);
    if (!n.ok) return ConvertStatus::InvalidCast;
    return IntegralTo(n, out);
  } else {
    return ToInteger(value, out);
  }
}

// The template body lives in this source, so other translation units can link only the targets
// instantiated here. A type added to kIsConvertTarget needs its own line, since
// TypeConverter::Convert calls TryConvert for it.
template ConvertStatus TryConvert<bool>(const Value&, bool&) noexcept;
template ConvertStatus TryConvert<std::int32_t>(const Value&, std::int32_t&) noexcept;
template ConvertStatus TryConvert<std::int64_t>(const Value&, std::int64_t&) noexcept;
template ConvertStatus TryConvert<std::uint16_t>(const Value&, std::uint16_t&) noexcept;
template ConvertStatus TryConvert<std::uint32_t>(const Value&, std::uint32_t&) noexcept;
template ConvertStatus TryConvert<std::uint64_t>(const Value&, std::uint64_t&) noexcept;
template ConvertStatus TryConvert<float>(const Value&, float&) noexcept;
template ConvertStatus TryConvert<double>(const Value&, double&) noexcept;
template ConvertStatus TryConvert<char16_t>(const Value&, char16_t&) noexcept;
template ConvertStatus TryConvert<std::string>(const Value&, std::string&) noexcept;

void ThrowConversionError(ConvertStatus status, const Value& value, std::string_view target) {
  std::string from(KindName(value.Kind()));
  std::string to(target);
  switch (status) {
    case ConvertStatus::Format:
      throw FormatError("The text \"" + ToInvariantString(value) + "\" is not a valid " + to + ".");
    case ConvertStatus::Overflow:
      throw OverflowError("Value " + ToInvariantString(value) + " was either too large or too small for " + to + ".");
    case ConvertStatus::InvalidCast:
    // Ok throws too, because the function is declared noreturn and must not reach its end.
    case ConvertStatus::Ok:
      break;
  }
  throw InvalidCastError("Invalid cast from '" + from + "' to '" + to + "'.");
}

std::string ToInvariantString(const Value& value) {
  std::string out;
  switch (value.Kind()) {
    case ValueKind::Null: break;
    case ValueKind::Bool: out = *value.GetIf<bool>() ? "True" : "False"; break;
    case ValueKind::Int32: Invariant::AppendInt64(out, *value.GetIf<std::int32_t>()); break;
    case ValueKind::Int64: Invariant::AppendInt64(out, *value.GetIf<std::int64_t>()); break;
    case ValueKind::UInt16: Invariant::AppendInt64(out, *value.GetIf<std::uint16_t>()); break;
    case ValueKind::UInt32: Invariant::AppendInt64(out, *value.GetIf<std::uint32_t>()); break;
    case ValueKind::UInt64: Invariant::AppendUInt64(out, *value.GetIf<std::uint64_t>()); break;
    case ValueKind::Float: Invariant::AppendFloat(out, *value.GetIf<float>()); break;
    case ValueKind::Double: Invariant::AppendDouble(out, *value.GetIf<double>()); break;
    // A lone surrogate has no UTF-8 form, so AppendCodePoint writes U+FFFD for it.
    case ValueKind::Char: Utf8::AppendCodePoint(out, *value.GetIf<char16_t>()); break;
    case ValueKind::String: out = *value.GetIf<std::string>(); break;
    case ValueKind::Bytes:
    case ValueKind::List:
    case ValueKind::Dictionary:
    case ValueKind::QuarnObject:
    case ValueKind::Convertable: QuarnObject::ConvertToJSONString(value, out); break;
  }
  return out;
}

}  // namespace Ostrel
