/*
 * Keeps a keyed set of user attributes in step with server messages and sends the requests that
 * read or change them. Incoming messages reach the set through one subscription: OnMessageReceived
 * picks the list out of the data and ApplyList passes each value to the attribute stored under its
 * key. The module owns such a set. Its request methods fill a QuarnObject and go through Send, and
 * their reply handlers unpack the fields for the caller's callback. GetAll differs in that its
 * callback gets the set itself instead of values from the reply.
 */
#include "backend/data/api/quarn_api_user_attributes.h"

#include <stdexcept>

#include "engine/core/task.h"

namespace Ostrel::Quarn::Api {

namespace {

QuarnObjectPtr NewObject() { return std::make_shared<QuarnObject>(); }

// Leaves the key out when there is no text. An empty string still counts as text and is sent.
void PutText(QuarnObject& data, const char* key, const std::optional<std::string>& text) {
  if (text) data.Set(key, *text);
}

}  // namespace

// ---- the attribute set ----

QuarnApiUserAttributes::QuarnApiUserAttributes(AbstractQuarnApiService& service) {
  // The handler captures this, so the subscription must not outlive the set; the destructor resets
  // it first.
  service.SubscribeOnMessageReceived(
      subscription_, "QuarnApiUserAttributes.OnMessageReceived",
      [this](const std::string& type, const std::string& code, const QuarnObjectPtr& data, int32_t id) {
        OnMessageReceived(type, code, data, id);
      });
}

// Members of a derived class are already gone here, but attributes_ shares ownership of each
// attribute, so Dispose can still reach them.
QuarnApiUserAttributes::~QuarnApiUserAttributes() {
  subscription_.Reset();
  Dispose();
}

// Expects the caller to hold mutex_, as RegisterAttribute does. A null attribute is dropped before
// its key is read.
void QuarnApiUserAttributes::Store(std::shared_ptr<QuarnApiUserAttributeBase> attribute) {
  if (!attribute) return;
  for (auto& entry : attributes_)
    if (entry.first == attribute->Key()) {
      // The replacement takes over the old entry's place, so the order of Keys and Dispose stays
      // that of first registration.
      entry.second = std::move(attribute);
      return;
    }
  // std::move is only a cast here, so Key() is still read through a valid pointer; the pointer is
  // moved when the pair is built.
  attributes_.emplace_back(attribute->Key(), std::move(attribute));
}

// Returns a shared pointer, so the attribute stays usable after the lock is released even if
// another one replaces it in the set.
std::shared_ptr<QuarnApiUserAttributeBase> QuarnApiUserAttributes::Find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : attributes_)
    if (entry.first == key) return entry.second;
  return nullptr;
}

std::vector<std::string> QuarnApiUserAttributes::Keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& entry : attributes_) keys.push_back(entry.first);
  return keys;
}

// Entries stay in the set, so an explicit call followed by the destructor disposes the same
// attributes twice; their Dispose has to allow that.
void QuarnApiUserAttributes::Dispose() {
  std::lock_guard lock(mutex_);
  for (const auto& entry : attributes_) {
    // Attributes that do not implement IDisposable are skipped.
    auto* disposable = dynamic_cast<IDisposable*>(entry.second.get());
    if (!disposable) continue;
    try {
      disposable->Dispose();
    } catch (...) {
      // One attribute failing to let go must not keep the others' windows open.
    }
  }
}

void QuarnApiUserAttributes::OnMessageReceived(const std::string& messageType, const std::string&,
                                               const QuarnObjectPtr& data, int32_t) {
  // The two messages carry their list under different names. Missing data becomes an empty Value,
  // which ApplyList ignores. The error code plays no part.
  if (messageType == "attr.getAll") {
    ApplyList(data ? data->Item("data") : Value());
  } else if (messageType == "attr.changed") {
    ApplyList(data ? data->Item("list") : Value());
  }
}

