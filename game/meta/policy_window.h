#pragma once
// PolicyWindow: the privacy-policy gate and its popup ("PopupPolicy").
//
//   bool approved = co_await PolicyWindow::CheckPolicyApproved();
//
// Approved when the preference "PolicyApproved" is set; otherwise it waits, frame by frame, for
// the ad service and its consent holder, then up to 2000 ms for the consent to be resolved.
// Granted consent stores the approval; otherwise the policy popup opens and the answer is false.

#include "engine/core/node.h"
#include "engine/core/task.h"

class PolicyWindow : public engine::Component {
 public:
  static engine::Task<bool> CheckPolicyApproved();
  // The popup's OK button: stores the approval and closes the popup.
  void OnButtonOkPressed();
  // The popup's policy button: opens the terms page.
  void OnButtonShowPolicyPressed();
};
