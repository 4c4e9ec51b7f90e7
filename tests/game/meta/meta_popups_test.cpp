// The packaged popups of the start screen: the levels list, the shop with the tip-money flight,
// and the options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/test_aids.h"
#include "engine/ui/ui.h"
#include "game/meta/add_tip_money_anim.h"
#include "game/meta/daily_bonus.h"
#include "game/meta/levels_list.h"
#include "game/meta/options_window.h"
#include "game/meta/shop_window.h"
#include "game/services/ad_controller.h"
#include "game/services/platform_services.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/text/localization.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"
#include "tests/game/support/scripted_shop.h"

namespace {

// Opens the packaged popups in a running engine and works them as a player would: nodes are found
// by path, tapped through the input, and judged by labels, positions and sent messages. The paths
// belong to the packaged content, so renaming a node there breaks these tests.
class MetaPopupsTest : public gametest::GameFixture {
 protected:
  // The popup database is refreshed before any popup is asked for by name, and the texts are
  // loaded before labels are read. With no argument, no remote values are given.
  void Start(std::vector<std::pair<std::string, std::string>> remote = {}) {
    gametest::InstallFakeFirebase(std::move(remote));
    Localization::Instance().LoadPackaged(OSTREL_CONTENT_DIR);
    ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
    ASSERT_TRUE(Ui().RefreshPopupDatabase());
    Game::Load();
  }
  // A test's ScriptedAds is a local of its body and has ended by now, so the controller's pointer
  // is cleared before the base class takes the game down.
  void TearDown() override {
    AdController::SetAdService(nullptr);
    GameFixture::TearDown();
  }
  engine::Ui& Ui() { return Engine().Module<engine::Ui>(); }
  // The 30 frames after the request let the popup settle, so that taps land and positions are read
  // at rest.
  engine::Popup& Open(const std::string& name) {
    engine::Popup* p = Ui().ShowPopup(name);
    EXPECT_NE(p, nullptr) << name;
    Engine().StepFrames(30);
    return *p;
  }
  // Returns false both for a path that is not found and for a tap that does not land. The two
  // frames let the handler's effects come through before the caller looks.
  bool Tap(engine::Popup& popup, const std::string& path) {
    engine::Node* n = popup.GetNode().Find(path);
    const bool tapped = n && engine::TapNode(Engine(), *n);
    Engine().StepFrames(2);
    return tapped;
  }
  static std::string TextOf(engine::Popup& popup, const std::string& path) {
    engine::Node* n = popup.GetNode().Find(path);
    engine::Text* t = n ? n->Get<engine::Text>() : nullptr;
    return t ? t->text : "<none>";
  }
  int Sent(const std::string& name) {
    int n = 0;
    for (const auto& s : Ui().SentLog()) n += s == name;
    return n;
  }
  // The shop exists only in tests that call this. Call it before opening a popup that shows
  // prices.
  gametest::ScriptedShop& AddShop() {
    auto& shop = Engine().GetWorld().CreateNode("Shop").Add<gametest::ScriptedShop>();
    shop.products = {{"tk2_tips1", "$0.99"}, {"tk2_tips2", "$1.99"}, {"tk2_tips3", "$3.99"}, {"tk2_disableads", "$4.99"},
                     {"tk2_starter", "$1.49"}};
    return shop;
  }
  // The flight in its own overlay canvas, flying to a counter at the top right.
  AddTipMoneyAnimController& AddFlight() {
    // The controller sits on the Flight node and moves it, with the icon as its only child. Both
    // references are set before the step, so the controller's first frame already finds them.
    engine::World& w = Engine().GetWorld();
    engine::Node& canvas = w.CreateNode("FlightCanvas");
    engine::EnsureRect(canvas);
    canvas.Add<engine::Canvas>();
    engine::Node& counter = w.CreateNode("Counter", &canvas);
    engine::EnsureRect(counter).SetAnchoredPosition({400, 850});
    engine::Node& flight = w.CreateNode("Flight", &canvas);
    engine::EnsureRect(flight);
    engine::Node& icon = w.CreateNode("Icon", &flight);
    engine::EnsureRect(icon);
    icon.Add<engine::Image>();
    auto& c = flight.Add<AddTipMoneyAnimController>();
    c.Icon = &icon;
    c.TargetPorition = &counter;
    Engine().Step();
    return c;
  }
  // World positions are used because the popup's icons and the flying node have different parents,
  // so their local positions could not be compared. The path must exist, as the result of Find is
  // used directly.
  static engine::Vec3 PositionOf(engine::Popup& popup, const std::string& path) {
    return popup.GetNode().Find(path)->GetTransform().Position();
  }
};

// ---- levels list ----

TEST_F(MetaPopupsTest, TheLevelsListHasARowPerTwoLevelsAndJumpsToTheBestLevel) {
  Start();
  Game::LevelsNames = std::vector<std::string>(201, "fixture_tap_star");  // 200 levels
  // The jump leaves one row visible above the best level's own. Level 7 is in row (7 - 1) / 2 = 3,
  // so the list jumps to 2; level 200 is in row 99 and gives 98. Levels 1 and 2 would give -1 and
  // stay at 0.
  for (auto [best, row] : std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}, {7, 2}, {200, 98}})
    EXPECT_EQ(LevelsListWindow::JumpRow(best), row) << best;
  Game::MaxLevel = 7;
  engine::Popup& popup = Open("PopupLevels");
  auto* list = popup.GetNode().GetInChildren<LevelsListWindow>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->_data.size(), 200u);
  EXPECT_EQ(list->_data.front().Level_number, "1");
  engine::RecyclingScroller& scroller = *list->Scroller;
  // 200 levels fill 100 rows, and one empty row follows them.
  EXPECT_EQ(scroller.NumberOfCells(), 101);
  // The position is a distance and not an index: two rows of 395 each are scrolled past.
  EXPECT_FLOAT_EQ(scroller.ScrollPosition(), 2 * 395.f);
  const std::vector<engine::ScrollerCell*> rows = scroller.ActiveCells();
  ASSERT_FALSE(rows.empty());
  // Row r holds levels 2r + 1 and 2r + 2.
  EXPECT_EQ(rows.front()->dataIndex, 2);  // levels 5 and 6

  // Row 3 holds levels 7 (the best one) and 8 (locked).
  CellView* row3 = nullptr;
  for (engine::ScrollerCell* r : rows)
    if (r->dataIndex == 3) row3 = dynamic_cast<CellView*>(r);
  ASSERT_NE(row3, nullptr);
  LevelsListItem& seven = *row3->ListItem[0];
  LevelsListItem& eight = *row3->ListItem[1];
  EXPECT_EQ(seven.LevelLabel->text, "7");
  EXPECT_TRUE(seven.UnlockedIcon->ActiveSelf());
  EXPECT_FALSE(seven.LockedIcon->ActiveSelf());
  EXPECT_TRUE(eight.LockedIcon->ActiveSelf());
  // Level 5 lies below the best level 7, so it is marked as completed.
  EXPECT_TRUE(dynamic_cast<CellView*>(rows.front())->ListItem[0]->CompleteIcon->ActiveSelf());

  // The tap has to land on the locked item, otherwise the missing message would prove nothing.
  ASSERT_TRUE(engine::TapNode(Engine(), eight.GetNode()));
  Engine().StepFrames(2);
  EXPECT_EQ(Sent("OnBtnLevel"), 0);
  EXPECT_TRUE(popup.IsVisible());
  ASSERT_TRUE(engine::TapNode(Engine(), seven.GetNode()));
  Engine().StepFrames(2);
  // The tap on an open level does three things: it sends the message, makes 7 the current level
  // and closes the popup.
  EXPECT_EQ(Sent("OnBtnLevel"), 1);
  EXPECT_EQ(Game::Level(), 7);
  EXPECT_FALSE(popup.IsVisible());
}