void QuarnApiUserAttributes::ApplyList(const Value& value) {
  const ListPtr* listPtr = value.GetIf<ListPtr>();
  if (!listPtr) return;
  ListPtr list = *listPtr;  // kept alive while a handler runs
  // The mutex is recursive, so a handler run by SetValue on this thread may call Find, Keys or
  // RegisterAttribute without blocking itself.
  std::lock_guard lock(mutex_);
  for (const Value& element : *list) {
    if (element.IsNull()) continue;  // no key: no attribute
    const DictionaryPtr* map = element.GetIf<DictionaryPtr>();
    if (!map) throw std::invalid_argument("attribute list element is not a map: " + ToInvariantString(element));
    const std::string key = QuarnObject::SafeGetString(map->get(), "key", "");
    // The pointer is copied out and the search loop finishes before SetValue runs. A handler may
    // then register attributes, which can reallocate attributes_, without breaking an iteration or
    // destroying the attribute being set.
    std::shared_ptr<QuarnApiUserAttributeBase> attribute;
    for (const auto& entry : attributes_)
      if (entry.first == key) attribute = entry.second;
    if (attribute) attribute->SetValue((**map)["val"], {});
  }
}

// ---- the game's attributes ----

UserAttributes::UserAttributes(AbstractQuarnApiService& service) : QuarnApiUserAttributes(service) {
  // Takes the attribute class from the field's own type, so the header alone decides value type
  // and writability: hasPaid_ yields QuarnApiUserAttribute<bool>, version_ the read-only int32_t
  // one. Field and set share one object. Registering another attribute under the same key later
  // changes the set but not the field, so the accessor would keep returning the old one.
  auto make = [&](auto& field, const char* key) {
    using A = typename std::remove_reference_t<decltype(field)>::element_type;
    field = RegisterAttribute(std::make_shared<A>(service, key));
  };
  make(hasPaid_, "hasPaid");
  make(regTS_, "regTS");
  make(maxLevel_, "maxLevel");
  make(facebookBlob_, "facebookBlob");
  make(tipMoney_, "tipMoney");
  make(dailyBonusReceivedTS_, "dailyBonusReceivedTS");
  make(dailyBonusDay_, "dailyBonusDay");
  make(charLevel_, "charLevel");
  make(charProgress_, "charProgress");
  make(dailyBonusTotal_, "dailyBonusTotal");
  make(starterPackTS_, "starterPackTS");
  make(version_, "_version");
  make(ts_, "_ts");
  make(userSuccesfullyMigrated_, "UserSuccesfullyMigrated");
}

// ---- data classes ----

UserAttribute::UserAttribute(const Dictionary* map) {
  if (!map) return;
  key = QuarnObject::SafeGetString(map, "key", "");
  val = (*map)["val"];
}

QuarnObjectPtr UserAttribute::ConvertToQuarnObject() const {
  return std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"key", key}, {"val", val}});
}

UserAttributeSetMulti::UserAttributeSetMulti(const Dictionary* map) {
  if (!map) return;
  key = QuarnObject::SafeGetString(map, "key", "");
  val = (*map)["val"];
  action = QuarnObject::SafeGetString(map, "action", "");
}

QuarnObjectPtr UserAttributeSetMulti::ConvertToQuarnObject() const {
  return std::make_shared<QuarnObject>(
      std::initializer_list<Dictionary::Entry>{{"key", key}, {"val", val}, {"action", action}});
}

// Builds one record per element, so positions match the reply: a list of a map, a null and a map
// gives three records, the middle one with an empty key.
std::vector<UserAttribute> ReadUserAttributeList(const QuarnObjectPtr& data, const char* key) {
  std::vector<UserAttribute> out;
  if (!data) return out;
  const ListPtr* list = data->Item(key).GetIf<ListPtr>();
  if (!list) return out;
  for (const Value& element : **list) {
    if (element.IsNull()) {
      out.emplace_back();
      continue;
    }
    const DictionaryPtr* map = element.GetIf<DictionaryPtr>();
    if (!map) throw std::invalid_argument(std::string("an element of \"") + key + "\" is not a map");
    out.emplace_back(map->get());
  }
  return out;
}

