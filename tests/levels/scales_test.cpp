/*
 * Checks the weighing levels from the inside out: the bar's formula, two pans without a level, the
 * balance level, the fake coin level, and last a level placed from its asset. ScalesTest supplies
 * the shared parts, two pans that know each other as OtherPan and balls that carry a drag item.
 * Drags call the item's handlers directly, so a drop has its result before any frame runs. Most
 * checks compare the ordered ball names of both pans, because the order decides which ball is
 * pushed over next.
 */
#include "levels/scales.h"

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/ui/test_aids.h"
#include "game/levelkit/slotable_item.h"
#include "tests/levels/canvas_levels_fixture.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using canvastest::Recording;
using Names = std::vector<std::string>;

// Lists the names in the pan's own order, hidden balls included; an empty entry shows as "null"
// instead of being dereferenced.
Names In(const LevelWeightBalanceScalePan& pan) {
  Names names;
  for (const auto& b : pan.Balls) names.push_back(b ? b->GetNode().Name() : "null");
  return names;
}

// Two pans side by side (left at x 100, right at x 600, 400 x 200 at y 600), each with a laid-out
// container; balls are 60 x 60 boxes with a drag item, placed by their lower-left corner.
class ScalesTest : public canvastest::CanvasLevelTest {
 protected:
  LevelWeightBalanceScalePan& Pan(engine::Node& root, const std::string& name, float x) {
    engine::Node& n = Box(root, name, x, 600, 400, 200);
    auto& pan = n.Add<LevelWeightBalanceScalePan>();
    pan.PanRect = engine::RectOf(n);
    engine::Node& c = Box(n, name + "Balls", 0, 0, 400, 200);
    pan.BallsContainer = engine::RectOf(c);
    pan.BallsContainerLayout = &c.Add<engine::LayoutGroup>();
    return pan;
  }
  void Pans(engine::Node& root) {
    left = &Pan(root, "Left", 100);
    right = &Pan(root, "Right", 600);
    // The link has to go both ways: a full pan hands its first shown ball to OtherPan, whichever
    // side the new ball came to.
    left->OtherPan = right;
    right->OtherPan = left;
  }
  // Item is the kind of drag item put on the ball: the coin tests pass SlotableItem, the others
  // keep the plain one. StartPosition repeats the box's own place, which is where a refused ball
  // is expected to be again.
  template <class Item = DraggableItem>
  LevelWeightBalanceBall& Ball(engine::Node& parent, GameLevel* level, int index, float mass, float x = 0, float y = 0) {
    engine::Node& n = Box(parent, "Ball" + std::to_string(index), x, y, 60, 60);
    n.Add<Item>().StartPosition = {x, y};
    auto& ball = n.Add<LevelWeightBalanceBall>();
    ball.LevelController = level;
    ball.Mass = mass;
    return ball;
  }
  static engine::Vec2 Where(const LevelWeightBalanceBall& ball) { return ball.GetTransform().Position().xy(); }
  static bool Draggable(const LevelWeightBalanceBall& ball) { return ball.Draggable->Interactable; }
  // Takes hold of the ball at its own position, so the pointer and the ball's corner coincide and
  // EndDragAt can name the corner's target directly.
  static void BeginDrag(LevelWeightBalanceBall& ball) {
    engine::PointerData d;
    d.position = Where(ball);
    ball.Draggable->OnBeginDrag(d);
  }
  // Moves the dragged ball's corner to `to` and drops it there.
  static void EndDragAt(LevelWeightBalanceBall& ball, engine::Vec2 to) {
    engine::PointerData d;
    d.position = to;
    ball.Draggable->OnDrag(d);
    ball.Draggable->OnEndDrag(d);
  }
  static void DropAt(LevelWeightBalanceBall& ball, engine::Vec2 to) {
    BeginDrag(ball);
    EndDragAt(ball, to);
  }

  LevelWeightBalanceScalePan *left = nullptr, *right = nullptr;
  // The left pan covers x 100 to 500 and the right one 600 to 1000, both at y 600 to 800. The
  // first two points lie inside one pan each; the third is above both.
  const engine::Vec2 intoLeft{250, 650}, intoRight{750, 650}, nowhere{450, 1200};
};

