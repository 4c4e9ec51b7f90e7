#pragma once

// User attributes: the client's typed copy of one named value the server keeps per account.
//
// Names: the abstract attribute is QuarnApiUserAttributeBase, because C++ cannot give a class
// and a class template one name; QuarnApiReadOnlyUserAttribute<T> is an attribute whose local
// changes are never sent, QuarnApiUserAttribute<T> one the game writes back to the server.
//
// The first value an attribute receives (from the game or from a server message) is stored
// silently; every later differing value raises ValueChanged and is queued. Queued writes of one
// value type (int, bool, text), across all attribute sets, share one write window: 900 ms of
// real time after the first queued write a single "attr.setMulti" carries the last value of
// each key, keys in first-write order. Everything runs on the main thread; the window needs the
// engine (its real-time Delay).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/client/communicator/quarn_event.h"
#include "engine/core/task.h"
#include "engine/core/wait.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/type_converter.h"

namespace Ostrel::Quarn {
class AbstractQuarnApiService;
}

namespace Ostrel::Quarn::Api {

using Ostrel::Quarn::AbstractQuarnApiService;

class QuarnApiUserAttributeBase {
 public:
  using SetCallback = std::function<void(const std::string& errorCode, const std::string& key, const Value& value)>;

  QuarnApiUserAttributeBase(AbstractQuarnApiService& service, std::string key)
      : service_(&service), key_(std::move(key)) {}
  virtual ~QuarnApiUserAttributeBase() = default;
  QuarnApiUserAttributeBase(const QuarnApiUserAttributeBase&) = delete;
  QuarnApiUserAttributeBase& operator=(const QuarnApiUserAttributeBase&) = delete;

  const std::string& Key() const { return key_; }
  AbstractQuarnApiService& Service() const { return *service_; }

  // Converts `value` to the attribute's type (null gives the default; a value that does not
  // convert throws ConversionError) and sets it.
  virtual void SetValue(const Value& value, SetCallback callback) = 0;

  // Null equals null and an empty collection; different kinds differ; collections compare
  // element by element; anything else by value.
  static bool AreEqual(const Value& a, const Value& b);
  static bool AreCollectionsEqual(const Value& a, const Value& b);

 private:
  AbstractQuarnApiService* service_;
  std::string key_;
};

// The pending writes of one window: keys in first-write order, the last value of each key, and
// the callbacks of a key combined in the order they were added.
class UserAttributeSetRequestsBatch {
 public:
  using SetCallback = QuarnApiUserAttributeBase::SetCallback;

  void AddSetRequest(const std::string& key, Value value, SetCallback callback);
  // False with both outputs empty when nothing is pending; otherwise one {"key", "val",
  // "action": "set"} item per key, the parallel callbacks (empty where a key has none), and
  // the batch is cleared.
  bool TryFlush(std::vector<QuarnObjectPtr>& items, std::vector<SetCallback>& callbacks);
  bool Empty() const { return entries_.empty(); }

 private:
  struct SetRequest {
    std::string key;
    Value value;
    std::vector<SetCallback> callbacks;
  };
  std::vector<SetRequest> entries_;
};

// The write window of one value type.
class UserAttributeWriteQueue {
 public:
  using SetCallback = QuarnApiUserAttributeBase::SetCallback;
  static constexpr int RequestDelay = 900;  // milliseconds of real time

  static UserAttributeWriteQueue& Int();
  static UserAttributeWriteQueue& Bool();
  static UserAttributeWriteQueue& Text();
  // Drops every window and batch unsent (tests).
  static void ResetStatics();

  // Queues a write; the first one opens the window, whose request goes through `service`.
  void Add(AbstractQuarnApiService& service, const std::string& key, Value value, SetCallback callback);
  // Cancels the pending send and drops the batch: nothing is sent, no callback runs.
  void Drop();
  bool Pending() const { return cancel_.has_value(); }

 private:
  friend engine::Task<> DelayedSendSetRequests(UserAttributeWriteQueue* queue, engine::CancelToken token);
  void FlushRequests();

  std::optional<UserAttributeSetRequestsBatch> batch_;
  std::optional<engine::CancelSource> cancel_;
  AbstractQuarnApiService* service_ = nullptr;
};

template <class T>
class QuarnApiReadOnlyUserAttribute : public QuarnApiUserAttributeBase {
  static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, bool> || std::is_same_v<T, std::string>,
                "user attributes hold int, bool or text");

 public:
  using ValueChangedHandler = std::function<void(const T& oldValue, const T& value)>;

  using QuarnApiUserAttributeBase::QuarnApiUserAttributeBase;

  const T& GetValue() const { return value_; }
  bool Initialized() const { return initialized_; }
  virtual std::string ToString() const {
    if constexpr (std::is_same_v<T, std::string>) return value_;
    else return ToInvariantString(Value(value_));
  }

  void SetValue(const T& value, SetCallback callback = {}) { DoSetValue(value, std::move(callback)); }
  void SetValue(const char* value, SetCallback callback = {})
    requires std::is_same_v<T, std::string>
  {
    DoSetValue(std::string(value), std::move(callback));
  }
  void SetValue(const Value& value, SetCallback callback) override {
    T converted = TypeConverter::Convert<T>(value);
    DoSetValue(converted, std::move(callback));
  }

  // Handlers may be added and removed from any thread.
  QuarnEvent<const T&, const T&> ValueChanged;

 protected:
  virtual void DoSetValue(const T& v, SetCallback callback) {
    T old = value_;
    value_ = v;
    if (callback) callback("ok", Key(), Value(value_));
    if (initialized_ && !(old == v)) RaiseValueChanged(old, v);
    initialized_ = true;
  }

  void RaiseValueChanged(const T& old, const T& v) {
    auto list = ValueChanged.Snapshot();
    if (!list) return;
    for (const auto& entry : *list) entry.second(old, v);
  }

  T value_{};
  bool initialized_ = false;
};

template <class T>
class QuarnApiUserAttribute : public QuarnApiReadOnlyUserAttribute<T>, public IDisposable {
  using Base = QuarnApiReadOnlyUserAttribute<T>;

 public:
  using SetCallback = QuarnApiUserAttributeBase::SetCallback;
  using Base::Base;

  operator const T&() const { return this->value_; }

  // Cancels the pending send of this value type; its batch is dropped unsent.
  void Dispose() override { Queue().Drop(); }

  static UserAttributeWriteQueue& Queue() {
    if constexpr (std::is_same_v<T, int32_t>) return UserAttributeWriteQueue::Int();
    else if constexpr (std::is_same_v<T, bool>) return UserAttributeWriteQueue::Bool();
    else return UserAttributeWriteQueue::Text();
  }

 protected:
  void DoSetValue(const T& v, SetCallback callback) override {
    if (this->value_ == v) {
      if (callback) callback("ok", this->Key(), Value(this->value_));
      this->initialized_ = true;
      return;
    }
    T old = this->value_;
    this->value_ = v;
    if (this->initialized_) {
      this->RaiseValueChanged(old, v);
      // A handler may have changed the value again: the value as it stands now is written.
      Queue().Add(this->Service(), this->Key(), Value(this->value_), std::move(callback));
    }
    this->initialized_ = true;
  }
};

}  // namespace Ostrel::Quarn::Api
