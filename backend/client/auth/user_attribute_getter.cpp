/*
 * Reads user attributes from the server, one key or several, for a user given by number or by
 * provider and login. The convenience overloads only build the request object; the overload that
 * takes a ready object sends it and turns the reply into the callback's arguments. A missing
 * communicator or an unusable reply is reported with a local error code. The reply handlers hold
 * the callback and key but not the getter, so they do not depend on its lifetime.
 */
#include "backend/client/auth/user_attribute_getter.h"

#include "backend/client/communicator/communicator_request.h"
#include "backend/client/context/quarn_constants.h"

namespace Ostrel::Quarn {

namespace {

// Takes the place of the server's code when the reply is missing or unusable, so the original code
// does not reach the callback then.
constexpr const char* kError = "error";

ListPtr KeyList(const std::vector<std::string>& keys) {
  auto list = std::make_shared<List>();
  // Order and duplicates are kept as given.
  for (const auto& key : keys) list->push_back(Value(key));
  return list;
}

}  // namespace

void UserAttributeGetter::GetUserAttribute(int32_t userId, const std::string& key,
                                           GetUserAttributeCallback callback) {
  auto data = std::make_shared<QuarnObject>();
  data->Set("userID", userId);
  GetUserAttribute(data, key, std::move(callback));
}

void UserAttributeGetter::GetUserAttribute(const std::string& providerId, const std::string& loginId,
                                           const std::string& key, GetUserAttributeCallback callback) {
  auto data = std::make_shared<QuarnObject>();
  data->Set("provider", providerId);
  data->Set("login", loginId);
  GetUserAttribute(data, key, std::move(callback));
}

void UserAttributeGetter::GetUserAttribute(const QuarnObjectPtr& requestData, const std::string& key,
                                           GetUserAttributeCallback callback) {
  if (!communicator_) {
    // The callback runs before this method returns here, whereas otherwise it waits for the reply.
    if (callback) callback(kError, key, Value());
    return;
  }
  auto data = requestData ? requestData : std::make_shared<QuarnObject>();
  // Written into the caller's own object when one was passed, so reusing that object carries this
  // key along.
  data->Set("key", key);
  auto request = UnauthorizedRequest::Create(communicator_, QuarnMessageTypes::ATTR_GET, data);
  request->Request([callback, key](const std::string& code, const QuarnObjectPtr& reply) {
    if (!callback) return;
    if (!reply) {
      // With no reply to read from, the requested key is handed back so the caller can tell which
      // question failed.
      callback(kError, key, Value());
      return;
    }
    callback(code, reply->SafeGetString("key", ""), reply->Item("val"));
  });
}

void UserAttributeGetter::GetUserAttributes(int32_t userId, const std::vector<std::string>& keys,
                                            GetUserAttributesCallback callback) {
  auto data = std::make_shared<QuarnObject>();
  data->Set("userID", userId);
  // The keys must be set here, because the overload called below sends the object as it stands.
  data->Set("keys", KeyList(keys));
  GetUserAttributes(data, std::move(callback));
}

void UserAttributeGetter::GetUserAttributes(const std::string& providerId, const std::string& loginId,
                                            const std::vector<std::string>& keys,
                                            GetUserAttributesCallback callback) {
  auto data = std::make_shared<QuarnObject>();
  data->Set("provider", providerId);
  data->Set("login", loginId);
  data->Set("keys", KeyList(keys));
  GetUserAttributes(data, std::move(callback));
}

void UserAttributeGetter::GetUserAttributes(const QuarnObjectPtr& requestData,
                                            GetUserAttributesCallback callback) {
  if (!communicator_) {
    if (callback) callback(kError, nullptr);
    return;
  }
  auto request =
      UnauthorizedRequest::Create(communicator_, QuarnMessageTypes::ATTR_GET_MULTI, requestData);
  request->Request([callback](const std::string& code, const QuarnObjectPtr& reply) {
    if (!callback) return;
    // A reply whose "data" is missing or not a list counts as an error whatever its code says; an
    // empty list is valid and gives an empty object.
    const ListPtr* list = reply ? reply->Item("data").GetIf<ListPtr>() : nullptr;
    if (!list || !*list) {
      callback(kError, nullptr);
      return;
    }
    auto values = std::make_shared<QuarnObject>();
    for (const Value& item : **list) {
      const DictionaryPtr& entry = item.AsDictionary();
      if (!entry) continue;
      // Flattens the list into one object: an entry with key "level" and val 7 becomes the field
      // level = 7.
      values->Set(QuarnObject::SafeGetString(entry.get(), "key", ""), (*entry)["val"]);
    }
    callback(code, values);
  });
}

void UnauthorizedUserAttributeGetter::GetUserAttribute(const std::string& providerId,
                                                       const std::string& userId,
                                                       const std::string& key,
                                                       GetUserAttributeCallback callback) {
  if (!communicator_) {
    if (callback) callback(kError, "", key, Value());
    return;
  }
  auto data = std::make_shared<QuarnObject>();
  data->Set("provider", providerId);
  data->Set("login", userId);
  data->Set("key", key);
  // Uses its own message type, whose reply also carries the user's name; the callback therefore
  // has one more argument, left empty on failure.
  auto request = UnauthorizedRequest::Create(communicator_, QuarnMessageTypes::AUTH_ATTR_GET, data);
  request->Request([callback, key](const std::string& code, const QuarnObjectPtr& reply) {
    if (!callback) return;
    if (!reply) {
      callback(kError, "", key, Value());
      return;
    }
    callback(code, reply->SafeGetString("name", ""), reply->SafeGetString("key", ""), reply->Item("val"));
  });
}

}  // namespace Ostrel::Quarn
