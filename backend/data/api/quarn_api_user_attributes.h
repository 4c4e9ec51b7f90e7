#pragma once

// The attribute set that applies the server's attribute messages, the game's own attributes,
// the user-attribute module with its nine messages, and that module's two data classes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/data/api/quarn_api_service.h"
#include "backend/data/api/quarn_api_user_attribute.h"

namespace Ostrel::Quarn::Api {

// The attributes of one service by key. "attr.getAll" (its "data" list) and "attr.changed"
// (its "list") are applied element by element through the untyped SetValue; unknown keys are
// ignored. A value that does not convert, or an element that is not a map, stops the list there
// (the elements before it stay applied) and the error goes to the communicator's guard.
class QuarnApiUserAttributes {
 public:
  explicit QuarnApiUserAttributes(AbstractQuarnApiService& service);
  virtual ~QuarnApiUserAttributes();
  QuarnApiUserAttributes(const QuarnApiUserAttributes&) = delete;
  QuarnApiUserAttributes& operator=(const QuarnApiUserAttributes&) = delete;

  // Stores the attribute under its key, replacing one registered under the same key.
  template <class A>
  std::shared_ptr<A> RegisterAttribute(std::shared_ptr<A> attribute) {
    std::lock_guard lock(mutex_);
    Store(attribute);
    return attribute;
  }
  std::shared_ptr<QuarnApiUserAttributeBase> Find(const std::string& key) const;
  std::vector<std::string> Keys() const;

  // Disposes the writable attributes in map order; one attribute's error does not stop the rest.
  void Dispose();

  // The message handler's core (also called directly by tests).
  void OnMessageReceived(const std::string& messageType, const std::string& errorCode,
                         const QuarnObjectPtr& data, int32_t requestId);
  void ApplyList(const Value& list);

 private:
  void Store(std::shared_ptr<QuarnApiUserAttributeBase> attribute);

  mutable std::recursive_mutex mutex_;
  std::vector<std::pair<std::string, std::shared_ptr<QuarnApiUserAttributeBase>>> attributes_;
  MessageSubscription subscription_;
};

// The game's attributes (keys as the server spells them).
class UserAttributes : public QuarnApiUserAttributes {
 public:
  explicit UserAttributes(AbstractQuarnApiService& service);

  QuarnApiUserAttribute<bool>& hasPaid() { return *hasPaid_; }
  QuarnApiUserAttribute<int32_t>& regTS() { return *regTS_; }
  QuarnApiUserAttribute<int32_t>& maxLevel() { return *maxLevel_; }
  QuarnApiUserAttribute<std::string>& facebookBlob() { return *facebookBlob_; }
  QuarnApiUserAttribute<int32_t>& tipMoney() { return *tipMoney_; }
  QuarnApiUserAttribute<int32_t>& dailyBonusReceivedTS() { return *dailyBonusReceivedTS_; }
  QuarnApiUserAttribute<int32_t>& dailyBonusDay() { return *dailyBonusDay_; }
  QuarnApiUserAttribute<int32_t>& charLevel() { return *charLevel_; }
  QuarnApiUserAttribute<int32_t>& charProgress() { return *charProgress_; }
  QuarnApiUserAttribute<int32_t>& dailyBonusTotal() { return *dailyBonusTotal_; }
  QuarnApiUserAttribute<int32_t>& starterPackTS() { return *starterPackTS_; }
  QuarnApiReadOnlyUserAttribute<int32_t>& _version() { return *version_; }
  QuarnApiReadOnlyUserAttribute<int32_t>& _ts() { return *ts_; }
  QuarnApiUserAttribute<bool>& UserSuccesfullyMigrated() { return *userSuccesfullyMigrated_; }

