/*
 * Runs seven puzzle levels, each a GameLevel subclass whose ResetLevel rewinds its own state and
 * whose input handlers advance it until FinishLevel ends it. Three of them, the expressions, the
 * matches and the dice, can also end in LevelFailed. Work spread over time lives in coroutines for
 * the matches and dice and in tween callbacks for the two coin levels. Matches and coins close
 * LevelActive while things move and reopen it when play goes on, whereas the dice level keeps its
 * button live during a throw and tells presses apart by the stored routine id.
 */
#include "levels/logic_riddles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/anim/tween.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/ui/ui.h"
#include "foundation/message/invariant.h"
#include "game/ui/rect_overlap_util.h"

ENGINE_REGISTER_TYPE(GameLevelMathExpressions, GameLevel) {
  type.Field("TimerText", &GameLevelMathExpressions::TimerText)
      .Field("ExpressionTexts", &GameLevelMathExpressions::ExpressionTexts)
      .Field("Ticks", &GameLevelMathExpressions::Ticks)
      .Method("OnLeftButtonPressed", &GameLevelMathExpressions::OnLeftButtonPressed)
      .Method("OnRightButtonPressed", &GameLevelMathExpressions::OnRightButtonPressed)
      .Method("OnExpressionSelected", &GameLevelMathExpressions::OnExpressionSelected)
      .Method("GenerateExpressions", &GameLevelMathExpressions::GenerateExpressions)
      .Method("RefreshTimerText", &GameLevelMathExpressions::RefreshTimerText);
}
ENGINE_REGISTER_TYPE(GameLevelTakeMatches, GameLevel) {
  type.Field("ValueLabel", &GameLevelTakeMatches::ValueLabel)
      .Field("MinValue", &GameLevelTakeMatches::MinValue)
      .Field("MaxValue", &GameLevelTakeMatches::MaxValue)
      .Field("Value", &GameLevelTakeMatches::Value)
      .Field("Matches", &GameLevelTakeMatches::Matches)
      .Method("IncValue", &GameLevelTakeMatches::IncValue)
      .Method("DecValue", &GameLevelTakeMatches::DecValue)
      .Method("OnButtonTakePressed", &GameLevelTakeMatches::OnButtonTakePressed);
}
ENGINE_REGISTER_TYPE(GameLevelDice, GameLevel) {
  type.Field("PlayerDiceSlots", &GameLevelDice::PlayerDiceSlots)
      .Field("OpponentDiceSlots", &GameLevelDice::OpponentDiceSlots)
      .Field("PlayerDiceSprites", &GameLevelDice::PlayerDiceSprites)
      .Field("OpponentDiceSprites", &GameLevelDice::OpponentDiceSprites)
      .Field("PlayButton", &GameLevelDice::PlayButton)
      .Field("GreyDices", &GameLevelDice::GreyDices)
      .Field("SecondClickTime", &GameLevelDice::SecondClickTime)
      .Method("OnButtonPressed", &GameLevelDice::OnButtonPressed);
}
ENGINE_REGISTER_TYPE(GameLevelCoinSide, GameLevel) {
  type.Field("Coin", &GameLevelCoinSide::Coin)
      .Field("CoinSides", &GameLevelCoinSide::CoinSides)
      .Field("TurnsNeeded", &GameLevelCoinSide::TurnsNeeded)
      .Method("SelectSide", &GameLevelCoinSide::SelectSide);
}
// SelectSide has two overloads, so its address alone would be ambiguous; the cast registers the
// one-argument form, which can't ask for a win.
ENGINE_REGISTER_TYPE(GameLevelCoinSideBoth, GameLevel) {
  type.Field("Coin", &GameLevelCoinSideBoth::Coin)
      .Field("CoinSides", &GameLevelCoinSideBoth::CoinSides)
      .Field("SideButtons", &GameLevelCoinSideBoth::SideButtons)
      .Field("BothButton", &GameLevelCoinSideBoth::BothButton)
      .Method("SelectSide", static_cast<void (GameLevelCoinSideBoth::*)(int)>(&GameLevelCoinSideBoth::SelectSide))
      .Method("OnBothButtonClick", &GameLevelCoinSideBoth::OnBothButtonClick)
      .Method("OnButtonBeginDrag", &GameLevelCoinSideBoth::OnButtonBeginDrag)
      .Method("OnButtonEndDrag", &GameLevelCoinSideBoth::OnButtonEndDrag);
}
ENGINE_REGISTER_TYPE(GameLevelBingoButton, GameLevel) {
  type.Field("bingoNumber", &GameLevelBingoButton::bingoNumber)
      .Field("bingoImage", &GameLevelBingoButton::bingoImage)
      .Field("number3ball", &GameLevelBingoButton::number3ball)
      .Field("number27ball", &GameLevelBingoButton::number27ball)
      .Field("number54ball", &GameLevelBingoButton::number54ball)
      .Field("number70ball", &GameLevelBingoButton::number70ball)
      .Field("_redColor", &GameLevelBingoButton::_redColor)
      .Field("_yellowColor", &GameLevelBingoButton::_yellowColor)
      .Field("_greenColor", &GameLevelBingoButton::_greenColor)
      .Field("_blueColor", &GameLevelBingoButton::_blueColor)
      .Field("_purpleColor", &GameLevelBingoButton::_purpleColor)
      .Method("LeftButtonClick", &GameLevelBingoButton::LeftButtonClick)
      .Method("RightButtonClick", &GameLevelBingoButton::RightButtonClick)
      .Method("TextClick", &GameLevelBingoButton::TextClick)
      .Method("onBingoNumberChange", &GameLevelBingoButton::onBingoNumberChange);
}
ENGINE_REGISTER_TYPE(GameLevelTileWalk, GameLevel) {
  type.Field("mTiles", &GameLevelTileWalk::mTiles)
      .Field("Pers", &GameLevelTileWalk::Pers)
      .Field("mStartPersX", &GameLevelTileWalk::mStartPersX)
      .Field("mStartPersY", &GameLevelTileWalk::mStartPersY)
      .Field("TopLeftPosition", &GameLevelTileWalk::TopLeftPosition)
      .Field("BottomRightPosition", &GameLevelTileWalk::BottomRightPosition)
      .Field("mTilesFieldSizeX", &GameLevelTileWalk::mTilesFieldSizeX)
      .Field("mTilesFieldSizeY", &GameLevelTileWalk::mTilesFieldSizeY)
      .Field("mTargetPersX", &GameLevelTileWalk::mTargetPersX)
      .Field("mTargetPersY", &GameLevelTileWalk::mTargetPersY)
      .Method("MoveLeft", &GameLevelTileWalk::MoveLeft)
      .Method("MoveRight", &GameLevelTileWalk::MoveRight)
      .Method("MoveUp", &GameLevelTileWalk::MoveUp)
      .Method("MoveDown", &GameLevelTileWalk::MoveDown)
      .Method("Refresh", &GameLevelTileWalk::Refresh);
}

