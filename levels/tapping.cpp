/*
 * Runs the levels that are solved by tapping: number tiles, press counters, a lock, a price, items
 * in order, a melody, dice and toggles. A tap usually updates the level's stored progress, redraws
 * what shows it and calls CheckLevelFinished, which compares the progress with the target and then
 * wins, fails or waits. Tiles and tricky counters are items of their own that report to the level
 * they refer to. Where ResetLevel restores values found at start, such as spring heights or toggle
 * states, OnStart records them before its first reset.
 */
#include "levels/tapping.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <regex>

#include "engine/anim/tween.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"

ENGINE_REGISTER_TYPE(GameLevelClickNumbersItem, GameLevelItem) {
  type.Field("LevelController", &GameLevelClickNumbersItem::LevelController)
      .Field("Value", &GameLevelClickNumbersItem::Value)
      .Field("ClickNumberIndicators", &GameLevelClickNumbersItem::ClickNumberIndicators)
      .Method("OnClick", &GameLevelClickNumbersItem::OnClick)
      .Method("ResetLevel", &GameLevelClickNumbersItem::ResetLevel);
}
ENGINE_REGISTER_TYPE(GameLevelClickMinToMax, GameLevel) {
  type.Method("OnItemClick", &GameLevelClickMinToMax::OnItemClick);
}
ENGINE_REGISTER_TYPE(GameLevelClickNumbers, GameLevel) {
  type.Field("TotalClicksCount", &GameLevelClickNumbers::TotalClicksCount)
      .Field("CorrectValue", &GameLevelClickNumbers::CorrectValue)
      .Method("OnItemClick", &GameLevelClickNumbers::OnItemClick);
}
ENGINE_REGISTER_TYPE(GameLevelButtons1000, GameLevel) {
  type.Field("RedCounter", &GameLevelButtons1000::RedCounter)
      .Method("OnRedButtonPressed", &GameLevelButtons1000::OnRedButtonPressed)
      .Method("OnRedButtonReleased", &GameLevelButtons1000::OnRedButtonReleased)
      .Method("IncValue", &GameLevelButtons1000::IncValue);
}
ENGINE_REGISTER_TYPE(GameLevelButtonsChangeColor, GameLevel) {
  type.Field("RedCounter", &GameLevelButtonsChangeColor::RedCounter)
      .Field("BlueCounter", &GameLevelButtonsChangeColor::BlueCounter)
      .Field("BlueButton", &GameLevelButtonsChangeColor::BlueButton)
      .Field("WrongButton", &GameLevelButtonsChangeColor::WrongButton)
      .Method("OnRedButtonPressed", &GameLevelButtonsChangeColor::OnRedButtonPressed)
      .Method("OnBlueButtonPressed", &GameLevelButtonsChangeColor::OnBlueButtonPressed);
}
ENGINE_REGISTER_TYPE(TrickyCounter, GameLevelItem) {
  type.Field("ValueLabel", &TrickyCounter::ValueLabel)
      .Field("LevelController", &TrickyCounter::LevelController)
      .Field("CheckLevelFinishedOnChange", &TrickyCounter::CheckLevelFinishedOnChange)
      .Field("CounterValues", &TrickyCounter::CounterValues)
      .Field("CorrectIndex", &TrickyCounter::CorrectIndex)
      .Method("NextValue", &TrickyCounter::NextValue)
      .Method("ResetLevel", &TrickyCounter::ResetLevel);
}
ENGINE_REGISTER_TYPE(GameLevelTrickyCounters, GameLevel) {
  type.Field("RedCounter", &GameLevelTrickyCounters::RedCounter)
      .Field("BlueCounter", &GameLevelTrickyCounters::BlueCounter)
      .Field("MaxValueChanges", &GameLevelTrickyCounters::MaxValueChanges);
}
ENGINE_REGISTER_TYPE(GameLevelBreakTheLock, GameLevel) {
  type.Field("Springs", &GameLevelBreakTheLock::Springs)
      .Field("Pins", &GameLevelBreakTheLock::Pins)
      .Field("Shackle", &GameLevelBreakTheLock::Shackle)
      .Field("PinsOffset", &GameLevelBreakTheLock::PinsOffset)
      .Field("CorrectOrder", &GameLevelBreakTheLock::CorrectOrder)
      .Field("TWEEN_DURATION", &GameLevelBreakTheLock::TWEEN_DURATION)
      .Method("OnItemClick", &GameLevelBreakTheLock::OnItemClick);
}
ENGINE_REGISTER_TYPE(GameLevelBuyCake, GameLevel) {
  type.Field("PriceLabel", &GameLevelBuyCake::PriceLabel).Method("OnCakePressed", &GameLevelBuyCake::OnCakePressed);
}
ENGINE_REGISTER_TYPE(GameLevelClickMelody, GameLevel) {
  type.Field("SoundC", &GameLevelClickMelody::SoundC)
      .Field("SoundD", &GameLevelClickMelody::SoundD)
      .Field("SoundE", &GameLevelClickMelody::SoundE)
      .Field("SoundF", &GameLevelClickMelody::SoundF)
      .Field("SoundG", &GameLevelClickMelody::SoundG)
      .Field("SoundA", &GameLevelClickMelody::SoundA)
      .Field("SoundB", &GameLevelClickMelody::SoundB)
      .Field("CorrectMelody", &GameLevelClickMelody::CorrectMelody)
      .Method("PlaySoundC", &GameLevelClickMelody::PlaySoundC)
      .Method("PlaySoundD", &GameLevelClickMelody::PlaySoundD)
      .Method("PlaySoundE", &GameLevelClickMelody::PlaySoundE)
      .Method("PlaySoundF", &GameLevelClickMelody::PlaySoundF)
      .Method("PlaySoundG", &GameLevelClickMelody::PlaySoundG)
      .Method("PlaySoundA", &GameLevelClickMelody::PlaySoundA)
      .Method("PlaySoundB", &GameLevelClickMelody::PlaySoundB)
      .Method("PlaySound", &GameLevelClickMelody::PlaySound);
}
ENGINE_REGISTER_RECORD(ClickAction) {
  type.Field("ClicksCount", &ClickAction::ClicksCount)
      .Field("Target", &ClickAction::Target)
      .Field("DefaultState", &ClickAction::DefaultState);
}
ENGINE_REGISTER_TYPE(GameLevelClickItemsConsequently, GameLevel) {
  type.Field("Items", &GameLevelClickItemsConsequently::Items)
      .Field("ActivateObjects", &GameLevelClickItemsConsequently::ActivateObjects)
      .Field("DeactivateObjects", &GameLevelClickItemsConsequently::DeactivateObjects);
}
ENGINE_REGISTER_RECORD(DiceImages) { type.Field("Images", &DiceImages::Images); }
ENGINE_REGISTER_TYPE(GameLevelDicesSum, GameLevel) {
  type.Field("NeededSum", &GameLevelDicesSum::NeededSum)
      .Field("Dices", &GameLevelDicesSum::Dices)
      .Method("OnDiceClick", &GameLevelDicesSum::OnDiceClick);
}
ENGINE_REGISTER_RECORD(ToggleMap) { type.Field("Toggle", &ToggleMap::Toggle).Field("Value", &ToggleMap::Value); }
ENGINE_REGISTER_TYPE(GameLevelTogglesMap, GameLevel) { type.Field("Map", &GameLevelTogglesMap::Map); }