 private:
  std::shared_ptr<QuarnApiUserAttribute<bool>> hasPaid_;
  std::shared_ptr<QuarnApiUserAttribute<int32_t>> regTS_, maxLevel_;
  std::shared_ptr<QuarnApiUserAttribute<std::string>> facebookBlob_;
  std::shared_ptr<QuarnApiUserAttribute<int32_t>> tipMoney_, dailyBonusReceivedTS_, dailyBonusDay_, charLevel_,
      charProgress_, dailyBonusTotal_, starterPackTS_;
  std::shared_ptr<QuarnApiReadOnlyUserAttribute<int32_t>> version_, ts_;
  std::shared_ptr<QuarnApiUserAttribute<bool>> userSuccesfullyMigrated_;
};

// {key, val}. Built from a map (nothing is read from none).
class UserAttribute : public IQuarnObjectConvertable {
 public:
  UserAttribute() = default;
  UserAttribute(const QuarnObjectPtr& map) : UserAttribute(static_cast<const Dictionary*>(map.get())) {}
  explicit UserAttribute(const Dictionary* map);
  QuarnObjectPtr ConvertToQuarnObject() const override;

  std::string key;
  Value val;
};

// {key, val, action}.
class UserAttributeSetMulti : public IQuarnObjectConvertable {
 public:
  UserAttributeSetMulti() = default;
  UserAttributeSetMulti(std::string key, Value val, std::string action)
      : key(std::move(key)), val(std::move(val)), action(std::move(action)) {}
  UserAttributeSetMulti(const QuarnObjectPtr& map) : UserAttributeSetMulti(static_cast<const Dictionary*>(map.get())) {}
  explicit UserAttributeSetMulti(const Dictionary* map);
  QuarnObjectPtr ConvertToQuarnObject() const override;

  std::string key;
  Value val;
  std::string action;
};

// The list under `key` of a reply as UserAttribute records: none when it is missing or not a
// list, an empty record for a null element; an element that is not a map throws.
std::vector<UserAttribute> ReadUserAttributeList(const QuarnObjectPtr& data, const char* key = "data");

class QuarnApiModuleUserAttr : public QuarnApiModule {
 public:
  using OptionalText = std::optional<std::string>;
  using GetCallback = std::function<void(const std::string& errorCode, const std::string& key, const std::string& login,
                                         const std::string& provider, int32_t userID, const Value& val)>;
  using SetCallback = std::function<void(const std::string& errorCode, const std::string& key, const Value& val)>;
  using IncCallback = std::function<void(const std::string& errorCode, const std::string& key, int32_t val)>;
  using DecCallback = IncCallback;
  using GetMultiCallback = std::function<void(const std::string& errorCode, const std::vector<UserAttribute>& data,
                                              const std::string& key, const std::string& login,
                                              const std::string& provider, const std::string& tag, int32_t userID,
                                              int32_t userName)>;
  using SetMultiCallback = std::function<void(const std::string& errorCode, const std::vector<UserAttribute>& data,
                                              const std::string& key)>;
  using GetAllCallback = std::function<void(const std::string& errorCode, UserAttributes& attributes)>;
  using GetPrivateCallback = std::function<void(const std::string& errorCode, const std::vector<UserAttribute>& data)>;
  using GetPublicCallback = GetPrivateCallback;

  explicit QuarnApiModuleUserAttr(AbstractQuarnApiService& service);
  ~QuarnApiModuleUserAttr() override;

  UserAttributes& Attributes() { return *userAttributes_; }
  // False at start; true once a reply to "attr.getAll" has arrived (whatever its code).
  bool Initialized = false;

  bool Get(const std::string& key, const OptionalText& login, const OptionalText& provider, int32_t userID,
           GetCallback callback);
  bool Set(const std::string& key, const Value& val, SetCallback callback);
  bool Inc(const std::string& key, int32_t val, IncCallback callback);
  bool Dec(const std::string& key, int32_t val, DecCallback callback);
  bool GetMulti(const std::vector<std::string>& keys, const OptionalText& login, const OptionalText& provider,
                const OptionalText& tag, int32_t userID, const OptionalText& userName, GetMultiCallback callback);
  bool SetMulti(const std::vector<UserAttributeSetMulti>& data, SetMultiCallback callback);
  // The callback runs one frame after the reply, once every handler of it (the attribute set's
  // included) has run.
  bool GetAll(GetAllCallback callback);
  bool GetPrivate(GetPrivateCallback callback);
  bool GetPublic(const OptionalText& login, const OptionalText& provider, int32_t userID,
                 const OptionalText& userName, GetPublicCallback callback);

 private:
  bool Send(const std::string& type, QuarnObjectPtr data, ResponseHandler handler);

  std::unique_ptr<UserAttributes> userAttributes_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Ostrel::Quarn::Api
