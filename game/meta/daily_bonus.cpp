/*
 * Pays the day's tip money and keeps the daily popup's buttons, day indicators and box strip in
 * step with the stored claim data. Each time the window is enabled it reads the day, the claim
 * count and the readiness, and sets the widgets from them. A claim then runs either straight from
 * the button or through the callback of a rewarded video, and both ways end in
 * DailyBonusReceivedReward, which pays, reports, stores and redraws the strip. The strip prepares
 * its slider move as an action, because the popup may not be showing yet when the state is set.
 */
#include "game/meta/daily_bonus.h"

#include <algorithm>
#include <string>

#include "engine/content/content_check.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/type_registry.h"
#include "engine/ui/canvas.h"
#include "foundation/events/event_dispatcher.h"
#include "game/meta/add_tip_money_anim.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "game/services/iap_manager.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/game_statics.h"
#include "game/text/text_format.h"

using Ostrel::Framework::EventDispatcher;
using Ostrel::Framework::RewardedAdReadyEvent;

ENGINE_REGISTER_TYPE(DailyBonusButton, engine::Component) {
  type.Field("ButtonProgressor", &DailyBonusButton::ButtonProgressor).Field("AmountLabel", &DailyBonusButton::AmountLabel);
}
ENGINE_REGISTER_TYPE(DailyBonusProgressor, engine::Component) {
  type.Field("_simpleBoxes", &DailyBonusProgressor::_simpleBoxes)
      .Field("_boxSuper", &DailyBonusProgressor::_boxSuper)
      .Field("_progressor", &DailyBonusProgressor::_progressor)
      .Field("_sliderBoxPoints", &DailyBonusProgressor::_sliderBoxPoints)
      .Field("sliderSeconds", &DailyBonusProgressor::sliderSeconds);
}
ENGINE_REGISTER_TYPE(DailyBonusWindow, engine::Component) {
  type.Field("TipMoneyLabel", &DailyBonusWindow::TipMoneyLabel)
      .Field("AdTipsCount", &DailyBonusWindow::AdTipsCount)
      .Field("DayButtons", &DailyBonusWindow::DayButtons)
      .Field("BoxParticles", &DailyBonusWindow::BoxParticles)
      .Field("ShowAdButton", &DailyBonusWindow::ShowAdButton)
      .Field("GetDayliButton", &DailyBonusWindow::GetDayliButton)
      .Field("GetDayliAdButton", &DailyBonusWindow::GetDayliAdButton)
      .Field("DailyBonusProgressor", &DailyBonusWindow::DailyBonusProgressor)
      .Field("Day1Icon", &DailyBonusWindow::Day1Icon)
      .Field("Day2Icon", &DailyBonusWindow::Day2Icon)
      .Field("Day3Icon", &DailyBonusWindow::Day3Icon)
      .Field("Day4Icon", &DailyBonusWindow::Day4Icon)
      .Field("Day5Icon", &DailyBonusWindow::Day5Icon)
      .Field("Day6Icon", &DailyBonusWindow::Day6Icon)
      .Field("Day7Icon", &DailyBonusWindow::Day7Icon)
      .Method("OnDailyBonusGetButtonClick", &DailyBonusWindow::OnDailyBonusGetButtonClick)
      .Method("ShowRewardedAd", &DailyBonusWindow::ShowRewardedAd)
      .Method("Hide", &DailyBonusWindow::Hide);
}
ENGINE_REGISTER_CONTENT_NAMES(names) { names.AddUiEvents({"OnBtnDailyBonus"}); }
GAME_REGISTER_STATICS_RESET(DailyBonusWindow::ResetStatics);

