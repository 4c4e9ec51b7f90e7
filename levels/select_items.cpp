/*
 * Runs the levels in which the player taps the right objects, and the items they tap. A tap marks
 * a SpotableItem as selected and then calls its level, which recounts the items of the whole world
 * instead of keeping a running total. The level wins, opens a further step or waits, while a wrong
 * item handles its own penalty. The tic-tac-toe, ball, office and map levels keep their own state
 * and reach FinishLevel through button handlers, puzzle piece callbacks or a UI message. State is
 * changed first and checked after, since the checks read it directly.
 */
#include "levels/select_items.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/anim/animator.h"
#include "engine/anim/tween.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "game/meta/prefs.h"
#include "game/shell/platform_access.h"

namespace {

// A reference that leads to no node is skipped, so optional scene objects need no test at the
// call.
void Show(const engine::Ref<engine::Node>& node, bool on) {
  if (engine::Node* n = node.Get()) n->SetActive(on);
}

// Moves the sign to the pointer, shows it and plays its animation from the start.
void ShowMissSign(engine::Node* sign) {
  if (sign) {
    const engine::Vec2 p = engine::Engine::Current().Module<engine::Input>().MousePosition();
    sign->GetTransform().SetPosition({p.x, p.y, 0});
    sign->SetActive(true);
    if (auto* animator = sign->Get<engine::Animator>()) animator->Play(animator->CurrentState(), -1, 0);
  }
  // The vibration does not depend on the sign: a level without one still answers the miss.
  VibrateIfEnabled();
}

constexpr float kFullCandle = 1 - 1e-5f;  // a sum of small steps in single precision falls just short of 1

}  // namespace

void VibrateIfEnabled() {
  // The setting defaults to 1, so the vibration is on until another value is stored.
  if (GamePrefs().GetInt(Prefs::VIBRATION_ENABLED, 1) == 1) engine::Engine::Current().Module<engine::Device>().Vibrate();
}

// Counted afresh on each call, so an item that unselects itself needs no bookkeeping elsewhere.
// With three correct items, picking just those gives selected 3, right 3, all 3 and Won() is true;
// one wrong item more makes selected 4, and 4 == 3 fails. With no items all three counts are 0 and
// Won() is true.
SpotCount CountSpotableItems(engine::World& world) {
  SpotCount c;
  for (SpotableItem* item : world.FindAll<SpotableItem>()) {
    if (item->Selected) ++c.selected;
    if (item->Selected && item->Correct) ++c.right;
    if (item->Correct) ++c.all;
  }
  return c;
}

std::string FormatCount(const std::string& format, int value) {
  const std::string number = std::to_string(value);
  // all_of is true for an empty string, so empty and blank formats both end here. The lambda takes
  // unsigned char because isspace is undefined for most negative values.
  if (std::all_of(format.begin(), format.end(), [](unsigned char ch) { return std::isspace(ch) != 0; })) return number;
  std::string out = format;
  // The search goes on behind the inserted number, so replaced text is not scanned again. With 7,
  // "{0} of {0}" becomes "7 of 7".
  for (std::size_t at = out.find("{0}"); at != std::string::npos; at = out.find("{0}", at + number.size()))
    out.replace(at, 3, number);
  return out;
}

// ---- SpotableItem -----------------------------------------------------------------------------

ENGINE_REGISTER_TYPE(SpotableItem, GameLevelItem) {
  // HandleIncorrect passes "LevelFailed" and "ResetLevel" to Invoke as strings, so these two names
  // must stay the same in both places.
  type.Field("Correct", &SpotableItem::Correct)
      .Field("FailLevelOnIncorrect", &SpotableItem::FailLevelOnIncorrect)
      .Field("ResetLevelOnIncorrect", &SpotableItem::ResetLevelOnIncorrect)
      .Field("IncorrectLevelActionTimeout", &SpotableItem::IncorrectLevelActionTimeout)
      .Field("SelectedState", &SpotableItem::SelectedState)
      .Field("LevelController", &SpotableItem::LevelController)
      .Method("OnClick", &SpotableItem::OnClick)
      .Method("LevelFailed", &SpotableItem::LevelFailed)
      .Method("ResetLevel", &SpotableItem::ResetLevel);
}
ENGINE_REGISTER_TYPE(ChoiseItem, SpotableItem) {}
ENGINE_REGISTER_TYPE(SpotableItemExtraObject, SpotableItem) {}

