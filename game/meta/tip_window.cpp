/*
 * Sells a level's tips for tip money or a rewarded advertisement and shows the ones bought.
 * GameScreen's LevelTipsBought is the shared count: TipWindow raises it, and the carousel reads it
 * to decide which slides are open. A purchase takes the price, raises the count, replaces the buy
 * item with the new tip and then offers the next one. When the money is short, the offer becomes
 * an advertisement whose reward is credited and spent at once. Two further popups grant the same
 * reward, but leave the spending to others.
 */
#include "game/meta/tip_window.h"

#include <algorithm>

#include "engine/content/content_check.h"
#include "engine/content/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "foundation/events/event_dispatcher.h"
#include "game/levelkit/game_level.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "game/services/iap_manager.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/game_screen.h"
#include "game/text/locale_manager.h"
#include "game/text/text_format.h"

using Ostrel::Framework::EventDispatcher;
using Ostrel::Framework::RewardedAdReadyEvent;

ENGINE_REGISTER_ENUM(TipsDotStates, {"Selected", TipsDotStates::Selected}, {"Unselected", TipsDotStates::Unselected},
                     {"Locked", TipsDotStates::Locked});

ENGINE_REGISTER_TYPE(TipWindow, engine::Component) {
  type.Field("_tipCoutText", &TipWindow::_tipCoutText)
      .Field("Container", &TipWindow::Container)
      .Field("TipLocked", &TipWindow::TipLocked)
      .Field("TipLocked2", &TipWindow::TipLocked2)
      .Method("BuyTip", &TipWindow::BuyTip)
      .Method("BuyAdditionalTip", &TipWindow::BuyAdditionalTip)
      .Method("Hide", &TipWindow::Hide);
}
ENGINE_REGISTER_TYPE(TipLocked, engine::Component) {
  type.Field("_tipCount", &TipLocked::_tipCount)
      .Field("_oneMoreTipText", &TipLocked::_oneMoreTipText)
      .Field("_adButton", &TipLocked::_adButton);
}
ENGINE_REGISTER_TYPE(TipCarouselDot, engine::Component) {
  type.Field("selected", &TipCarouselDot::selected).Field("locked", &TipCarouselDot::locked);
}
ENGINE_REGISTER_TYPE(TipCarousel, engine::Component) {
  type.Field("titleText", &TipCarousel::titleText)
      .Field("tipSlides", &TipCarousel::tipSlides)
      .Field("buttonLeft", &TipCarousel::buttonLeft)
      .Field("buttonRight", &TipCarousel::buttonRight)
      .Field("dotTemplate", &TipCarousel::dotTemplate)
      .Field("dotsParent", &TipCarousel::dotsParent)
      .Method("NextSlide", &TipCarousel::NextSlide)
      .Method("PreviousSlide", &TipCarousel::PreviousSlide);
}
ENGINE_REGISTER_TYPE(NoTipsPopup, engine::Component) {
  type.Field("_adTipsButton", &NoTipsPopup::_adTipsButton)
      .Field("_tipsCount", &NoTipsPopup::_tipsCount)
      .Field("_skipPrice", &NoTipsPopup::_skipPrice)
      .Field("_tipsNote", &NoTipsPopup::_tipsNote)
      .Method("ShowRewardedAd", &NoTipsPopup::ShowRewardedAd);
}
ENGINE_REGISTER_TYPE(SkipPopup, engine::Component) {
  type.Field("_tipsCount", &SkipPopup::_tipsCount)
      .Field("_tipsAdCount", &SkipPopup::_tipsAdCount)
      .Field("_tipsNote", &SkipPopup::_tipsNote)
      .Field("_adTipsButton", &SkipPopup::_adTipsButton)
      .Method("ShowRewardedAd", &SkipPopup::ShowRewardedAd);
}

ENGINE_REGISTER_CONTENT_NAMES(names) { names.AddUiEvents({"OnBtnBuyAdditionalTip", "OnBtnAds", "OnBtnShop"}); }

