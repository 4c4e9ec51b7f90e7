#pragma once
// What the player sees of the local store: the purchase screen (popup "PopupStorePurchase") with
// the product, its price and four buttons: buy, cancel, decline and later.
//
//   store->SetPresenter(&presenter);   // the presenter lives as long as the store
//
// Main thread only.

#include <functional>
#include <string>

#include "engine/core/node.h"
#include "engine/ui/graphic.h"
#include "services/purchases/local_store.h"

namespace Ostrel::Purchasing {

// The purchase screen popup's behaviour: shows the product and answers once, then closes.
class LocalStorePurchaseScreen : public engine::Component {
 public:
  engine::Ref<engine::Text> productText;
  engine::Ref<engine::Text> priceText;

  void Begin(const std::string& product, const std::string& price, std::function<void(ILocalStorePresenter::Answer)> answer);
  void Buy() { Answer(ILocalStorePresenter::Answer::Buy); }
  void Cancel() { Answer(ILocalStorePresenter::Answer::Cancel); }
  void Decline() { Answer(ILocalStorePresenter::Answer::Decline); }
  void Later() { Answer(ILocalStorePresenter::Answer::Later); }

 private:
  void Answer(ILocalStorePresenter::Answer answer);
  std::function<void(ILocalStorePresenter::Answer)> answer_;
};

class UiStorePresenter : public ILocalStorePresenter {
 public:
  void AskPurchase(const Product& product, std::function<void(Answer)> answer) override;
};

}  // namespace Ostrel::Purchasing
