/*
 * Checks a count, date, time or signed number that the player enters with buttons. Each handler
 * changes the stored value and then refreshes the label, and a check ends in FinishLevel or
 * LevelFailed. The counting levels share one base that remembers the start value and reads the
 * answer back from the label; they vary the limits, the expected answer or what is shown first.
 * The date, time and calculator levels keep their own state. A reset sets the limits before the
 * refresh, because the buttons are enabled from them.
 */
#include "levels/number_entry.h"

#include <charconv>

#include "engine/anim/tween.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/type_registry.h"
#include "engine/device/device.h"
#include "game/levelkit/game_level_tip.h"
#include "game/text/localization.h"

ENGINE_REGISTER_TYPE(GameLevelEnterCount, GameLevel) {
  type.Field("ValueLabel", &GameLevelEnterCount::ValueLabel)
      .Field("CorrectValue", &GameLevelEnterCount::CorrectValue)
      .Field("MinValue", &GameLevelEnterCount::MinValue)
      .Field("MaxValue", &GameLevelEnterCount::MaxValue)
      .Field("Value", &GameLevelEnterCount::Value)
      .Field("ButtonMinus", &GameLevelEnterCount::ButtonMinus)
      .Field("ButtonPlus", &GameLevelEnterCount::ButtonPlus)
      .Method("IncValue", &GameLevelEnterCount::IncValue)
      .Method("DecValue", &GameLevelEnterCount::DecValue)
      .Method("AppendDigit", &GameLevelEnterCount::AppendDigit)
      .Method("ResetValue", &GameLevelEnterCount::ResetValue)
      .Method("CheckValue", &GameLevelEnterCount::CheckValue)
      .Method("ResetLevel", &GameLevelEnterCount::ResetLevel);
}
ENGINE_REGISTER_TYPE(GameLevelTreeLeafs, GameLevelEnterCount) {
  type.Field("StaticLeafs", &GameLevelTreeLeafs::StaticLeafs)
      .Field("FallingLeafs", &GameLevelTreeLeafs::FallingLeafs)
      .Method("OnMechanicsComplete", &GameLevelTreeLeafs::OnMechanicsComplete);
}
ENGINE_REGISTER_TYPE(GameLevelDice135, GameLevelEnterCount) {
  type.Field("Dices", &GameLevelDice135::Dices).Method("NextCorrectValue", &GameLevelDice135::NextCorrectValue);
}
ENGINE_REGISTER_TYPE(GameLevelRandomDots, GameLevelEnterCount) {
  type.Field("PrestartPanel", &GameLevelRandomDots::PrestartPanel)
      .Field("DotsContainer", &GameLevelRandomDots::DotsContainer)
      .Field("QuestionPanel", &GameLevelRandomDots::QuestionPanel)
      .Field("Dots", &GameLevelRandomDots::Dots)
      .Field("WrongDotsBlue", &GameLevelRandomDots::WrongDotsBlue)
      .Field("WrongDotsRed", &GameLevelRandomDots::WrongDotsRed)
      .Method("OnReadyClick", &GameLevelRandomDots::OnReadyClick);
}
ENGINE_REGISTER_TYPE(GameLevelEnterDate, GameLevel) {
  // The month's "+" is bound in the content as "InсMonth", spelled with a Cyrillic es (U+0441) as
  // its third letter; a binding with a Latin "c" is reported by the content check.
  type.Field("DayText", &GameLevelEnterDate::DayText)
      .Field("MonthText", &GameLevelEnterDate::MonthText)
      .Field("CorrectDay", &GameLevelEnterDate::CorrectDay)
      .Field("CorrectMonth", &GameLevelEnterDate::CorrectMonth)
      .Field("MinDay", &GameLevelEnterDate::MinDay)
      .Field("MaxDay", &GameLevelEnterDate::MaxDay)
      .Field("Day", &GameLevelEnterDate::Day)
      .Field("Month", &GameLevelEnterDate::Month)
      .Method("IncDay", &GameLevelEnterDate::IncDay)
      .Method("DecDay", &GameLevelEnterDate::DecDay)
      .Method("In\u0441Month", &GameLevelEnterDate::IncMonth)
      .Method("DecMonth", &GameLevelEnterDate::DecMonth)
      .Method("CheckValue", &GameLevelEnterDate::CheckValue);
}
ENGINE_REGISTER_TYPE(GameLevelCurrentTime, GameLevel) {
  type.Field("ValueLabel", &GameLevelCurrentTime::ValueLabel)
      .Method("AppendDigit", &GameLevelCurrentTime::AppendDigit)
      .Method("CheckValue", &GameLevelCurrentTime::CheckValue)
      .Method("ResetLevel", &GameLevelCurrentTime::ResetLevel);
}
ENGINE_REGISTER_TYPE(GameLevelCalculatorMinus, GameLevel) {
  type.Field("ValueLabel", &GameLevelCalculatorMinus::ValueLabel)
      .Field("CorrectValue", &GameLevelCalculatorMinus::CorrectValue)
      .Method("AppendDigit", &GameLevelCalculatorMinus::AppendDigit)
      .Method("RemoveLastDigit", &GameLevelCalculatorMinus::RemoveLastDigit)
      .Method("ToggleMinus", &GameLevelCalculatorMinus::ToggleMinus)
      .Method("CheckLevelFinished", &GameLevelCalculatorMinus::CheckLevelFinished)
      .Method("ResetLevel", &GameLevelCalculatorMinus::ResetLevel);
}