namespace {
void SetShown(const engine::Ref<engine::Node>& node, bool shown) {
  if (engine::Node* n = node.Get()) n->SetActive(shown);
}
void SetLabel(const engine::Ref<engine::Text>& label, std::string text) {
  if (engine::Text* t = label.Get()) t->text = std::move(text);
}
std::string Decimal(int value) {
  // A 32-bit int needs at most 11 characters, as in -2147483648, so the conversion cannot run out
  // of room and its error code is not checked.
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}
}  // namespace

// ---- number tiles ----------------------------------------------------------------------------

void GameLevelClickNumbersItem::OnClick() {
  // The tile works with any level that implements this interface. With no controller, or one of
  // another kind, the cast gives null and the click is ignored.
  if (auto* level = dynamic_cast<IGameLevelClickNumbers*>(LevelController.Get())) level->OnItemClick(this);
}

void GameLevelClickNumbersItem::ResetLevel() {
  for (const auto& indicator : ClickNumberIndicators) SetShown(indicator, false);
}

void GameLevelClickMinToMax::OnStart() {
  GameLevel::OnStart();
  // The number of tiles found here decides when the order is judged, so a tile created later would
  // not be waited for.
  for (GameLevelClickNumbersItem* item : GetWorld().FindAll<GameLevelClickNumbersItem>()) mItems.emplace_back(item);
  ResetLevel();
}

