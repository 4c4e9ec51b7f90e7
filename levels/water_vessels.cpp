/*
 * Plays three water riddles whose OnStart methods all end in ResetLevel, so play begins from a
 * known state. In the glasses riddle a drop measures which glasses are free and stores the verdict
 * that the Check button later reads. In the jug riddle a press locks input, SetValue stores the
 * contents, and a delayed call refreshes the buttons and judges. In the gold riddle drops decide
 * what is in the water, and taps on the glass set and compare marks.
 */
#include "levels/water_vessels.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "game/ui/rect_overlap_util.h"

ENGINE_REGISTER_TYPE(GameLevelGlassesWaterItems, GameLevel) {
  type.Field("Draggables", &GameLevelGlassesWaterItems::Draggables)
      .Field("WaterSprites", &GameLevelGlassesWaterItems::WaterSprites)
      .Field("Glasses", &GameLevelGlassesWaterItems::Glasses)
      .Field("WaterScales", &GameLevelGlassesWaterItems::WaterScales)
      .Method("ResetLevel", &GameLevelGlassesWaterItems::ResetLevel)
      .Method("CheckLevelFinished", &GameLevelGlassesWaterItems::CheckLevelFinished)
      .Method("OnItemEndDrag", &GameLevelGlassesWaterItems::OnItemEndDrag);
}

ENGINE_REGISTER_TYPE(GameLevelGlassesWaterMesure, GameLevel) {
  type.Field("WaterProgressors", &GameLevelGlassesWaterMesure::WaterProgressors)
      .Field("FillButtons", &GameLevelGlassesWaterMesure::FillButtons)
      .Field("ChangeButtons", &GameLevelGlassesWaterMesure::ChangeButtons)
      .Field("EmptyButtons", &GameLevelGlassesWaterMesure::EmptyButtons)
      .Field("CorrectValue", &GameLevelGlassesWaterMesure::CorrectValue)
      .Method("ResetLevel", &GameLevelGlassesWaterMesure::ResetLevel)
      .Method("CheckLevelFinished", &GameLevelGlassesWaterMesure::CheckLevelFinished)
      .Method("OnButtonFillPressed", &GameLevelGlassesWaterMesure::OnButtonFillPressed)
      .Method("OnButtonChangePressed", &GameLevelGlassesWaterMesure::OnButtonChangePressed)
      .Method("OnButtonEmptyPressed", &GameLevelGlassesWaterMesure::OnButtonEmptyPressed)
      .Method("RefreshButtons", &GameLevelGlassesWaterMesure::RefreshButtons)
      .Method("OnProgressorValueChanged", &GameLevelGlassesWaterMesure::OnProgressorValueChanged);
}

ENGINE_REGISTER_TYPE(GameLevelWaterGoldCheck, GameLevel) {
  type.Field("Crown", &GameLevelWaterGoldCheck::Crown)
      .Field("Brick", &GameLevelWaterGoldCheck::Brick)
      .Field("WaterSprite", &GameLevelWaterGoldCheck::WaterSprite)
      .Field("Glass", &GameLevelWaterGoldCheck::Glass)
      .Field("WaterScales", &GameLevelWaterGoldCheck::WaterScales)
      .Field("CrownPosition", &GameLevelWaterGoldCheck::CrownPosition)
      .Field("BrickPosition", &GameLevelWaterGoldCheck::BrickPosition)
      .Field("LineCrown", &GameLevelWaterGoldCheck::LineCrown)
      .Field("LineBrick", &GameLevelWaterGoldCheck::LineBrick)
      .Method("ResetLevel", &GameLevelWaterGoldCheck::ResetLevel)
      .Method("OnItemEndDrag", &GameLevelWaterGoldCheck::OnItemEndDrag)
      .Method("OnGlassClick", &GameLevelWaterGoldCheck::OnGlassClick);
}

namespace {

// Guards the press handlers and SetValue: a jug index also picks the other jug as 1 - index and
// subscripts the two-element mValues, so 2 or -1 would reach outside the array.
bool IsJug(int index) { return index == 0 || index == 1; }

template <class T>
T* At(const std::vector<engine::Ref<T>>& list, int index) {
  return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)].Get() : nullptr;
}

void SetInteractable(engine::Button* button, bool on) {
  if (button) button->SetInteractable(on);
}

}  // namespace

void GameLevelGlassesWaterItems::OnStart() {
  GameLevel::OnStart();
  for (const auto& ref : Draggables) {
    DraggableItem* item = ref.Get();
    if (!item) continue;
    // Clearing first leaves this handler as the sole listener, so one drop is evaluated once.
    item->EndDragCallback.listeners.Clear();
    item->EndDragCallback.listeners.Add(this, &GameLevelGlassesWaterItems::OnItemEndDrag);
  }
  if (WaterScales.size() < WaterSprites.size())
    engine::LogWarning("[GameLevelGlassesWaterItems] " + GetNode().Path() + ": " + std::to_string(WaterSprites.size()) +
                       " water sprites but " + std::to_string(WaterScales.size()) +
                       " water scales; the sprites without one keep their scale");
  ResetLevel();
}