TEST_F(MetaPopupsTest, TheLastRowOfTheListStaysEmpty) {
  Start();
  // The list of names is one longer than the number of levels.
  Game::LevelsNames = std::vector<std::string>(4, "x");  // 3 levels: rows 1-2, 3, and an empty one
  Game::MaxLevel = 1;
  engine::Popup& popup = Open("PopupLevels");
  auto* list = popup.GetNode().GetInChildren<LevelsListWindow>();
  ASSERT_EQ(list->Scroller->NumberOfCells(), 3);
  EXPECT_FLOAT_EQ(list->Scroller->ScrollPosition(), 0);
  for (engine::ScrollerCell* r : list->Scroller->ActiveCells()) {
    auto* row = dynamic_cast<CellView*>(r);
    const int shown = row->ListItem[0]->GetNode().ActiveSelf() + row->ListItem[1]->GetNode().ActiveSelf();
    // The number of levels left for the row, held between 0 and 2: row 0 has 3 left and shows 2,
    // row 1 shows 1, and row 2 would have -1 and shows 0.
    EXPECT_EQ(shown, std::max(0, std::min(2, 3 - 2 * r->dataIndex))) << r->dataIndex;
  }
}

// ---- shop and the tip-money flight ----

TEST_F(MetaPopupsTest, TheShopShowsTheStoreAndFliesEachPackFromItsIcon) {
  Start({{"shop", "10,25,60"}, {"adReward", "3"}, {"starterEnabled", "1"}, {"starterReward", "30"}});
  // Together with the switch starterEnabled and the shop's starter product, the approved policy
  // and a high enough best level make the offer appear.
  Store().SetInt("PolicyApproved", 1);
  Game::MaxLevel = 5;
  AddShop();
  AddTipMoneyAnimController& flight = AddFlight();
  engine::Input& input = Engine().Module<engine::Input>();
  engine::Popup& shop = Open("PopupShop");
  // Multi-touch is off for as long as the shop is open; the end of the test checks that hiding it
  // turns this back.
  EXPECT_FALSE(input.MultiTouchEnabled());
  EXPECT_EQ(TextOf(shop, "Panel/Pack1/Count"), "+10");
  EXPECT_EQ(TextOf(shop, "Panel/Pack2/Count"), "+25");
  EXPECT_EQ(TextOf(shop, "Panel/Pack3/Count"), "+60");
  EXPECT_EQ(TextOf(shop, "Panel/Pack1/Price"), "$0.99");
  EXPECT_EQ(TextOf(shop, "Panel/Pack3/Price"), "$3.99");
  EXPECT_EQ(TextOf(shop, "Panel/RemoveAds/Price"), "$4.99");
  EXPECT_EQ(TextOf(shop, "Panel/Offer/Price"), "$1.49");
  EXPECT_EQ(TextOf(shop, "Panel/Offer/Tips"), "30 tips");
  EXPECT_EQ(TextOf(shop, "Panel/WatchAd/Count"), "+3");
  EXPECT_TRUE(shop.GetNode().Find("Panel/Offer")->ActiveSelf());
  EXPECT_TRUE(shop.GetNode().Find("Panel/RemoveAds")->ActiveSelf());
  ASSERT_EQ(Analytics().Named("Window shown").size(), 1u);

  // Later balances are counted from here: 10 for the first pack, 70 after adding 60, and 95 after
  // adding 25.
  const int tips = Game::TipMoney.Value();
  ShopWindow& window = *shop.GetNode().GetInChildren<ShopWindow>();
  window.BuyTips10();
  EXPECT_EQ(Game::TipMoney.Value(), tips + 10);
  ASSERT_TRUE(flight.Flying());
  EXPECT_NEAR(flight.GetTransform().Position().y, PositionOf(shop, "Panel/Pack1/Icon").y, 0.01);
  // A purchase during the flight adds its money, no second icon.
  Engine().StepFrames(5);
  // The counter is above the packs, so the flight climbs. A height still greater after the next
  // purchase shows that the icon was not sent back to a pack.
  const float flown = flight.GetTransform().Position().y;
  ASSERT_TRUE(Tap(shop, "Panel/Pack3"));
  EXPECT_EQ(Game::TipMoney.Value(), tips + 70);
  EXPECT_EQ(flight.GetNode().ChildCount(), 1u);
  EXPECT_GT(flight.GetTransform().Position().y, flown);  // the first flight goes on
  // 1.1 seconds is longer than a flight, after which the node is back at its start position and
  // can fly again.
  Engine().RunFor(1.1);
  EXPECT_FALSE(flight.Flying());
  EXPECT_NEAR(flight.GetTransform().Position().y, flight.StartPosition().y, 0.01);
  ASSERT_TRUE(Tap(shop, "Panel/Pack2"));
  EXPECT_EQ(Game::TipMoney.Value(), tips + 95);
  EXPECT_TRUE(flight.Flying());
  Engine().RunFor(1.1);

  // Hidden again, multi-touch is back on and the flight forgets the shop.
  shop.Hide(true);
  Engine().StepFrames(2);
  EXPECT_TRUE(input.MultiTouchEnabled());
  // The controller must not keep a window that is no longer shown, or later money would fly from
  // an icon that is not on screen.
  EXPECT_EQ(flight.mShopWindow.Get(), nullptr);
}