void GameLevelClickMinToMax::ResetLevel() {
  GameLevel::ResetLevel();
  // The list does not exist until the first reset, and OnItemClick ignores clicks before that.
  if (mClickedItems)
    mClickedItems->clear();
  else
    mClickedItems.emplace();
}

void GameLevelClickMinToMax::OnItemClick(GameLevelClickNumbersItem* item) {
  if (!mClickedItems || !item) return;
  // A tile holds one place in the order, so clicking it again changes nothing.
  for (const auto& clicked : *mClickedItems)
    if (clicked.Get() == item) return;
  mClickedItems->emplace_back(item);
  if (!item->ClickNumberIndicators.empty()) {
    if (engine::Node* indicator = item->ClickNumberIndicators.front().Get()) {
      indicator->SetActive(true);
      // The label shows the place in the click order, not the tile's Value. The tile is already in
      // the list, so the first one shows 1.
      if (auto* label = indicator->GetInChildren<engine::Text>()) label->text = Decimal(static_cast<int>(mClickedItems->size()));
    }
  }
  if (mClickedItems->size() >= mItems.size()) CheckLevelFinished();
}

void GameLevelClickMinToMax::CheckLevelFinished() {
  if (!mClickedItems) return;
  // Only neighbours are compared, and equal values pass in either order: 3, 5, 5, 8 wins and 3, 8,
  // 5 fails. A tile that no longer exists is skipped, and the next one is compared with the last
  // that does.
  const GameLevelClickNumbersItem* previous = nullptr;
  for (const auto& ref : *mClickedItems) {
    const GameLevelClickNumbersItem* item = ref.Get();
    if (!item) continue;
    if (previous && item->Value < previous->Value) {
      LevelFailed();
      return;
    }
    previous = item;
  }
  FinishLevel();
}

void GameLevelClickNumbers::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelClickNumbers::ResetLevel() {
  GameLevel::ResetLevel();
  mClickCount = 0;
  mValue = 0;
}

void GameLevelClickNumbers::OnItemClick(GameLevelClickNumbersItem* item) {
  if (!LevelActive || !item) return;
  // Only the whole part counts: a Value of 2.9 adds 2.
  mValue += static_cast<int>(std::trunc(item->Value));
  // The indicator is chosen by the number of the click in this try, not by clicks on this tile:
  // the second click lights the tile's second indicator. A tile with too few indicators lights
  // none, but its click still counts.
  if (mClickCount >= 0 && static_cast<std::size_t>(mClickCount) < item->ClickNumberIndicators.size())
    SetShown(item->ClickNumberIndicators[static_cast<std::size_t>(mClickCount)], true);
  ++mClickCount;
  // The sum is judged only once all clicks are used, so reaching CorrectValue earlier does not
  // win.
  if (mClickCount >= TotalClicksCount) CheckLevelFinished();
}

void GameLevelClickNumbers::CheckLevelFinished() {
  if (mValue == CorrectValue)
    FinishLevel();
  else
    LevelFailed();
}

// ---- the 1000 presses ------------------------------------------------------------------------

namespace {
// A held button repeats first after this longer delay and then at the shorter interval below, so a
// quick tap counts once.
constexpr float kFirstRepeatSeconds = 0.2f;
constexpr float kRepeatSeconds = 0.05f;
}  // namespace

void GameLevelButtons1000::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelButtons1000::ResetLevel() {
  GameLevel::ResetLevel();
  mRedValue = 0;
  ShowValue();
}

void GameLevelButtons1000::IncValue() {
  ++mRedValue;
  // The label runs from 0 to 998: the press that would make it 999 shows 0 again.
  if (mRedValue >= 999) mRedValue = 0;
  ShowValue();
}

void GameLevelButtons1000::OnRedButtonPressed() {
  IncValue();
  // The press itself has been counted already; the timer only delays the repeats that OnUpdate
  // adds.
  mCounterTimeout = kFirstRepeatSeconds;
  mButtonPressed = true;
}

void GameLevelButtons1000::OnRedButtonReleased() { mButtonPressed = false; }