namespace {
void SetText(const engine::Ref<engine::Text>& t, std::string text) {
  if (engine::Text* label = t.Get()) label->text = std::move(text);
}
void Show(const engine::Ref<engine::Node>& n, bool shown) {
  if (engine::Node* node = n.Get()) node->SetActive(shown);
}
void SetAlpha(const engine::Ref<engine::CanvasGroup>& g, bool lit) {
  if (engine::CanvasGroup* group = g.Get()) group->alpha = lit ? 1.f : 0.5f;
}
// Announces a reward to the purchase listeners. The two popups call it after crediting the money;
// TipWindow goes straight on to buying instead.
void RaiseTipsGranted() {
  if (!IAPManager::onTipsPurcachedSuccesfully.Empty()) IAPManager::onTipsPurcachedSuccesfully.Invoke(1);
}
void LoadRewardedAd() {
  if (IAdService* ads = AdController::AdService()) ads->Rewarded().Load();
}
// A copy of `original` under `parent`, keeping its local layout, shown.
engine::Node* PlaceCopy(engine::World& world, const engine::Node& original, engine::Node& parent) {
  engine::Node* copy = engine::Instantiate(world, original, &parent);
  if (copy) copy->SetActive(true);
  return copy;
}
}  // namespace

// ---- TipWindow -------------------------------------------------------------------------------

std::optional<int> TipWindow::NextTipPrice() const {
  // The price depends on how many tips this level has already sold, and the last price holds for
  // all further ones. With prices 1, 2, 3 the first tip costs 1; after 5 purchases the index is
  // clamped to 2 and the price is 3. An empty result means that nothing can be bought.
  if (!_tipsPrices || _tipsPrices->empty()) return std::nullopt;
  const GameScreen* screen = GameScreen::Instance();
  const int bought = screen ? screen->LevelTipsBought : 0;
  const int i = std::clamp(bought, 0, static_cast<int>(_tipsPrices->size()) - 1);
  return (*_tipsPrices)[static_cast<std::size_t>(i)];
}

// The balance label is filled by hand first, since the subscription reports only later changes.
// Without a game screen the window stops there: it shows the balance but offers no tips and takes
// no button messages.
void TipWindow::OnEnable() {
  OnTipsValueChanged(Game::TipMoney.Value());
  Game::OnTipsValueChanged.AddUnique(this, &TipWindow::OnTipsValueChanged);
  AnalyticsTracker::Instance().TrackWindowShown("Tips");
  GameScreen* screen = GameScreen::Instance();
  if (!screen) return;
  AppConfig& config = AppConfig::Instance();
  GameLevel* level = screen->mGameLevel();
  const int levelTips = level ? static_cast<int>(level->Tips.size()) : 0;
  _tipsCount = levelTips;
  _tipsPrices = config.GetTipsPrices();
  _disableRewardedButton = config.GetRewardedButtonsDisabled();
  if (!_tipsPrices || _tipsPrices->empty())
    engine::LogError("[TipWindow] No tip prices are configured (\"tipsPrice\"): no tip can be bought");
  // Comparing with the first price is enough, because the result matters only when no tip has been
  // bought yet. In that case opening the window buys the first tip right away, so the player sees
  // a tip and not just an offer. BuyTip needs _tipsPrices, which is why the prices are loaded
  // above.
  const bool affordable = _tipsPrices && !_tipsPrices->empty() && Game::TipMoney.Value() >= _tipsPrices->front();
  if (screen->LevelTipsBought > 0 || !affordable) {
    AnalyticsTracker::Instance().TrackTipUse(Game::Level(), screen->LevelTipsBought,
                                             screen->LevelTipsBought == levelTips ? "show" : "notEnough");
  } else {
    BuyTip();
  }
  // Reads the count after the purchase above, so a tip bought just now is shown too.
  if (Container)
    for (int i = 0; i < screen->LevelTipsBought; ++i) CreateTipItem(i);
  // Must come after the tips: a carousel among them replaces _tipsCount with its number of slides,
  // and that decides whether anything is left to sell.
  CreateBuyItem();
  GetEngine().Module<engine::Ui>().Subscribe(this, &TipWindow::OnUiEventMessage);
  subscribed_ = true;
}

