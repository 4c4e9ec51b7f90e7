#pragma once
// The daily bonus popup: once every 24 hours a claim of the day's tip money, in a cycle of seven
// days ("dailyRewards" holds each day's amount).
//
// The classic screen shows the seven day buttons; the new screen ("dailyNewScreen") a strip of
// five boxes with a super box on every seventh day, and a slider. With "dailyGetForAd" the new
// screen's claim needs a rewarded advertisement. A window claims at most once per showing.
//
// Day indicators show 0 not ready, 1 ready, 2 done.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"
#include "foundation/events/bus_events.h"

class DailyBonusAmounts {
 public:
  // The day's amount, the index clamped to the list; 0 (and an error line) without a list.
  static int GetAmount(int dayIndex);
};

class DailyBonusButton : public engine::Component {
 public:
  static constexpr float STATE_NOT_READY = 0.0f;
  static constexpr float STATE_READY = 1.0f;
  static constexpr float STATE_DONE = 2.0f;

  engine::Ref<engine::ProgressBar> ButtonProgressor;  // default: the one on this object
  engine::Ref<engine::Text> AmountLabel;

  void Init(int dayIndex);
  void SetState(float state, bool instantly);
};

class DailyBonusProgressor : public engine::Component {
 public:
  std::vector<engine::Ref<engine::ProgressBar>> _simpleBoxes;
  engine::Ref<engine::ProgressBar> _boxSuper;
  engine::Ref<engine::Slider> _progressor;
  std::vector<float> _sliderBoxPoints{0.124f, 0.313f, 0.5f, 0.682f, 1.0f};
  float sliderSeconds = 0.5f;  // unscaled

  // Shows the five days around totalDay (0-based count of claims). The slider moves when the
  // popup starts showing (at once when it shows already, or without a popup).
  void SetProgressorState(int totalDay, bool bonusReady, bool animated, engine::Popup* popup);
  // The first day the strip shows (0-based).
  int FirstDay() const { return firstDay_; }

 protected:
  void OnEnable() override;

 private:
  engine::Routine SlideRoutine(float from, float to);
  void RunSliderAction();
  int firstDay_ = 0;
  std::function<void()> sliderAction_;
  std::optional<std::pair<float, float>> pendingSlide_;
  engine::Ref<engine::Popup> registeredPopup_;
};

class DailyBonusWindow : public engine::Component {
 public:
  engine::Ref<engine::Text> TipMoneyLabel, AdTipsCount;
  std::vector<engine::Ref<DailyBonusButton>> DayButtons;
  std::vector<engine::Ref<engine::Node>> BoxParticles;
  engine::Ref<engine::Node> ShowAdButton, GetDayliButton, GetDayliAdButton;
  engine::Ref<::DailyBonusProgressor> DailyBonusProgressor;
  engine::Ref<engine::Node> Day1Icon, Day2Icon, Day3Icon, Day4Icon, Day5Icon, Day6Icon, Day7Icon;

  // Raised with the claimed day index.
  static inline engine::Event<int> onDailyRewardReceived;

  void OnDailyBonusGetButtonClick();
  // "adTips" (tip money) or "dailyForAd" (the claim, for an advertisement).
  void ShowRewardedAd(const std::string& from);
  void DailyBonusReceivedReward(int dayIndex);
  void SetAdButtonEnabled(bool value);
  void Hide();
  void OnRewardedAdAvailable(const Ostrel::Framework::RewardedAdReadyEvent& e);
  void OnTipsValueChanged(int value);

  bool BonusReceived() const { return _dayliBonusRecieved; }
  bool IsRewardedButtonEnabled() const { return _isRewardedButtonEnabled; }

  static void ResetStatics();

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void SetDayDone(int day);
  bool _disableRewardedButton = false;
  bool _isRewardedButtonEnabled = false;
  bool _dayliBonusRecieved = true;
  int _totalDays = 0;
};
