// The store-review prompt: when it asks, the star popup's rule and animation, the review flow
// with its polls and errors.

#include "engine/core/world.h"
#include "engine/ui/test_aids.h"
#include "services/review/store_review_popup.h"
#include "services/review/store_review_service.h"
#include "services/services.h"
#include "tests/game/support/game_test_support.h"
#include "tests/services/notifications/notifications_support.h"

namespace {

using namespace Ostrel::Framework;
using Service = Ostrel::Framework::StoreReviewService;

// Counts the service's reports, so a test can tell a prompt that was counted from one that was
// turned down early.
struct ReviewSink : Analytics::IStoreReviewAnalyticsTracker {
  int reports = 0;
  void TrackStoreReview() override { ++reports; }
};

// A review flow whose request is done after `requestPolls` polls, with scripted errors.
struct ScriptedReview : IReviewManager {
  struct Op : ReviewOperation {
    int pollsLeft = 1;
    int error = 0;
    int polls = 0;
    // Each call counts itself, so polls is also the number of times the service has asked.
    // pollsLeft is a fixed target and does not go down: with 3 the answers are false, false, true.
    bool IsDone() override { return ++polls >= pollsLeft; }
    int Error() const override { return error; }
    ReviewInfo Result() const override { return {"info"}; }
  };
  int requestPolls = 1, requestError = 0, launchError = 0;
  // Kept after they are handed out, so a test can still read the poll count once the flow has
  // moved on.
  std::shared_ptr<Op> request, launch;
  std::vector<std::string> calls;
  std::shared_ptr<ReviewOperation> RequestReviewFlow() override {
    calls.push_back("request");
    request = std::make_shared<Op>();
    request->pollsLeft = requestPolls;
    request->error = requestError;
    return request;
  }
  std::shared_ptr<ReviewOperation> LaunchReviewFlow(const ReviewInfo& info) override {
    calls.push_back("launch " + info.token);
    // The launch keeps the default pollsLeft of 1, so its first poll finds it done; only the
    // request can be made to wait.
    launch = std::make_shared<Op>();
    launch->error = launchError;
    return launch;
  }
};

// Hands the service a manager the test keeps.
struct Forward : IReviewManager {
  // The service takes its manager by unique_ptr. Sharing the script here keeps its recorded calls
  // readable however long the service holds on to this wrapper.
  explicit Forward(std::shared_ptr<ScriptedReview> to) : to_(std::move(to)) {}
  std::shared_ptr<ReviewOperation> RequestReviewFlow() override { return to_->RequestReviewFlow(); }
  std::shared_ptr<ReviewOperation> LaunchReviewFlow(const ReviewInfo& info) override { return to_->LaunchReviewFlow(info); }
  std::shared_ptr<ScriptedReview> to_;
};

class ReviewTest : public NotificationsTest::NotificationsFixture {
 protected:
  void SetUp() override {
    gametest::ResetGameStatics();
    NotificationsFixture::SetUp();
    Ostrel::Services::Install(engine_);
    engine_.Step();
    // The factory reads review_ when the service calls it, not when the lambda is made, so it
    // hands out whichever script the fixture holds at that moment.
    service_ = std::make_unique<Service>(&ads_, &sink_, [this] { return std::make_unique<Forward>(review_); });
  }
  void TearDown() override {
    // The service goes first because it was given plain pointers to ads_ and sink_ and may not
    // outlive them.
    service_.reset();
    gametest::ResetGameStatics();
  }
  StoreReviewPopup* Popup() { return StoreReviewPopup::Instance(); }
  engine::PreferenceStore& Prefs() { return engine_.Module<engine::Platform>().Prefs(); }
  // Opens the popup through the service and lets the show animation end.
  void OpenPopup() {
    service_->ShowReviewDialog(true);
    ASSERT_TRUE(Popup()->Shown());
    ASSERT_TRUE(engine_.RunUntil([&] { return !Popup()->Animating(); }, 60));
  }