namespace {
// Skips a label that is not set, so a layout may leave out widgets that the other screen uses.
void SetText(const engine::Ref<engine::Text>& t, std::string text) {
  if (engine::Text* label = t.Get()) label->text = std::move(text);
}
void Show(const engine::Ref<engine::Node>& n, bool shown) {
  if (engine::Node* node = n.Get()) node->SetActive(shown);
}
// The canvas group of a button: alpha 1 lit, 0.5 dimmed.
void SetAlpha(const engine::Ref<engine::Node>& n, bool lit) {
  // A button without a canvas group keeps its look. Only the alpha changes here, so a dimmed
  // button is not blocked by this call.
  engine::Node* node = n.Get();
  if (engine::CanvasGroup* group = node ? node->Get<engine::CanvasGroup>() : nullptr) group->alpha = lit ? 1.f : 0.5f;
}
template <class T>
T* At(const std::vector<engine::Ref<T>>& list, int i) {
  // Gives null both for an index outside the list and for an empty entry, so callers need a single
  // check and may pass a stored day unchecked.
  return i >= 0 && i < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(i)].Get() : nullptr;
}
}  // namespace

// ---- DailyBonusAmounts --------------------------------------------------------------------------

int DailyBonusAmounts::GetAmount(int dayIndex) {
  const std::optional<std::vector<int>> rewards = AppConfig::Instance().GetDailyRewards();
  if (!rewards || rewards->empty()) {
    engine::LogError("[DailyBonusAmounts] No daily rewards are configured (\"dailyRewards\"): day " +
                     std::to_string(dayIndex) + " gives nothing");
    return 0;
  }
  // With seven amounts, index 9 gives the amount at index 6 and index -1 the one at index 0. The
  // empty list has to be turned away first, since the upper bound would then be -1.
  const int i = std::clamp(dayIndex, 0, static_cast<int>(rewards->size()) - 1);
  return (*rewards)[static_cast<std::size_t>(i)];
}

// ---- DailyBonusButton ---------------------------------------------------------------------------

void DailyBonusButton::Init(int dayIndex) { SetText(AmountLabel, FormatText("+{0}", {DailyBonusAmounts::GetAmount(dayIndex)})); }

// With instantly false the bar gets to show the change. The window passes true when it opens and
// false for a day that has just been claimed.
void DailyBonusButton::SetState(float state, bool instantly) {
  if (!ButtonProgressor) ButtonProgressor = Get<engine::ProgressBar>();
  if (engine::ProgressBar* bar = ButtonProgressor.Get()) bar->SetValue(state, instantly);
}

// ---- DailyBonusProgressor -----------------------------------------------------------------------