// ---- bar and pans --------------------------------------------------------------------------

TEST(WeightBalanceBar, ShowsEqualSumsInTheMiddleAndAnyImbalanceAtLeastAFifthAway) {
  struct Case {
    float left, right, bar;
  };
  // The bar shows the right pan's share of the total, kept at least 0.2 from the middle when the
  // sums differ. 1 against 3 gives 3/4 = 0.75 as it is; 3 against 4 gives 4/7, about 0.57, which
  // is widened to 0.7; 6 against 5 gives 5/11, about 0.45, which becomes 0.3. Two empty pans have
  // no share to compute and count as balanced.
  for (const Case& c : std::vector<Case>{{3, 3, 0.5f}, {0, 0, 0.5f}, {3, 4, 0.7f}, {4, 3, 0.3f}, {1, 9, 0.9f},
                                         {9, 1, 0.1f}, {1, 3, 0.75f}, {0, 2, 1}, {6, 5, 0.3f}})
    EXPECT_FLOAT_EQ(WeightBalanceBarValue(c.left, c.right), c.bar) << c.left << " against " << c.right;
}

class ScalePanTest : public ScalesTest {
 protected:
  void SetUp() override {
    ScalesTest::SetUp();
    Pans(*screen_);
    // Ball i weighs i + 1, so a sum tells which balls were counted. Seven balls are one more than
    // the two pans take together. They get no level, so the pans are tested alone.
    for (int i = 0; i < 7; ++i) balls.push_back(&Ball(*screen_, nullptr, i, static_cast<float>(i + 1)));
    Engine().Step();
  }
  std::vector<LevelWeightBalanceBall*> balls;
};

TEST_F(ScalePanTest, AFourthBallPushesTheFirstShownBallOverOnceAndTwiceAddedStaysOnce) {
  for (int i : {0, 1, 2}) EXPECT_TRUE(left->AddBall(balls[i]));
  // Adding a ball that is already in the pan reports success and changes neither the list nor its
  // order.
  EXPECT_TRUE(left->AddBall(balls[1]));
  EXPECT_EQ(In(*left), (Names{"Ball0", "Ball1", "Ball2"}));
  EXPECT_EQ(balls[0]->GetNode().Parent(), &left->BallsContainer->GetNode());
  EXPECT_EQ(balls[0]->CorrectRect.Get(), right->PanRect.Get());  // dropped there it goes back

  EXPECT_TRUE(left->AddBall(balls[3]));
  EXPECT_EQ(In(*left), (Names{"Ball1", "Ball2", "Ball3"}));
  EXPECT_EQ(In(*right), (Names{"Ball0"}));
  // The target follows the ball: now that Ball0 lies on the right, the left pan is where a drop
  // moves it.
  EXPECT_EQ(balls[0]->CorrectRect.Get(), left->PanRect.Get());
  EXPECT_FLOAT_EQ(left->GetSumMass(), 2 + 3 + 4);

  // A hidden first ball neither counts nor relieves the pan: the first shown one goes over.
  balls[1]->GetNode().SetActive(false);
  EXPECT_FLOAT_EQ(left->GetSumMass(), 3 + 4);
  // With Ball1 hidden the pan shows only Ball2 and Ball3, so Ball4 joins without pushing. Ball5
  // then meets three shown balls and Ball2 goes over, while the hidden Ball1 keeps its place at
  // the front of the list.
  EXPECT_TRUE(left->AddBall(balls[4]));
  EXPECT_TRUE(left->AddBall(balls[5]));
  EXPECT_EQ(In(*left), (Names{"Ball1", "Ball3", "Ball4", "Ball5"}));
  EXPECT_EQ(In(*right), (Names{"Ball0", "Ball2"}));
  EXPECT_FLOAT_EQ(left->GetSumMass(), 4 + 5 + 6);
}

