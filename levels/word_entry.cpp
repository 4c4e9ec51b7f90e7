/*
 * Turns typed text or a slide over letters into a string, compares it with a localised answer and
 * reports the result through FinishLevel or LevelFailed. Levels that keep an answer or a default
 * text store it at the start, before ResetLevel runs. Keyboard sessions and letter slides are
 * polled in OnUpdate; the text field and the weight react to handler calls instead. The weight
 * level reuses the keyboard level's polling but turns the entered text into a label. Letter
 * buttons hold their own letter and selected state, while the word, the pointer state and the
 * unused letters belong to the level.
 */
#include "levels/word_entry.h"

#include <algorithm>

#include "engine/anim/tween.h"
#include "engine/core/type_registry.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui.h"
#include "foundation/text/text_case.h"
#include "game/text/localization.h"

ENGINE_REGISTER_TYPE(GameLevelKeyboardEnter, GameLevel) {
  type.Field("CorrectValue", &GameLevelKeyboardEnter::CorrectValue)
      .Field("CaseSensitive", &GameLevelKeyboardEnter::CaseSensitive)
      .Field("KeyboardType", &GameLevelKeyboardEnter::KeyboardType)
      .Field("KeyboardCharacterLimit", &GameLevelKeyboardEnter::KeyboardCharacterLimit)
      .Method("OnBtnEnterClick", &GameLevelKeyboardEnter::OnBtnEnterClick)
      .Method("OnValueEntered", &GameLevelKeyboardEnter::OnValueEntered)
      .Method("OnCorrectValueEntered", &GameLevelKeyboardEnter::OnCorrectValueEntered)
      .Method("OnIncorrectValueEntered", &GameLevelKeyboardEnter::OnIncorrectValueEntered);
}
// Settings inherited from GameLevelKeyboardEnter, such as CorrectValue, are not listed again.
ENGINE_REGISTER_TYPE(GameLevel16TonsWeight, GameLevelKeyboardEnter) {
  type.Field("WeightText", &GameLevel16TonsWeight::WeightText)
      .Field("WeightButton", &GameLevel16TonsWeight::WeightButton)
      .Method("OnWeightPointerDown", &GameLevel16TonsWeight::OnWeightPointerDown);
}
ENGINE_REGISTER_TYPE(GameLevelEnterWord, GameLevel) {
  type.Field("ValueLabel", &GameLevelEnterWord::ValueLabel)
      .Field("ValueInputField", &GameLevelEnterWord::ValueInputField)
      .Field("DefaultValueStringId", &GameLevelEnterWord::DefaultValueStringId)
      .Field("CorrectValueStringId", &GameLevelEnterWord::CorrectValueStringId)
      .Method("OnEndEnterText", &GameLevelEnterWord::OnEndEnterText);
}
ENGINE_REGISTER_TYPE(GameLevelWordByLetters, GameLevel) {
  type.Field("ValueLabel", &GameLevelWordByLetters::ValueLabel)
      .Field("CorrectValueStringId", &GameLevelWordByLetters::CorrectValueStringId);
}
ENGINE_REGISTER_TYPE(LevelLetterButton, GameLevelItem) {
  type.Field("ValueLabel", &LevelLetterButton::ValueLabel)
      .Field("ValueStringId", &LevelLetterButton::ValueStringId)
      .Field("LevelController", &LevelLetterButton::LevelController)
      .Method("SetSelected", &LevelLetterButton::SetSelected)
      .Method("ResetLevel", &LevelLetterButton::ResetLevel)
      .Method("OnClick", &LevelLetterButton::OnClick);
}
ENGINE_REGISTER_TYPE(GameLevelTip_WordByLetter, GameLevelTip) {
  type.Field("CorrectValueStringId", &GameLevelTip_WordByLetter::CorrectValueStringId);
}

namespace {

// The key's text in the current language; the key itself when the table has none.
std::string Localised(const std::string& key) { return Localization::Instance().Translate(key).value_or(key); }

}  // namespace

// ---- GameLevelKeyboardEnter ---------------------------------------------------------------------

void GameLevelKeyboardEnter::OnStart() {
  GameLevel::OnStart();
  // The answer overwrites its own key, so the lookup must come before trimming and lower-casing,
  // which could change the key. With CaseSensitive off, a translation " Ten " ends up as "ten".
  if (auto text = Localization::Instance().Translate(CorrectValue)) CorrectValue = *text;
  CorrectValue = std::string(Ostrel::Utils::Trim(CorrectValue));
  if (!CaseSensitive) CorrectValue = Ostrel::Utils::ToLowerInvariant(CorrectValue);
  ResetLevel();
}

// Gives typed text the same case treatment the answer got in OnStart; the two must stay in step,
// because the later comparison is exact.
std::string GameLevelKeyboardEnter::Fold(const std::string& text) const {
  return CaseSensitive ? text : Ostrel::Utils::ToLowerInvariant(text);
}