TEST_F(MetaPopupsTest, ARewardedAdvertisementInTheShopPaysTheRewardAndFliesFromItsIcon) {
  Start({{"shop", "10,25,60"}, {"adReward", "3"}});
  gametest::ScriptedAds ads;
  AdController::SetAdService(&ads);
  AddShop();
  AddTipMoneyAnimController& flight = AddFlight();
  engine::Popup& shop = Open("PopupShop");
  const int tips = Game::TipMoney.Value();
  // The advertisement stays open until Close is called, which separates the moment it is shown
  // from the moment the reward is paid.
  ads.closeAtOnce = false;
  ASSERT_TRUE(Tap(shop, "Panel/WatchAd"));
  EXPECT_EQ(ads.rewardedShows, std::vector<std::string>{"shop"});
  ads.Close(true);
  EXPECT_EQ(Game::TipMoney.Value(), tips + 3);
  // The screens report the reward as 1: the flight still starts at the advertisement's icon.
  ASSERT_TRUE(flight.Flying());
  // The value 1 matches neither the configured reward of 3 nor a pack, and is treated as coming
  // from the advertisement.
  EXPECT_NEAR(flight.GetTransform().Position().y, PositionOf(shop, "Panel/WatchAd/Icon").y, 0.01);
}

TEST_F(MetaPopupsTest, RemovingAdvertisementsHidesItsButtonsAtOnceAndForGood) {
  Start({{"starterEnabled", "1"}});
  Store().SetInt("PolicyApproved", 1);
  Game::MaxLevel = 5;
  AddShop();
  engine::Popup& shop = Open("PopupShop");
  ASSERT_TRUE(shop.GetNode().Find("Panel/RemoveAds")->ActiveSelf());
  // Buying the removal of advertisements takes the offer away too, in the open popup and without
  // reopening it.
  ASSERT_TRUE(Tap(shop, "Panel/RemoveAds"));
  EXPECT_FALSE(shop.GetNode().Find("Panel/RemoveAds")->ActiveSelf());
  EXPECT_FALSE(shop.GetNode().Find("Panel/Offer")->ActiveSelf());
  shop.Hide(true);
  Engine().StepFrames(2);
  // The second opening shows that the buttons stay hidden because of what was stored, and not just
  // because this showing hid them.
  engine::Popup& again = Open("PopupShop");
  EXPECT_FALSE(again.GetNode().Find("Panel/RemoveAds")->ActiveSelf());
  EXPECT_FALSE(again.GetNode().Find("Panel/Offer")->ActiveSelf());
}