TEST_F(ScalePanTest, ABallForTwoFullPansIsRefusedAndNothingMoves) {
  for (int i : {0, 1, 2}) left->AddBall(balls[i]);
  for (int i : {3, 4, 5}) right->AddBall(balls[i]);
  // Both pans show three balls, so the ball pushed out would have nowhere to go. The call returns
  // false and must leave both lists as they were.
  EXPECT_FALSE(left->AddBall(balls[6]));
  EXPECT_FALSE(right->AddBall(balls[6]));
  EXPECT_EQ(In(*left), (Names{"Ball0", "Ball1", "Ball2"}));
  EXPECT_EQ(In(*right), (Names{"Ball3", "Ball4", "Ball5"}));
  // A ball that changes sides leaves a place free: the pushed ball takes it.
  EXPECT_TRUE(right->AddBall(balls[0]));
  // Ball0 has to leave the left pan before Ball3 is pushed there; otherwise Ball3 would find three
  // balls and the move would be refused like the one above.
  EXPECT_EQ(In(*left), (Names{"Ball1", "Ball2", "Ball3"}));
  EXPECT_EQ(In(*right), (Names{"Ball4", "Ball5", "Ball0"}));
  left->RemoveBall(balls[1]);
  // Removing a ball that is no longer in the pan does nothing; Ball2 and Ball3 stay.
  left->RemoveBall(balls[1]);
  EXPECT_EQ(In(*left), (Names{"Ball2", "Ball3"}));
}

TEST_F(ScalePanTest, ADragFromAPanSwitchesItsLayoutOffAndReplacesTheBallsOwnBeginCallback) {
  int earlier = 0;
  // Registered before AddBall, which puts the pan's own begin handler in its place, so this
  // listener must not run.
  balls[0]->Draggable->BeginDragCallback.listeners.Add([&earlier](DraggableItem*) { ++earlier; });
  left->AddBall(balls[0]);
  right->AddBall(balls[1]);
  BeginDrag(*balls[0]);
  EXPECT_EQ(earlier, 0);
  EXPECT_FALSE(left->BallsContainerLayout->Enabled());
  EXPECT_TRUE(right->BallsContainerLayout->Enabled());
}

// ---- balance level -------------------------------------------------------------------------

class WeightBalanceTest : public ScalesTest {
 protected:
  void SetUp() override {
    ScalesTest::SetUp();
    level = &MakeLevel<GameLevelWeightBalance>();
    engine::Node& root = level->GetNode();
    Pans(root);
    level->LeftPan = left;
    level->RightPan = right;
    level->ScaleProgressor = &Box(root, "Bar", 100, 1000, 900, 40).Add<engine::ProgressBar>();
    // Balls 3 to 6 lie on the shelf at x 100, 250, 400 and 550, with the left pan as their drop
    // target. The other six end up in the pans, three on each side.
    const float masses[] = {3, 1, 2, 1, 2, 4, 5, 3, 3, 2};
    for (int i = 0; i < 10; ++i) {
      const bool shelf = i >= 3 && i <= 6;
      LevelWeightBalanceBall& ball = Ball(root, level, i, masses[i], shelf ? 100.0f + 150.0f * (i - 3) : 0, 100);
      if (shelf) ball.CorrectRect = left->PanRect;
      level->Balls.emplace_back(&ball);
    }
    Start(*level);
    Engine().StepFrames(2);  // the drag items' start places and the start routine's extra move
  }
  LevelWeightBalanceBall& B(int i) { return *level->Balls[static_cast<std::size_t>(i)]; }

  engine::LogCapture log;
  Recording<GameLevelWeightBalance>* level = nullptr;
};

TEST_F(WeightBalanceTest, TheStartMovesBallZeroOverAndTheBarLogsAndLeansToTheHeavierPan) {
  EXPECT_EQ(In(*left), (Names{"Ball1", "Ball2", "Ball7"}));
  EXPECT_EQ(In(*right), (Names{"Ball8", "Ball9", "Ball0"}));
  // Left is 1 + 2 + 3 and right is 3 + 2 + 3. Ball0 and Ball7 both weigh 3, so trading one for the
  // other changes neither sum and the same line can be logged twice.
  EXPECT_EQ(log.Count("left: 6   right: 8"), 2u);  // the reset's and the start's extra move
  // 8 of 14 is about 0.57, too near the middle, so the bar goes to 0.7.
  EXPECT_FLOAT_EQ(level->ScaleProgressor->TargetValue(), 0.7f);
  EXPECT_TRUE(left->BallsContainerLayout->Enabled());
  EXPECT_EQ(level->wins, 0);
  EXPECT_TRUE(level->LevelActive);

  // A changed mass shows only in the next refresh, which adds the masses up anew: 1.5 + 2 + 3 =
  // 6.5.
  B(1).Mass = 1.5f;
  level->RefreshProgressor();
  EXPECT_TRUE(log.Contains("left: 6.5   right: 8"));
}

