#pragma once
// A server user attribute as one store of a synced value: reads give the attribute's value,
// writes go to the attribute without a completion callback (only when it is writable: over a
// read-only attribute a write only notifies the observers), and every change the attribute
// announces reaches the observers with the new value. Main thread.
//
// The provider keeps the attribute alive, so it stays safe to use after its service is gone.

#include <cstdint>
#include <memory>

#include "backend/data/api/quarn_api_user_attribute.h"
#include "foundation/sync/value_syncer.h"

namespace Ostrel::Framework::ValueSyncer {

template <class T>
class QuarnUserAttributeValueProvider : public ValueProvider<T> {
 public:
  using Attribute = ::Ostrel::Quarn::Api::QuarnApiReadOnlyUserAttribute<T>;
  using WritableAttribute = ::Ostrel::Quarn::Api::QuarnApiUserAttribute<T>;

  explicit QuarnUserAttributeValueProvider(std::shared_ptr<Attribute> attribute)
      : ValueProvider<T>(MakeGetter(attribute), MakeSetter(attribute)), attribute_(std::move(attribute)) {
    if (attribute_)
      subscription_ = attribute_->ValueChanged.Add([this](const T&, const T& value) { this->NotifyObservers(value); });
  }
  ~QuarnUserAttributeValueProvider() override { Unsubscribe(); }

  // Stops listening to the attribute, then drops every observer.
  void Dispose() override {
    Unsubscribe();
    ValueProvider<T>::Dispose();
  }

  const std::shared_ptr<Attribute>& GetAttribute() const { return attribute_; }

 private:
  static typename ValueProvider<T>::Getter MakeGetter(const std::shared_ptr<Attribute>& attribute) {
    if (!attribute) return nullptr;
    return [attribute] { return attribute->GetValue(); };
  }
  static typename ValueProvider<T>::Setter MakeSetter(const std::shared_ptr<Attribute>& attribute) {
    auto writable = std::dynamic_pointer_cast<WritableAttribute>(attribute);
    if (!writable) return nullptr;
    return [writable](const T& value) { writable->SetValue(value); };
  }
  void Unsubscribe() {
    if (attribute_ && subscription_ != 0) attribute_->ValueChanged.Remove(subscription_);
    subscription_ = 0;
  }

  std::shared_ptr<Attribute> attribute_;
  uint64_t subscription_ = 0;
};

}  // namespace Ostrel::Framework::ValueSyncer