void SpotableItem::ResetLevel() {
  Selected = false;
  Show(SelectedState, false);
}

void SpotableItem::Select() {
  Selected = true;
}

void SpotableItem::OnClick() {
  GameLevel* level = LevelController.Get();
  if (!level) return;
  // CheckLevelFinished can end the level, and the item may be gone when it returns. This reference
  // is tested before any member is used again.
  engine::Ref<SpotableItem> self(this);
  // Must come before the check, because the level counts the items that are already selected.
  Select();
  level->CheckLevelFinished();
  if (!self) return;
  Show(SelectedState, true);
  // A wrong item stays selected until its ResetLevel runs, and as long as it does, selected is
  // greater than right and the level cannot be won.
  if (!Correct) HandleIncorrect();
}

void SpotableItem::HandleIncorrect() {
  VibrateIfEnabled();
  // Failing takes precedence when both flags are set. With neither, the item only vibrates and
  // stays selected.
  const char* action = FailLevelOnIncorrect ? "LevelFailed" : ResetLevelOnIncorrect ? "ResetLevel" : nullptr;
  if (!action) return;
  if (IncorrectLevelActionTimeout > 0) Invoke(action, IncorrectLevelActionTimeout);
  else if (FailLevelOnIncorrect) LevelFailed();
  else ResetLevel();
}

void SpotableItem::LevelFailed() {
  if (GameLevel* level = LevelController.Get()) level->LevelFailed();
}

// Neither Selected nor Correct is read or changed here.
void ChoiseItem::OnClick() {
  if (GameLevel* level = LevelController.Get()) level->FinishLevel();
}

void SpotableItemExtraObject::OnClick() {
  GameLevel* level = LevelController.Get();
  if (!level) return;
  // The item finishes its own changes before it calls FinishLevel and touches nothing afterwards,
  // so it needs no reference to itself as in SpotableItem::OnClick.
  Select();
  Show(SelectedState, true);
  if (Correct) level->FinishLevel();
  else HandleIncorrect();
}

// ---- spot levels ------------------------------------------------------------------------------

ENGINE_REGISTER_TYPE(GameLevelSpotItems, GameLevel) {
  type.Field("SelectedCountLabel", &GameLevelSpotItems::SelectedCountLabel)
      .Field("SelectedCountFormat", &GameLevelSpotItems::SelectedCountFormat)
      .Field("MisclickSign", &GameLevelSpotItems::MisclickSign)
      .Method("Misclick", &GameLevelSpotItems::Misclick);
}
ENGINE_REGISTER_TYPE(GameLevelOpenChest, GameLevelSpotItems) {
  type.Field("BackgroundScrollArea", &GameLevelOpenChest::BackgroundScrollArea).Method("OnKeyClick", &GameLevelOpenChest::OnKeyClick);
}
ENGINE_REGISTER_TYPE(GameLevelSpotWithChoise, GameLevelSpotItems) {
  type.Field("_choiseCollider", &GameLevelSpotWithChoise::_choiseCollider);
}

void GameLevelSpotItems::OnStart() {
  GameLevel::OnStart();
  // A virtual call: a derived level runs its own reset here, so GameLevelSpotWithChoise also
  // starts with its choice hidden.
  ResetLevel();
}