TEST_F(WeightBalanceTest, DoubleTappingBallsAwayUntilTheMassesMatchWinsAtOnce) {
  B(0).OnDoubleClick();  // right 8 -> 5 against 6
  // The ball is hidden, not removed, and a hidden ball no longer counts in the sum.
  EXPECT_FALSE(B(0).GetNode().ActiveSelf());
  EXPECT_FLOAT_EQ(level->ScaleProgressor->TargetValue(), 0.3f);
  EXPECT_EQ(level->wins, 0);
  B(1).OnDoubleClick();  // left 6 -> 5
  // 5 against 5: the win comes within the tap itself, with no frame run in between.
  EXPECT_EQ(level->wins, 1);
  EXPECT_FLOAT_EQ(level->ScaleProgressor->TargetValue(), 0.5f);
  B(2).OnDoubleClick();  // the level is over: nothing more happens
  EXPECT_TRUE(B(2).GetNode().ActiveSelf());
  EXPECT_EQ(level->wins, 1);
}

TEST_F(WeightBalanceTest, DropsChangePansOnlyInsideTheOtherPanAndTheOtherBallsWaitDuringAShelfDrag) {
  LevelWeightBalanceBall& shelfBall = B(3);
  const engine::Vec2 shelf = Where(shelfBall);
  BeginDrag(shelfBall);
  // The sample covers both pans (0 and 9 right, 1 left) and another shelf ball (4).
  for (int i : {0, 1, 4, 9}) EXPECT_FALSE(Draggable(B(i))) << i;
  EXPECT_TRUE(Draggable(shelfBall));
  EndDragAt(shelfBall, nowhere);
  // The way back takes no time: the ball is in place as soon as the drop returns.
  EXPECT_EQ(Where(shelfBall), shelf);
  for (int i : {0, 1, 4, 9}) EXPECT_TRUE(Draggable(B(i))) << i;

  // From a pan: outside the other pan back to its place, inside it over (pushing a ball back).
  const engine::Vec2 inPan = Where(B(1));
  DropAt(B(1), nowhere);
  EXPECT_EQ(Where(B(1)), inPan);
  EXPECT_EQ(In(*left), (Names{"Ball1", "Ball2", "Ball7"}));
  // A drop that changes nothing does not refresh the bar, and it is the refresh that turns the
  // layout on again.
  EXPECT_FALSE(left->BallsContainerLayout->Enabled());  // off since the drag began
  DropAt(B(1), intoLeft);  // its own pan is no target
  EXPECT_EQ(Where(B(1)), inPan);
  DropAt(B(1), intoRight);
  // The right pan was full, so its first ball, Ball8, comes back: 2 + 3 + 3 = 8 on the left
  // against 2 + 3 + 1 = 6.
  EXPECT_EQ(In(*left), (Names{"Ball2", "Ball7", "Ball8"}));
  EXPECT_EQ(In(*right), (Names{"Ball9", "Ball0", "Ball1"}));
  EXPECT_TRUE(log.Contains("left: 8   right: 6"));
  EXPECT_TRUE(left->BallsContainerLayout->Enabled());  // the refresh switched it on again
  EXPECT_EQ(level->wins, 0);
}