void DailyBonusProgressor::SetProgressorState(int totalDay, bool bonusReady, bool animated, engine::Popup* popup) {
  // The strip shows blocks of five days: 7 claims give a = 5, so the boxes stand for days 5 to 9
  // (labelled 6 to 10).
  int a = totalDay / 5 * 5;
  // Right after a claim that fills a block, the strip stays on that block so its last box can be
  // seen as done: 10 claims give 5 here, and 10 when the popup is next opened.
  if (totalDay % 5 == 0 && animated) a = (totalDay - 1) / 5 * 5;
  if (a < 0) a = 0;
  firstDay_ = a;
  pendingSlide_.reset();
  engine::ProgressBar* super = _boxSuper.Get();
  bool superUsed = false;
  std::size_t simple = 0;
  // Slots of the latest lit box and of the lit box before it; -1 means there is none. They become
  // the end and the start of the slider move.
  int last = -1, previous = -1;
  for (int j = 0; j < 5; ++j) {
    const int e = a + j;
    engine::ProgressBar* box = nullptr;
    // True for 0-based days 6, 13, 20 and so on. Five days in a row hold at most one of them, so a
    // single super box is enough. In the block from 5 it takes slot 1.
    if (e % 7 == 6 && super) {
      super->GetNode().SetSiblingIndex(j + 1);
      super->GetNode().SetActive(true);
      superUsed = true;
      box = super;
    } else if (simple < _simpleBoxes.size()) {
      // The index advances only on ordinary days, so the simple boxes are used in list order with
      // no gap where the super box stands.
      box = _simpleBoxes[simple++].Get();
      if (box) box->GetNode().SetActive(true);
    }
    if (!box) continue;
    if (engine::Text* label = box->GetNode().GetInChildren<engine::Text>(true)) label->text = std::to_string(e + 1);
    float state = 0;
    // Days below the count are claimed, and the day equal to it is the one on offer. With 7 claims
    // and a bonus ready, days 5 and 6 get 2, day 7 gets 1, and days 8 and 9 stay at 0; last is
    // then 2 and previous 1.
    if (e < totalDay) state = 2;
    else if (e == totalDay && bonusReady) state = 1;
    box->SetValue(state, true);
    if (state > 0) {
      previous = last;
      last = j;
    }
  }
  if (superUsed) {
    // The super box took one of the five slots, so with five simple boxes the last one is left
    // over and must not show.
    if (!_simpleBoxes.empty())
      if (engine::ProgressBar* hidden = _simpleBoxes.back().Get()) hidden->GetNode().SetActive(false);
  } else if (super) {
    super->GetNode().SetActive(false);
  }
  auto point = [&](int slot) {
    // Slot -1 maps to 0, the empty slider. On the very first day the slider therefore runs from 0
    // to the first point.
    return slot >= 0 && slot < static_cast<int>(_sliderBoxPoints.size()) ? _sliderBoxPoints[static_cast<std::size_t>(slot)] : 0.f;
  };
  const float value = point(last), old = point(previous);
  engine::Ref<DailyBonusProgressor> self = this;
  // Only an opening popup with a bonus on offer slides. After a claim the offered box turns from
  // ready to done, the last lit slot stays the same, and the value is simply set. With slots 1 and
  // 2 lit, the default points give a slide from 0.313 to 0.5.
  if (bonusReady && !animated) {
    sliderAction_ = [self, old, value] {
      DailyBonusProgressor* p = self.Get();
      engine::Slider* slider = p ? p->_progressor.Get() : nullptr;
      if (!slider) return;
      slider->SetValue(old);
      // Without a duration the routine's loop would not run once and the slider would stay at the
      // old value, so the end value is set directly.
      if (p->sliderSeconds <= 0) slider->SetValue(value);
      else if (p->ActiveAndEnabled()) p->StartRoutine(p->SlideRoutine(old, value));
      else p->pendingSlide_ = std::make_pair(old, value);  // starts when the strip is enabled
    };
  } else {
    sliderAction_ = [self, value] {
      DailyBonusProgressor* p = self.Get();
      if (engine::Slider* slider = p ? p->_progressor.Get() : nullptr) slider->SetValue(value);
    };
  }
  // The action waits for the popup's show to start; a popup that shows already runs it now.
  if (!popup || popup->IsVisible()) {
    RunSliderAction();
    return;
  }
  // The listener is added once per popup and stays there. It runs whatever action is stored at
  // that moment, so a second call before the show replaces the action and does not add another
  // slide.
  if (registeredPopup_.Get() != popup) {
    registeredPopup_ = popup;
    popup->onShowStart.listeners.Add([self] {
      if (DailyBonusProgressor* p = self.Get()) p->RunSliderAction();
    });
  }
}

void DailyBonusProgressor::OnEnable() {
  if (!pendingSlide_) return;
  const auto [from, to] = *pendingSlide_;
  // Cleared before the start, so that enabling the strip again later does not repeat the slide.
  pendingSlide_.reset();
  StartRoutine(SlideRoutine(from, to));
}

void DailyBonusProgressor::RunSliderAction() {
  // The action is taken out before it runs, so it runs once and later shows of the popup find
  // nothing to do. The explicit null is needed because a moved-from std::function has no defined
  // content.
  std::function<void()> action = std::move(sliderAction_);
  sliderAction_ = nullptr;
  if (action) action();
}

engine::Routine DailyBonusProgressor::SlideRoutine(float from, float to) {
  float elapsed = 0;
  while (elapsed < sliderSeconds) {
    co_await engine::NextFrame{};
    // Unscaled time keeps the slide going while the game's time is slowed or stopped.
    elapsed += GetClock().UnscaledDeltaTime();
    // The fraction is capped at 1, so a long last frame still ends exactly on the target. Halfway
    // from 0.313 to 0.5 the slider stands at 0.4065.
    if (engine::Slider* slider = _progressor.Get()) slider->SetValue(engine::LerpUnclamped(from, to, std::min(1.f, elapsed / sliderSeconds)));
  }
}

