#pragma once
// RateAppController: the store-review prompt, at most once per process run.

#include <memory>

class StoreReviewService;

class RateAppController {
 public:
  // Shows the prompt once per run and reports "Rate app" with "shown".
  static void ShowRateAppDialog();
  static bool RateAppShown();
  static void ResetStatics();
};
