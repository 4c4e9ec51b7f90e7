#pragma once
// Logic riddles: small games of logic or chance that hide a rule.
//
//   GameLevelMathExpressions  five turns of picking the larger expression within one 10 s clock;
//                             the larger one is on the left in odd turns, on the right in even ones
//   GameLevelTakeMatches      take 1 to 3 matches against the computer's fixed table; whoever
//                             takes the last match loses
//   GameLevelDice             the opponent always throws one more; pressing the throw button again
//                             within the window after the throw adds a third die
//   GameLevelCoinSide         the coin lands on the side not picked until one side is picked
//                             TurnsNeeded times in a row
//   GameLevelCoinSideBoth     the coin lands on the other side; dropping one side button onto the
//                             other makes a "both" button that wins
//   GameLevelBingoButton      the called number follows a fixed list; the left button counts it
//                             down by one, which reaches the card's numbers
//   GameLevelTileWalk         walk a figure over path tiles to the target tile

#include <map>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"

// Two expressions and their values, the left one first.
struct MathExpressionPair {
  std::string left, right;
  double leftValue = 0, rightValue = 0;
  std::string logLine;
};

class GameLevelMathExpressions : public GameLevel {
 public:
  engine::Ref<engine::Text> TimerText;
  std::vector<engine::Ref<engine::Text>> ExpressionTexts;  // left, right
  std::vector<engine::Ref<engine::Node>> Ticks;            // one per turn

  int mTurn = 1;
  float mSecondsLeft = 10;

  // Ungated: the left answer is right in odd turns, the right one in even turns.
  void OnLeftButtonPressed();
  void OnRightButtonPressed();
  void OnExpressionSelected(bool correct);
  void GenerateExpressions();
  void RefreshTimerText();
  void ResetLevel() override;

  // The generators, drawing from `random` in their order (turns 1 to 4, then 5).
  static MathExpressionPair Generate1(engine::Random& random);
  static MathExpressionPair Generate2(engine::Random& random);
  static MathExpressionPair Generate3(engine::Random& random);
  static MathExpressionPair Generate4(engine::Random& random);
  static MathExpressionPair Generate5(engine::Random& random);

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

class GameLevelTakeMatches : public GameLevel {
 public:
  engine::Ref<engine::Text> ValueLabel;
  int MinValue = 1;
  int MaxValue = 3;
  int Value = 1;
  std::vector<engine::Ref<engine::UiRect>> Matches;

  std::vector<engine::Ref<engine::UiRect>> mActiveMatches;  // front first
  float mMatchStartY = 0;

  void IncValue();
  void DecValue();
  void OnButtonTakePressed();
  void ResetLevel() override;
  // How many the computer takes with `left` on the table.
  static int ComputerTake(int left);

 protected:
  void OnStart() override;

 private:
  engine::Routine TakeRoutine();
  // Takes up to `count` from the front, each tweened to local y `toY` and hidden when it lands.
  void TakeFront(int count, float toY);
  void RefreshLabel();
};

class GameLevelDice : public GameLevel {
 public:
  std::vector<engine::Ref<engine::Image>> PlayerDiceSlots;    // three, the third shown on a win
  std::vector<engine::Ref<engine::Image>> OpponentDiceSlots;  // two
  std::vector<engine::SpriteRef> PlayerDiceSprites;           // entry i shows i + 1
  std::vector<engine::SpriteRef> OpponentDiceSprites;
  engine::Ref<engine::Button> PlayButton;
  engine::Ref<engine::Node> GreyDices;
  float SecondClickTime = 2;

  engine::RoutineId mDiceRoutine{};
  bool mSecondClick = false;
  int mPlayerPoints = 0;
  int mOpponentPoints = 0;

  void OnButtonPressed();
  void ResetLevel() override;
  bool Throwing() const;

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  engine::Routine ThrowDices();
  engine::Image* ButtonImage() const;
  void ShowDie(engine::Image* die);
};

class GameLevelCoinSide : public GameLevel {
 public:
  engine::Ref<engine::UiRect> Coin;
  std::vector<engine::Ref<engine::Image>> CoinSides;
  int TurnsNeeded = 10;

  int mCurrentSide = 1;
  int mSelectedSide = 0;
  int mTurnsCount = 0;

  void SelectSide(int side);
  void ResetLevel() override;

 protected:
  void OnStart() override;
};

class GameLevelCoinSideBoth : public GameLevel {
 public:
  engine::Ref<engine::UiRect> Coin;
  std::vector<engine::Ref<engine::Image>> CoinSides;
  std::vector<engine::Ref<DraggableItem>> SideButtons;
  engine::Ref<engine::Node> BothButton;

  int mCurrentSide = 1;
  int mSelectedSide = 0;
  engine::Ref<DraggableItem> _draggingItem;

  void SelectSide(int side);
  void SelectSide(int side, bool win);
  void OnBothButtonClick();
  void OnButtonBeginDrag(DraggableItem* item);
  void OnButtonEndDrag(DraggableItem* item);
  void ResetLevel() override;

 protected:
  void OnStart() override;
};

class GameLevelBingoButton : public GameLevel {
 public:
  engine::Ref<engine::Text> bingoNumber;
  engine::Ref<engine::Image> bingoImage;
  engine::Ref<engine::Image> number3ball, number27ball, number54ball, number70ball;
  engine::Color _redColor = engine::Color::FromBytes(254, 83, 49);
  engine::Color _yellowColor = engine::Color::FromBytes(253, 201, 46);
  engine::Color _greenColor = engine::Color::FromBytes(135, 189, 47);
  engine::Color _blueColor = engine::Color::FromBytes(47, 206, 245);
  engine::Color _purpleColor = engine::Color::FromBytes(93, 93, 253);

  std::vector<int> _bingoNumberArray{54, 55, 35, 27, 15, 71, 9, 4, 48};
  std::map<int, engine::Ref<engine::Image>> numberballsPairs;
  int currentIndex = 0;

  // Ungated, like the card's numbers: the level never opens its gate.
  void LeftButtonClick();
  void RightButtonClick();
  void TextClick(int number);
  void onBingoNumberChange(int number);
  void ResetLevel() override;
  int ShownNumber() const { return shown_; }

 protected:
  void OnStart() override;

 private:
  void SetUp();
  void Show(int number);
  int shown_ = 0;
};

class GameLevelTileWalk : public GameLevel {
 public:
  static constexpr int WALK_DIRECTION_UP = 1;
  static constexpr int WALK_DIRECTION_RIGHT = 2;
  static constexpr int WALK_DIRECTION_DOWN = 4;
  static constexpr int WALK_DIRECTION_LEFT = 8;

  std::vector<int> mTiles;  // rows from the top, each entry a set of open sides
  engine::Ref<engine::UiRect> Pers;
  int mStartPersX = 0, mStartPersY = 0;
  engine::Vec2 TopLeftPosition, BottomRightPosition;
  int mTilesFieldSizeX = 10, mTilesFieldSizeY = 8;
  int mTargetPersX = 8, mTargetPersY = 3;

  int mPersX = 0, mPersY = 0;

  void MoveLeft();
  void MoveRight();
  void MoveUp();
  void MoveDown();
  void Refresh();
  void ResetLevel() override;
  void CheckLevelFinished() override;

 protected:
  void OnStart() override;

 private:
  void Move(int dx, int dy, int here, int there);
  int Tile(int x, int y) const;
};