namespace {

using Ostrel::Invariant::FormatFloat;
std::string Str(int v) { return std::to_string(v); }
std::string Bool(bool v) { return v ? "True" : "False"; }

// Null nodes are skipped, so callers can pass unassigned references without checking them first.
void SetShown(engine::Node* node, bool shown) {
  if (node) node->SetActive(shown);
}
template <class T>
void SetShown(const engine::Ref<T>& ref, bool shown) {
  if (T* t = ref.Get()) t->GetNode().SetActive(shown);
}
// For node references this non-template overload wins over the template above, and it switches the
// node itself rather than asking a component for its node.
void SetShown(const engine::Ref<engine::Node>& ref, bool shown) { SetShown(ref.Get(), shown); }

engine::Tweens& TweensOf(const engine::Component& c) { return c.GetEngine().Module<engine::Tweens>(); }

// The line the generators log: the answer side first, then both texts with their values.
std::string ExpressionLog(bool leftAnswer, const MathExpressionPair& p, const std::string& values1,
                          const std::string& values2, bool answerLarger, const char* gap) {
  return std::string(leftAnswer ? "L" : "R") + "  " + p.left + "  (" + values1 + ")  |   " + p.right + "  (" +
         values2 + ")" + gap + Bool(answerLarger);
}

// The coin's flip: input closed, the x-scale to 0, the shown side swapped, back to 1; `done`
// runs at the end.
void FlipCoin(GameLevel& level, engine::UiRect& coin, std::vector<engine::Ref<engine::Image>>& sides,
              const int& current, std::function<void()> done) {
  // Closed here and reopened only by `done`, so a second pick can't start another flip while the
  // coin is turning.
  level.LevelActive = false;
  engine::Tweens& tweens = TweensOf(level);
  // Read before the first tween changes it. Only y and z are reused; the flip ends at an x-scale
  // of 1 whatever x was at the start.
  const engine::Vec3 scale = coin.LocalScale();
  engine::Ref<engine::UiRect> coinRef(&coin);
  // `sides` and `current` are captured by reference and used about 0.25 s later, so they must
  // outlive the tween; the callers pass members of the level. The coin is held by Ref and looked
  // up again at the swap, and if it is gone by then the chain stops and `done` doesn't run.
  tweens.Scale(coin, engine::Vec3{0, scale.y, scale.z}, 0.25f)
      .OnComplete([&tweens, coinRef, &sides, &current, scale, done = std::move(done)] {
        for (std::size_t i = 0; i < sides.size(); ++i)
          if (engine::Image* side = sides[i].Get()) side->SetEnabled(static_cast<int>(i) == current);
        engine::UiRect* c = coinRef.Get();
        if (!c) return;
        tweens.Scale(*c, engine::Vec3{1, scale.y, scale.z}, 0.25f).OnComplete(done);
      });
}

// Sets the starting picture without a flip: the image whose index equals `current` is enabled and
// the others are disabled.
void ShowSide(std::vector<engine::Ref<engine::Image>>& sides, int current) {
  for (std::size_t i = 0; i < sides.size(); ++i)
    if (engine::Image* side = sides[i].Get()) side->SetEnabled(static_cast<int>(i) == current);
}

}  // namespace