void GameLevelKeyboardEnter::OnBtnEnterClick() {
  mKeyboard = GetEngine().Module<engine::Input>().OpenKeyboard("", KeyboardType, KeyboardCharacterLimit);
}

// Polls the open session. Any closed status other than Done drops the session without a judgement,
// so cancelling costs the player nothing.
void GameLevelKeyboardEnter::OnUpdate() {
  if (!mKeyboard || mKeyboard->GetStatus() == engine::Keyboard::Status::Visible) return;
  // The session leaves the member before it is judged, so it is judged once, and a handler that
  // opened a new keyboard would not have it cleared afterwards.
  const std::shared_ptr<engine::Keyboard> closed = std::move(mKeyboard);
  mKeyboard.reset();
  if (closed->GetStatus() == engine::Keyboard::Status::Done) OnValueEntered(Fold(closed->Text()));
}

// Expects text already passed through Fold. It is virtual so that a derived level can keep the
// text instead of judging it at once.
void GameLevelKeyboardEnter::OnValueEntered(const std::string& text) {
  if (text == CorrectValue)
    OnCorrectValueEntered();
  else
    OnIncorrectValueEntered();
}

void GameLevelKeyboardEnter::OnCorrectValueEntered() { FinishLevel(); }
void GameLevelKeyboardEnter::OnIncorrectValueEntered() { LevelFailed(); }

// ---- GameLevel16TonsWeight ----------------------------------------------------------------------

void GameLevel16TonsWeight::OnStart() {
  // The label text and the resting height are read before the base start, because that start ends
  // in ResetLevel, which writes mDefaultText back. Read later, the label would already be blank.
  if (WeightText) mDefaultText = WeightText->text;
  if (WeightButton) {
    restY_ = WeightButton->LocalPosition().y;
    restKnown_ = true;
  }
  GameLevelKeyboardEnter::OnStart();
}

void GameLevel16TonsWeight::ResetLevel() {
  GameLevel::ResetLevel();
  if (WeightButton && lifting_) {
    // A lift cut short by a reset: the weight comes back down and no win follows.
    GetEngine().Module<engine::Tweens>().Kill(WeightButton->GetNode(), false);
    // restY_ is 0 until OnStart has read the real height, so the flag keeps the weight from being
    // placed at a height nobody measured.
    if (restKnown_) {
      engine::Vec3 p = WeightButton->LocalPosition();
      p.y = restY_;
      WeightButton->SetLocalPosition(p);
    }
  }
  // A lift that was cut short never reaches its completion callback, so the flag must be cleared
  // here or later presses would be refused.
  lifting_ = false;
  if (WeightText) WeightText->SetText(mDefaultText);
  LevelActive = true;
}

// The text arrives folded: with CaseSensitive off, "Ten" is shown as "ten". That is what lets the
// press compare the label directly with CorrectValue.
void GameLevel16TonsWeight::OnValueEntered(const std::string& text) {
  if (WeightText) WeightText->SetText(text);
}

void GameLevel16TonsWeight::OnWeightPointerDown() {
  if (!LevelActive || lifting_) return;
  // The label is the only record of what was entered, so code that changes it also changes what a
  // press is judged on.
  if (!WeightText || WeightText->text != CorrectValue || !WeightButton) return;
  lifting_ = true;  // one lift, one win: further presses while it rises change nothing
  // The target is an absolute height taken from the current one: a weight at y 40 rises to 290 in
  // half a second, and the win waits for the end of the rise.
  const float to = WeightButton->LocalPosition().y + kLiftHeight;
  GetEngine().Module<engine::Tweens>().LocalMoveY(*WeightButton, to, kLiftSeconds).OnComplete([this] {
    lifting_ = false;
    FinishLevel();
  });
}

// ---- GameLevelEnterWord -------------------------------------------------------------------------

void GameLevelEnterWord::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelEnterWord::ResetLevel() {
  GameLevel::ResetLevel();
  // Looked up again at each reset, so the default text follows the current language. The label is
  // used only when there is no input field.
  const std::string shown = Localised(DefaultValueStringId);
  if (ValueInputField)
    ValueInputField->SetText(shown);
  else if (ValueLabel)
    ValueLabel->SetText(shown);
}

// With the answer "House", typing " HOUSE " gives "house" and wins. A wrong word leaves the text
// alone, so the player can go on editing it.
void GameLevelEnterWord::OnEndEnterText(const std::string& text) {
  const std::string typed = Ostrel::Utils::ToLowerInvariant(Ostrel::Utils::Trim(text));
  if (typed == Ostrel::Utils::ToLowerInvariant(Localised(CorrectValueStringId))) FinishLevel();
}

// ---- GameLevelWordByLetters ---------------------------------------------------------------------

void GameLevelWordByLetters::OnStart() {
  GameLevel::OnStart();
  // Emptied first so that a repeated start does not list the same letters twice.
  mLetterTransforms.clear();
  for (LevelLetterButton* letter : GetEngine().GetWorld().FindAll<LevelLetterButton>()) mLetterTransforms.emplace_back(letter);
  // Kept in its original case: letters are compared exactly, so the letter translations must match
  // the case of the word.
  CorrectValue = Localised(CorrectValueStringId);
  ResetLevel();
}