TEST_F(WeightBalanceTest, ASeventhBallIsRefusedAndGoesBackToTheShelf) {
  LevelWeightBalanceBall& shelfBall = B(5);
  const engine::Vec2 shelf = Where(shelfBall);
  DropAt(shelfBall, intoLeft);
  EXPECT_EQ(Where(shelfBall), shelf);
  EXPECT_EQ(shelfBall.GetNode().Parent(), &level->GetNode());
  EXPECT_EQ(In(*left), (Names{"Ball1", "Ball2", "Ball7"}));
  EXPECT_EQ(In(*right), (Names{"Ball8", "Ball9", "Ball0"}));
  // A refused drop must release the other balls too, or the level could not be played on.
  for (int i : {0, 1, 4, 9}) EXPECT_TRUE(Draggable(B(i))) << i;

  // With a ball gone there is room: the shelf ball joins the left pan (4 + 2 + 3 = 9 against 8).
  B(1).OnDoubleClick();
  // Hiding Ball1 leaves 5 against 8, so the level has not been won and still takes the drop.
  DropAt(shelfBall, intoLeft);
  EXPECT_EQ(In(*left), (Names{"Ball1", "Ball2", "Ball7", "Ball5"}));
  EXPECT_TRUE(log.Contains("left: 9   right: 8"));
  EXPECT_EQ(shelfBall.GetNode().Parent(), &left->BallsContainer->GetNode());
}

// ---- fake coin level -----------------------------------------------------------------------

class FakeCoinTest : public ScalesTest {
 protected:
  void SetUp() override {
    ScalesTest::SetUp();
    level = &MakeLevel<GameLevelFakeCoinScale>();
    engine::Node& root = level->GetNode();
    Pans(root);
    level->LeftPan = left;
    level->RightPan = right;
    level->ScaleProgressor = &Box(root, "Bar", 100, 1000, 900, 40).Add<engine::ProgressBar>();
    level->TrashBin = engine::RectOf(Box(root, "Trash", 450, 300, 200, 200));
    engine::Node& table = Box(root, "Table", 0, 0, 1080, 200);
    for (int i = 0; i < 6; ++i) {
      LevelWeightBalanceBall& coin = Ball<SlotableItem>(table, level, i, i == 3 ? 1.0f : 2.0f, 100.0f + 150.0f * i, 100);
      // The cast holds because Ball was called with SlotableItem, so the drag item found through
      // the base type is one.
      auto& item = static_cast<SlotableItem&>(*coin.Get<DraggableItem>());
      // A coin can land in either pan or in the bin. The not-empty check is off because the tests
      // drop coins on containers that already hold some.
      item.Slots = {left->BallsContainer, right->BallsContainer, level->TrashBin};
      item.CheckIfSlotIsNotEmpty = false;
      level->Balls.emplace_back(&coin);
    }
  }
  LevelWeightBalanceBall& C(int i) { return *level->Balls[static_cast<std::size_t>(i)]; }
  // Starting is left out of SetUp so that one test can watch the reset frame by frame; the others
  // need both frames to pass before a drop counts.
  void StartAndSettle() {
    Start(*level);
    Engine().StepFrames(2);
  }

  Recording<GameLevelFakeCoinScale>* level = nullptr;
  const engine::Vec2 intoTrash{500, 350};
};

TEST_F(FakeCoinTest, InputStaysClosedForTheTwoFramesOfTheResetThenEvenCoinsAreLeftAndOddRight) {
  Start(*level);
  EXPECT_FALSE(level->LevelActive);
  EXPECT_EQ(level->ResetCount(), 0);
  Engine().Step();
  EXPECT_EQ(level->ResetCount(), 1);  // the base reset ran...
  EXPECT_FALSE(level->LevelActive);   // ...and input is still closed
  DropAt(C(0), intoTrash);            // ignored while closed
  EXPECT_EQ(level->fails, 0);
  Engine().Step();
  EXPECT_TRUE(level->LevelActive);
  EXPECT_EQ(In(*left), (Names{"Ball0", "Ball2", "Ball4"}));
  EXPECT_EQ(In(*right), (Names{"Ball1", "Ball3", "Ball5"}));
  // Coin 3 weighs 1 and the rest 2, so the right pan has 2 + 1 + 2 = 5. Its share 5/11 is widened
  // to 0.3.
  EXPECT_FLOAT_EQ(level->ScaleProgressor->TargetValue(), 0.3f);  // 6 against 5
  EXPECT_EQ(level->wins + level->fails, 0);
}