TEST_F(MetaPopupsTest, TheOfferButtonQueuesTheOfferAndClosesTheShop) {
  Start({{"starterEnabled", "1"}});
  Store().SetInt("PolicyApproved", 1);
  Game::MaxLevel = 5;
  AddShop();
  engine::Popup& shop = Open("PopupShop");
  ASSERT_TRUE(Tap(shop, "Panel/Offer"));
  Engine().StepFrames(30);
  // The complete list of visible popups is compared, so the test also fails if the shop is still
  // open beside the offer.
  std::vector<std::string> open;
  for (engine::Popup* p : Ui().VisiblePopups()) open.push_back(p->popupName);
  EXPECT_EQ(open, std::vector<std::string>{"PopupOffer"});
}

TEST_F(MetaPopupsTest, WithoutAShopTheLabelsStayAndTheButtonsDoNothing) {
  Start({{"shop", "10,25,60"}});
  engine::Popup& shop = Open("PopupShop");
  EXPECT_EQ(TextOf(shop, "Panel/Pack1/Count"), "");
  EXPECT_EQ(TextOf(shop, "Panel/Pack1/Price"), "");
  EXPECT_EQ(TextOf(shop, "Panel/Pack1/Label"), "Small pack");
  const int tips = Game::TipMoney.Value();
  // Each tap must land, so an unchanged balance means that the handlers did nothing and not that
  // the buttons were missed.
  for (const char* button : {"Panel/Pack1", "Panel/Pack2", "Panel/Pack3", "Panel/Restore"}) ASSERT_TRUE(Tap(shop, button)) << button;
  EXPECT_EQ(Game::TipMoney.Value(), tips);
  EXPECT_TRUE(shop.IsVisible());
}

