/*
 * Derives rules from the packaged defaults and applies them to each value from another source
 * before it enters the configuration. FromDefaults splits the defaults into plain values, which
 * fix the expected kind, and numeric limits. MergeChecked sends each pair through SetChecked,
 * which asks Refusal for a reason and either sets the value or logs why it was left out. Refusal
 * tests the kind first and the limits second, so the limit check can rely on the kind.
 */
#include "foundation/config/config_value_rules.h"

#include <cstdint>

#include "engine/core/log.h"
#include "foundation/message/dictionary_utility.h"
#include "foundation/message/invariant.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/type_converter.h"

namespace Ostrel::Framework::Configuration {

namespace {

// The kinds that the boolean and text checks below refuse outright.
bool IsContainer(ValueKind k) {
  return k == ValueKind::Bytes || k == ValueKind::List || k == ValueKind::Dictionary ||
         k == ValueKind::QuarnObject || k == ValueKind::Convertable;
}

// Whether the typed read of the configuration takes `v` as a T.
template <class T>
bool Reads(const Value& v) {
  // The typed read works on a dictionary and a key, so the value is wrapped in a dictionary of one
  // entry. That way the check follows the same conversion as the code that later reads the
  // setting.
  Dictionary one;
  one.Set("v", v);
  T out{};
  return QuarnObject::TryGetValue<T>(&one, "v", out);
}

std::string Number(double v) {
  std::string out;
  Invariant::AppendDouble(out, v);
  return out;
}

// The value as a log shows it: texts quoted, long ones cut (at a character boundary).
std::string Shown(const Value& value) {
  constexpr std::size_t kMax = 80;
  std::string text;
  try {
    text = ToInvariantString(value);
  } catch (const std::exception&) {
    text = "(a value too deeply nested to show)";
  }
  bool cut = false;
  if (text.size() > kMax) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so the cut moves back until it stands
    // before the first byte of a character. For a three-byte character at bytes 79 to 81 it moves
    // from 80 to 79 and drops the character whole.
    std::size_t n = kMax;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    cut = true;
  }
  // The dots go outside the closing quote, which shows that they are not part of the text.
  if (value.IsString()) text = "\"" + text + (cut ? "\"..." : "\"");
  else if (cut) text += "...";
  return text;
}

// Whether the configuration's typed read gives `value` as the kind of `def`, not a code default.
std::optional<std::string> KindRefusal(const Value& def, const Value& value) {
  const ValueKind want = def.Kind();
  const ValueKind have = value.Kind();
  switch (want) {
    // A null default says nothing about the kind, so any value may replace it.
    case ValueKind::Null: return std::nullopt;
    case ValueKind::Bool: {
      // Read from its text: a number or "true"/"false"; an empty text would give the code default.
      if (have == ValueKind::Null || IsContainer(have)) return "not a boolean";
      if (value.IsString() && value.GetIf<std::string>()->empty()) return "not a boolean";
      Dictionary one;
      one.Set("v", value);
      try {
        (void)Utils::DictionaryUtility::GetValue<bool>(&one, "v", false);
      } catch (const ConversionError&) {
        return "not a boolean";
      }
      return std::nullopt;
    }
    case ValueKind::Int32:
    case ValueKind::Int64:
    case ValueKind::UInt16:
    case ValueKind::UInt32:
    case ValueKind::UInt64: {
      // The settings are read as 32-bit integers; a default beyond that range asks for 64 bits.
      const bool ok = Reads<std::int32_t>(def) ? Reads<std::int32_t>(value) : Reads<std::int64_t>(value);
      // A boolean is refused whatever the typed read makes of it. A default of 3000000000 does not
      // fit 32 bits, so its replacement is tried as a 64-bit number.
      if (have == ValueKind::Bool || !ok) return "not a whole number";
      return std::nullopt;
    }
    case ValueKind::Float:
    case ValueKind::Double:
      if (have == ValueKind::Bool || !Reads<double>(value)) return "not a number";
      return std::nullopt;
    case ValueKind::Char:
    case ValueKind::String:
      // Numbers and booleans pass here, since they can be given as text.
      if (have == ValueKind::Null || IsContainer(have)) return "not a text";
      return std::nullopt;
    case ValueKind::Bytes:
    case ValueKind::List:
      if (have != ValueKind::List && have != ValueKind::Bytes) return "not a list";
      return std::nullopt;
    case ValueKind::Dictionary:
    case ValueKind::QuarnObject:
      if (have != ValueKind::Dictionary && have != ValueKind::QuarnObject) return "not an object";
      return std::nullopt;
    case ValueKind::Convertable: return std::nullopt;
  }
  // Every case above returns, so only a kind not listed there gets this far, and it is accepted.
  return std::nullopt;
}

}  // namespace

