#pragma once

// Reads user attributes of an account by user id or by a provider identity, before or after
// the login: "attr.get" and "attr.getMulti", and "auth.getAttr" (the account that owns an
// identity). The requests are login-flow requests; callbacks run on the main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn {

class QuarnCommunicator;

class UserAttributeGetter {
 public:
  // value: null when absent.
  using GetUserAttributeCallback =
      std::function<void(const std::string& errorCode, const std::string& key, const Value& value)>;
  // values: key to value, or null.
  using GetUserAttributesCallback =
      std::function<void(const std::string& errorCode, const QuarnObjectPtr& values)>;

  explicit UserAttributeGetter(std::shared_ptr<QuarnCommunicator> communicator)
      : communicator_(std::move(communicator)) {}

  void GetUserAttribute(int32_t userId, const std::string& key, GetUserAttributeCallback callback);
  void GetUserAttribute(const std::string& providerId, const std::string& loginId,
                        const std::string& key, GetUserAttributeCallback callback);
  void GetUserAttribute(const QuarnObjectPtr& requestData, const std::string& key,
                        GetUserAttributeCallback callback);
  void GetUserAttributes(int32_t userId, const std::vector<std::string>& keys,
                         GetUserAttributesCallback callback);
  void GetUserAttributes(const std::string& providerId, const std::string& loginId,
                         const std::vector<std::string>& keys, GetUserAttributesCallback callback);
  void GetUserAttributes(const QuarnObjectPtr& requestData, GetUserAttributesCallback callback);

 private:
  std::shared_ptr<QuarnCommunicator> communicator_;
};

class UnauthorizedUserAttributeGetter {
 public:
  using GetUserAttributeCallback =
      std::function<void(const std::string& errorCode, const std::string& userName,
                         const std::string& key, const Value& value)>;

  explicit UnauthorizedUserAttributeGetter(std::shared_ptr<QuarnCommunicator> communicator)
      : communicator_(std::move(communicator)) {}

  void GetUserAttribute(const std::string& providerId, const std::string& userId,
                        const std::string& key, GetUserAttributeCallback callback);

 private:
  std::shared_ptr<QuarnCommunicator> communicator_;
};

}  // namespace Ostrel::Quarn