// ---- the larger expression -----------------------------------------------------------------

MathExpressionPair GameLevelMathExpressions::Generate1(engine::Random& random) {
  // The right sum a + b is hidden inside the left one, which is therefore larger by c + d. With a
  // = 40, b = 60, c = 30, d = 15 the texts are "30 + 115" = 145 and "40 + 60" = 100.
  const int a = random.Range(10, 90), b = random.Range(50, 90), c = random.Range(20, 50), d = random.Range(10, 20);
  MathExpressionPair p;
  p.left = Str(c) + " + " + Str(a + b + d);
  p.right = Str(a) + " + " + Str(b);
  p.leftValue = c + a + b + d;
  p.rightValue = a + b;
  p.logLine = ExpressionLog(true, p, Str(c + a + b + d), Str(a + b), p.leftValue > p.rightValue, "    ");
  return p;
}

MathExpressionPair GameLevelMathExpressions::Generate2(engine::Random& random) {
  // The right side contains the whole left difference plus c + d, so the right is larger. With a =
  // 70, b = 20, c = 15, d = 12 the texts are "70 - 20" = 50 and "15 + 62" = 77.
  const int a = random.Range(50, 90), b = random.Range(10, 40), c = random.Range(10, 30), d = random.Range(10, 20);
  MathExpressionPair p;
  p.left = Str(a) + " - " + Str(b);
  p.right = Str(c) + " + " + Str(a - b + d);
  p.leftValue = a - b;
  p.rightValue = c + a - b + d;
  p.logLine = ExpressionLog(false, p, Str(a - b), Str(c + a - b + d), p.rightValue > p.leftValue, "    ");
  return p;
}

MathExpressionPair GameLevelMathExpressions::Generate3(engine::Random& random) {
  const int a = random.Range(10, 30), b = random.Range(3, 9);
  int c = random.Range(10, 40);
  const int d = random.Range(10, 30), e = random.Range(3, 9), f = random.Range(10, 20);
  // Solving for g this way makes d * e + g equal a * b + c - f, so the left side wins by exactly f
  // whatever the two products are.
  int g = c + a * b - d * e - f;
  // A small or negative g would look odd or give the answer away, so c and g are raised by the
  // same h, which keeps the gap at f. With a = 10, b = 3, c = 10, d = 30, e = 8, f = 10, g starts
  // at -210; a draw of 12 gives h = 222, so c = 232 and g = 12, and the sides are 262 and 252.
  if (g <= 9) {
    const int h = random.Range(10, 20) + std::abs(g);
    c += h;
    g += h;
  }
  MathExpressionPair p;
  p.left = Str(a) + " * " + Str(b) + " + " + Str(c);
  p.right = Str(d) + " * " + Str(e) + " + " + Str(g);
  p.leftValue = a * b + c;
  p.rightValue = d * e + g;
  p.logLine = ExpressionLog(true, p, Str(a * b + c), Str(d * e + g), p.leftValue > p.rightValue, "    ");
  return p;
}

MathExpressionPair GameLevelMathExpressions::Generate4(engine::Random& random) {
  const int a = random.Range(10, 30), b = random.Range(3, 9), c = random.Range(10, 20);
  const int d = random.Range(10, 30), e = random.Range(3, 9), f = random.Range(10, 40);
  // Chosen so that d * e - g equals a * b - c + f, which makes the right side larger by exactly f.
  const int g = c + d * e - a * b - f;
  MathExpressionPair p;
  p.left = Str(a) + " * " + Str(b) + " - " + Str(c);
  // A negative g is printed as an addition. With a = 20, b = 5, c = 12, d = 10, e = 4, f = 15, g
  // is -63 and the text is "10 * 4 + 63" = 103, against "20 * 5 - 12" = 88 on the left.
  p.right = Str(d) + " * " + Str(e) + (g >= 0 ? " - " : " + ") + Str(std::abs(g));
  p.leftValue = a * b - c;
  p.rightValue = d * e - g;
  p.logLine = ExpressionLog(false, p, Str(a * b - c), Str(d * e - g), p.rightValue > p.leftValue, "   ");
  return p;
}