  gametest::ScriptedAds ads_;
  ReviewSink sink_;
  std::shared_ptr<ScriptedReview> review_ = std::make_shared<ScriptedReview>();
  std::unique_ptr<Service> service_;
};

// Each row sets the stored rating, asks once, and checks three outcomes: the report, the popup and
// the store's flow. The row without a registered popup has to stay last, because the loop destroys
// the popup's node and does not make another.
TEST_F(ReviewTest, WhenThePromptAsksAndWhatItOpens) {
  struct Case {
    int stored;
    bool withPopup;
    bool popupRegistered;
    int reports;
    bool popupOpens;
    bool nativeOpens;
  };
  const Case cases[] = {
      {5, true, true, 0, false, false},   // rated 4 or 5: never asked again with the popup
      {5, false, true, 1, false, true},   // without the popup it still asks
      {4, true, true, 0, false, false},
      {3, true, true, 1, true, false},    // a low rating may be asked again
      {0, true, true, 1, true, false},
      {0, true, false, 1, false, true},   // no popup: the store's flow at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", popup asked " << c.withPopup << ", registered "
                                    << c.popupRegistered);
    if (!c.popupRegistered && Popup()) {
      engine_.GetWorld().Destroy(Popup()->GetNode());
      // A step is run after the destroy so that the popup is gone before the service looks for it.
      engine_.Step();
    }
    Prefs().SetInt(Service::PREFS_RATING, c.stored);
    // A new script starts with no calls, so the count checked below belongs to this row alone.
    review_ = std::make_shared<ScriptedReview>();
    service_ = std::make_unique<Service>(&ads_, &sink_, [this] { return std::make_unique<Forward>(review_); });
    sink_.reports = 0;
    // Set beforehand so that a false afterwards can only come from this call.
    ads_.trigger = true;
    service_->ShowReviewDialog(c.withPopup);
    EXPECT_EQ(sink_.reports, c.reports);
    EXPECT_EQ(Popup() && Popup()->Shown(), c.popupOpens);
    engine_.RunFor(0.5);
    // Two calls mean the request and then the launch. With the default of one poll each, both fit
    // in the half second run above.
    EXPECT_EQ(review_->calls.size(), c.nativeOpens ? 2u : 0u);
    EXPECT_EQ(ads_.trigger, !c.nativeOpens);  // the interstitial's trigger is cleared first
    // An open popup is closed before the next row, since a popup that is already open refuses to
    // show again. The show animation must end first because cancel is ignored until then.
    if (Popup() && Popup()->Shown()) {
      engine_.RunUntil([&] { return !Popup()->Animating(); }, 60);
      Popup()->OnCancelButtonPressed();
      ASSERT_TRUE(engine_.RunUntil([&] { return !Popup()->GetNode().ActiveSelf(); }, 60));
    }
  }
}

// A touched value is rounded up to the next whole star: 2.1 gives 3, 0.2 gives 1 and 4.2 gives 5.
// The slider itself then reads the whole number too, and only the five-star row goes on to the
// store's flow.
TEST_F(ReviewTest, TheSliderGivesWholeStarsAndSubmitStoresThem) {
  struct Case {
    float touched;
    int stars;
    bool nativeOpens;
  };
  for (const Case& c : {Case{2.1f, 3, false}, Case{0.2f, 1, false}, Case{4.2f, 5, true}}) {
    SCOPED_TRACE(c.touched);
    // Drops the rating the row before has submitted, so every pass opens the popup as for a player
    // who has not rated.
    Prefs().SetInt(Service::PREFS_RATING, 0);
    OpenPopup();
    // Submit stays disabled until a star is chosen, so a rating of zero cannot be sent by the
    // button.
    EXPECT_FALSE(Popup()->_submitButton->IsInteractable());
    Popup()->_starsSlider->SetValue(c.touched);
    EXPECT_EQ(Popup()->RatingValue(), c.stars);
    EXPECT_EQ(Popup()->_starsSlider->Value(), static_cast<float>(c.stars));
    EXPECT_TRUE(Popup()->_submitButton->IsInteractable());
    Popup()->_submitButton->Press();
    EXPECT_TRUE(log_.Contains("[StoreReviewPopup] OnSubmitButtonPressed - rating value = " + std::to_string(c.stars)));
    EXPECT_EQ(Prefs().GetInt(Service::PREFS_RATING, 0), c.stars);
    ASSERT_TRUE(engine_.RunUntil([&] { return !Popup()->GetNode().ActiveSelf(); }, 60));
    EXPECT_FALSE(Popup()->Shown());
    engine_.RunFor(0.5);
    // The script is not renewed between rows and its calls add up. The row that opens the store's
    // flow therefore stands last; a later row expecting none would still see its calls.
    EXPECT_EQ(!review_->calls.empty(), c.nativeOpens);
  }
}

