/*
 * Builds preference keys by joining three texts with no separator; values already stored are found
 * by these exact strings, so changing a part loses sight of them.
 */
#include "backend/client/context/quarn_prefs.h"

namespace Ostrel::Quarn {

namespace {
// For context "eu" and suffix "AuthUID" the key is `PREFIX` followed by "euAuthUID".
std::string Key(std::string_view contextId, std::string_view suffix) {
  std::string key = QuarnPrefs::PREFIX;
  key.append(contextId);
  key.append(suffix);
  return key;
}
}  // namespace

std::string QuarnPrefs::GetWebSocketUrlIndex(std::string_view contextId) {
  return Key(contextId, "WebSocketUrlIndex");
}
std::string QuarnPrefs::GetUdpUrlIndex(std::string_view contextId) {
  return Key(contextId, "UdpUrlIndex");
}
std::string QuarnPrefs::GetLoginUserID(std::string_view contextId) {
  return Key(contextId, "LoginUserID");
}
std::string QuarnPrefs::GetAuthUID(std::string_view contextId) { return Key(contextId, "AuthUID"); }
std::string QuarnPrefs::GetAuthKey(std::string_view contextId) { return Key(contextId, "AuthKey"); }
std::string QuarnPrefs::GetAuthBindDone(std::string_view contextId) {
  // The closing underscore separates the provider id that the caller appends.
  return Key(contextId, "AuthBinded_");
}

}  // namespace Ostrel::Quarn
