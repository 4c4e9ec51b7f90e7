#pragma once
// TipWindow: the tip popup ("PopupTip").

#include "engine/core/node.h"

class TipWindow : public engine::Component {
 public:
  // Hides the popup that holds the window (animated).
  void Hide();
};