void GameLevelGlassesWaterItems::ResetLevel() {
  GameLevel::ResetLevel();
  mAllGlassesCompleted = false;
  for (const auto& ref : WaterSprites)
    if (engine::UiRect* sprite = ref.Get()) sprite->GetNode().GetTransform().SetLocalScale({1, 1, 1});
}

void GameLevelGlassesWaterItems::OnItemEndDrag(DraggableItem* /*item*/) {
  if (WaterSprites.size() < Glasses.size()) return;
  // Rebuilt on each drop, whichever item moved. With three glasses and one sprite still covered
  // the count ends at 2, and 2 == 3 is false; lifting that last stone gives 3 == 3. Putting a
  // stone back lowers it again.
  size_t count = 0;
  for (size_t i = 0; i < WaterSprites.size(); ++i) {
    engine::UiRect* sprite = WaterSprites[i].Get();
    if (!sprite) continue;
    bool covered = false;
    for (const auto& ref : Draggables) {
      const DraggableItem* item = ref.Get();
      const engine::UiRect* rect = item ? engine::RectOf(item->GetNode()) : nullptr;
      if (rect && RectOverlapUtil::RectOverlaps(*rect, *sprite)) {
        covered = true;
        break;
      }
    }
    if (covered) {
      sprite->GetNode().GetTransform().SetLocalScale({1, 1, 1});
    } else if (i < WaterScales.size()) {
      sprite->GetNode().GetTransform().SetLocalScale(WaterScales[i]);
      ++count;
    }
  }
  mAllGlassesCompleted = count == Glasses.size();
}

// Judges by the verdict of the last drop and measures nothing itself, so pressing Check before any
// drop fails.
void GameLevelGlassesWaterItems::CheckLevelFinished() {
  if (!LevelActive) return;  // a second tap while the level is already won or failing
  if (mAllGlassesCompleted)
    FinishLevel();
  else
    LevelFailed();
}

void GameLevelGlassesWaterMesure::OnStart() {
  GameLevel::OnStart();
  if (WaterProgressors.size() < 2) engine::LogError("GameLevelGlassesWaterMesure: two jug bars are needed");
  ResetLevel();
}

engine::ProgressBar* GameLevelGlassesWaterMesure::Bar(int index) const { return At(WaterProgressors, index); }
// A missing bar reads as capacity 0 and empty level 0. With contents of 0, RefreshButtons then
// finds neither 0 < 0 nor 0 > 0, so that jug's buttons are disabled, and so is pouring into it.
float GameLevelGlassesWaterMesure::Max(int index) const {
  const engine::ProgressBar* bar = Bar(index);
  return bar ? bar->maxValue : 0;
}
float GameLevelGlassesWaterMesure::Min(int index) const {
  const engine::ProgressBar* bar = Bar(index);
  return bar ? bar->minValue : 0;
}

void GameLevelGlassesWaterMesure::ResetLevel() {
  GameLevel::ResetLevel();
  for (int i = 0; i < 2; ++i)
    if (engine::ProgressBar* bar = Bar(i)) bar->SetValue(0, true);
  mValues = {0, 0};
  RefreshButtons();
}

void GameLevelGlassesWaterMesure::RefreshButtons() {
  for (int i = 0; i < 2; ++i) {
    const int other = 1 - i;
    const float content = static_cast<float>(mValues[static_cast<size_t>(i)]);
    const float otherContent = static_cast<float>(mValues[static_cast<size_t>(other)]);
    SetInteractable(At(FillButtons, i), content < Max(i));
    SetInteractable(At(EmptyButtons, i), content > Min(i));
    SetInteractable(At(ChangeButtons, i), content > Min(i) && otherContent < Max(other));
  }
  LevelActive = true;
}

void GameLevelGlassesWaterMesure::OnButtonFillPressed(int index) {
  if (!LevelActive || !IsJug(index)) return;
  // Locked at once, so that further presses during the one-second wait return at the check above.
  LevelActive = false;
  SetValue(index, Max(index), true);
}

void GameLevelGlassesWaterMesure::OnButtonEmptyPressed(int index) {
  if (!LevelActive || !IsJug(index)) return;
  LevelActive = false;
  SetValue(index, 0, true);
}