// ---- the module ----

QuarnApiModuleUserAttr::QuarnApiModuleUserAttr(AbstractQuarnApiService& service)
    : QuarnApiModule(service), userAttributes_(std::make_unique<UserAttributes>(service)) {}

// Runs before the members are destroyed. Pending GetAll handlers and coroutines hold their own
// copy of the pointer and see false afterwards.
QuarnApiModuleUserAttr::~QuarnApiModuleUserAttr() { *alive_ = false; }

// False means no request was made and the handler will not run. True only means the request was
// handed over; the outcome arrives as the code passed to the handler.
bool QuarnApiModuleUserAttr::Send(const std::string& type, QuarnObjectPtr data, ResponseHandler handler) {
  auto request = CreateRequest(type, data);
  if (!request) return false;
  request->Request(std::move(handler));
  return true;
}

bool QuarnApiModuleUserAttr::Get(const std::string& key, const OptionalText& login, const OptionalText& provider,
                                 int32_t userID, GetCallback callback) {
  auto data = NewObject();
  data->Set("key", key);
  PutText(*data, "login", login);
  PutText(*data, "provider", provider);
  // Zero stands for no user ID and is left out of the request.
  if (userID != 0) data->Set("userID", userID);
  // Captures the callback but not this, so the reply can be handled after the module is gone. The
  // same holds for the other requests except GetAll.
  return Send("attr.get", data, [callback](const std::string& code, const QuarnObjectPtr& reply) {
    if (!callback) return;
    const Dictionary* r = reply.get();
    // The val lookup dereferences the reply, so a null reply gets an empty Value instead.
    callback(code, QuarnObject::SafeGetString(r, "key", ""), QuarnObject::SafeGetString(r, "login", ""),
             QuarnObject::SafeGetString(r, "provider", ""), QuarnObject::SafeGetValue<int32_t>(r, "userID", 0),
             r ? (*r)["val"] : Value());
  });
}

// Only sends the request; the local attribute set is not changed here.
bool QuarnApiModuleUserAttr::Set(const std::string& key, const Value& val, SetCallback callback) {
  auto data = NewObject();
  data->Set("key", key);
  data->Set("val", val);
  return Send("attr.set", data, [callback](const std::string& code, const QuarnObjectPtr& reply) {
    if (!callback) return;
    const Dictionary* r = reply.get();
    callback(code, QuarnObject::SafeGetString(r, "key", ""), r ? (*r)["val"] : Value());
  });
}

bool QuarnApiModuleUserAttr::Inc(const std::string& key, int32_t val, IncCallback callback) {
  auto data = NewObject();
  data->Set("key", key);
  data->Set("val", val);
  // Unlike Set, the reply's val is read as an int32_t, with 0 as the default.
  return Send("attr.inc", data, [callback](const std::string& code, const QuarnObjectPtr& reply) {
    if (!callback) return;
    const Dictionary* r = reply.get();
    callback(code, QuarnObject::SafeGetString(r, "key", ""), QuarnObject::SafeGetValue<int32_t>(r, "val", 0));
  });
}

bool QuarnApiModuleUserAttr::Dec(const std::string& key, int32_t val, DecCallback callback) {
  auto data = NewObject();
  data->Set("key", key);
  data->Set("val", val);
  return Send("attr.dec", data, [callback](const std::string& code, const QuarnObjectPtr& reply) {
    if (!callback) return;
    const Dictionary* r = reply.get();
    callback(code, QuarnObject::SafeGetString(r, "key", ""), QuarnObject::SafeGetValue<int32_t>(r, "val", 0));
  });
}