ConfigValueRules ConfigValueRules::FromDefaults(Dictionary& defaults) {
  ConfigValueRules rules;
  if (const Value* limits = defaults.Find(LIMITS_KEY)) {
    const DictionaryPtr* table = limits->GetIf<DictionaryPtr>();
    if (table == nullptr) {
      engine::LogWarning(std::string("[Config] ") + std::string(LIMITS_KEY) +
                         " of the packaged defaults is not an object; no limits apply");
    } else {
      for (const auto& [key, entry] : **table) {
        const DictionaryPtr* bounds = entry.GetIf<DictionaryPtr>();
        Limit limit;
        // A single unknown name or non-numeric bound drops the whole limit of that key: {"min": 0,
        // "max": "x"} leaves no lower bound either. An empty object is accepted and sets no bound.
        bool ok = bounds != nullptr;
        if (ok) {
          for (const auto& [name, bound] : **bounds) {
            double n = 0;
            if ((name != "min" && name != "max") || !bound.IsNumber() ||
                TryConvert<double>(bound, n) != ConvertStatus::Ok) {
              ok = false;
              break;
            }
            (name == "min" ? limit.min : limit.max) = n;
          }
        }
        if (!ok) {
          engine::LogWarning("[Config] Limit of " + key + " in the packaged defaults is not {\"min\": n, \"max\": n}: " +
                             Shown(entry) + "; ignored");
          continue;
        }
        rules.limits_[key] = limit;
      }
    }
    // Removed only after the loop, because the pointers used there refer to data inside this
    // dictionary.
    defaults.Remove(LIMITS_KEY);
  }
  rules.defaults_ = defaults;
  return rules;
}

std::optional<std::string> ConfigValueRules::Refusal(std::string_view key, const Value& value) const {
  // Keeps a cached or remote text from bringing the limits entry into the configuration as if it
  // were a setting.
  if (key == LIMITS_KEY) return "the limits come with the packaged defaults only";
  const Value* def = defaults_.Find(key);
  // A key without a default skips the kind check, but a limit given for it still applies below.
  if (def != nullptr) {
    if (auto why = KindRefusal(*def, value)) return why;
  }
  auto found = limits_.find(key);
  if (found == limits_.end()) return std::nullopt;
  const Limit& limit = found->second;
  auto check = [&](double n) -> std::optional<std::string> {
    // NaN compares false with both bounds and would otherwise pass.
    if (n != n) return "not a number";  // NaN
    if (limit.min && n < *limit.min) return "below the lowest allowed value " + Number(*limit.min);
    if (limit.max && n > *limit.max) return "above the highest allowed value " + Number(*limit.max);
    return std::nullopt;
  };
  // A text whose default is a number goes on to the conversion at the end; other texts are
  // searched for digits. With a maximum of 10, "1,20,3" passes on 1 and is refused on 20.
  if (value.IsString() && (def == nullptr || !def->IsNumber())) {
    // An integer list: every run of digits, as the list reader takes them.
    const std::string& text = *value.GetIf<std::string>();
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] < '0' || text[i] > '9') {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      double n = 0;
      Invariant::ParseDouble(std::string_view(text).substr(i, j - i), n);
      if (auto why = check(n)) return why;
      i = j;
    }
    return std::nullopt;
  }
  // A number, or the text of one (its kind was checked above).
  double n = 0;
  // A value with no single number to compare, such as a list, passes even where a limit exists.
  if ((value.IsNumber() || value.IsString()) && TryConvert<double>(value, n) == ConvertStatus::Ok) return check(n);
  return std::nullopt;
}

bool ConfigValueRules::SetChecked(Dictionary& config, const std::string& key, const Value& value,
                                  std::string_view source) const {
  if (auto why = Refusal(key, value)) {
    // Looked up only for the warning, which names the value that stays in force; the configuration
    // itself is not touched.
    const Value* current = config.Find(key);
    engine::LogWarning("[Config] Ignored " + key + " = " + Shown(value) + " from " + std::string(source) + ": " +
                       *why + (current ? "; keeping " + Shown(*current) : std::string("; the key stays unset")));
    return false;
  }
  config.Set(key, value);
  return true;
}

void ConfigValueRules::MergeChecked(Dictionary& config, const Dictionary& values, std::string_view source) const {
  // Merging a dictionary into itself would call Set on the one being walked.
  if (&config == &values) return;
  for (const auto& [key, value] : values) SetChecked(config, key, value, source);
}

}  // namespace Ostrel::Framework::Configuration
