#pragma once

// Keys of the client's stored preferences: PREFIX + context id + suffix (the default
// context's id is empty, so its suffix follows the prefix directly).

#include <string>
#include <string_view>

namespace Ostrel::Quarn {

struct QuarnPrefs {
  static constexpr const char* PREFIX = "com.ostrel.quarn.";

  static std::string GetWebSocketUrlIndex(std::string_view contextId);  // int
  static std::string GetUdpUrlIndex(std::string_view contextId);        // int
  static std::string GetLoginUserID(std::string_view contextId);        // int
  static std::string GetAuthUID(std::string_view contextId);            // text
  static std::string GetAuthKey(std::string_view contextId);            // text (a secret)
  // A prefix: the binding's provider id follows (flag 1 when bound).
  static std::string GetAuthBindDone(std::string_view contextId);
};

}  // namespace Ostrel::Quarn