void TipWindow::OnDisable() {
  Game::OnTipsValueChanged.Remove(this, &TipWindow::OnTipsValueChanged);
  // OnEnable may have returned before subscribing, so only a subscription really made is undone.
  if (subscribed_) GetEngine().Module<engine::Ui>().Unsubscribe(this, &TipWindow::OnUiEventMessage);
  subscribed_ = false;
}

void TipWindow::OnTipsValueChanged(int value) { SetText(_tipCoutText, std::to_string(value)); }

// Does not compare the balance with the price; OnEnable and BuyAdditionalTip do so before calling.
// The price is fetched before the count goes up, as the raised count would select the next tip's
// price. The tracker likewise gets the count from before this purchase.
void TipWindow::BuyTip() {
  GameScreen* screen = GameScreen::Instance();
  const std::optional<int> price = NextTipPrice();
  if (!screen || !price) return;
  Game::TipMoney = Game::TipMoney.Value() - *price;
  AnalyticsTracker::Instance().TrackTipUse(Game::Level(), screen->LevelTipsBought, "ok");
  screen->LevelTipsBought += 1;
  screen->RefreshTipButton();
}

// A tip is either a plain node, copied once per index, or a carousel holding several tips. Once a
// carousel is placed, later calls only refresh it and ignore the index. A level with one entry
// whose carousel has 4 slides starts with _tipsCount 1 and continues with 4, so three more tips
// can be sold.
void TipWindow::CreateTipItem(int index) {
  if (TipCarousel* carousel = _tipCarousel.Get()) {
    carousel->Refresh(false);
    return;
  }
  GameScreen* screen = GameScreen::Instance();
  GameLevel* level = screen ? screen->mGameLevel() : nullptr;
  engine::Node* container = Container.Get();
  if (!container || !level || index < 0 || index >= _tipsCount || index >= static_cast<int>(level->Tips.size())) return;
  const engine::Node* tip = level->Tips[static_cast<std::size_t>(index)].Get();
  if (!tip) return;
  engine::Node* copy = PlaceCopy(GetWorld(), *tip, *container);
  if (!copy) return;
  if (TipCarousel* carousel = copy->GetInChildren<TipCarousel>(true)) {
    _tipCarousel = carousel;
    _tipsIsCarousel = true;
    _tipsCount = carousel->GetSlidesCount();
  }
}

void TipWindow::CreateBuyItem() {
  GameScreen* screen = GameScreen::Instance();
  if (!screen || !screen->mGameLevel() || screen->LevelTipsBought >= _tipsCount || !Container) return;
  const std::optional<int> price = NextTipPrice();
  // A missing price also leads to the advertisement, so the price is present wherever it is read
  // below. With a price of 3, a balance of 2 shows the advertisement template with the reward
  // after a plus sign, and a balance of 3 shows the other one with "-3".
  const bool forAd = !price || Game::TipMoney.Value() < *price;
  const engine::Node* templ = (forAd ? TipLocked2 : TipLocked).Get();
  if (!templ) return;
  engine::Node* copy = PlaceCopy(GetWorld(), *templ, *Container);
  ::TipLocked* item = copy ? copy->GetInChildren<::TipLocked>(true) : nullptr;
  _tipLockedInstance = item;
  if (!item) return;
  if (forAd) item->SetTipText(FormatText("+{0}", {AppConfig::Instance().GetAdReward()}));
  else item->SetTipText(FormatText("-{0}", {*price}));
}

void TipWindow::BuyAdditionalTip() {
  GameScreen* screen = GameScreen::Instance();
  if (!screen) return;
  const std::optional<int> price = NextTipPrice();
  if (!price || Game::TipMoney.Value() < *price) {
    AnalyticsTracker::Instance().TrackTipUse(Game::Level(), screen->LevelTipsBought, "notEnough");
    return;
  }
  BuyTip();
  // The buy item was added after the tips and is therefore the last child. It has to go before the
  // new tip is added, or the tip would be last and be removed in its place.
  if (engine::Node* container = Container.Get(); container && container->ChildCount() > 0) {
    engine::Node* last = container->Child(container->ChildCount() - 1);
    last->SetActive(false);
    GetWorld().Destroy(*last);
  }
  // BuyTip has already raised the count, so the new tip is at count - 1: going from 2 to 3 shows
  // index 2.
  CreateTipItem(screen->LevelTipsBought - 1);
  CreateBuyItem();
}