bool QuarnApiModuleUserAttr::GetMulti(const std::vector<std::string>& keys, const OptionalText& login,
                                      const OptionalText& provider, const OptionalText& tag, int32_t userID,
                                      const OptionalText& userName, GetMultiCallback callback) {
  auto data = NewObject();
  auto list = std::make_shared<List>();
  for (const auto& k : keys) list->push_back(Value(k));
  data->Set("keys", list);
  PutText(*data, "login", login);
  PutText(*data, "provider", provider);
  PutText(*data, "tag", tag);
  if (userID != 0) data->Set("userID", userID);
  PutText(*data, "userName", userName);
  return Send("attr.getMulti", data, [callback](const std::string& code, const QuarnObjectPtr& reply) {
    if (!callback) return;
    const Dictionary* r = reply.get();
    // Throws on an element that is not a map, in which case the callback is not called. SetMulti,
    // GetPrivate and GetPublic read their lists the same way.
    auto items = ReadUserAttributeList(reply);
    callback(code, items, QuarnObject::SafeGetString(r, "key", ""), QuarnObject::SafeGetString(r, "login", ""),
             QuarnObject::SafeGetString(r, "provider", ""), QuarnObject::SafeGetString(r, "tag", ""),
             QuarnObject::SafeGetValue<int32_t>(r, "userID", 0), QuarnObject::SafeGetValue<int32_t>(r, "userName", 0));
  });
}

bool QuarnApiModuleUserAttr::SetMulti(const std::vector<UserAttributeSetMulti>& items, SetMultiCallback callback) {
  auto data = NewObject();
  auto list = std::make_shared<List>();
  // Each item becomes its own key, val and action map, in the order given.
  for (const auto& item : items) list->push_back(Value(item.ConvertToQuarnObject()));
  data->Set("data", list);
  return Send("attr.setMulti", data, [callback](const std::string& code, const QuarnObjectPtr& reply) {
    if (!callback) return;
    auto read = ReadUserAttributeList(reply);
    callback(code, read, QuarnObject::SafeGetString(reply.get(), "key", ""));
  });
}

namespace {
// Parameters are taken by value because the coroutine outlives the handler that starts it;
// references would dangle after the first suspension.
engine::Task<> CallBackNextFrame(std::shared_ptr<bool> alive, QuarnApiModuleUserAttr* module,
                                 QuarnApiModuleUserAttr::GetAllCallback callback, std::string code) {
  engine::NextFrame frame;
  co_await std::move(frame);
  // The module may have been destroyed during the frame of waiting, so the flag is tested again
  // before module is touched.
  if (!*alive) co_return;
  callback(code, module->Attributes());
}
}  // namespace

bool QuarnApiModuleUserAttr::GetAll(GetAllCallback callback) {
  // Copied into the handler so that the test does not go through this, which may no longer exist
  // when the reply arrives.
  std::shared_ptr<bool> alive = alive_;
  return Send("attr.getAll", NewObject(), [this, alive, callback](const std::string& code, const QuarnObjectPtr&) {
    if (!*alive) return;
    // Set before the callback test, so a GetAll without a callback still marks the module as
    // initialized.
    Initialized = true;
    if (!callback) return;
    CallBackNextFrame(alive, this, callback, code).Detach();
  });
}

bool QuarnApiModuleUserAttr::GetPrivate(GetPrivateCallback callback) {
  return Send("attr.getPrivate", NewObject(), [callback](const std::string& code, const QuarnObjectPtr& reply) {
    if (!callback) return;
    auto read = ReadUserAttributeList(reply);
    callback(code, read);
  });
}

bool QuarnApiModuleUserAttr::GetPublic(const OptionalText& login, const OptionalText& provider, int32_t userID,
                                       const OptionalText& userName, GetPublicCallback callback) {
  auto data = NewObject();
  PutText(*data, "login", login);
  PutText(*data, "provider", provider);
  if (userID != 0) data->Set("userID", userID);
  PutText(*data, "userName", userName);
  return Send("attr.getPublic", data, [callback](const std::string& code, const QuarnObjectPtr& reply) {
    if (!callback) return;
    auto read = ReadUserAttributeList(reply);
    callback(code, read);
  });
}

}  // namespace Ostrel::Quarn::Api