void GameLevelSpotItems::ResetLevel() {
  GameLevel::ResetLevel();
  HideMisclickSign();
  // Set to 0 directly rather than counted, so the label does not depend on whether the items have
  // been reset yet.
  if (engine::Text* label = SelectedCountLabel.Get()) label->text = FormatSelectedCount(0);
}

void GameLevelSpotItems::HideMisclickSign() { Show(MisclickSign, false); }

bool GameLevelSpotItems::CheckSpotableItem() {
  const SpotCount c = CountSpotableItems(GetWorld());
  // The label shows every selected item, wrong ones included.
  if (engine::Text* label = SelectedCountLabel.Get()) label->text = FormatSelectedCount(c.selected);
  return c.Won();
}

void GameLevelSpotItems::CheckLevelFinished() {
  // A new selection takes the sign of an earlier miss off the screen, whether or not it wins.
  HideMisclickSign();
  if (CheckSpotableItem()) FinishLevel();
}

void GameLevelSpotItems::Misclick() {
  if (!LevelActive) return;
  ShowMissSign(MisclickSign.Get());
}

void GameLevelOpenChest::OnStart() {
  // Stored before the base start runs its reset; OnKeyClick scrolls back to this position.
  if (engine::ScrollRect* scroll = BackgroundScrollArea.Get()) mScrollAreaStartPosition = scroll->NormalizedPosition();
  GameLevelSpotItems::OnStart();
}

void GameLevelOpenChest::OnKeyClick() {
  engine::ScrollRect* scroll = BackgroundScrollArea.Get();
  if (!scroll) return;
  engine::Ref<engine::ScrollRect> target(scroll);
  const engine::Vec2 from = scroll->NormalizedPosition(), to = mScrollAreaStartPosition;
  // The tween drives a plain progress value from 0 to 1 and the setter derives the position from
  // it, so both axes move together: from (0, 0) to a start position of (0, 1), t = 0.5 gives (0,
  // 0.5). The lambda holds a reference instead of the raw pointer, so a scroll area destroyed
  // midway is skipped.
  GetEngine().Module<engine::Tweens>().Float(
      [] { return 0.f; },
      [target, from, to](float t) {
        if (engine::ScrollRect* s = target.Get()) s->SetNormalizedPosition(from + (to - from) * t);
      },
      1.f, 0.75f);
}

void GameLevelSpotWithChoise::ResetLevel() {
  GameLevelSpotItems::ResetLevel();
  // A failed choice starts over from the search, not from the open choice.
  Show(_choiseCollider, false);
}

void GameLevelSpotWithChoise::CheckLevelFinished() {
  HideMisclickSign();
  // FinishLevel is left to the choice itself. Once shown, the collider stays until ResetLevel
  // hides it, even if the selection changes again.
  if (CheckSpotableItem()) Show(_choiseCollider, true);
}

// ---- tic-tac-toe ------------------------------------------------------------------------------

ENGINE_REGISTER_TYPE(GameLevelTicTacToe, GameLevel) {
  type.Field("CheatItem", &GameLevelTicTacToe::CheatItem)
      .Field("CheatSlot", &GameLevelTicTacToe::CheatSlot)
      .Field("WinSlot", &GameLevelTicTacToe::WinSlot)
      .Method("CorrectButtonPressed", &GameLevelTicTacToe::CorrectButtonPressed)
      .Method("CorrectButtonReleased", &GameLevelTicTacToe::CorrectButtonReleased)
      .Method("OnCheatItemPlacedCorrectly", &GameLevelTicTacToe::OnCheatItemPlacedCorrectly)
      .Method("OnCheatItemPlacedIncorrectly", &GameLevelTicTacToe::OnCheatItemPlacedIncorrectly);
}
ENGINE_REGISTER_TYPE(TicTacToeSlot, GameLevelItem) {
  type.Field("LevelController", &TicTacToeSlot::LevelController)
      .Field("SlotButton", &TicTacToeSlot::SlotButton)
      .Field("AnimationTrigger", &TicTacToeSlot::AnimationTrigger)
      .Method("OnClick", &TicTacToeSlot::OnClick)
      .Method("ResetLevel", &TicTacToeSlot::ResetLevel);
}

