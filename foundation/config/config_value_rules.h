#pragma once
// What a configuration value may be, as the packaged defaults say: of the kind its default has,
// and, for the keys the defaults' "value_limits" names, within the numbers given there:
//
//   "value_limits": { "skipPrice": {"min": 0}, "adReward": {"min": 0, "max": 100} },
//
// A limit on a text default (an integer list such as "1,2,3") holds for every number in it.
// Keys without a default may hold anything. The cached and the remote values are merged over
// the defaults through MergeChecked: a value that breaks a rule is left out with one warning
// naming the key and the value, and the value already there (the default) stands.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/message/value.h"

namespace Ostrel::Framework::Configuration {

class ConfigValueRules {
 public:
  static constexpr std::string_view LIMITS_KEY = "value_limits";

  ConfigValueRules() = default;
  // The rules of the packaged defaults' pairs; the limits are taken out of `defaults` (they are
  // no setting). A malformed limit is logged and left out.
  static ConfigValueRules FromDefaults(Dictionary& defaults);

  // Why `value` may not be the value of `key`, or nothing when it may.
  std::optional<std::string> Refusal(std::string_view key, const Value& value) const;
  // Each allowed pair of `values` set into `config`; each refused one logged
  // "[Config] Ignored <key> = <value> from <source>: <why>; keeping <current value>".
  void MergeChecked(Dictionary& config, const Dictionary& values, std::string_view source) const;
  // The same for one pair: whether it was set.
  bool SetChecked(Dictionary& config, const std::string& key, const Value& value, std::string_view source) const;

 private:
  struct Limit {
    std::optional<double> min;
    std::optional<double> max;
  };
  Dictionary defaults_;
  std::map<std::string, Limit, std::less<>> limits_;
};

}  // namespace Ostrel::Framework::Configuration