void TipWindow::ShowRewardedAd() {
  ::TipLocked* item = _tipLockedInstance.Get();
  if (!item) return;
  // In this mode the button works only while an advertisement is ready. A press on the dimmed
  // button just asks for one to be loaded; a press on a lit one dims it until the next ready
  // event, which prevents a second start.
  if (_disableRewardedButton) {
    if (!item->IsRewardedButtonEnabled()) {
      LoadRewardedAd();
      return;
    }
    item->SetAdButtonEnable(false);
  }
  // The window may be closed while the advertisement runs, so the callback holds a reference it
  // can test. The reward is credited either way; only the purchase needs the window. With a
  // balance of 0, a reward of 1 and a price of 2, the money is kept but no tip is bought yet.
  engine::Ref<TipWindow> self = this;
  AdController::ShowRewardedVideo("shop", [self](bool success) {
    if (!success) return;
    Game::TipMoney = Game::TipMoney.Value() + AppConfig::Instance().GetAdReward();
    if (TipWindow* window = self.Get()) window->BuyAdditionalTip();
  });
}

void TipWindow::OnUiEventMessage(const engine::UiMessage& message) {
  if (message.name == "OnBtnBuyAdditionalTip") BuyAdditionalTip();
  else if (message.name == "OnBtnAds") ShowRewardedAd();
  else if (message.name == "OnBtnShop") Hide();
}

void TipWindow::Hide() {
  if (engine::Popup* popup = engine::Popup::HolderOf(*this)) popup->Hide();
}

// ---- TipLocked ----------------------------------------------------------------------------------

void TipLocked::OnEnable() {
  SetText(_oneMoreTipText, Ostrel::Utils::LocaleManager::GetString("TIP_GET_MORE"));
  _disableRewardedButton = AppConfig::Instance().GetRewardedButtonsDisabled();
  if (_disableRewardedButton) {
    // The event covers an advertisement that becomes ready later, the query below one that is
    // ready now.
    EventDispatcher::AddListener<RewardedAdReadyEvent>(this, &TipLocked::OnRewardedAdAvailable);
    SetAdButtonEnable(AdController::RewardedVideoIsReady());
  }
}

void TipLocked::OnDisable() { EventDispatcher::RemoveListener<RewardedAdReadyEvent>(this, &TipLocked::OnRewardedAdAvailable); }

void TipLocked::SetTipText(const std::string& tipCount) { SetText(_tipCount, tipCount); }

void TipLocked::SetAdButtonEnable(bool value) {
  // Without a button the flag keeps its value as well, so in the mode that waits for readiness a
  // press then leads no further than loading.
  if (!_adButton) return;
  SetAlpha(_adButton, value);
  isRewardedButtonEnabled_ = value;
}

void TipLocked::OnRewardedAdAvailable(const RewardedAdReadyEvent&) { SetAdButtonEnable(true); }

// ---- TipCarousel --------------------------------------------------------------------------------

void TipCarouselDot::SetState(TipsDotStates state) {
  switch (state) {
    // Leaves the selected node as it is; the other two states set both nodes.
    case TipsDotStates::Locked: Show(locked, true); break;
    case TipsDotStates::Unselected:
      Show(locked, false);
      Show(selected, false);
      break;
    case TipsDotStates::Selected:
      Show(locked, false);
      Show(selected, true);
      break;
  }
}

namespace {
int Bought() {
  const GameScreen* screen = GameScreen::Instance();
  return screen ? screen->LevelTipsBought : 0;
}
}  // namespace

void TipCarousel::OnStart() {
  Show(buttonLeft, false);
  Show(buttonRight, false);
  Refresh(true);
  ChangeSlide(Bought() - 1);
}