MathExpressionPair GameLevelMathExpressions::Generate5(engine::Random& random) {
  const int a = random.Range(10, 30), b = random.Range(3, 9), c = random.Range(10, 40);
  const int d = random.Range(10, 30), e = random.Range(3, 9), f = random.Range(10, 20);
  const float quotient = static_cast<float>(d) / static_cast<float>(e);
  // Rounding up gives a whole number to print. The left side stays above zero, while the right is
  // at most 30 / 3 - 10 = 0, so the left is larger. With a = 20, b = 5, c = 15, d = 21, e = 4, f =
  // 10, h is ceil(5.25 - 0.67) = 5, giving 10.25 against -11.
  const float h = std::ceil(quotient - static_cast<float>(a) / static_cast<float>(b + c + f));
  const int hi = static_cast<int>(h);
  MathExpressionPair p;
  p.left = Str(d) + " / " + Str(e) + (hi >= 0 ? " + " : " - ") + Str(std::abs(hi));
  p.right = Str(a) + " / " + Str(b) + " - " + Str(c);
  const float left = quotient + h;
  const float right = static_cast<float>(a) / static_cast<float>(b) - static_cast<float>(c);
  p.leftValue = left;
  p.rightValue = right;
  p.logLine = ExpressionLog(true, p, FormatFloat(left), FormatFloat(right), left > right, "    ");
  return p;
}

void GameLevelMathExpressions::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

// The ten seconds are set here only, so they cover all five turns; a right answer doesn't refill
// them. mTurn must be 1 before GenerateExpressions, which picks its generator by it.
void GameLevelMathExpressions::ResetLevel() {
  GameLevel::ResetLevel();
  mTurn = 1;
  mSecondsLeft = 10;
  for (const auto& tick : Ticks) SetShown(tick, false);
  GenerateExpressions();
  RefreshTimerText();
}

// Turn parity and generator must stay in step: generators 1, 3 and 5 make the left side larger, 2
// and 4 the right, and the two button handlers judge the answer by mTurn alone, not by the stored
// values.
void GameLevelMathExpressions::GenerateExpressions() {
  if (ExpressionTexts.size() < 2) return;
  engine::Random& random = GetEngine().GetRandom();
  MathExpressionPair p;
  switch (mTurn) {
    case 1: p = Generate1(random); break;
    case 2: p = Generate2(random); break;
    case 3: p = Generate3(random); break;
    case 4: p = Generate4(random); break;
    default: p = Generate5(random); break;
  }
  if (engine::Text* left = ExpressionTexts[0].Get()) left->SetText(p.left);
  if (engine::Text* right = ExpressionTexts[1].Get()) right->SetText(p.right);
  engine::Log(p.logLine);
}

void GameLevelMathExpressions::OnLeftButtonPressed() { OnExpressionSelected(mTurn % 2 == 1); }
void GameLevelMathExpressions::OnRightButtonPressed() { OnExpressionSelected(mTurn % 2 == 0); }

void GameLevelMathExpressions::OnExpressionSelected(bool correct) {
  if (!correct) {
    LevelFailed();
    return;
  }
  // Must run before mTurn goes up, as turn n owns tick n - 1. A list with fewer ticks than turns
  // just shows fewer.
  if (mTurn - 1 < static_cast<int>(Ticks.size())) SetShown(Ticks[static_cast<std::size_t>(mTurn - 1)], true);
  ++mTurn;
  // After the fifth right answer mTurn is 6 and no new pair is made.
  if (mTurn > 5) FinishLevel();
  else GenerateExpressions();
}

void GameLevelMathExpressions::RefreshTimerText() {
  engine::Text* text = TimerText.Get();
  if (!text) return;
  // Rounds to the nearest second, halves to the even one in the default rounding mode, so 9.6
  // shows "10", 4.4 shows "04", and "00" already appears with half a second left.
  const int seconds = static_cast<int>(std::nearbyint(mSecondsLeft));
  std::string digits = Str(std::abs(seconds));
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  text->SetText(seconds < 0 ? "-" + digits : digits);
}

void GameLevelMathExpressions::OnUpdate() {
  // An open popup pauses the clock. The last test keeps an expired clock from calling LevelFailed
  // again each frame.
  if (!LevelActive || GetEngine().Module<engine::Ui>().AnyPopupVisible() || mSecondsLeft <= 0) return;
  mSecondsLeft -= GetClock().DeltaTime();
  RefreshTimerText();
  if (mSecondsLeft <= 0) {
    // The last frame usually overshoots below zero, so the value is pinned to 0 and the label
    // rewritten before the level fails.
    mSecondsLeft = 0;
    RefreshTimerText();
    LevelFailed();
  }
}

// ---- the matches -----------------------------------------------------------------------------

int GameLevelTakeMatches::ComputerTake(int left) {
  // At 7, 4, 3 and 2 the computer leaves exactly one match, which the player must then take and
  // lose by; at 7 that means taking 6, beyond the player's default limit of 3. Leaving it 5 can be
  // won: it takes 2, the player takes 2 of the remaining 3, and the computer is left with the last
  // one.
  if (left > 7) return 3;
  switch (left) {
    case 7: return 6;
    case 6: return 1;
    case 5: return 2;
    case 4: return 3;
    case 3: return 2;
    default: return 1;
  }
}