TEST_F(ReviewTest, CancelStoresNothingAndIsIgnoredWhileTheShowAnimationRuns) {
  Prefs().SetInt(Service::PREFS_RATING, 2);
  service_->ShowReviewDialog(true);
  engine_.StepFrames(3);
  ASSERT_TRUE(Popup()->Animating());
  // Moves the slider away from the stored 2, so the check at the end shows that cancel really
  // drops the chosen value.
  Popup()->_starsSlider->SetValue(3.5f);
  Popup()->OnCancelButtonPressed();  // during the show: nothing
  EXPECT_TRUE(Popup()->Shown());
  // The button still being enabled is the sign that the press was ignored; an accepted press
  // disables it at once, as checked further down.
  EXPECT_TRUE(Popup()->_cancelButton->IsInteractable());
  EXPECT_FALSE(StoreReviewPopup::Show(service_.get()));  // already open

  ASSERT_TRUE(engine_.RunUntil([&] { return !Popup()->Animating(); }, 60));
  EXPECT_GT(Popup()->_content->LocalScale().x, 0.5f);  // scaled in
  Popup()->OnCancelButtonPressed();
  EXPECT_FALSE(Popup()->_cancelButton->IsInteractable());
  EXPECT_TRUE(Popup()->Animating());
  ASSERT_TRUE(engine_.RunUntil([&] { return !Popup()->GetNode().ActiveSelf(); }, 60));
  EXPECT_EQ(Prefs().GetInt(Service::PREFS_RATING, 0), 2);
  EXPECT_TRUE(review_->calls.empty());
}

// The request needs three polls, which fall at 0, 100 and 200 ms. A request error stops the flow
// before the launch, while a launch error shows up after both calls were made.
TEST_F(ReviewTest, TheFlowIsPolledEveryTenthOfASecondAndItsErrorsEndIt) {
  struct Case {
    int requestError, launchError;
    std::vector<std::string> calls;
    const char* error;
  };
  const Case cases[] = {
      {0, 0, {"request", "launch info"}, nullptr},
      {3, 0, {"request"}, "[StoreReviewService] ShowGooglePlayReviewDialog RequestReviewFlow failed: 3"},
      {0, 5, {"request", "launch info"}, "[StoreReviewService] ShowGooglePlayReviewDialog LaunchReviewFlow failed: 5"},
  };
  for (const Case& c : cases) {
    // Gives each row its own number in a failure message: 0, 30 and 5.
    SCOPED_TRACE(c.requestError * 10 + c.launchError);
    log_.Clear();
    review_ = std::make_shared<ScriptedReview>();
    review_->requestPolls = 3;
    review_->requestError = c.requestError;
    review_->launchError = c.launchError;
    // The native flow is run with neither ads nor tracker, so it must get by without both.
    service_ = std::make_unique<Service>(nullptr, nullptr, [this] { return std::make_unique<Forward>(review_); });
    service_->ShowNativeReviewDialog();
    EXPECT_TRUE(log_.Contains("[StoreReviewService] ShowGooglePlayReviewDialog"));
    // The launch may not come before the request is done, so right after the call only the request
    // is recorded.
    EXPECT_EQ(review_->calls, std::vector<std::string>{"request"});
    engine_.RunFor(0.15);
    EXPECT_EQ(review_->request->polls, 2);  // at once, then at 100 ms
    // Brings the time to 0.35 s, past the third poll at 200 ms, which ends the request and lets
    // the launch follow.
    engine_.RunFor(0.2);
    EXPECT_EQ(review_->request->polls, 3);
    EXPECT_EQ(review_->calls, c.calls);
    std::size_t errors = 0;
    for (const auto& line : log_.Lines()) errors += line.level == engine::LogLevel::Error;
    // The count also catches extra errors: a failing row logs exactly one, the good row none.
    EXPECT_EQ(errors, c.error ? 1u : 0u);
    if (c.error) {
      EXPECT_TRUE(log_.Contains(engine::LogLevel::Error, c.error));
    }
  }
}

TEST_F(ReviewTest, ASecondPopupDestroysItself) {
  StoreReviewPopup* first = Popup();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->GetNode().ActiveSelf());  // inactive until asked
  engine::Node& other = engine_.GetWorld().CreateNode("AnotherPopup");
  other.Add<StoreReviewPopup>();
  // The step gives the new popup the chance to find that an instance exists and to remove its own
  // node.
  engine_.Step();
  EXPECT_EQ(engine_.GetWorld().FindByName("AnotherPopup"), nullptr);
  EXPECT_EQ(Popup(), first);
}

}  // namespace