void GameLevelButtons1000::OnUpdate() {
  if (!mButtonPressed) return;
  // The frame that uses up the timer does not count; the next one does. At 0.02 s a frame, 0.05
  // goes to 0.03, 0.01 and -0.01, and the fourth frame adds one.
  if (mCounterTimeout > 0) {
    mCounterTimeout -= GetClock().DeltaTime();
  } else {
    IncValue();
    mCounterTimeout = kRepeatSeconds;
  }
}

void GameLevelButtons1000::ShowValue() { SetLabel(RedCounter, Decimal(mRedValue)); }

// ---- red and blue ----------------------------------------------------------------------------

void GameLevelButtonsChangeColor::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelButtonsChangeColor::ResetLevel() {
  GameLevel::ResetLevel();
  mRedValue = 0;
  mBlueValue = 0;
  ShowValues();
  ShowBlue(true);
}

void GameLevelButtonsChangeColor::OnRedButtonPressed() {
  if (!LevelActive) return;
  ++mRedValue;
  ShowValues();
  // The eleventh press fails, after the label has already shown 11.
  if (mRedValue > 10) {
    LevelFailed();
    return;
  }
  // An even red count shows the blue button and an odd one the wrong button, while a blue press
  // does the reverse. Two red presses and then two blue ones, five times over, therefore reach 10
  // and 10 with the blue button there whenever it is needed.
  ShowBlue(mRedValue % 2 == 0);
  CheckLevelFinished();
}

void GameLevelButtonsChangeColor::OnBlueButtonPressed() {
  if (!LevelActive) return;
  ++mBlueValue;
  ShowValues();
  if (mBlueValue > 10) {
    LevelFailed();
    return;
  }
  ShowBlue(mBlueValue % 2 == 1);
  CheckLevelFinished();
}

void GameLevelButtonsChangeColor::CheckLevelFinished() {
  // Both counts must be exactly 10, so the first colour to get there waits for the other.
  if (mRedValue == 10 && mBlueValue == 10) FinishLevel();
}

void GameLevelButtonsChangeColor::ShowValues() {
  SetLabel(RedCounter, Decimal(mRedValue));
  SetLabel(BlueCounter, Decimal(mBlueValue));
}

void GameLevelButtonsChangeColor::ShowBlue(bool blue) {
  SetShown(BlueButton, blue);
  SetShown(WrongButton, !blue);
}

// ---- tricky counters -------------------------------------------------------------------------

void TrickyCounter::OnStart() {
  mValueIndex = 0;
  ShowValue();
}

void TrickyCounter::ResetLevel() {
  mValueIndex = 0;
  ShowValue();
}

void TrickyCounter::NextValue() {
  ++mValueIndex;
  // The values form a ring: with four of them, index 3 is followed by 0.
  if (mValueIndex >= static_cast<int>(CounterValues.size())) mValueIndex = 0;
  ShowValue();
  // The index has to be updated before this call, because the level reads it in its check.
  if (GameLevel* level = LevelController.Get(); level && CheckLevelFinishedOnChange) level->CheckLevelFinished();
}

void TrickyCounter::ShowValue() {
  // With no CounterValues the label keeps its old text.
  if (mValueIndex >= 0 && mValueIndex < static_cast<int>(CounterValues.size()))
    SetLabel(ValueLabel, CounterValues[static_cast<std::size_t>(mValueIndex)]);
}

void GameLevelTrickyCounters::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelTrickyCounters::ResetLevel() {
  GameLevel::ResetLevel();
  mFirstCounterReady = false;
  mValueChangesCount = 0;
}

void GameLevelTrickyCounters::CheckLevelFinished() {
  if (!LevelActive) return;
  TrickyCounter* red = RedCounter.Get();
  TrickyCounter* blue = BlueCounter.Get();
  // The first stage is remembered: once red stands at index 0 while blue is correct, blue may
  // change freely and only red still matters.
  if (!mFirstCounterReady) mFirstCounterReady = red && blue && red->mValueIndex == 0 && blue->IsCorrect();
  if (mFirstCounterReady && red && red->IsCorrect()) {
    FinishLevel();
    return;
  }
  // Each check that does not win uses up one change. The win is tested first, so with a limit of 5
  // the fifth change can still win, and otherwise it fails the level.
  ++mValueChangesCount;
  if (mValueChangesCount >= MaxValueChanges) LevelFailed();
}

// ---- the lock --------------------------------------------------------------------------------