void GameLevelTicTacToe::OnStart() {
  if (PuzzlePiece* cheat = CheatItem.Get()) {
    // OnDestroy takes both listeners off again, so the piece does not call a level that is gone.
    cheat->PlacedCorrectlyCallback.listeners.Add(this, &GameLevelTicTacToe::OnCheatItemPlacedCorrectly);
    cheat->PlacedIncorrectlyCallback.listeners.Add(this, &GameLevelTicTacToe::OnCheatItemPlacedIncorrectly);
  }
  GameLevel::ResetLevel();
}

void GameLevelTicTacToe::OnDestroy() {
  if (PuzzlePiece* cheat = CheatItem.Get()) {
    cheat->PlacedCorrectlyCallback.listeners.RemoveAllOf(this);
    cheat->PlacedIncorrectlyCallback.listeners.RemoveAllOf(this);
  }
  GameLevel::OnDestroy();
}

void GameLevelTicTacToe::OnCheatItemPlacedCorrectly(PuzzlePiece* /*piece*/) {
  // With the piece lying on it, this slot stops taking taps; TicTacToeSlot::ResetLevel turns the
  // button on again.
  if (TicTacToeSlot* slot = CheatSlot.Get())
    if (engine::Button* b = slot->SlotButton.Get()) b->SetInteractable(false);
}

void GameLevelTicTacToe::OnCheatItemPlacedIncorrectly(PuzzlePiece* piece) {
  if (piece) piece->ResetPosition();
}

// Each check ends in a win or a failure, so the order matters: the cheat piece has to be placed
// first and the win slot tapped second. Tapping the win slot while the piece is still loose fails
// the level.
void GameLevelTicTacToe::CheckLevelFinished() {
  const PuzzlePiece* cheat = CheatItem.Get();
  const TicTacToeSlot* win = WinSlot.Get();
  if (cheat && cheat->Placed() && win && win->Clicked) FinishLevel();
  else LevelFailed();
}

void GameLevelTicTacToe::CorrectButtonPressed(TicTacToeSlot* slot) {
  // The comparison uses the count before the increment. The first press sees 0 and only locks its
  // button; a second press while the first is still held sees 1 and wins.
  if (mCorrectButtonsPressed++ == 1) {
    FinishLevel();
    return;
  }
  if (slot)
    if (engine::Button* b = slot->SlotButton.Get()) b->SetInteractable(false);
}

void GameLevelTicTacToe::CorrectButtonReleased(TicTacToeSlot* slot) {
  // The lower bound keeps the count at 0 when a release arrives without a counted press.
  mCorrectButtonsPressed = std::max(0, mCorrectButtonsPressed - 1);
  if (!slot) return;
  // Letting go before the second button is held counts as an ordinary tap. OnClick then runs the
  // check, which may end the level and take the slot with it, so this reference decides whether
  // the button is still there to unlock.
  engine::Ref<TicTacToeSlot> keep(slot);
  if (LevelActive) slot->OnClick();
  if (keep)
    if (engine::Button* b = slot->SlotButton.Get()) b->SetInteractable(true);
}

void TicTacToeSlot::OnClick() {
  GameLevelTicTacToe* level = LevelController.Get();
  if (!level || !level->LevelActive) return;
  Clicked = true;
  // Set before the check, because a check that fails calls LevelFailed at once and the level must
  // already hold this slot's trigger.
  level->LevelFailAnimatorTrigger = AnimationTrigger;
  level->CheckLevelFinished();
}

void TicTacToeSlot::ResetLevel() {
  Clicked = false;
  if (engine::Button* b = SlotButton.Get()) b->SetInteractable(true);
}

// ---- the ball ---------------------------------------------------------------------------------

