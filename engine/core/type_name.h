#pragma once
// Readable C++ type names for log lines ("GameLevelChase", "engine::Button").

#include <string>
#include <typeinfo>

namespace engine {

std::string DemangledName(const std::type_info& type);

template <class T>
std::string TypeNameOf(const T& value) {
  return DemangledName(typeid(value));
}

}  // namespace engine