namespace {

// Accepts a text only if all of it is one number that fits an int. "07" gives 7 and "-3" gives -3,
// while "12a", "+5", a leading space, an empty text or an overflow gives nullopt.
std::optional<int> ParseWhole(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

bool IsDigit(int digit, std::string_view who) {
  if (digit >= 0 && digit <= 9) return true;
  engine::LogWarning(std::string("[") + std::string(who) + "] AppendDigit ignores " + std::to_string(digit) + ": not a digit");
  return false;
}

}  // namespace

// --- GameLevelEnterCount ---

void GameLevelEnterCount::OnStart() {
  // The base start does not run here: no InitLevel.
  if (ButtonMinus) {
    mButtonsNormalColors = ButtonMinus->colors;
    mButtonsDisabledColors = mButtonsNormalColors;
    // This second set shows the disabled colour in the normal, highlighted and pressed states, so
    // a working button can look switched off.
    mButtonsDisabledColors.normalColor = mButtonsNormalColors.disabledColor;
    mButtonsDisabledColors.highlightedColor = mButtonsNormalColors.disabledColor;
    mButtonsDisabledColors.pressedColor = mButtonsNormalColors.disabledColor;
  }
  // Must be taken before the reset, which copies mStartValue back into Value.
  mStartValue = Value;
  ResetLevel();
}

void GameLevelEnterCount::ResetLevel() {
  GameLevel::ResetLevel();
  ResetValue();
}

void GameLevelEnterCount::ResetValue() {
  Value = mStartValue;
  UpdateValueLabel();
}

void GameLevelEnterCount::IncValue() {
  if (Value < MaxValue) ++Value;
  UpdateValueLabel();
}

void GameLevelEnterCount::DecValue() {
  if (Value > MinValue) --Value;
  UpdateValueLabel();
}

void GameLevelEnterCount::AppendDigit(int digit) {
  if (!IsDigit(digit, "GameLevelEnterCount")) return;
  // Computed in long long, as ten times a large int could overflow. The result must stay below
  // MaxValue: with 100, typing 9 after 9 gives 99, but 0 after 10 would give 100 and is ignored.
  const long long candidate = static_cast<long long>(Value) * 10 + digit;
  if (candidate < MaxValue) Value = static_cast<int>(candidate);
  UpdateValueLabel();
}

void GameLevelEnterCount::UpdateValueLabel() {
  if (ValueLabel) ValueLabel->SetText(std::to_string(Value));
  if (engine::Button* minus = ButtonMinus.Get()) {
    const bool interactable = Value > MinValue;
    minus->SetInteractable(interactable);
    // With MinValue 0, a start value of 1 and a correct answer of 0, minus looks grey at 1 yet a
    // press still leads to 0. At 2 the normal colours return, and at 0 the button is really off.
    if (interactable && Value <= mStartValue && CorrectValue == 0) {
      // Looks disabled, still works: toggling the state makes the new colours show at once.
      minus->colors = mButtonsDisabledColors;
      minus->SetInteractable(false);
      minus->SetInteractable(true);
    } else {
      minus->colors = mButtonsNormalColors;
    }
  }
  if (engine::Button* plus = ButtonPlus.Get()) plus->SetInteractable(Value < MaxValue);
}

std::optional<int> GameLevelEnterCount::ReadLabel() const {
  if (!ValueLabel) {
    engine::LogWarning("[GameLevelEnterCount] CheckValue: no ValueLabel");
    return std::nullopt;
  }
  std::optional<int> value = ParseWhole(ValueLabel->text);
  if (!value) engine::LogWarning("[GameLevelEnterCount] CheckValue: the label '" + ValueLabel->text + "' is not a whole number");
  return value;
}

// Takes the answer from the label's text. An unreadable label ends the check without a failure,
// and so does a right answer while required mechanics are incomplete; only a wrong number counts
// as failed.
void GameLevelEnterCount::CheckValue() {
  if (!LevelActive) return;
  const std::optional<int> read = ReadLabel();
  if (!read) return;
  Value = *read;
  if (Value == CorrectValue) {
    if (AllMechanicsMustBeCompleted && !CheckAllMechanicsComplete()) return;
    FinishLevel();
  } else {
    LevelFailed();
  }
}

void GameLevelEnterCount::LevelFailed() {
  ShowWrongSign();
  ResetValue();
}

// --- GameLevelTreeLeafs ---

void GameLevelTreeLeafs::OnStart() {
  GameLevelEnterCount::OnStart();
  for (const auto& m : Mechanics) {
    GameMechanics* mechanics = m.Get();
    if (!mechanics) continue;
    // Clearing first leaves this level's handler as the single listener, so a repeated start does
    // not add it twice.
    mechanics->Completed.Clear();
    mechanics->Completed.Add(this, &GameLevelTreeLeafs::OnMechanicsComplete);
  }
}

// MinValue goes back to 1 before the base reset, whose label refresh decides from it whether minus
// is enabled.
void GameLevelTreeLeafs::ResetLevel() {
  MinValue = 1;
  GameLevelEnterCount::ResetLevel();
  if (StaticLeafs) StaticLeafs->SetActive(true);
  if (FallingLeafs) FallingLeafs->SetActive(false);
}

// Lowers the limit so that 0 can be entered, once any one of the mechanics completes. The refresh
// at the end lets minus follow the new limit.
void GameLevelTreeLeafs::OnMechanicsComplete(GameMechanics* /*mechanics*/) {
  MinValue = 0;
  if (StaticLeafs) StaticLeafs->SetActive(false);
  if (FallingLeafs) FallingLeafs->SetActive(true);
  UpdateValueLabel();
}

// --- GameLevelDice135 ---

void GameLevelDice135::OnStart() {
  CorrectValue = 3;
  GameLevelEnterCount::OnStart();
  NextCorrectValue();
  ResetLevel();
}

// Steps through the odd answers 5, 1, 3 and round again: (5 + 2) % 6 = 1. OnStart sets 3 and steps
// once, so the first answer expected is 5.
void GameLevelDice135::NextCorrectValue() { CorrectValue = (CorrectValue + 2) % 6; }

// Ignores 0 and below without failing. Otherwise it judges the entry, shows the die for the answer
// just tested and moves on one step, whether the entry was right or wrong. The tested answer is
// saved first, so that die and step do not depend on what the base check does.
void GameLevelDice135::CheckValue() {
  if (!LevelActive) return;
  const std::optional<int> read = ReadLabel();
  if (!read) return;
  Value = *read;
  if (Value <= 0) return;
  const int checked = CorrectValue;
  GameLevelEnterCount::CheckValue();
  // Integer division maps the answers 1, 3 and 5 to the dice 0, 1 and 2, so Dices must be in that
  // order.
  const std::size_t shown = static_cast<std::size_t>(checked / 2);
  for (std::size_t i = 0; i < Dices.size(); ++i) {
    engine::Node* die = Dices[i].Get();
    if (!die) continue;
    die->SetActive(i == shown);
    if (i == shown) die->GetTransform().SetLocalEulerAngles({0, 0, GetEngine().GetRandom().Range(-20.f, 20.f)});
  }
  CorrectValue = (checked + 2) % 6;
}

// --- GameLevelRandomDots ---

void GameLevelRandomDots::ResetLevel() {
  GameLevel::ResetLevel();
  // A ShowDots still waiting would otherwise switch the panels after they have been reset.
  StopAllRoutines();
  if (PrestartPanel) PrestartPanel->SetActive(true);
  if (DotsContainer) DotsContainer->SetActive(false);
  if (QuestionPanel) QuestionPanel->SetActive(false);
  for (auto* list : {&Dots, &WrongDotsBlue, &WrongDotsRed})
    for (const auto& dot : *list)
      if (dot) dot->SetActive(false);

  engine::Random& random = GetEngine().GetRandom();
  // Ten dots give 5 to 8, so at least half appear and some stay hidden.
  auto draw = [&](std::size_t count) {
    const int k = static_cast<int>(count);
    return random.Range(k / 2, k - 1);  // [k / 2, k - 2]; an empty range gives k / 2
  };
  CorrectValue = draw(Dots.size());
  mBlueCount = WrongDotsBlue.size() >= 2 ? draw(WrongDotsBlue.size()) : 0;
  mRedCount = WrongDotsRed.size() >= 2 ? draw(WrongDotsRed.size()) : 0;
  MaxValue = static_cast<int>(Dots.size() + WrongDotsBlue.size() + WrongDotsRed.size());

  GameLevelTip::AddReplaceValue("{0}", std::to_string(CorrectValue));
  GameLevelTip::AddReplaceValue("%CORRECT%", std::to_string(CorrectValue));
  GameLevelTip::AddReplaceValue("%BLUE%", std::to_string(mBlueCount));
  GameLevelTip::AddReplaceValue("%RED%", std::to_string(mRedCount));
  GameLevelTip::AddReplaceValue("%TOTAL%", std::to_string(CorrectValue + mBlueCount + mRedCount));
  // Left until the end because the button states depend on the MaxValue and CorrectValue set
  // above.
  ResetValue();
}

// Closing LevelActive makes CheckValue ignore presses until the delayed reset, which draws new
// counts. The reset is called by name, so the string must follow any renaming of the method.
void GameLevelRandomDots::LevelFailed() {
  LevelActive = false;
  ShowWrongSign();
  Invoke("ResetLevel", kRetrySeconds);
}

void GameLevelRandomDots::OnReadyClick() {
  if (PrestartPanel) PrestartPanel->SetActive(false);
  if (DotsContainer) DotsContainer->SetActive(true);
  StartRoutine(ShowDots());
}

// Picks a random place and walks on from it to the next inactive dot, wrapping at the end: with 5
// dots and place 4 taken, it tries 0. An active dot counts as taken, so no dot is chosen twice,
// but ResetLevel must have hidden them all beforehand.
void GameLevelRandomDots::ShowSome(std::vector<engine::Ref<engine::Node>>& dots, int count) {
  const int k = static_cast<int>(dots.size());
  auto& tweens = GetEngine().Module<engine::Tweens>();
  for (int n = 0; n < count && n < k; ++n) {
    int at = GetEngine().GetRandom().Range(0, k - 1);
    for (int step = 0; step < k; ++step, at = (at + 1) % k) {
      engine::Node* dot = dots[static_cast<std::size_t>(at)].Get();
      if (!dot || dot->ActiveSelf()) continue;
      dot->SetActive(true);
      dot->GetTransform().SetLocalScale({0, 0, 0});
      tweens.Scale(dot->GetTransform(), 1.f, kPopSeconds);
      break;
    }
  }
}

engine::Routine GameLevelRandomDots::ShowDots() {
  ShowSome(Dots, CorrectValue);
  ShowSome(WrongDotsBlue, mBlueCount);
  ShowSome(WrongDotsRed, mRedCount);
  co_await engine::WaitSeconds{kShowSeconds};
  auto& tweens = GetEngine().Module<engine::Tweens>();
  for (auto* list : {&Dots, &WrongDotsBlue, &WrongDotsRed})
    for (const auto& dot : *list)
      if (dot && dot->ActiveSelf()) tweens.Scale(dot->GetTransform(), 0.f, kPopSeconds);
  // Gives the shrinking time to play before the dots and their container are hidden and the
  // question appears.
  co_await engine::WaitSeconds{kShrinkSeconds};
  for (const auto& dot : Dots)
    if (dot) dot->SetActive(false);
  if (DotsContainer) DotsContainer->SetActive(false);
  if (QuestionPanel) QuestionPanel->SetActive(true);
}

// --- GameLevelEnterDate ---

void GameLevelEnterDate::OnStart() {
  GameLevel::OnStart();
  // Day and Month are not touched here, so the label opens on the values they already hold.
  GameLevel::ResetLevel();
  UpdateValueLabel();
}

void GameLevelEnterDate::IncDay() {
  if (Day < MaxDay) ++Day;
  UpdateValueLabel();
}

void GameLevelEnterDate::DecDay() {
  if (Day > MinDay) --Day;
  UpdateValueLabel();
}

// Months wrap round, 12 to 1 here and 1 to 12 in DecMonth, whereas days stop at MinDay and MaxDay.
void GameLevelEnterDate::IncMonth() {
  if (++Month == 13) Month = 1;
  UpdateValueLabel();
}

void GameLevelEnterDate::DecMonth() {
  if (--Month == 0) Month = 12;
  UpdateValueLabel();
}

void GameLevelEnterDate::UpdateValueLabel() {
  if (DayText) DayText->SetText(std::to_string(Day));
  if (MonthText) MonthText->SetText(Localization::Instance().Resolve("CALENDAR_MONTH_" + std::to_string(Month)));
}

void GameLevelEnterDate::CheckValue() {
  if (!LevelActive) return;
  if (Day == CorrectDay && Month == CorrectMonth) {
    if (AllMechanicsMustBeCompleted && !CheckAllMechanicsComplete()) return;
    FinishLevel();
  } else {
    LevelFailed();
  }
}

void GameLevelEnterDate::LevelFailed() { ShowWrongSign(); }

// --- GameLevelCurrentTime ---

void GameLevelCurrentTime::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelCurrentTime::ResetLevel() {
  GameLevel::ResetLevel();
  mValue.clear();
  UpdateValueLabel();
}

void GameLevelCurrentTime::AppendDigit(int digit) {
  if (!IsDigit(digit, "GameLevelCurrentTime")) return;
  if (mValue.size() <= 3) mValue.push_back(static_cast<char>('0' + digit));
  UpdateValueLabel();
}

// The colon goes in after the second digit once there is a third, so "123" becomes "12:3". The
// placeholder fills the rest from the same position, which keeps the label's length steady while
// typing.
void GameLevelCurrentTime::UpdateValueLabel() {
  std::string shown = mValue;
  if (shown.size() > 2) shown.insert(2, ":");
  if (shown.size() < mPlaceholder.size()) shown += mPlaceholder.substr(shown.size());
  if (ValueLabel) ValueLabel->SetText(shown);
}

// Does nothing until four digits are in. "0905" is read as hour 9 and minute 5 and must match the
// device's local time at the moment of the press, to the minute.
void GameLevelCurrentTime::CheckValue() {
  if (mValue.size() != 4) return;
  const std::optional<int> hour = ParseWhole(std::string_view(mValue).substr(0, 2));
  const std::optional<int> minute = ParseWhole(std::string_view(mValue).substr(2, 2));
  const engine::LocalTime now = GetEngine().Module<engine::Device>().LocalNow();
  if (hour && minute && *hour == now.hour && *minute == now.minute)
    FinishLevel();
  else
    LevelFailed();
}

// --- GameLevelCalculatorMinus ---

void GameLevelCalculatorMinus::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelCalculatorMinus::ResetLevel() {
  GameLevel::ResetLevel();
  mValue = 0;
  mMinus = false;
  UpdateValueLabel();
}

// Keeps the text within four characters: 9999 without a sign, -999 with one. mValue holds the size
// alone and mMinus the sign, so mValue is never negative.
void GameLevelCalculatorMinus::AppendDigit(int digit) {
  if (!IsDigit(digit, "GameLevelCalculatorMinus")) return;
  if (mValue <= (mMinus ? 99 : 999)) mValue = mValue * 10 + digit;
  UpdateValueLabel();
}

void GameLevelCalculatorMinus::RemoveLastDigit() {
  if (mValue > 0) mValue /= 10;
  UpdateValueLabel();
}

// The sign can change only before the first digit or after all digits are removed. Adding it to
// 9999 would make five characters.
void GameLevelCalculatorMinus::ToggleMinus() {
  if (mValue == 0) mMinus = !mMinus;
  UpdateValueLabel();
}

// Zero is shown as no digit at all, so an empty entry reads "____", or "-___" with the sign set.
void GameLevelCalculatorMinus::UpdateValueLabel() {
  std::string shown = mMinus ? "-" : "";
  if (mValue != 0) shown += std::to_string(mValue);
  if (shown.size() < 4) shown.append(4 - shown.size(), '_');
  if (ValueLabel) ValueLabel->SetText(shown);
}

void GameLevelCalculatorMinus::CheckLevelFinished() {
  if ((mMinus ? -mValue : mValue) == CorrectValue)
    FinishLevel();
  else
    LevelFailed();
}