void GameLevelTakeMatches::OnStart() {
  mActiveMatches.clear();
  // Must be read before ResetLevel, which writes this height to every match. The first match
  // speaks for the whole row, so the matches are expected to share one starting y.
  if (!Matches.empty() && Matches[0]) mMatchStartY = Matches[0]->LocalPosition().y;
  ResetLevel();
  LevelActive = true;
  Value = 1;
  RefreshLabel();
}

void GameLevelTakeMatches::ResetLevel() {
  GameLevel::ResetLevel();
  mActiveMatches.clear();
  engine::Tweens& tweens = TweensOf(*this);
  for (const auto& m : Matches) {
    engine::UiRect* match = m.Get();
    // Unassigned entries never enter mActiveMatches, so its size is the true number of matches on
    // the table.
    if (!match) continue;
    tweens.Kill(match->GetNode());  // a take still flying would hide it again
    match->GetNode().SetActive(true);
    engine::Vec3 p = match->LocalPosition();
    p.y = mMatchStartY;
    match->SetLocalPosition(p);
    mActiveMatches.push_back(m);
  }
}

void GameLevelTakeMatches::RefreshLabel() {
  if (engine::Text* label = ValueLabel.Get()) label->SetText(Str(Value));
}

void GameLevelTakeMatches::IncValue() {
  if (!LevelActive) return;
  // Stops at the smaller of MaxValue and the matches left, so with 2 on the table the value can't
  // be raised to 3.
  if (Value < MaxValue && Value < static_cast<int>(mActiveMatches.size())) ++Value;
  RefreshLabel();
}

void GameLevelTakeMatches::DecValue() {
  if (!LevelActive) return;
  if (Value > MinValue) --Value;
  RefreshLabel();
}

void GameLevelTakeMatches::OnButtonTakePressed() {
  if (!LevelActive) return;
  // Blocks another take and any change of Value until TakeRoutine has played both moves.
  LevelActive = false;
  StartRoutine(TakeRoutine());
}

void GameLevelTakeMatches::TakeFront(int count, float toY) {
  engine::Tweens& tweens = TweensOf(*this);
  for (int i = 0; i < count && !mActiveMatches.empty(); ++i) {
    // Copied out first, because the erase destroys the front entry. The match leaves the list at
    // once while its tween still flies, so the list size is already right for the computer's move
    // and the end check.
    engine::Ref<engine::UiRect> m = mActiveMatches.front();
    mActiveMatches.erase(mActiveMatches.begin());
    if (engine::UiRect* match = m.Get())
      tweens.LocalMoveY(*match, toY, 0.5f).OnComplete([m] { SetShown(m, false); });
  }
}

engine::Routine GameLevelTakeMatches::TakeRoutine() {
  TakeFront(Value, -1000);
  // As long as the tween in TakeFront, so the computer answers only after the player's matches
  // have landed.
  co_await engine::WaitSeconds{0.5};
  // The player took the last match and loses; the gate is left closed on this path.
  if (mActiveMatches.empty()) {
    LevelFailed();
    co_return;
  }
  TakeFront(ComputerTake(static_cast<int>(mActiveMatches.size())), 1000);
  // Keeps the next take within what is left: a Value of 3 with 2 matches remaining becomes 2, and
  // it falls to 0 when the computer has emptied the table.
  if (static_cast<int>(mActiveMatches.size()) < Value) {
    Value = static_cast<int>(mActiveMatches.size());
    RefreshLabel();
  }
  co_await engine::WaitSeconds{0.5};
  LevelActive = true;
  // The list was not empty before the computer's move, so an empty one here means the computer
  // took the last match and the player wins.
  if (mActiveMatches.empty()) FinishLevel();
}

// ---- the dice --------------------------------------------------------------------------------

void GameLevelDice::OnStart() { ResetLevel(); }

void GameLevelDice::OnDestroy() {
  // ThrowDices touches this level's members after each wait, so it has to be stopped before the
  // level is torn down.
  StopAllRoutines();
  GameLevel::OnDestroy();
}

engine::Image* GameLevelDice::ButtonImage() const {
  engine::Button* button = PlayButton.Get();
  if (!button) return nullptr;
  // The target graphic may be unset or not an Image; either way the cast gives null and the
  // button's own Image is used instead.
  if (auto* image = dynamic_cast<engine::Image*>(button->targetGraphic.Get())) return image;
  return button->Get<engine::Image>();
}

void GameLevelDice::ResetLevel() {
  GameLevel::ResetLevel();
  for (const auto& d : PlayerDiceSlots) SetShown(d, false);
  for (const auto& d : OpponentDiceSlots) SetShown(d, false);
  mSecondClick = false;
  StopAllRoutines();
  // A stopped routine never reaches the lines that clear its id. Left set, it would keep
  // Throwing() true and the next press would count as a second click instead of starting a throw.
  mDiceRoutine = {};
  if (engine::Image* image = ButtonImage()) image->color = engine::Color::White();
}

