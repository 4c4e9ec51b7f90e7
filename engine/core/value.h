#pragma once
// Value: the argument of a call by name (a bound call, an animation event, Component::Call).

#include <any>
#include <string>
#include <variant>

#include "engine/core/object.h"

namespace engine {

// Any other argument (a struct such as a swipe's description), wrapped explicitly.
struct AnyValue {
  std::any value;
};

using Value = std::variant<std::monostate, bool, int, float, std::string, Ref<Object>, AnyValue>;

// For log lines: "none", "true", "3", "0.5", "\"Win\"", "<Name>".
std::string ValueToString(const Value& value);

}  // namespace engine