// Returns null before the first Refresh has built the pairs, and for a slide that got no dot.
TipCarouselDot* TipCarousel::DotOf(const engine::Node* slide) const {
  if (!_slideToDotMap) return nullptr;
  for (const auto& [s, d] : *_slideToDotMap)
    if (s.Get() == slide) return d.Get();
  return nullptr;
}

void TipCarousel::Refresh(bool onStart) {
  // The dots are made on the first call only, whoever makes it: TipWindow may refresh the carousel
  // before its OnStart has run. A slide is listed even when its dot could not be made, so the
  // carousel also works without dots.
  if (!_slideToDotMap) {
    _slideToDotMap.emplace();
    for (const auto& slide : tipSlides) {
      engine::Ref<TipCarouselDot> dot;
      if (dotTemplate && dotsParent) {
        if (engine::Node* copy = PlaceCopy(GetWorld(), dotTemplate->GetNode(), *dotsParent))
          dot = copy->Get<TipCarouselDot>();
      }
      _slideToDotMap->emplace_back(slide, dot);
    }
  }
  for (int i = 0; i < GetSlidesCount(); ++i)
    SetDotsState(DotOf(tipSlides[static_cast<std::size_t>(i)].Get()), i, onStart);
  // Moves to the newest bought tip, so a purchase brings its own slide to the front.
  ChangeSlide(Bought() - 1);
}

void TipCarousel::SetDotsState(TipCarouselDot* dot, int index, bool onStart) {
  if (!dot) return;
  // At start no slide has been selected yet, so the first dot is lit provisionally. With 3 tips
  // bought, the ChangeSlide that follows lights dot 2 and sets dots 0 and 1 to unselected; with
  // none bought, dot 0 stays lit.
  if (index == 0 && onStart) {
    dot->SetState(TipsDotStates::Selected);
  } else if (index < Bought()) {
    dot->SetState(tipSlides[static_cast<std::size_t>(index)].Get() == _selectedSlide.Get() ? TipsDotStates::Selected
                                                                                             : TipsDotStates::Unselected);
  } else {
    dot->SetState(TipsDotStates::Locked);
  }
}

void TipCarousel::ChangeSlide(int newIndex) {
  _currentSlideIndex = newIndex;
  SetActiveSlide(newIndex);
  Show(buttonLeft, newIndex != 0);
  // Shown while a bought slide follows: with 3 bought, index 1 gives 3 != 2 and shows the arrow,
  // index 2 hides it.
  Show(buttonRight, Bought() != newIndex + 1);
}

void TipCarousel::SetActiveSlide(int index) {
  const int count = GetSlidesCount();
  if (index < 0 || index >= count) return;  // no slide bought yet, or beyond the slides
  for (int i = 0; i < count; ++i) Show(tipSlides[static_cast<std::size_t>(i)], i == index);
  engine::Node* slide = tipSlides[static_cast<std::size_t>(index)].Get();
  SetText(titleText, FormatText(Ostrel::Utils::LocaleManager::GetString("TIP_POPUP_SLIDES_TITLE"), {index + 1, count}));
  // Remembered for SetDotsState, which compares slides with it on the next refresh.
  _selectedSlide = slide;
  if (TipCarouselDot* dot = DotOf(slide)) dot->SetState(TipsDotStates::Selected);
  const int bought = Bought();
  for (int i = 0; i < count; ++i) {
    // Dots from the bought count upwards are skipped, so they remain locked.
    if (i == index || i >= bought) continue;
    if (TipCarouselDot* dot = DotOf(tipSlides[static_cast<std::size_t>(i)].Get())) dot->SetState(TipsDotStates::Unselected);
  }
}

void TipCarousel::NextSlide() {
  const int n = _currentSlideIndex;
  // Bounded by the slides and by the tips bought: with 5 slides and 2 bought, index 1 is the last
  // one reachable.
  if (n < GetSlidesCount() - 1 && n + 1 < Bought()) ChangeSlide(n + 1);
}

void TipCarousel::PreviousSlide() {
  if (_currentSlideIndex > 0) ChangeSlide(_currentSlideIndex - 1);
}