TEST_F(MetaPopupsTest, TheFlightStartsWhereTheGrantedMoneyCameFrom) {
  Start({{"shop", "10,25,60"}, {"adReward", "3"}});
  AddShop();
  AddTipMoneyAnimController& flight = AddFlight();
  // Without a registered shop: from the start position.
  IAPManager::onTipsPurcachedSuccesfully.Invoke(10);
  ASSERT_TRUE(flight.Flying());
  EXPECT_NEAR(flight.GetTransform().Position().y, flight.StartPosition().y, 0.01);
  Engine().RunFor(1.1);
  // The zero vector also means the start position.
  flight.Show({});
  // The height was checked by the flight before; this one checks the other axis.
  EXPECT_NEAR(flight.GetTransform().Position().x, flight.StartPosition().x, 0.01);
  Engine().RunFor(1.1);

  engine::Popup& shop = Open("PopupShop");
  struct Case {
    int value;
    const char* icon;  // null: no flight
  };
  // 3 is the configured advertisement reward, 10, 25 and 60 are the packs, and 1 is the value
  // reported for a watched advertisement. 7 matches none of them, so nothing flies.
  const Case cases[] = {{3, "Panel/WatchAd/Icon"}, {10, "Panel/Pack1/Icon"}, {25, "Panel/Pack2/Icon"},
                        {60, "Panel/Pack3/Icon"},  {1, "Panel/WatchAd/Icon"}, {7, nullptr}};
  for (const Case& c : cases) {
    // The event is raised directly, so only the choice of the icon is tested and no purchase is
    // made.
    IAPManager::onTipsPurcachedSuccesfully.Invoke(c.value);
    EXPECT_EQ(flight.Flying(), c.icon != nullptr) << c.value;
    if (c.icon) {
      EXPECT_NEAR(flight.GetTransform().Position().y, PositionOf(shop, c.icon).y, 0.01) << c.value;
    }
    // Each flight must end before the next case: during a flight a new grant starts no second one,
    // and the check would read the old position.
    Engine().RunFor(1.1);
  }
  shop.Hide(true);
  Engine().StepFrames(2);

  // The daily bonus: each claimed day flies from its icon.
  engine::Popup& daily = Open("PopupDailyBonus");
  auto* window = daily.GetNode().GetInChildren<DailyBonusWindow>();
  ASSERT_NE(window, nullptr);
  // The daily bonus window makes itself known to the flight when it opens, as the shop does.
  EXPECT_EQ(flight.mDailyBonusWindow.Get(), window);
  // The days are separate fields and not a list, so their addresses are gathered here to be walked
  // by day index.
  const engine::Ref<engine::Node>* icons[] = {&window->Day1Icon, &window->Day2Icon, &window->Day3Icon, &window->Day4Icon,
                                              &window->Day5Icon, &window->Day6Icon, &window->Day7Icon};
  for (int day = 0; day < 7; ++day) {
    ASSERT_NE(icons[day]->Get(), nullptr) << day;
    DailyBonusWindow::onDailyRewardReceived.Invoke(day);
    ASSERT_TRUE(flight.Flying()) << day;
    EXPECT_NEAR(flight.GetTransform().Position().y, (*icons[day])->GetTransform().Position().y, 0.01) << day;
    Engine().RunFor(1.1);
  }
  // Valid days run from 0 to 6; 7 has no icon and starts no flight.
  DailyBonusWindow::onDailyRewardReceived.Invoke(7);
  EXPECT_FALSE(flight.Flying());
}

