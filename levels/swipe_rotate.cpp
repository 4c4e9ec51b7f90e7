/*
 * Connects gestures and presses to lamps, texts and chess pieces, and decides when each level is
 * won. Three of the four levels subscribe to their mechanics' Completed event in OnStart and then
 * reset; the swipe lamp receives its swipes as direct calls instead. In the lamp and rabbit levels
 * a finished gesture only changes what is shown and what the next press will do, while in the
 * chess level it prepares the pieces and a correct placement brings the win.
 */
#include "levels/swipe_rotate.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "game/levelkit/device_orientation_mechanics.h"
#include "game/levelkit/rotate_mechanics.h"
#include "game/levelkit/swipe_mechanics.h"

ENGINE_REGISTER_TYPE(GameLevelLampsAndButtons, GameLevel) {
  type.Field("LampOnSprites", &GameLevelLampsAndButtons::LampOnSprites)
      .Field("Lamp", &GameLevelLampsAndButtons::Lamp)
      .Method("OnButtonPressed", &GameLevelLampsAndButtons::OnButtonPressed)
      .Method("OnSwipeDone", &GameLevelLampsAndButtons::OnSwipeDone);
}
ENGINE_REGISTER_TYPE(GameLevelSwipeLamp, GameLevel) {
  type.Field("Lamp", &GameLevelSwipeLamp::Lamp)
      .Field("LampStartPosition", &GameLevelSwipeLamp::LampStartPosition)
      .Field("LampFinalPosition", &GameLevelSwipeLamp::LampFinalPosition)
      .Field("SwipeDistance", &GameLevelSwipeLamp::SwipeDistance)
      .Field("WinObject", &GameLevelSwipeLamp::WinObject)
      .Method("OnSwipeRight", &GameLevelSwipeLamp::OnSwipeRight)
      .Method("OnSwitchOnButtonClick", &GameLevelSwipeLamp::OnSwitchOnButtonClick);
}
ENGINE_REGISTER_TYPE(GameLevelRabbitInAHat, GameLevel) {
  type.Field("CommonTexts", &GameLevelRabbitInAHat::CommonTexts)
      .Field("RotatedTexts", &GameLevelRabbitInAHat::RotatedTexts)
      .Method("OnMechanicsComplete", &GameLevelRabbitInAHat::OnMechanicsComplete)
      .Method("OnButtonPressed", &GameLevelRabbitInAHat::OnButtonPressed);
}
ENGINE_REGISTER_TYPE(GameLevelRotateChess, GameLevel) {
  type.Field("WhiteItems", &GameLevelRotateChess::WhiteItems)
      .Field("BlackItems", &GameLevelRotateChess::BlackItems)
      .Field("WhiteKing", &GameLevelRotateChess::WhiteKing)
      .Method("OnMechanicsComplete", &GameLevelRotateChess::OnMechanicsComplete)
      .Method("OnItemPlacedCorrectly", &GameLevelRotateChess::OnItemPlacedCorrectly);
}

namespace {

// An empty reference is skipped, so a node left unset does no harm.
void Show(const engine::Ref<engine::Node>& node, bool on) {
  if (engine::Node* n = node.Get()) n->SetActive(on);
}

void ShowAll(const std::vector<engine::Ref<engine::Node>>& nodes, bool on) {
  for (const auto& n : nodes) Show(n, on);
}

}  // namespace

// ---- GameLevelLampsAndButtons -----------------------------------------------------------------

void GameLevelLampsAndButtons::OnStart() {
  if (engine::Transform* lamp = Lamp.Get()) {
    // Must be read before ResetLevel, which puts the lamp back at this position. A lamp at y 40
    // gets a final y of 165.
    LampStartPosition = lamp->LocalPosition();
    LampFinalPosition = LampStartPosition + engine::Vec3{0, kLampRaise, 0};
  }
  GameLevel::OnStart();
  for (const auto& m : Mechanics) {
    if (auto* swipe = dynamic_cast<SwipeMechanics*>(m.Get())) {
      // This comes after the base OnStart, so a listener added there would be dropped too.
      swipe->Completed.Clear();
      swipe->Completed.Add(this, &GameLevelLampsAndButtons::OnSwipeDone);
    }
  }
  ResetLevel();
}

void GameLevelLampsAndButtons::ResetLevel() {
  GameLevel::ResetLevel();
  if (engine::Transform* lamp = Lamp.Get()) lamp->SetLocalPosition(LampStartPosition);
  OnButtonPressed();
}

void GameLevelLampsAndButtons::OnButtonPressed() {
  if (CheckAllMechanicsComplete()) {
    // Look 2 is left out because OnSwipeDone has already hidden it.
    for (std::size_t i = 0; i < 2 && i < LampOnSprites.size(); ++i) Show(LampOnSprites[i], true);
    FinishLevel();
    return;
  }
  const int looks = static_cast<int>(LampOnSprites.size());
  const int r = GetEngine().GetRandom().Range(0, looks);
  // A draw equal to the last dark index moves on by one and wraps: with three looks and index 2
  // dark, a draw of 2 gives 0. The index after the last dark one is therefore reached by two of
  // the three draws.
  if (r == mOffIndex)
    mOffIndex = r + 1 >= looks ? 0 : r + 1;
  else
    mOffIndex = r;
  for (int i = 0; i < looks; ++i) Show(LampOnSprites[static_cast<std::size_t>(i)], i != mOffIndex);
}

