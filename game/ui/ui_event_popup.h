#pragma once
// UiEventPopup: opens a popup by name whenever a named UI event arrives (scene data decides which
// popup answers "ShowFinalPopup", "ShowSkipLevelPopup", ...), at once or queued. Listens while
// enabled.

#include <string>

#include "engine/core/node.h"
#include "engine/ui/ui.h"

class UiEventPopup : public engine::Component {
 public:
  std::string uiEvent;
  std::string popupName;
  bool queued = false;  // through the popup queue: after the queued popups before it

  void OnUiEventMessage(const engine::UiMessage& message);

 protected:
  void OnEnable() override;
  void OnDisable() override;
};