bool GameLevelDice::Throwing() const { return static_cast<bool>(mDiceRoutine); }

void GameLevelDice::OnButtonPressed() {
  if (!LevelActive) return;
  SetShown(GreyDices, false);
  // During a throw a press only sets a flag, which ThrowDices reads while its window is open.
  if (Throwing()) {
    mSecondClick = true;
    return;
  }
  mDiceRoutine = StartRoutine(ThrowDices());
  // The button takes on its disabled tint but still accepts presses, and the tint stays until
  // ResetLevel. A non-null image means PlayButton is set, so it can be dereferenced here.
  if (engine::Image* image = ButtonImage()) image->color = PlayButton->colors.disabledColor;
}

void GameLevelDice::ShowDie(engine::Image* die) {
  if (!die) return;
  die->GetNode().SetActive(true);
  const float angle = GetEngine().GetRandom().Range(-5.f, 5.f);
  TweensOf(*this).LocalRotate(die->GetTransform(), engine::Vec3{0, 0, angle}, 0.5f);
}

engine::Routine GameLevelDice::ThrowDices() {
  for (const auto& d : PlayerDiceSlots) SetShown(d, false);
  for (const auto& d : OpponentDiceSlots) SetShown(d, false);
  engine::Random& random = GetEngine().GetRandom();
  // One pair of draws serves both sides. Faces 2 and 4 give the player 6 points and the opponent 3
  // + 5 = 8.
  int faces[2] = {random.Range(1, 5), random.Range(1, 5)};
  mPlayerPoints = 0;
  mOpponentPoints = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t face = static_cast<std::size_t>(faces[i]);
    mPlayerPoints += faces[i];
    // Sprite lists start at face 1, so the player's die uses entry face - 1 and the opponent's,
    // one higher, uses entry face. The player's sprites are set now but stay hidden until the
    // opponent's dice are out.
    if (i < PlayerDiceSlots.size() && PlayerDiceSlots[i] && face - 1 < PlayerDiceSprites.size())
      PlayerDiceSlots[i]->sprite = PlayerDiceSprites[face - 1];
  }
  for (std::size_t i = 0; i < 2 && i < OpponentDiceSlots.size(); ++i) {
    const std::size_t face = static_cast<std::size_t>(faces[i]);
    mOpponentPoints += faces[i] + 1;
    if (OpponentDiceSlots[i] && face < OpponentDiceSprites.size()) OpponentDiceSlots[i]->sprite = OpponentDiceSprites[face];
    ShowDie(OpponentDiceSlots[i].Get());
    co_await engine::WaitSeconds{0.5};
  }
  for (std::size_t i = 0; i < 2 && i < PlayerDiceSlots.size(); ++i) {
    ShowDie(PlayerDiceSlots[i].Get());
    co_await engine::WaitSeconds{0.5};
  }
  // Drops presses made while the dice were still appearing; only those from here on can win.
  mSecondClick = false;
  // Checks the flag once per frame and subtracts that frame's time. A SecondClickTime of 0 or less
  // gives no window at all and the throw is lost.
  for (float left = SecondClickTime; left > 0; left -= GetClock().DeltaTime()) {
    if (mSecondClick) {
      // Cleared before each ending, so Throwing() is already false when FinishLevel or LevelFailed
      // runs.
      mDiceRoutine = {};
      if (PlayerDiceSlots.size() > 2) SetShown(PlayerDiceSlots[2], true);
      FinishLevel();
      co_return;
    }
    co_await engine::NextFrame{};
  }
  if (mSecondClick) {  // pressed in the window's last frame
    mDiceRoutine = {};
    if (PlayerDiceSlots.size() > 2) SetShown(PlayerDiceSlots[2], true);
    FinishLevel();
    co_return;
  }
  mDiceRoutine = {};
  LevelFailed();
}

// ---- the coin ---------------------------------------------------------------------------------

void GameLevelCoinSide::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
  ShowSide(CoinSides, mCurrentSide);
}

void GameLevelCoinSide::ResetLevel() {
  GameLevel::ResetLevel();
  mTurnsCount = 0;
}