// ---- DailyBonusWindow ---------------------------------------------------------------------------

void DailyBonusWindow::OnEnable() {
  AppConfig& config = AppConfig::Instance();
  UserData& data = UserData::Instance();
  SetText(AdTipsCount, FormatText("+{0}", {config.GetAdReward()}));
  AddTipMoneyAnimController::RegisterDaily(this);
  const int d = data.DailyDay().Value();
  _totalDays = data.DailyTotalDays().Value();
  const bool ready = Game::CheckDailyBonusReady();
  // This flag is the gate for the claim button: it opens here only when a bonus is ready.
  _dayliBonusRecieved = !ready;
  const bool forAd = config.GetDailyForAdEnabled();
  // Exactly one of the three buttons shows: the plain claim, the claim for an advertisement, or,
  // with nothing to claim, the advertisement for tips.
  Show(GetDayliButton, ready && !forAd);
  Show(GetDayliAdButton, ready && forAd);
  Show(ShowAdButton, !ready);
  for (int i = 0; i < static_cast<int>(DayButtons.size()); ++i)
    if (DailyBonusButton* button = At(DayButtons, i)) button->Init(i);
  for (int i = 0; i < static_cast<int>(DayButtons.size()); ++i) {
    float state = DailyBonusButton::STATE_NOT_READY;
    // With day 3, buttons 0 to 2 are done. With day 0 and no bonus ready, all of them show as done
    // instead of an untouched row.
    const bool done = i < std::max(d, 0) || (!ready && d <= 0);
    const bool today = !done && i == d;
    if (done) state = DailyBonusButton::STATE_DONE;
    else if (today && ready) state = DailyBonusButton::STATE_READY;
    if (DailyBonusButton* button = At(DayButtons, i)) button->SetState(state, true);
    // The particles mark the current day even while its bonus is not ready yet; the button itself
    // then shows the not ready state.
    if (engine::Node* particles = At(BoxParticles, i)) particles->SetActive(today);
  }
  // Filled once by hand, since the subscription below only brings later changes.
  OnTipsValueChanged(Game::TipMoney.Value());
  Game::OnTipsValueChanged.AddUnique(this, &DailyBonusWindow::OnTipsValueChanged);
  _disableRewardedButton = config.GetRewardedButtonsDisabled();
  // Only in this mode do the advertisement buttons follow the availability of a video. Otherwise
  // the window does not listen, and ShowRewardedAd does not look at the flag.
  if (_disableRewardedButton) {
    EventDispatcher::AddListener<RewardedAdReadyEvent>(this, &DailyBonusWindow::OnRewardedAdAvailable);
    SetAdButtonEnabled(AdController::RewardedVideoIsReady());
  }
  // The leading :: is required: inside the class the member of the same name hides the type.
  if (::DailyBonusProgressor* strip = DailyBonusProgressor.Get())
    strip->SetProgressorState(_totalDays, ready, false, engine::Popup::HolderOf(*this));
  AnalyticsTracker::Instance().TrackWindowShown("DailyBonusWindow");
}

void DailyBonusWindow::OnDisable() {
  AddTipMoneyAnimController::UnregisterDaily(this);
  EventDispatcher::RemoveListener<RewardedAdReadyEvent>(this, &DailyBonusWindow::OnRewardedAdAvailable);
  Game::OnTipsValueChanged.Remove(this, &DailyBonusWindow::OnTipsValueChanged);
}

void DailyBonusWindow::OnTipsValueChanged(int value) { SetText(TipMoneyLabel, std::to_string(value)); }

void DailyBonusWindow::SetDayDone(int day) {
  if (DailyBonusButton* button = At(DayButtons, day)) button->SetState(DailyBonusButton::STATE_DONE, false);
}

