/*
 * Puts a purchase question on a popup and passes the pressed button back as one answer.
 * UiStorePresenter opens the popup and hands the callback to the screen's Begin, which keeps it in
 * answer_ until a button handler calls Answer. When no screen can be found, the presenter answers
 * Cancel itself.
 */
#include "services/purchases/local_store_presenter.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"

using Ostrel::Purchasing::LocalStorePurchaseScreen;

// The quoted names are separate from the C++ ones, so renaming a member here does not rename what
// is registered.
ENGINE_REGISTER_TYPE(LocalStorePurchaseScreen, engine::Component) {
  type.Field("productText", &LocalStorePurchaseScreen::productText)
      .Field("priceText", &LocalStorePurchaseScreen::priceText)
      .Method("Buy", &LocalStorePurchaseScreen::Buy)
      .Method("Cancel", &LocalStorePurchaseScreen::Cancel)
      .Method("Decline", &LocalStorePurchaseScreen::Decline)
      .Method("Later", &LocalStorePurchaseScreen::Later);
}

namespace Ostrel::Purchasing {

void LocalStorePurchaseScreen::Begin(const std::string& product, const std::string& price,
                                     std::function<void(ILocalStorePresenter::Answer)> answer) {
  answer_ = std::move(answer);
  // The store's own screen, not the game's: its labels are the store's, in English.
  for (const auto& [path, label] : {std::pair<const char*, const char*>{"Panel/Title", "Local store"}, {"Panel/Buy/Label", "Buy"},
                                    {"Panel/Cancel/Label", "Cancel"}, {"Panel/Decline/Label", "Payment declined"},
                                    {"Panel/Later/Label", "Pay later"}}) {
    engine::Node* node = GetNode().Find(path);
    // A label whose node or text component is absent is skipped, so the screen works with a
    // reduced layout.
    if (engine::Text* t = node ? node->Get<engine::Text>() : nullptr) t->SetText(label);
  }
  if (engine::Text* t = productText.Get()) t->SetText(product);
  if (engine::Text* t = priceText.Get()) t->SetText(price);
}

// The callback is taken out and answer_ cleared before anything else runs, so a second press finds
// nothing to call. It runs last, from a local, so a callback that leads to a new Begin does not
// have its fresh answer_ wiped.
void LocalStorePurchaseScreen::Answer(ILocalStorePresenter::Answer answer) {
  auto callback = std::move(answer_);
  answer_ = nullptr;
  if (engine::Popup* popup = engine::Popup::HolderOf(*this)) popup->Hide();
  if (callback) callback(answer);
}

void UiStorePresenter::AskPurchase(const Product& product, std::function<void(Answer)> answer) {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  engine::Popup* popup = e ? e->Module<engine::Ui>().ShowPopup("PopupStorePurchase") : nullptr;
  LocalStorePurchaseScreen* screen = popup ? popup->GetInChildren<LocalStorePurchaseScreen>(true) : nullptr;
  if (!screen) {
    engine::LogError("[LocalStore] no purchase screen to show; the purchase of '" + product.definition.id + "' is cancelled");
    answer(Answer::Cancel);
    return;
  }
  screen->Begin(product.definition.id, product.metadata.localizedPriceString, std::move(answer));
}

}  // namespace Ostrel::Purchasing