TEST_F(MetaPopupsTest, AnAdvertisementRewardEqualToAPackFliesFromTheAdvertisementIcon) {
  Start({{"shop", "10,25,60"}, {"adReward", "10"}});
  AddShop();
  AddTipMoneyAnimController& flight = AddFlight();
  engine::Popup& shop = Open("PopupShop");
  IAPManager::onTipsPurcachedSuccesfully.Invoke(10);
  // A grant of 10 fits both the advertisement and the first pack. The advertisement is matched
  // first, so its icon wins.
  EXPECT_NEAR(flight.GetTransform().Position().y, PositionOf(shop, "Panel/WatchAd/Icon").y, 0.01);
}

// ---- options ----

TEST_F(MetaPopupsTest, TheOptionsSwitchesAreStoredBothWays) {
  Start();
  // The window reads the switches when it opens, so the value is stored beforehand. The other two
  // switches have no value set here and come up on. The key's spelling must match the one the game
  // stores.
  Store().SetInt("SountEnabled", 0);
  Store().SetInt("UserId", 1234);
  engine::Popup& options = Open("PopupOptions");
  auto* window = OptionsWindow::mInstance;
  ASSERT_NE(window, nullptr);
  auto bar = [](engine::Toggle& t) { return t.GetNode().Get<engine::ProgressBar>()->Value(); };
  EXPECT_FALSE(window->SoundToggle->IsOn());
  EXPECT_TRUE(window->MusicToggle->IsOn());
  EXPECT_TRUE(window->VibrationToggle->IsOn());
  EXPECT_FLOAT_EQ(bar(*window->SoundToggle), 0);
  EXPECT_FLOAT_EQ(bar(*window->MusicToggle), 1);
  EXPECT_EQ(TextOf(options, "Panel/UserId"), "ID: 1234");
  ASSERT_EQ(Analytics().Named("Window shown").size(), 1u);

  ASSERT_TRUE(Tap(options, "Panel/Sound/Switch"));
  // The fallback of -1 is not a value a switch can store, so it would reveal a key that was never
  // written.
  EXPECT_EQ(Store().GetInt("SountEnabled", -1), 1);
  ASSERT_TRUE(Tap(options, "Panel/Vibration/Switch"));
  EXPECT_EQ(Store().GetInt("VibrationEnabled", -1), 0);
  // Music was not tapped, yet its key holds 1: the switch's state is stored even without a change
  // by the player.
  EXPECT_EQ(Store().GetInt("MusicEnabled", -1), 1);
  // The stored value changes with the tap, but the switch's bar is animated and needs these frames
  // to reach its end.
  Engine().StepFrames(30);
  EXPECT_FLOAT_EQ(bar(*window->SoundToggle), 1);
  EXPECT_FLOAT_EQ(bar(*window->VibrationToggle), 0);
}

