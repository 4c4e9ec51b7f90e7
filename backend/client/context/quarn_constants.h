/*
 * Holds the texts by which requests and error results are named, so that callers share one
 * spelling of each. The values are plain C strings built into the program, and nothing here maps
 * or checks them. A constant's name and its text can differ in word order or spelling, and the
 * text is what the program sees when it runs.
 */
#pragma once

// Error codes (the server's and the client's own two) and message types shared by the client.

namespace Ostrel::Quarn {

// These are `const char*`, so `==` between two of them compares addresses; compare the text
// through `std::string` or `std::string_view` instead.
struct QuarnErrorCodes {
  static constexpr const char* OK = "ok";
  static constexpr const char* WRONG_TOKEN = "wrongToken";
  static constexpr const char* USER_NOT_FOUND = "userNotFound";
  static constexpr const char* ALREADY_IN_ROOM = "alreadyInRoom";
  static constexpr const char* ALREADY_LOGGED_IN = "alreadyLoggedIn";
  static constexpr const char* NOT_INITIALIZED = "notInitialized";
  static constexpr const char* NO_SUCH_USER = "noSuchUser";
  static constexpr const char* NO_SUCH_AUTH = "noSuchAuth";
  static constexpr const char* PARAMS_WRONG = "paramsWrong";
  static constexpr const char* USER_ONLINE = "userOnline";
  static constexpr const char* LOGOUT_IN_PROGRESS = "logoutInProgress";
  static constexpr const char* LOGIN_DATA_WRONG = "loginDataWrong";
  // The client's own: not connected or not logged in.
  static constexpr const char* NOT_READY = "notReady";
  // The client's own: a request without a message type.
  static constexpr const char* INVALIND_DATA = "invalidData";
  static constexpr const char* SERVICE_OFFLINE = "serviceOffline";
  static constexpr const char* GAME_SERVERS_OFFLINE = "gameServersOffline";
};

struct QuarnMessageTypes {
  static constexpr const char* USER_LOGIN = "user.login";
  static constexpr const char* AUTH_BIND = "auth.bind";
  static constexpr const char* AUTH_EXISTS = "auth.exists";
  static constexpr const char* AUTH_REGISTER = "auth.register";
  static constexpr const char* AUTH_RESTORE = "auth.restore";
  static constexpr const char* AUTH_RESET = "auth.reset";
  // The text puts the verb first, "auth.getAttr", unlike the constant's name, so it can't be
  // derived from the name.
  static constexpr const char* AUTH_ATTR_GET = "auth.getAttr";
  static constexpr const char* AUTH_ATTR_GET_MULTI = "auth.getAttrMulti";
  static constexpr const char* ATTR_GET = "attr.get";
  static constexpr const char* ATTR_GET_MULTI = "attr.getMulti";
  static constexpr const char* AUTH_REGISTER_AND_LOGIN = "auth.registerAndLogin";
  static constexpr const char* ACTION_RUN = "action.run";
  // The dot belongs to the prefix: "room.join", "room.dead" and "room.leave" start with it, while
  // a text such as "roommate" does not.
  static constexpr const char* PREFIX_ROOM = "room.";
  static constexpr const char* ROOM_JOIN = "room.join";
  static constexpr const char* ROOM_DEAD = "room.dead";
  static constexpr const char* ROOM_LEAVE = "room.leave";
  static constexpr const char* LOGIC_GET = "logic.get";
  static constexpr const char* LOGIC_INC_VAR = "logic.incVar";
};

}  // namespace Ostrel::Quarn
