/*
 * Answers a chosen UI event by opening a chosen popup; the subscription is made on enable and
 * dropped on disable, so a disabled component does not react.
 */
#include "game/ui/ui_event_popup.h"

#include "engine/content/content_check.h"
#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(UiEventPopup, engine::Component) {
  type.Field("uiEvent", &UiEventPopup::uiEvent).Field("popupName", &UiEventPopup::popupName)
      .Field("queued", &UiEventPopup::queued);
}

ENGINE_REGISTER_CONTENT_NAMES(names) {
  names.AddUiEventField("UiEventPopup", "uiEvent");
  names.AddPopupField("UiEventPopup", "popupName");
}

void UiEventPopup::OnEnable() { GetEngine().Module<engine::Ui>().Subscribe(this, &UiEventPopup::OnUiEventMessage); }
void UiEventPopup::OnDisable() { GetEngine().Module<engine::Ui>().Unsubscribe(this, &UiEventPopup::OnUiEventMessage); }

void UiEventPopup::OnUiEventMessage(const engine::UiMessage& message) {
  // An empty uiEvent means no trigger: without this test a message with an empty name would match
  // it.
  if (uiEvent.empty() || message.name != uiEvent) return;
  engine::Ui& ui = GetEngine().Module<engine::Ui>();
  if (queued) ui.QueuePopup(popupName);
  else ui.ShowPopup(popupName);
}