TEST_F(MetaPopupsTest, TheOptionsShowTheLanguageAndOpenMailAndTerms) {
  Start({{"supportEmail", "help@example.org"}, {"termsUrl", "https://example.org/terms"}});
  // The user number for the mail comes from this provider and not from the stored UserId; it
  // appears as 77 at the end of the subject.
  BackendUser::SetProvider([] { return std::int64_t{77}; });
  engine::Popup& options = Open("PopupOptions");
  OptionsWindow& window = *OptionsWindow::mInstance;
  EXPECT_EQ(TextOf(options, "Panel/Language/Name"), "English");
  EXPECT_TRUE(window.LanguageIcon->Enabled());
  EXPECT_TRUE(window.LanguageIcon->sprite == window.LanguageSprites[0].sprite);
  EXPECT_EQ(window.LanguageSprites[0].name, "en");

  // A reference to the device's own list, so each tap's address shows up here without asking
  // again.
  const auto& urls = Engine().Module<engine::Device>().OpenedUrls();
  ASSERT_TRUE(Tap(options, "Panel/Feedback"));
  ASSERT_EQ(urls.size(), 1u);
  // Only the subject is percent-encoded, with %20 for each space; the address keeps its @ sign.
  EXPECT_EQ(urls.back(), "mailto:help@example.org?subject=Feedback%20for%20Tinkrel.%20User%2077");
  EXPECT_EQ(Analytics().Named("Support").size(), 1u);
  ASSERT_TRUE(Tap(options, "Panel/Terms"));
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls.back(), "https://example.org/terms");
  EXPECT_EQ(Analytics().Named("Policy shown").size(), 1u);

  // A second options window removes itself, popup and all.
  engine::Ref<engine::Popup> second = Ui().ShowPopup("PopupOptions");
  ASSERT_TRUE(second);
  Engine().StepFrames(2);
  // The Ref turns false when its popup is destroyed, which is how the removal is seen. The first
  // window must stay the registered instance.
  EXPECT_FALSE(second);
  EXPECT_EQ(OptionsWindow::mInstance, &window);
  EXPECT_EQ(Ui().VisiblePopups().size(), 1u);
}

TEST_F(MetaPopupsTest, WithoutASupportAddressTheFeedbackButtonOpensNothing) {
  Start();
  engine::LogCapture log;
  engine::Popup& options = Open("PopupOptions");
  ASSERT_TRUE(Tap(options, "Panel/Feedback"));
  EXPECT_TRUE(Engine().Module<engine::Device>().OpenedUrls().empty());
  EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "[OptionsWindow] No support address is configured"));
  // The analytics event counts the press itself and is sent even though no mail can be opened.
  EXPECT_EQ(Analytics().Named("Support").size(), 1u);
}

TEST(PercentEncoding, KeepsOnlyTheUnreservedCharacters) {
  EXPECT_EQ(PercentEncode("Feedback for Tinkrel. User 0"), "Feedback%20for%20Tinkrel.%20User%200");
  // Of the punctuation here only ~, _ and - stay as they are; signs with a meaning in an address,
  // such as & and =, are turned into % and two upper-case hex digits.
  EXPECT_EQ(PercentEncode("a&b=c?d#e/f~g_h-i"), "a%26b%3Dc%3Fd%23e%2Ff~g_h-i");
  // One accented letter is two bytes in UTF-8, and each byte is encoded by itself. Both are above
  // 0x7F, so they must be handled as unsigned values to give C3 and A9.
  EXPECT_EQ(PercentEncode("\xC3\xA9"), "%C3%A9");
}

}  // namespace