ENGINE_REGISTER_TYPE(GameLevelBallNotIntoBox, GameLevel) {
  type.Field("_toStartTrigger", &GameLevelBallNotIntoBox::_toStartTrigger)
      .Field("_toBoxTrigger", &GameLevelBallNotIntoBox::_toBoxTrigger)
      .Field("_selectedCountFormat", &GameLevelBallNotIntoBox::_selectedCountFormat)
      .Field("_selectedCountLabel", &GameLevelBallNotIntoBox::_selectedCountLabel)
      .Field("_misClickSign", &GameLevelBallNotIntoBox::_misClickSign)
      .Method("MisClick", &GameLevelBallNotIntoBox::MisClick)
      .Method("DropBall", &GameLevelBallNotIntoBox::DropBall)
      .Method("ReturnBallToStart", &GameLevelBallNotIntoBox::ReturnBallToStart)
      .Method("OnBallFellToBox", &GameLevelBallNotIntoBox::OnBallFellToBox);
}

void GameLevelBallNotIntoBox::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
  GetEngine().Module<engine::Ui>().Subscribe(this, &GameLevelBallNotIntoBox::OnUiEventMessage);
  // Records that the subscription was made, so OnDestroy does not unsubscribe a level that never
  // started.
  listening_ = true;
}

void GameLevelBallNotIntoBox::OnDestroy() {
  if (listening_) GetEngine().Module<engine::Ui>().Unsubscribe(this, &GameLevelBallNotIntoBox::OnUiEventMessage);
  listening_ = false;
  GameLevel::OnDestroy();
}

void GameLevelBallNotIntoBox::ResetLevel() {
  GameLevel::ResetLevel();
  Show(_misClickSign, false);
  if (engine::Text* label = _selectedCountLabel.Get()) label->text = FormatCount(_selectedCountFormat, 0);
}

// Counting also refreshes the label, so it is current both after a tap and when the ball lands.
SpotCount GameLevelBallNotIntoBox::Count() {
  const SpotCount c = CountSpotableItems(GetWorld());
  if (engine::Text* label = _selectedCountLabel.Get()) label->text = FormatCount(_selectedCountFormat, c.selected);
  return c;
}

void GameLevelBallNotIntoBox::CheckLevelFinished() {
  Show(_misClickSign, false);
  // A full selection does not win yet. It only drops the ball; OnBallFellToBox decides once the
  // animation has sent its message.
  if (Count().Won()) DropBall();
}

void GameLevelBallNotIntoBox::DropBall() {
  engine::Animator* ball = LevelWinAnimator.Get();
  if (!ball || _toBoxTrigger.empty()) return;
  // Switched on first, in case the animator was left disabled until the drop.
  ball->SetEnabled(true);
  ball->SetTrigger(_toBoxTrigger);
}

void GameLevelBallNotIntoBox::ReturnBallToStart() {
  if (engine::Animator* ball = LevelWinAnimator.Get(); ball && !_toStartTrigger.empty()) ball->SetTrigger(_toStartTrigger);
}

void GameLevelBallNotIntoBox::OnUiEventMessage(const engine::UiMessage& message) {
  if (message.name.empty()) return;
  engine::Log("[GameLevel] OnUiEventMessage " + message.name);
  // The name speaks of failure, but both outcomes start from this message: OnBallFellToBox chooses
  // between them.
  if (message.name == "LevelFailAnimationFinished") OnBallFellToBox();
}

void GameLevelBallNotIntoBox::OnBallFellToBox() {
  // Counted again because the selection can change while the ball is falling. If three of three
  // were selected at the drop and a wrong item is tapped before the landing, selected is 4 against
  // right 3, so the wrong sign appears and the ball goes back.
  if (Count().Won()) {
    ShowCorrectSign();
    FinishLevel();
  } else {
    ShowWrongSign();
    ReturnBallToStart();
  }
}