void GameLevelBreakTheLock::OnStart() {
  GameLevel::OnStart();
  // The first spring's height stands for all of them, and ResetLevel gives every spring this
  // height.
  if (!Springs.empty() && Springs.front()) mStartSpringHeight = Springs.front()->SizeDelta().y;
  ResetLevel();
}

void GameLevelBreakTheLock::ResetLevel() {
  GameLevel::ResetLevel();
  auto& tweens = GetEngine().Module<engine::Tweens>();
  for (const auto& ref : Springs) {
    if (engine::UiRect* spring = ref.Get()) {
      // A tween still running would keep changing the height that is set on the next line.
      tweens.Kill(spring->GetNode());
      spring->SetSizeDelta({spring->SizeDelta().x, mStartSpringHeight});
    }
  }
  for (const auto& ref : Pins) {
    if (engine::UiRect* pin = ref.Get()) {
      tweens.Kill(pin->GetNode());
      // A resting pin lies at minus the spring height, so it sits at the spring's end.
      pin->SetAnchoredPosition({pin->AnchoredPosition().x, -mStartSpringHeight});
    }
  }
  mCorrectIndex = CorrectOrder.empty() ? 0 : CorrectOrder.front();
  // A push switches LevelActive off while it runs, so a reset in the middle of one has to make
  // sure that clicks are accepted again.
  LevelActive = true;
}

void GameLevelBreakTheLock::OnItemClick(int index) {
  if (!LevelActive) return;
  if (index < 0 || index >= static_cast<int>(Springs.size()) || index >= static_cast<int>(Pins.size())) {
    engine::LogWarning("[GameLevelBreakTheLock] no pin " + Decimal(index));
    return;
  }
  engine::UiRect* spring = Springs[static_cast<std::size_t>(index)].Get();
  engine::UiRect* pin = Pins[static_cast<std::size_t>(index)].Get();
  // A spring at its starting height marks a pin not pushed yet; a pushed pin ignores further
  // clicks until the reset.
  if (!spring || !pin || spring->SizeDelta().y != mStartSpringHeight) return;
  // Blocks other pins until OnPinPushed has judged this one, so only one push runs at a time.
  LevelActive = false;
  const float h = pin->SizeDelta().y;
  auto& tweens = GetEngine().Module<engine::Tweens>();
  // Pin and spring move together: with a spring of 100, a pin of 30 and an offset of 5, the pin
  // rises from -100 to -75 while the spring shrinks from 100 to 75.
  tweens.AnchorPosY(*pin, h - mStartSpringHeight - PinsOffset, TWEEN_DURATION);
  // The level may be destroyed before the tween completes, so the callback checks a reference
  // instead of keeping this.
  engine::Ref<GameLevelBreakTheLock> self(this);
  tweens.Size(*spring, {spring->SizeDelta().x, mStartSpringHeight - h + PinsOffset}, TWEEN_DURATION)
      .OnComplete([self, index] {
        if (GameLevelBreakTheLock* level = self.Get()) level->OnPinPushed(index);
      });
}

void GameLevelBreakTheLock::OnPinPushed(int index) {
  if (index != mCorrectIndex) {
    LevelFailed();
    return;
  }
  // The next pin is found by looking up this one's value, so each index may appear only once in
  // CorrectOrder; a repeated one would lead back to the entry after its first place. With an empty
  // order, pin 0 wins at once.
  auto at = std::find(CorrectOrder.begin(), CorrectOrder.end(), index);
  if (at == CorrectOrder.end() || at + 1 == CorrectOrder.end()) {
    FinishLevel();
    return;
  }
  mCorrectIndex = *(at + 1);
  LevelActive = true;
}

void GameLevelBreakTheLock::FinishLevel() {
  // The last push left LevelActive off, and it is switched on again before the base finish runs.
  LevelActive = true;
  engine::UiRect* shackle = Shackle.Get();
  if (!shackle) {
    GameLevel::FinishLevel();
    return;
  }
  engine::Ref<GameLevelBreakTheLock> self(this);
  GetEngine()
      .Module<engine::Tweens>()
      .AnchorPosY(*shackle, shackle->AnchoredPosition().y + 200, TWEEN_DURATION)
      .OnComplete([self] {
        // The qualified call goes to the base class. A plain FinishLevel would enter this override
        // again and raise the shackle once more.
        if (GameLevelBreakTheLock* level = self.Get()) level->GameLevel::FinishLevel();
      });
}