void GameLevelCoinSide::SelectSide(int side) {
  if (!LevelActive) return;
  const int s = std::clamp(side, 0, 1);
  // A repeated pick adds one and a changed pick goes back to 0, so after a change the first press
  // doesn't count towards TurnsNeeded. Since mSelectedSide begins at 0, picking side 0 first
  // already counts as a repeat.
  mTurnsCount = s == mSelectedSide ? mTurnsCount + 1 : 0;
  mSelectedSide = s;
  // Below the needed count the coin is set to the side opposite the pick; once the count reaches
  // TurnsNeeded it lands on the pick itself.
  mCurrentSide = mTurnsCount < TurnsNeeded ? (side < 1 ? 1 : 0) : s;
  engine::UiRect* coin = Coin.Get();
  if (!coin) return;
  // Runs when the coin is back at full width. A miss reopens the gate that FlipCoin closed; a
  // match finishes the level and leaves it closed.
  FlipCoin(*this, *coin, CoinSides, mCurrentSide, [this] {
    if (mCurrentSide == mSelectedSide) FinishLevel();
    else LevelActive = true;
  });
}

// ---- the coin with both sides -------------------------------------------------------------------

void GameLevelCoinSideBoth::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
  ShowSide(CoinSides, mCurrentSide);
  for (const auto& b : SideButtons) {
    DraggableItem* button = b.Get();
    if (!button) continue;
    button->BeginDragCallback.listeners.Add(this, &GameLevelCoinSideBoth::OnButtonBeginDrag);
    button->EndDragCallback.listeners.Add(this, &GameLevelCoinSideBoth::OnButtonEndDrag);
  }
}

void GameLevelCoinSideBoth::ResetLevel() {
  for (const auto& b : SideButtons) SetShown(b, true);
  SetShown(BothButton, false);
  GameLevel::ResetLevel();
}

void GameLevelCoinSideBoth::SelectSide(int side) { SelectSide(side, false); }

// `win` decides the result before the coin turns: picking side 0 lands on 1 without it and on 0
// with it. The callback then only compares the two stored sides.
void GameLevelCoinSideBoth::SelectSide(int side, bool win) {
  if (!LevelActive) return;
  const int s = std::clamp(side, 0, 1);
  mCurrentSide = win ? s : 1 - s;
  mSelectedSide = s;
  engine::UiRect* coin = Coin.Get();
  if (!coin) return;
  FlipCoin(*this, *coin, CoinSides, mCurrentSide, [this] {
    if (mCurrentSide == mSelectedSide) FinishLevel();
    else LevelActive = true;
  });
}

// The last picked side is good enough, since with `win` set the coin lands on whichever side is
// passed.
void GameLevelCoinSideBoth::OnBothButtonClick() { SelectSide(mSelectedSide, true); }

void GameLevelCoinSideBoth::OnButtonBeginDrag(DraggableItem* item) {
  if (!item) return;
  // The first item dragged owns the gesture; other side buttons that start a drag meanwhile are
  // made non-interactable until a drag ends.
  if (!_draggingItem) _draggingItem = item;
  else if (_draggingItem.Get() != item) item->Interactable = false;
}

void GameLevelCoinSideBoth::OnButtonEndDrag(DraggableItem* item) {
  // Done before the early return below, so the buttons become usable again even when the callback
  // brings no item or the item has no rect.
  _draggingItem = nullptr;
  for (const auto& b : SideButtons)
    if (DraggableItem* button = b.Get()) button->Interactable = true;
  engine::UiRect* dropped = item ? item->GetRect() : nullptr;
  if (!dropped) return;
  for (const auto& b : SideButtons) {
    DraggableItem* other = b.Get();
    // The dropped button would overlap itself, so it is skipped, as are entries without a rect.
    if (!other || other == item || !other->GetRect()) continue;
    if (RectOverlapUtil::RectOverlaps(*dropped, *other->GetRect())) {
      // Both side buttons give way to the "both" button, and ResetLevel is what swaps them back.
      for (const auto& s : SideButtons) SetShown(s, false);
      SetShown(BothButton, true);
      return;
    }
  }
}

// ---- the bingo card ----------------------------------------------------------------------------

void GameLevelBingoButton::OnStart() {
  GameLevel::OnStart();
  // Has to come before SetUp, which hides the balls through this map. The keys are the numbers
  // that TextClick must receive to mark each ball.
  numberballsPairs = {{3, number3ball}, {27, number27ball}, {54, number54ball}, {70, number70ball}};
  SetUp();
}

void GameLevelBingoButton::SetUp() {
  if (!_bingoNumberArray.empty()) Show(_bingoNumberArray[0]);
  // Transparent also means unmarked, because TextClick takes a ball as marked only when its colour
  // equals White.
  for (auto& [number, ball] : numberballsPairs)
    if (engine::Image* image = ball.Get()) image->color.a = 0;
}

void GameLevelBingoButton::ResetLevel() {
  GameLevel::ResetLevel();
  SetUp();
  // SetUp shows entry 0, so the index returns there and the next right click moves on to entry 1.
  currentIndex = 0;
}

void GameLevelBingoButton::Show(int number) {
  shown_ = number;
  if (engine::Text* text = bingoNumber.Get()) text->SetText(Str(number));
  onBingoNumberChange(number);
}