void GameLevelLampsAndButtons::OnSwipeDone(GameMechanics* /*mechanics*/) {
  if (engine::Transform* lamp = Lamp.Get()) lamp->SetLocalPosition(LampFinalPosition);
  if (LampOnSprites.size() > 2) Show(LampOnSprites[2], false);
}

// ---- GameLevelSwipeLamp -----------------------------------------------------------------------

void GameLevelSwipeLamp::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelSwipeLamp::ResetLevel() {
  GameLevel::ResetLevel();
  mSwipeDistance = 0;
  if (engine::Transform* lamp = Lamp.Get()) lamp->SetLocalPosition(LampStartPosition);
  Show(WinObject, false);
}

void GameLevelSwipeLamp::OnSwipeRight(engine::SwipeInfo info) {
  // A negative SwipeDistance counts as 0, which keeps the lower clamp bound from exceeding the
  // upper one.
  const float full = std::max(SwipeDistance, 0.0f);
  // Excess length is not stored: with a distance of 1000, swipes of 600 and 700 add up to 1000. A
  // negative length would pull the lamp back, but not past its start.
  mSwipeDistance = std::clamp(mSwipeDistance + info.length, 0.0f, full);
  // A full distance of 0 would divide by zero, so the first swipe takes the lamp straight to its
  // final place.
  const float t = full > 0 ? mSwipeDistance / full : 1.0f;
  if (engine::Transform* lamp = Lamp.Get()) lamp->SetLocalPosition(engine::Vec3::Lerp(LampStartPosition, LampFinalPosition, t));
}

void GameLevelSwipeLamp::OnSwitchOnButtonClick() {
  // The clamp stops the sum exactly at a positive SwipeDistance, so this comparison does pass once
  // the lamp is fully pulled.
  if (!LevelActive || mSwipeDistance < SwipeDistance) return;
  Show(WinObject, true);
  FinishLevel();
}

// ---- GameLevelRabbitInAHat --------------------------------------------------------------------

void GameLevelRabbitInAHat::OnStart() {
  GameLevel::OnStart();
  // Every mechanics reports to the same handler, which sorts them by type.
  for (const auto& m : Mechanics)
    if (GameMechanics* mechanics = m.Get()) mechanics->Completed.Add(this, &GameLevelRabbitInAHat::OnMechanicsComplete);
  ResetLevel();
}

void GameLevelRabbitInAHat::ResetLevel() {
  GameLevel::ResetLevel();
  mRotateDone = false;
  ShowAll(CommonTexts, true);
  ShowAll(RotatedTexts, false);
}

void GameLevelRabbitInAHat::OnMechanicsComplete(GameMechanics* mechanics) {
  // Other mechanics of the level may complete too; only the turn of the phone may swap the texts.
  if (!dynamic_cast<DeviceOrientationMechanics*>(mechanics)) return;
  mRotateDone = true;
  ShowAll(CommonTexts, false);
  ShowAll(RotatedTexts, true);
}

void GameLevelRabbitInAHat::OnButtonPressed(bool correct) {
  if (mRotateDone && correct)
    FinishLevel();
  else
    LevelFailed();
}

// ---- GameLevelRotateChess ---------------------------------------------------------------------

void GameLevelRotateChess::OnStart() {
  GameLevel::OnStart();
  for (const auto& m : Mechanics)
    if (GameMechanics* mechanics = m.Get()) mechanics->Completed.Add(this, &GameLevelRotateChess::OnMechanicsComplete);
  // The search and the Correct test happen once, at start. A piece created or marked correct later
  // does not report its placement here.
  for (PuzzlePiece* piece : GetWorld().FindAll<PuzzlePiece>())
    if (piece->Correct) piece->PlacedCorrectlyCallback.listeners.Add(this, &GameLevelRotateChess::OnItemPlacedCorrectly);
  ResetLevel();
}

void GameLevelRotateChess::ResetLevel() {
  GameLevel::ResetLevel();
  Show(WhiteKing, true);
}

void GameLevelRotateChess::OnMechanicsComplete(GameMechanics* mechanics) {
  // Completion of any other mechanics must not hand over the drags or mirror the pieces.
  if (!dynamic_cast<RotateMechanics*>(mechanics)) return;
  for (const auto& piece : WhiteItems)
    if (PuzzlePiece* p = piece.Get()) p->SetEnabled(false);
  for (const auto& piece : BlackItems)
    if (PuzzlePiece* p = piece.Get()) p->SetEnabled(true);
  for (const auto* pieces : {&WhiteItems, &BlackItems}) {
    for (const auto& piece : *pieces) {
      PuzzlePiece* p = piece.Get();
      if (!p) continue;
      engine::Vec3 scale = p->GetTransform().LocalScale();
      // The sign is toggled rather than set: 1 becomes -1, and a second completed rotation makes
      // it 1 again.
      scale.y = -scale.y;
      p->GetTransform().SetLocalScale(scale);
    }
  }
}

void GameLevelRotateChess::OnItemPlacedCorrectly(PuzzlePiece* item) {
  // Outside an active level a placement changes nothing, and the king stays as it is.
  if (!LevelActive) return;
  Show(WhiteKing, false);
  if (item) item->GetNode().SetAsLastSibling();
  FinishLevel();
}