// ---- the cake --------------------------------------------------------------------------------

void GameLevelBuyCake::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelBuyCake::ResetLevel() { GameLevel::ResetLevel(); }

void GameLevelBuyCake::OnCakePressed() {
  const engine::Text* label = PriceLabel.Get();
  if (!label) return;
  // The pattern is compiled once and kept for later presses. The price is read from the label's
  // text at the moment of the press, and a text without digits does nothing.
  static const std::regex kDigits("[0-9]+");
  std::smatch match;
  if (!std::regex_search(label->text, match, kDigits)) return;
  // Leading zeros ("00") are still 0; a run too long for an int is not 0 either.
  const std::string digits = match.str();
  if (digits.find_first_not_of('0') == std::string::npos) FinishLevel();
}

// ---- in order -------------------------------------------------------------------------------

void GameLevelClickItemsConsequently::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelClickItemsConsequently::ResetLevel() {
  GameLevel::ResetLevel();
  _uniqueSpottedItems.clear();
  bool first = true;
  for (const auto& ref : Items) {
    SpotableItem* item = ref.Get();
    if (!item) continue;
    item->GetNode().SetActive(true);
    // Only the first item that exists starts as correct; empty entries do not use up that place.
    item->Correct = first;
    first = false;
  }
  mCorrectClicksCount = 0;
  for (const auto* actions : {&ActivateObjects, &DeactivateObjects})
    for (const ClickAction& action : *actions) SetShown(action.Target, action.DefaultState);
}

void GameLevelClickItemsConsequently::CheckLevelFinished() {
  if (!LevelActive) return;
  // The walk stops at the first item not selected yet. If an item before it is selected, this one
  // becomes the next correct item; if none is, nothing changes.
  bool earlier = false;
  for (const auto& ref : Items) {
    SpotableItem* item = ref.Get();
    if (!item) continue;
    if (!item->Selected) {
      if (earlier) {
        // The check can run again while the same item is still next. The list holds the items
        // already made correct, so each raises the count once.
        if (std::find(_uniqueSpottedItems.begin(), _uniqueSpottedItems.end(), ref) == _uniqueSpottedItems.end()) {
          _uniqueSpottedItems.push_back(ref);
          ++mCorrectClicksCount;
        }
        item->Correct = true;
        // An action runs at exactly its own count. With three items the count reaches 2, because
        // selecting the last one goes straight to the win.
        for (const ClickAction& action : ActivateObjects)
          if (action.ClicksCount == mCorrectClicksCount) SetShown(action.Target, true);
        for (const ClickAction& action : DeactivateObjects)
          if (action.ClicksCount == mCorrectClicksCount) SetShown(action.Target, false);
      }
      return;
    }
    earlier = true;
  }
  FinishLevel();
}

// ---- the melody ------------------------------------------------------------------------------

void GameLevelClickMelody::OnStart() {
  GameLevel::OnStart();
  std::string melody;
  // Spaces are dropped and letters raised to capitals, so "c d e" becomes "CDE" and can be
  // compared with the played letters. The casts are needed because these functions are undefined
  // for negative char values.
  for (char c : CorrectMelody)
    if (!std::isspace(static_cast<unsigned char>(c))) melody += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  CorrectMelody = melody;
  ResetLevel();
  mAudioPlayer = &GetNode().Add<engine::AudioSource>();
}

void GameLevelClickMelody::ResetLevel() {
  GameLevel::ResetLevel();
  mPlayedMelody.clear();
}

void GameLevelClickMelody::PlaySound(const std::string& clip) {
  // The player is added at the end of OnStart; until then, or for an empty clip name, nothing
  // sounds.
  if (engine::AudioSource* player = mAudioPlayer.Get(); player && !clip.empty()) player->PlayOneShot(clip);
}

void GameLevelClickMelody::PlayNote(const std::string& clip, char letter) {
  // The sound comes before the check, so a wrong note is heard too. A direct PlaySound call plays
  // a clip without adding a note to the melody.
  PlaySound(clip);
  mPlayedMelody += letter;
  CheckLevelFinished();
}

