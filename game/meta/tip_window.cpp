#include "game/meta/tip_window.h"

#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"

ENGINE_REGISTER_TYPE(TipWindow, engine::Component) { type.Method("Hide", &TipWindow::Hide); }

void TipWindow::Hide() {
  if (engine::Popup* popup = engine::Popup::HolderOf(*this)) popup->Hide();
}