// Bands of fifteen from 1 to 60 each have a colour. Anything else is purple: 61 and up, but also 0
// and below, which repeated left clicks can reach.
void GameLevelBingoButton::onBingoNumberChange(int number) {
  engine::Image* image = bingoImage.Get();
  if (!image) return;
  if (number >= 1 && number <= 15) image->color = _redColor;
  else if (number >= 16 && number <= 30) image->color = _yellowColor;
  else if (number >= 31 && number <= 45) image->color = _greenColor;
  else if (number >= 46 && number <= 60) image->color = _blueColor;
  else image->color = _purpleColor;
}

void GameLevelBingoButton::RightButtonClick() {
  if (_bingoNumberArray.empty()) return;
  ++currentIndex;
  // Wraps to the start, so 48 is followed by 54 again.
  if (currentIndex >= static_cast<int>(_bingoNumberArray.size())) currentIndex = 0;
  Show(_bingoNumberArray[static_cast<std::size_t>(currentIndex)]);
}

// Changes only the shown number, not currentIndex, so the next right click carries on through the
// list. 70 and 3 aren't in the list: they are reached by one left click from 71 and from 4.
void GameLevelBingoButton::LeftButtonClick() { Show(shown_ - 1); }

void GameLevelBingoButton::TextClick(int number) {
  // A ball is marked only while its number is the one being shown; a click on another number
  // changes nothing but still runs the check below.
  if (number == shown_) {
    auto it = numberballsPairs.find(number);
    if (it != numberballsPairs.end())
      if (engine::Image* ball = it->second.Get()) ball->color = engine::Color::White();
  }
  // With no balls the loop below would find nothing unmarked and finish the level at once.
  if (numberballsPairs.empty()) return;
  for (auto& [n, ball] : numberballsPairs)
    if (!ball || !(ball->color == engine::Color::White())) return;
  FinishLevel();
}

// ---- the tile walk ------------------------------------------------------------------------------

void GameLevelTileWalk::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelTileWalk::ResetLevel() {
  GameLevel::ResetLevel();
  mPersX = mStartPersX;
  mPersY = mStartPersY;
  Refresh();
}

void GameLevelTileWalk::Refresh() {
  engine::UiRect* pers = Pers.Get();
  if (!pers || mTilesFieldSizeX <= 0 || mTilesFieldSizeY <= 0) return;
  const engine::Vec2 span = BottomRightPosition - TopLeftPosition;
  // The span is divided by the number of tiles, so BottomRightPosition is where column 10 of a
  // 10-wide field would stand, one past the last. With a span of 1000 across, column 3 lies 300
  // from the left.
  pers->SetAnchoredPosition(TopLeftPosition + engine::Vec2{span.x * static_cast<float>(mPersX) / static_cast<float>(mTilesFieldSizeX),
                                                           span.y * static_cast<float>(mPersY) / static_cast<float>(mTilesFieldSizeY)});
}

int GameLevelTileWalk::Tile(int x, int y) const {
  // Row by row, so on a 10-wide field (3, 2) is entry 23. Entries beyond the list read as 0, a
  // tile with no open side, which can't be entered or left.
  const long index = static_cast<long>(x) + static_cast<long>(y) * mTilesFieldSizeX;
  return index >= 0 && index < static_cast<long>(mTiles.size()) ? mTiles[static_cast<std::size_t>(index)] : 0;
}

void GameLevelTileWalk::Move(int dx, int dy, int here, int there) {
  const int x = mPersX + dx, y = mPersY + dy;
  // Checked before Tile is asked, because an x of -1 would otherwise index the end of the row
  // above.
  if (x < 0 || y < 0 || x >= mTilesFieldSizeX || y >= mTilesFieldSizeY) return;
  // Both tiles must be open towards each other: `here` is the side being left and `there` the side
  // being entered. Going right from a tile of 2 works onto one of 8 or 10, but not onto one of 4.
  if (!(Tile(mPersX, mPersY) & here) || !(Tile(x, y) & there)) return;
  mPersX = x;
  mPersY = y;
  Refresh();
  CheckLevelFinished();
}

// Each call passes a direction and its opposite as the two sides; rows count downwards, so up is
// -1 in y.
void GameLevelTileWalk::MoveLeft() { Move(-1, 0, WALK_DIRECTION_LEFT, WALK_DIRECTION_RIGHT); }
void GameLevelTileWalk::MoveRight() { Move(1, 0, WALK_DIRECTION_RIGHT, WALK_DIRECTION_LEFT); }
void GameLevelTileWalk::MoveUp() { Move(0, -1, WALK_DIRECTION_UP, WALK_DIRECTION_DOWN); }
void GameLevelTileWalk::MoveDown() { Move(0, 1, WALK_DIRECTION_DOWN, WALK_DIRECTION_UP); }

void GameLevelTileWalk::CheckLevelFinished() {
  if (mPersX == mTargetPersX && mPersY == mTargetPersY) FinishLevel();
}