void GameLevelGlassesWaterMesure::OnButtonChangePressed(int index) {
  if (!LevelActive || !IsJug(index)) return;
  LevelActive = false;
  const int other = 1 - index;
  // Pours until the source is empty or the target is full, whichever comes first. With capacities
  // 5 and 3 and contents 5 and 0, room is 3 and amount is min(3, 5) = 3, leaving 2 and 3.
  const float room = Max(other) - static_cast<float>(mValues[static_cast<size_t>(other)]);
  const float amount = std::min(room, static_cast<float>(mValues[static_cast<size_t>(index)]));
  // The source passes false so that the whole pour schedules one delayed call, made by the second
  // SetValue; otherwise the move would be judged twice.
  SetValue(index, static_cast<float>(mValues[static_cast<size_t>(index)]) - amount, false);
  SetValue(other, static_cast<float>(mValues[static_cast<size_t>(other)]) + amount, true);
}

void GameLevelGlassesWaterMesure::SetValue(int index, float value, bool invokeChange) {
  if (!IsJug(index)) return;
  mValues[static_cast<size_t>(index)] = static_cast<int>(value);
  if (engine::ProgressBar* bar = Bar(index)) bar->SetValue(value, false);
  if (invokeChange) Invoke("OnProgressorValueChanged", 1.0);
}

void GameLevelGlassesWaterMesure::OnProgressorValueChanged() {
  // Refreshing comes first because it sets LevelActive to true unconditionally; after a win it
  // would overwrite whatever FinishLevel left there.
  RefreshButtons();
  CheckLevelFinished();
}

void GameLevelGlassesWaterMesure::CheckLevelFinished() {
  // For example, with capacities 5 and 3 and CorrectValue 4: fill the first (5, 0), pour (2, 3),
  // empty the second (2, 0), pour (0, 2), fill the first (5, 2), then pour with room for 1, giving
  // (4, 3) and a win.
  if (mValues[0] == CorrectValue || mValues[1] == CorrectValue) FinishLevel();
}

void GameLevelWaterGoldCheck::OnStart() {
  GameLevel::OnStart();
  for (DraggableItem* item : {Crown.Get(), Brick.Get()}) {
    if (!item) continue;
    item->EndDragCallback.listeners.Clear();
    item->EndDragCallback.listeners.Add(this, &GameLevelWaterGoldCheck::OnItemEndDrag);
  }
  if (WaterScales.size() < 4)
    engine::LogWarning("[GameLevelWaterGoldCheck] " + GetNode().Path() + ": " + std::to_string(WaterScales.size()) +
                       " water scales instead of four; the water keeps its scale");
  ResetLevel();
}

void GameLevelWaterGoldCheck::ResetLevel() {
  GameLevel::ResetLevel();
  mCrownInWater = false;
  mBrickInWater = false;
  ShowWaterScale();
  // OnGlassClick reads the shown marks as the record of earlier measurements, so hiding them
  // erases that progress.
  if (engine::Node* mark = LineCrown.Get()) mark->SetActive(false);
  if (engine::Node* mark = LineBrick.Get()) mark->SetActive(false);
}

void GameLevelWaterGoldCheck::ShowWaterScale() {
  engine::UiRect* water = WaterSprite.Get();
  if (!water || WaterScales.size() < 4) return;
  // The flags form a two-bit index, crown worth 1 and brick worth 2: a brick alone gives 0 + 2 =
  // 2. The order of WaterScales depends on this.
  const size_t k = (mCrownInWater ? 1u : 0u) + (mBrickInWater ? 2u : 0u);
  water->GetNode().GetTransform().SetLocalScale(WaterScales[k]);
}

void GameLevelWaterGoldCheck::OnItemEndDrag(DraggableItem* /*item*/) {
  if (!LevelActive || !WaterSprite) return;
  const engine::UiRect* glass = Glass.Get();
  // Whether the object is in the water; one that is moves to its place there.
  auto settle = [glass](DraggableItem* object, const engine::UiRect* place) {
    const engine::UiRect* rect = object ? object->GetRect() : nullptr;
    if (!glass || !rect || !RectOverlapUtil::RectOverlaps(*rect, *glass)) return false;
    if (place) object->GetTransform().SetPosition(place->Position());
    return true;
  };
  // Both objects are tested whichever was dropped, so one that was dragged out has its flag
  // cleared. Without a glass both tests give false.
  mCrownInWater = settle(Crown.Get(), CrownPosition.Get());
  mBrickInWater = settle(Brick.Get(), BrickPosition.Get());
  ShowWaterScale();
}

void GameLevelWaterGoldCheck::OnGlassClick() {
  if (!LevelActive) return;
  engine::Node* crownMark = LineCrown.Get();
  engine::Node* brickMark = LineBrick.Get();
  if (!crownMark || !brickMark || mCrownInWater == mBrickInWater) return;
  engine::Node* own = mCrownInWater ? crownMark : brickMark;
  engine::Node* other = mCrownInWater ? brickMark : crownMark;
  // Either order works. A tap with the crown alone shows the crown's mark; a later tap with the
  // brick alone finds that mark as the other one and wins. Tapping again with the same object just
  // shows its own mark again.
  if (other->ActiveSelf())
    FinishLevel();
  else
    own->SetActive(true);
}
