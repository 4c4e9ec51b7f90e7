/*
 * Compares attribute values and gathers attribute writes into one delayed request per value type.
 * A write goes through Add into the batch; the first one starts DelayedSendSetRequests, which
 * after its wait closes the window and calls FlushRequests to send the batch and hand the reply to
 * the callbacks. An engaged cancel_ marks an open window, and the queue keeps the first writer's
 * service as a raw pointer, so that service must stay alive until the flush or a Drop.
 */
#include "backend/data/api/quarn_api_user_attribute.h"

#include "backend/data/api/quarn_api_service.h"
#include "engine/core/task.h"

namespace Ostrel::Quarn::Api {

namespace {

bool IsCollection(const Value& v) {
  return v.GetIf<ListPtr>() || v.GetIf<BytesPtr>() || v.GetIf<DictionaryPtr>();
}

size_t CollectionSize(const Value& v) {
  if (auto l = v.GetIf<ListPtr>()) return (*l)->size();
  if (auto b = v.GetIf<BytesPtr>()) return (*b)->size();
  if (auto d = v.GetIf<DictionaryPtr>()) return (*d)->Count();
  // Other kinds count as 0 too, so AreEqual tests IsCollection before it takes 0 to mean empty.
  return 0;
}

// Tests identity, not content: two lists match here when both values share one list object.
// Numbers, bools and text give false, which sends AreEqual on to compare them by value.
bool SameObject(const Value& a, const Value& b) {
  if (auto l = a.GetIf<ListPtr>()) return b.GetIf<ListPtr>() && *l == *b.GetIf<ListPtr>();
  if (auto d = a.GetIf<DictionaryPtr>()) return b.GetIf<DictionaryPtr>() && *d == *b.GetIf<DictionaryPtr>();
  if (auto y = a.GetIf<BytesPtr>()) return b.GetIf<BytesPtr>() && *y == *b.GetIf<BytesPtr>();
  if (auto c = a.GetIf<ConvertablePtr>()) return b.GetIf<ConvertablePtr>() && *c == *b.GetIf<ConvertablePtr>();
  return a.IsNull() && b.IsNull();
}

}  // namespace

bool QuarnApiUserAttributeBase::AreEqual(const Value& a, const Value& b) {
  if (SameObject(a, b)) return true;
  // Null matches an empty list, but not 0 or an empty text, since those are not collections.
  if (a.IsNull()) return b.IsNull() || (IsCollection(b) && CollectionSize(b) == 0);
  if (b.IsNull()) return IsCollection(a) && CollectionSize(a) == 0;
  if (a.Kind() != b.Kind()) return false;
  if (IsCollection(a)) return AreCollectionsEqual(a, b);
  return a.Equals(b);
}

bool QuarnApiUserAttributeBase::AreCollectionsEqual(const Value& a, const Value& b) {
  if (CollectionSize(a) != CollectionSize(b)) return false;
  if (auto la = a.GetIf<ListPtr>()) {
    auto lb = b.GetIf<ListPtr>();
    if (!lb) return false;
    for (size_t i = 0; i < (*la)->size(); ++i)
      if (!AreEqual((**la)[i], (**lb)[i])) return false;
    return true;
  }
  if (auto ya = a.GetIf<BytesPtr>()) {
    auto yb = b.GetIf<BytesPtr>();
    return yb && **ya == **yb;
  }
  if (auto da = a.GetIf<DictionaryPtr>()) {
    auto db = b.GetIf<DictionaryPtr>();
    if (!db) return false;
    const auto& ea = (*da)->Entries();
    const auto& eb = (*db)->Entries();
    // Entries are matched by position, so the same pairs held in another order compare as
    // different.
    for (size_t i = 0; i < ea.size(); ++i)
      if (ea[i].first != eb[i].first || !AreEqual(ea[i].second, eb[i].second)) return false;
    return true;
  }
  return false;
}

// Writing a=1, b=2, a=3 leaves two entries, a=3 then b=2, and a keeps the callbacks of both its
// writes.
void UserAttributeSetRequestsBatch::AddSetRequest(const std::string& key, Value value, SetCallback callback) {
  SetRequest* entry = nullptr;
  for (auto& e : entries_)
    if (e.key == key) entry = &e;
  if (!entry) {
    entries_.push_back({key, Value(), {}});
    entry = &entries_.back();
  }
  entry->value = std::move(value);
  if (callback) entry->callbacks.push_back(std::move(callback));
}

bool UserAttributeSetRequestsBatch::TryFlush(std::vector<QuarnObjectPtr>& items,
                                             std::vector<SetCallback>& callbacks) {
  items.clear();
  callbacks.clear();
  if (entries_.empty()) return false;
  for (auto& e : entries_) {
    items.push_back(std::make_shared<QuarnObject>(
        std::initializer_list<Dictionary::Entry>{{"key", e.key}, {"val", e.value}, {"action", "set"}}));
    if (e.callbacks.empty()) {
      // The empty slot keeps callbacks[i] paired with items[i].
      callbacks.emplace_back();
    } else if (e.callbacks.size() == 1) {
      callbacks.push_back(std::move(e.callbacks.front()));
    } else {
      // The combined callback owns the moved list, so it stays usable after the entries are
      // cleared.
      callbacks.push_back([list = std::move(e.callbacks)](const std::string& code, const std::string& key,
                                                          const Value& value) {
        for (const auto& cb : list) cb(code, key, value);
      });
    }
  }
  entries_.clear();
  return true;
}

UserAttributeWriteQueue& UserAttributeWriteQueue::Int() {
  static UserAttributeWriteQueue queue;
  return queue;
}
UserAttributeWriteQueue& UserAttributeWriteQueue::Bool() {
  static UserAttributeWriteQueue queue;
  return queue;
}
UserAttributeWriteQueue& UserAttributeWriteQueue::Text() {
  static UserAttributeWriteQueue queue;
  return queue;
}

void UserAttributeWriteQueue::ResetStatics() {
  Int().Drop();
  Bool().Drop();
  Text().Drop();
}

engine::Task<> DelayedSendSetRequests(UserAttributeWriteQueue* queue, engine::CancelToken token) {
  try {
    engine::Delay wait(UserAttributeWriteQueue::RequestDelay, token);
    co_await std::move(wait);
  } catch (const engine::TaskCanceled&) {
    co_return;
  }
  // A dropped window (or one replaced after a drop) ends quietly.
  if (token.IsCanceled()) co_return;
  // Closes the window before flushing. While cancel_ is set, Add starts no timer, so a write made
  // by a callback during the flush would otherwise sit in the batch with nothing to send it.
  queue->cancel_.reset();
  queue->FlushRequests();
}

void UserAttributeWriteQueue::Add(AbstractQuarnApiService& service, const std::string& key, Value value,
                                  SetCallback callback) {
  if (!batch_) batch_.emplace();
  batch_->AddSetRequest(key, std::move(value), std::move(callback));
  // Later writes join the open window without restarting its timer: writes at 0 ms and 850 ms both
  // leave at about 900 ms.
  if (cancel_) return;
  cancel_.emplace();
  service_ = &service;
  DelayedSendSetRequests(this, cancel_->Token()).Detach();
}

void UserAttributeWriteQueue::Drop() {
  if (cancel_) {
    // Resetting alone would let the old wait run on and flush a window opened later; the cancelled
    // token stops it.
    cancel_->Cancel();
    cancel_.reset();
  }
  if (batch_) {
    std::vector<QuarnObjectPtr> items;
    std::vector<SetCallback> callbacks;
    // Used here only to empty the batch; the items and callbacks die with these locals.
    batch_->TryFlush(items, callbacks);
  }
  service_ = nullptr;
}

void UserAttributeWriteQueue::FlushRequests() {
  std::vector<QuarnObjectPtr> items;
  std::vector<SetCallback> callbacks;
  AbstractQuarnApiService* service = service_;
  // Cleared before any callback runs, so a window that a callback opens keeps the service its own
  // Add stored.
  service_ = nullptr;
  if (!batch_ || !batch_->TryFlush(items, callbacks) || !service) return;
  auto list = std::make_shared<List>();
  for (auto& item : items) list->push_back(Value(item));
  auto data = std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"data", list}});
  auto request = service->CreateRequest("attr.setMulti", data);
  if (!request) {
    // No request object: the writers hear it rather than wait for a reply that never comes.
    for (const auto& cb : callbacks)
      if (cb) cb("notReady", "", Value());
    return;
  }
  request->Request([callbacks = std::move(callbacks)](const std::string& errorCode, const QuarnObjectPtr& reply) {
    // A null reply still reaches the callbacks, with an empty key and a null value.
    const std::string key = reply ? reply->SafeGetString("key", "") : std::string();
    const Value val = reply ? reply->Item("val") : Value();
    for (const auto& cb : callbacks)
      if (cb) cb(errorCode, key, val);
  });
}

}  // namespace Ostrel::Quarn::Api