TEST_F(FakeCoinTest, MovingCoinsNeverWinsEvenWhenThePansWeighTheSame) {
  StartAndSettle();
  DropAt(C(3), intoLeft);  // the light coin over: coin 0 is pushed right
  // Coin 3 leaves the right pan, the full left pan pushes coin 0 over, and each side has three
  // again.
  EXPECT_EQ(In(*left), (Names{"Ball2", "Ball4", "Ball3"}));
  EXPECT_EQ(In(*right), (Names{"Ball1", "Ball5", "Ball0"}));
  DropAt(C(3), intoRight);  // back: coin 1 goes left
  EXPECT_EQ(In(*left), (Names{"Ball2", "Ball4", "Ball1"}));
  // Dropped on no slot a coin goes back to the table and out of both pans: 4 against 4.
  DropAt(C(2), nowhere);
  DropAt(C(3), nowhere);
  EXPECT_EQ(In(*left), (Names{"Ball4", "Ball1"}));
  EXPECT_EQ(In(*right), (Names{"Ball5", "Ball0"}));
  EXPECT_EQ(Where(C(2)), (engine::Vec2{400, 100}));
  EXPECT_EQ(C(2).GetNode().Parent()->Name(), "Table");
  // Equal sums win the balance level at once; here they only centre the bar.
  EXPECT_FLOAT_EQ(level->ScaleProgressor->TargetValue(), 0.5f);
  EXPECT_EQ(level->wins + level->fails, 0);
}

TEST_F(FakeCoinTest, TheTrashBinDecidesAGoodCoinFailsAndResetsTheLightOneWins) {
  StartAndSettle();
  DropAt(C(0), intoTrash);
  EXPECT_EQ(level->fails, 1);
  EXPECT_FALSE(level->LevelActive);
  // The fail closes input and the reset needs its two frames again, as at the start.
  Engine().StepFrames(2);
  EXPECT_TRUE(level->LevelActive);
  EXPECT_EQ(In(*left), (Names{"Ball0", "Ball2", "Ball4"}));
  // One reset from the start and one from the fail; coin 0 is back in its pan.
  EXPECT_EQ(level->ResetCount(), 2);
  DropAt(C(3), intoTrash);
  EXPECT_EQ(level->wins, 1);
  EXPECT_EQ(level->fails, 1);
  EXPECT_EQ(In(*right), (Names{"Ball1", "Ball5"}));
}

}  // namespace

// ---- the authored balance --------------------------------------------------------------------

class BalanceBallsLevelTest : public leveltest::LevelFixture {
 protected:
  // Drags by the distance between the two centres, so the ball's centre ends on the target's
  // centre. Both names must exist, since Find's result is dereferenced.
  bool DragOnto(const std::string& ball, const std::string& onto) {
    return Drag(ball, engine::ScreenCenterOf(*Find(onto)) - engine::ScreenCenterOf(*Find(ball)));
  }
  Names InPan(const std::string& pan) { return In(*Find(pan)->Get<LevelWeightBalanceScalePan>()); }
};

TEST_F(BalanceBallsLevelTest, BallsChangePansByDragAndAShelfBallForFullPansGoesBack) {
  ASSERT_NE(PlaceListed("balance_balls"), nullptr);
  Seconds(0.2);
  ASSERT_TRUE(DragOnto("Ball1", "RightPan"));
  Seconds(0.1);
  // The same swap as in the built level: Ball1 goes right and Ball8 is pushed left.
  EXPECT_EQ(InPan("LeftPan"), (Names{"Ball2", "Ball7", "Ball8"}));
  EXPECT_EQ(InPan("RightPan"), (Names{"Ball9", "Ball0", "Ball1"}));
  EXPECT_NE(Find("RightPan/RightBalls/Ball1"), nullptr);

  const engine::Vec2 shelf = engine::ScreenCenterOf(*Find("Ball3"));
  ASSERT_TRUE(DragOnto("Ball3", "LeftPan"));
  Seconds(0.1);
  // Both pans already hold three balls, so Ball3 is refused and neither list changes.
  EXPECT_EQ(InPan("LeftPan"), (Names{"Ball2", "Ball7", "Ball8"}));
  EXPECT_EQ(engine::ScreenCenterOf(*Find("Ball3")), shelf);
  EXPECT_EQ(Find("Ball3")->Parent()->Name(), "balance_balls");
  // Neither the swap nor the refused drop adds an outcome.
  EXPECT_EQ(OutcomeNames(), (Names{"reset"}));  // the start's
}