// ---- NoTipsPopup --------------------------------------------------------------------------------

void NoTipsPopup::OnEnable() {
  AnalyticsTracker::Instance().TrackWindowShown("No Tips");
  AnalyticsTracker::Instance().TrackTipUse(Game::Level(), Bought(), "notEnough");
  AppConfig& config = AppConfig::Instance();
  SetText(_tipsNote, Ostrel::Utils::LocaleManager::FormatString("SKIP_SUCCESS_POPUP_NOTE_NEW", {config.GetSkipPrice()}));
  SetText(_tipsCount, FormatText("+{0}", {config.GetAdReward()}));
  SetText(_skipPrice, FormatText("x{0}", {config.GetSkipPrice()}));
  _popup = engine::Popup::HolderOf(*this);
  _disableRewardedButton = config.GetRewardedButtonsDisabled();
  if (_disableRewardedButton) {
    EventDispatcher::AddListener<RewardedAdReadyEvent>(this, &NoTipsPopup::OnRewardedAdAvailable);
    SetAdButtonEnabled(AdController::RewardedVideoIsReady());
  }
}

void NoTipsPopup::OnDisable() {
  EventDispatcher::RemoveListener<RewardedAdReadyEvent>(this, &NoTipsPopup::OnRewardedAdAvailable);
}

void NoTipsPopup::SetAdButtonEnabled(bool value) {
  SetAlpha(_adTipsButton, value);
  _isRewardedButtonEnabled = value;
}

void NoTipsPopup::OnRewardedAdAvailable(const RewardedAdReadyEvent&) { SetAdButtonEnabled(true); }

void NoTipsPopup::ShowRewardedAd() {
  if (_disableRewardedButton) {
    if (!_isRewardedButtonEnabled) {
      LoadRewardedAd();
      return;
    }
    SetAdButtonEnabled(false);
  }
  // Holds a reference that can be tested, as the popup may be gone when the advertisement ends.
  // The money is credited and announced before that test, so closing early does not cost the
  // player the reward.
  engine::Ref<NoTipsPopup> self = this;
  AdController::ShowRewardedVideo("level", [self](bool success) {
    if (!success) return;
    Game::TipMoney = Game::TipMoney.Value() + AppConfig::Instance().GetAdReward();
    RaiseTipsGranted();
    NoTipsPopup* popupWindow = self.Get();
    engine::Popup* popup = popupWindow ? popupWindow->_popup.Get() : nullptr;
    if (!popup) return;
    engine::Engine* engine = &popup->GetEngine();
    // Added before Hide, so the end of hiding cannot be missed. The tip button's message waits for
    // that moment to keep the next window from opening over this popup. The listener captures the
    // engine, so it needs nothing from the popup when it runs.
    popup->onHideEnd.listeners.Add([engine] { engine->Module<engine::Ui>().Send("OnBtnTip"); });
    popup->Hide();
  });
}

// ---- SkipPopup ----------------------------------------------------------------------------------

void SkipPopup::OnEnable() {
  _popup = engine::Popup::HolderOf(*this);
  AppConfig& config = AppConfig::Instance();
  SetText(_tipsCount, FormatText("x{0}", {config.GetSkipPrice()}));
  SetText(_tipsAdCount, FormatText("+{0}", {config.GetAdReward()}));
  SetText(_tipsNote, Ostrel::Utils::LocaleManager::FormatString("SKIP_SUCCESS_POPUP_NOTE_NEW", {config.GetSkipPrice()}));
}

// Unlike NoTipsPopup, this one does not check whether an advertisement is ready, and after the
// reward it merely closes, without sending a message. The player then decides how to spend the
// money.
void SkipPopup::ShowRewardedAd() {
  engine::Ref<SkipPopup> self = this;
  AdController::ShowRewardedVideo("level", [self](bool success) {
    if (!success) return;
    Game::TipMoney = Game::TipMoney.Value() + AppConfig::Instance().GetAdReward();
    RaiseTipsGranted();
    if (SkipPopup* popupWindow = self.Get())
      if (engine::Popup* popup = popupWindow->_popup.Get()) popup->Hide();
  });
}