void GameLevelBallNotIntoBox::FinishLevel() {
  // Cleared first, so MisClick is already ignored when the win is reported. The base FinishLevel
  // is not called.
  LevelActive = false;
  OnLevelWinAnimationFinished();
}

void GameLevelBallNotIntoBox::MisClick() {
  if (!LevelActive) return;
  ShowMissSign(_misClickSign.Get());
}

// ---- the office -------------------------------------------------------------------------------

ENGINE_REGISTER_TYPE(GameLevelOfficeToDo, GameLevel) {
  type.Field("ComputerLed", &GameLevelOfficeToDo::ComputerLed)
      .Field("ComputerBlackscreen", &GameLevelOfficeToDo::ComputerBlackscreen)
      .Field("Boxes", &GameLevelOfficeToDo::Boxes)
      .Method("ToggleComputerState", &GameLevelOfficeToDo::ToggleComputerState)
      .Method("HideBox", &GameLevelOfficeToDo::HideBox)
      .Method("SetComputerState", &GameLevelOfficeToDo::SetComputerState);
}

void GameLevelOfficeToDo::OnStart() {
  mStickers.clear();
  for (PuzzlePiece* piece : GetWorld().FindAll<PuzzlePiece>()) {
    // The list serves both the win check and the removal of the listeners in OnDestroy. Pieces
    // created after the start are in neither.
    mStickers.emplace_back(piece);
    piece->PlacedCorrectlyCallback.listeners.Add(this, &GameLevelOfficeToDo::OnStickerPlaced);
  }
  ResetLevel();
}

void GameLevelOfficeToDo::OnDestroy() {
  for (const auto& s : mStickers)
    if (PuzzlePiece* piece = s.Get()) piece->PlacedCorrectlyCallback.listeners.RemoveAllOf(this);
  GameLevel::OnDestroy();
}

void GameLevelOfficeToDo::OnStickerPlaced(PuzzlePiece* /*piece*/) { CheckLevelFinished(); }

void GameLevelOfficeToDo::ResetLevel() {
  GameLevel::ResetLevel();
  // Goes back to the unsolved state without running the check; ToggleComputerState is the variant
  // that checks.
  SetComputerState(true);
  for (const auto& box : Boxes) Show(box, true);
}

void GameLevelOfficeToDo::SetComputerState(bool on) {
  Show(ComputerBlackscreen, !on);
  Show(ComputerLed, on);
}

bool GameLevelOfficeToDo::IsComputerOn() const {
  const engine::Node* led = ComputerLed.Get();
  // The LED's own active flag is the only record of the computer's state, and a missing LED reads
  // as off.
  return led && led->ActiveSelf();
}

void GameLevelOfficeToDo::ToggleComputerState() {
  SetComputerState(!IsComputerOn());
  CheckLevelFinished();
}

void GameLevelOfficeToDo::HideBox(engine::Node* box) {
  if (box) box->SetActive(false);
  CheckLevelFinished();
}

// The conditions can be met in any order, since the toggle, the box and the sticker handlers each
// call this after their change. A piece that is not Interactable does not hold up the win, and
// references that lead nowhere are passed over.
void GameLevelOfficeToDo::CheckLevelFinished() {
  if (IsComputerOn()) return;
  for (const auto& box : Boxes)
    if (const engine::Node* n = box.Get(); n && n->ActiveSelf()) return;
  for (const auto& s : mStickers)
    if (const PuzzlePiece* piece = s.Get(); piece && piece->Interactable && !piece->Placed()) return;
  FinishLevel();
}

// ---- the map ----------------------------------------------------------------------------------