// Makes the whole set of letters available again. mWaitingForPointerUp is left as it is, so a
// finger still down after a failure cannot begin a new word just because the level was reset.
void GameLevelWordByLetters::ResetLevel() {
  GameLevel::ResetLevel();
  value_.clear();
  if (ValueLabel) ValueLabel->SetText(value_);
  if (!mAvailableLetters) mAvailableLetters = std::make_unique<std::vector<engine::Ref<LevelLetterButton>>>();
  mAvailableLetters->clear();
  for (const auto& letter : mLetterTransforms) {
    if (!letter) continue;
    mAvailableLetters->push_back(letter);
    letter->ResetLevel();
  }
}

void GameLevelWordByLetters::OnUpdate() {
  if (!mAvailableLetters || mAvailableLetters->empty()) return;
  // This returns before the pointer state is updated. A finger lifted behind a popup is therefore
  // noticed once the popup closes, and the word is cleared then.
  if (GetEngine().Module<engine::Ui>().AnyPopupVisible()) return;
  // Won, or failed and waiting for the reset: the slide does nothing.
  if (!LevelActive) return;
  const engine::Input& input = GetEngine().Module<engine::Input>();
  // One finger, or the mouse: two fingers are no slide (the first one also drives mouse button 0).
  const int touches = input.TouchCount();
  // A second finger landing during a slide makes this false, which counts as a lift and clears the
  // word.
  const bool held = touches == 1 || (touches == 0 && input.GetMouseButton(0));
  const bool wasHeld = pointerWasHeld_;
  pointerWasHeld_ = held;
  if (held) {
    if (mWaitingForPointerUp) return;
    const engine::Vec2 at = touches == 1 ? input.GetTouch(0).position : input.MousePosition();
    auto& available = *mAvailableLetters;
    for (auto it = available.begin(); it != available.end(); ++it) {
      LevelLetterButton* letter = it->Get();
      if (!letter) continue;
      const engine::UiRect* rect = engine::RectOf(letter->GetNode());
      if (!rect || !engine::RectContainsScreenPoint(*rect, at)) continue;
      // Erasing makes a letter usable once per slide. It must happen before Append, which can end
      // the level and lead to a reset that rebuilds this list; the loop is left right after, so
      // the old iterator is not used again.
      available.erase(it);
      Append(*letter);
      return;
    }
    // A finger between letters keeps the word as it is.
    return;
  }
  // The first lift after a failure only ends the wait; it does not reset the level a second time.
  if (mWaitingForPointerUp) {
    mWaitingForPointerUp = false;
    return;
  }
  // Lifting the finger clears the word: once, on the frame it goes up.
  if (wasHeld) ResetLevel();
}

void GameLevelWordByLetters::Append(LevelLetterButton& letter) {
  letter.SetSelected(true);
  Append(letter.Value);
}

void GameLevelWordByLetters::Append(const std::string& letter) {
  value_ += letter;
  if (ValueLabel) ValueLabel->SetText(value_);
  CheckValue();
}

// With the answer "CAT", "C" and "CA" go on, "CAT" wins and "CT" fails at its second letter. Sizes
// are in bytes, which is enough here: a prefix as long as the answer is the answer.
void GameLevelWordByLetters::CheckValue() {
  // An empty word is a prefix of any answer, so without this a check before the first letter could
  // win against an empty answer.
  if (value_.empty()) return;
  if (CorrectValue.starts_with(value_)) {
    if (value_.size() == CorrectValue.size()) FinishLevel();
    return;
  }
  LevelFailed();
}

void GameLevelWordByLetters::LevelFailed() {
  GameLevel::LevelFailed();
  // The finger is usually still on the wrong letter, so input is held back until it lifts.
  mWaitingForPointerUp = true;
}

// ---- LevelLetterButton --------------------------------------------------------------------------

void LevelLetterButton::OnStart() {
  Value = Localised(ValueStringId);
  if (ValueLabel) ValueLabel->SetText(Value);
  ResetLevel();
}

// Looked up on first use, because the level's reset can reach a letter before the letter's own
// start has run.
engine::Button* LevelLetterButton::GetButton() {
  if (!mButton) mButton = GetNode().Get<engine::Button>();
  return mButton.Get();
}

void LevelLetterButton::SetSelected(bool value) {
  if (engine::Button* button = GetButton()) button->SetInteractable(!value);
}

void LevelLetterButton::ResetLevel() {
  GameLevelItem::ResetLevel();
  SetSelected(false);
}

// ---- GameLevelTip_WordByLetter ------------------------------------------------------------------

void GameLevelTip_WordByLetter::OnStart() {
  // The tip looks up its own key, so it must be given the same key as its level for the two words
  // to agree.
  CorrectValue = Localised(CorrectValueStringId);
  if (!Texts.empty() && Texts.front()) Texts.front()->Replace("{0}", CorrectValue, true);
}