void DailyBonusWindow::OnDailyBonusGetButtonClick() {
  // A second click, also one made while the video plays, ends here and cannot pay twice.
  if (_dayliBonusRecieved) return;
  _dayliBonusRecieved = true;
  AppConfig& config = AppConfig::Instance();
  // Read before the payment, so that the button, the particles and the amount all use the same
  // index.
  const int day = UserData::Instance().DailyDay().Value();
  if (config.GetDailyNewScreenEnabled()) {
    if (config.GetDailyForAdEnabled()) {
      ShowRewardedAd("dailyForAd");
      return;
    }
    Show(GetDayliButton, false);
    Show(ShowAdButton, true);
    SetDayDone(day);
    if (engine::Node* particles = At(BoxParticles, day)) particles->SetActive(false);
  } else {
    SetDayDone(day);
    Show(GetDayliButton, false);
    Show(GetDayliAdButton, true);
  }
  DailyBonusReceivedReward(day);
}

// Shared end of both claim paths. It does not check the gate itself, so callers must have passed
// it.
void DailyBonusWindow::DailyBonusReceivedReward(int dayIndex) {
  Game::TipMoney = Game::TipMoney.Value() + DailyBonusAmounts::GetAmount(dayIndex);
  if (!onDailyRewardReceived.Empty()) onDailyRewardReceived.Invoke(dayIndex);
  Game::SaveDailyBonusReceivedTime();
  UserData& data = UserData::Instance();
  data.DailyTotalDays().SetValue(data.DailyTotalDays().Value() + 1);
  // _totalDays still holds the count from when the window was enabled, so adding 1 gives the count
  // just stored. Readiness is false now, and animated keeps a block that has just been filled on
  // the strip.
  if (::DailyBonusProgressor* strip = DailyBonusProgressor.Get())
    strip->SetProgressorState(_totalDays + 1, false, true, engine::Popup::HolderOf(*this));
}

void DailyBonusWindow::ShowRewardedAd(const std::string& from) {
  if (_disableRewardedButton) {
    // A dimmed button still receives clicks; such a click asks for a video to be loaded instead of
    // showing one.
    if (!_isRewardedButtonEnabled) {
      if (IAdService* ads = AdController::AdService()) ads->Rewarded().Load();
      return;
    }
    // Dimmed from here until a ready event reports that another video can be shown.
    SetAdButtonEnabled(false);
  }
  // The video can outlast the window, so the callback holds a reference that it checks instead of
  // a bare this.
  engine::Ref<DailyBonusWindow> self = this;
  AdController::ShowRewardedVideo("shop", [self, from](bool success) {
    DailyBonusWindow* window = self.Get();
    if (!success) {
      if (window && AppConfig::Instance().GetDailyForAdEnabled()) window->_dayliBonusRecieved = false;
      return;
    }
    // Tips for an advertisement are paid even if the window has gone. The daily claim needs the
    // window; without it nothing is paid and no claim time is stored.
    if (from == "adTips") {
      Game::TipMoney = Game::TipMoney.Value() + AppConfig::Instance().GetAdReward();
      if (!IAPManager::onTipsPurcachedSuccesfully.Empty()) IAPManager::onTipsPurcachedSuccesfully.Invoke(1);
    } else if (from == "dailyForAd" && window) {
      const int day = UserData::Instance().DailyDay().Value();
      Show(window->GetDayliAdButton, false);
      Show(window->ShowAdButton, true);
      window->SetDayDone(day);
      window->DailyBonusReceivedReward(day);
    }
  });
}

void DailyBonusWindow::SetAdButtonEnabled(bool value) {
  SetAlpha(ShowAdButton, value);
  SetAlpha(GetDayliAdButton, value);
  _isRewardedButtonEnabled = value;
}

void DailyBonusWindow::OnRewardedAdAvailable(const RewardedAdReadyEvent&) {
  // Asks the controller for the present state rather than taking the event as proof, so the event
  // may also dim the buttons.
  SetAdButtonEnabled(AdController::RewardedVideoIsReady());
}

void DailyBonusWindow::Hide() {
  if (engine::Popup* popup = engine::Popup::HolderOf(*this)) popup->Hide();
}

// The event is static and outlives every window, so its listeners have to be dropped when the
// game's statics are reset.
void DailyBonusWindow::ResetStatics() { onDailyRewardReceived.Clear(); }