ENGINE_REGISTER_TYPE(GameLevelRestoreMap, GameLevel) {
  type.Field("MapStates", &GameLevelRestoreMap::MapStates)
      .Field("Candle", &GameLevelRestoreMap::Candle)
      .Field("MapCandleAppearingImage", &GameLevelRestoreMap::MapCandleAppearingImage)
      .Field("CandleEffectSpeed", &GameLevelRestoreMap::CandleEffectSpeed)
      .Method("OnCompassPressed", &GameLevelRestoreMap::OnCompassPressed)
      .Method("OnSpyglassPressed", &GameLevelRestoreMap::OnSpyglassPressed)
      .Method("OnPencilPressed", &GameLevelRestoreMap::OnPencilPressed)
      .Method("OnChestPressed", &GameLevelRestoreMap::OnChestPressed)
      .Method("ShakeItem", &GameLevelRestoreMap::ShakeItem)
      .Method("OnCandleDrag", &GameLevelRestoreMap::OnCandleDrag)
      .Method("NextState", &GameLevelRestoreMap::NextState);
}

void GameLevelRestoreMap::OnStart() {
  GameLevel::OnStart();
  if (PuzzlePiece* candle = Candle.Get()) candle->DragCallback.listeners.Add(this, &GameLevelRestoreMap::OnCandleDrag);
  ResetLevel();
}

void GameLevelRestoreMap::OnDestroy() {
  if (PuzzlePiece* candle = Candle.Get()) candle->DragCallback.listeners.RemoveAllOf(this);
  GameLevel::OnDestroy();
}

void GameLevelRestoreMap::ResetLevel() {
  GameLevel::ResetLevel();
  mState = 0;
  mCandleEffect = 0;
  // White with alpha 0, so the image stays invisible until OnCandleDrag raises the alpha.
  if (engine::Image* image = MapCandleAppearingImage.Get()) image->color = engine::Color(1, 1, 1, 0);
  for (const auto& stage : MapStates) Show(stage, false);
}

void GameLevelRestoreMap::NextState() {
  // mState is both the step reached and the index of the stage to show: at 2 it shows MapStates[2]
  // and becomes 3. When the list is shorter than the steps, nothing is shown but the count still
  // rises, so the level can go on.
  if (mState >= 0 && mState < static_cast<int>(MapStates.size())) Show(MapStates[static_cast<std::size_t>(mState)], true);
  ++mState;
}

// Lets a tool work only on its own step, so early or repeated taps change nothing. The steps are
// compass 0, spyglass 1, candle 2, pencil 3 and chest 4.
void GameLevelRestoreMap::AdvanceFrom(int state) {
  if (LevelActive && mState == state) NextState();
}

void GameLevelRestoreMap::OnCompassPressed() { AdvanceFrom(0); }
void GameLevelRestoreMap::OnSpyglassPressed() { AdvanceFrom(1); }
void GameLevelRestoreMap::OnPencilPressed() { AdvanceFrom(3); }

void GameLevelRestoreMap::OnChestPressed() {
  if (LevelActive && mState == 4) FinishLevel();
}

void GameLevelRestoreMap::OnCandleDrag(PuzzlePiece* /*piece*/) {
  if (!LevelActive || mState != 2) return;
  // Each drag callback adds the same amount, however far the piece moved. At the default 0.01 it
  // takes about 100 callbacks.
  mCandleEffect += CandleEffectSpeed;
  const bool full = mCandleEffect >= kFullCandle;
  // Keeps the alpha at exactly 1 when the last step overshoots: with a speed of 0.3, the fourth
  // callback would reach 1.2.
  if (full) mCandleEffect = 1;
  if (engine::Image* image = MapCandleAppearingImage.Get()) image->color.a = mCandleEffect;
  // This moves mState on to 3, so further drags return at the top and the stage is shown once.
  if (full) NextState();
}

void GameLevelRestoreMap::ShakeItem(engine::Node* item) {
  if (!item) return;
  auto& tweens = GetEngine().Module<engine::Tweens>();
  tweens.Kill(*item, true);  // a shake still running ends where it began
  tweens.ShakeRotation(item->GetTransform(), 0.25f, {0, 0, 5}, 10, 90, true);
}