void GameLevelClickMelody::CheckLevelFinished() {
  if (!LevelActive) return;
  // The played notes must be a prefix of the melody. For "CDE", "CD" waits, "CE" fails at once and
  // "CDE" wins.
  if (CorrectMelody.compare(0, mPlayedMelody.size(), mPlayedMelody) != 0 || mPlayedMelody.size() > CorrectMelody.size())
    LevelFailed();
  else if (mPlayedMelody == CorrectMelody)
    FinishLevel();
}

// ---- the dice --------------------------------------------------------------------------------

namespace {
constexpr int kResetFaces[] = {4, 1, 2};
constexpr float kMaxTilt = 20;
}  // namespace

void GameLevelDicesSum::OnStart() {
  GameLevel::OnStart();
  // Must come before ResetLevel, because SetValue rejects an index outside mValues. Dice after the
  // third hold 0 until they are clicked.
  mValues.assign(Dices.size(), 0);
  ResetLevel();
}

void GameLevelDicesSum::ResetLevel() {
  GameLevel::ResetLevel();
  constexpr int kFaces = static_cast<int>(std::size(kResetFaces));
  if (static_cast<int>(Dices.size()) < kFaces)
    engine::LogWarning("[GameLevelDicesSum] " + Decimal(static_cast<int>(Dices.size())) +
                       " dice: only the dice present are set");
  // The starting sum is not checked, so even a NeededSum of 7 (4 + 1 + 2) needs a click first.
  for (int i = 0; i < kFaces && i < static_cast<int>(Dices.size()); ++i) SetValue(i, kResetFaces[i]);
}

void GameLevelDicesSum::SetValue(int index, int value) {
  if (index < 0 || index >= static_cast<int>(Dices.size()) || index >= static_cast<int>(mValues.size())) return;
  mValues[static_cast<std::size_t>(index)] = value;
  engine::Random& random = GetEngine().GetRandom();
  const DiceImages& die = Dices[static_cast<std::size_t>(index)];
  for (int i = 0; i < die.Length(); ++i) {
    engine::Image* face = die.Item(i);
    if (!face) continue;
    // Images are stored from face 1 upwards, so value 4 enables the one at index 3 and disables
    // the others. Each gets a new random tilt of up to 20 degrees either way.
    face->SetEnabled(value == i + 1);
    face->GetTransform().SetLocalEulerAngles({0, 0, random.Range(-kMaxTilt, kMaxTilt)});
  }
}

void GameLevelDicesSum::OnDiceClick(int index) {
  if (index < 0 || index >= static_cast<int>(mValues.size())) {
    engine::LogWarning("[GameLevelDicesSum] no die " + Decimal(index));
    return;
  }
  const int r = GetEngine().GetRandom().Range(0, 6);
  int face = r + 1;
  // A click always changes the die: if the draw repeats the current face, the next one is taken.
  // On 3 a draw of 3 gives 4, and on 6 a draw of 6 wraps to 1.
  if (face == mValues[static_cast<std::size_t>(index)]) face = r + 2 == 7 ? 1 : r + 2;
  SetValue(index, face);
  CheckLevelFinished();
}

void GameLevelDicesSum::CheckLevelFinished() {
  int sum = 0;
  for (int v : mValues) sum += v;
  if (sum == NeededSum) FinishLevel();
}

// ---- toggles ---------------------------------------------------------------------------------

void GameLevelTogglesMap::OnStart() {
  GameLevel::OnStart();
  mStartMap.clear();
  // A missing toggle still adds an entry, which keeps the indexes of mStartMap in step with Map.
  for (const ToggleMap& entry : Map) mStartMap.push_back(entry.Toggle ? entry.Toggle->IsOn() : false);
  ResetLevel();
}

void GameLevelTogglesMap::ResetLevel() {
  GameLevel::ResetLevel();
  for (std::size_t i = 0; i < Map.size() && i < mStartMap.size(); ++i)
    if (engine::Toggle* toggle = Map[i].Toggle.Get()) toggle->SetIsOn(mStartMap[i], false);
}

void GameLevelTogglesMap::CheckLevelFinished() {
  // One toggle in the wrong state is enough to wait, and nothing fails here. Missing toggles are
  // passed over, so an empty Map wins at its first check.
  for (const ToggleMap& entry : Map)
    if (const engine::Toggle* toggle = entry.Toggle.Get(); toggle && toggle->IsOn() != entry.Value) return;
  FinishLevel();
}
