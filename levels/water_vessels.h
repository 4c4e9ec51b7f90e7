#pragma once
// Water vessels: riddles about water in jugs and glasses.
//
//   GameLevelGlassesWaterItems    stones stand in glasses and keep the water high: a water sprite
//                                 that no draggable overlaps shrinks to its WaterScales entry. The
//                                 Check button wins once every glass is down, and fails otherwise.
//   GameLevelGlassesWaterMesure   the two-jug measuring riddle: fill, empty and pour until one jug
//                                 holds CorrectValue. Each press closes input; it opens again in
//                                 the delayed OnProgressorValueChanged call 1 s later (called by
//                                 name, so an override runs), which also judges. It never fails.
//   GameLevelWaterGoldCheck       Archimedes' crown: put the crown into the water and mark the
//                                 water line (a tap on the glass), then the brick alone; a tap
//                                 with the other object's mark already shown wins. It never fails.
//
// The jugs are progress bars: a bar's minValue is its jug's empty level and maxValue its
// capacity. The contents are whole units (a value stored is truncated) while the bars animate to
// the exact value.

#include <array>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"

class GameLevelGlassesWaterItems : public GameLevel {
 public:
  std::vector<engine::Ref<DraggableItem>> Draggables;
  std::vector<engine::Ref<engine::UiRect>> WaterSprites;  // one per glass
  std::vector<engine::Ref<engine::UiRect>> Glasses;
  std::vector<engine::Vec3> WaterScales;  // one per water sprite: its scale with nothing in it

  // Base reset, not completed, every water sprite back to scale (1, 1, 1).
  void ResetLevel() override;
  // Bound to the Check button (gated): completed wins, anything else fails.
  void CheckLevelFinished() override;
  // Every draggable's end-drag callback (ungated). A water sprite that a draggable overlaps
  // stays at (1, 1, 1); the others take their WaterScales entry and count. Completed when the
  // count equals the number of glasses. Nothing with fewer water sprites than glasses; a sprite
  // without a scale entry keeps its scale and does not count.
  void OnItemEndDrag(DraggableItem* item);

  bool AllGlassesCompleted() const { return mAllGlassesCompleted; }

 protected:
  void OnStart() override;

 private:
  bool mAllGlassesCompleted = false;
};

class GameLevelGlassesWaterMesure : public GameLevel {
 public:
  std::vector<engine::Ref<engine::ProgressBar>> WaterProgressors;  // two
  std::vector<engine::Ref<engine::Button>> FillButtons;            // two, per jug
  std::vector<engine::Ref<engine::Button>> ChangeButtons;          // two: pour jug i into the other
  std::vector<engine::Ref<engine::Button>> EmptyButtons;           // two
  int CorrectValue = 0;

  // Base reset, both bars at 0 at once, contents (0, 0), buttons refreshed (input opens).
  void ResetLevel() override;
  // Either jug holding exactly CorrectValue wins.
  void CheckLevelFinished() override;

  // Gated; each closes input until the delayed value-changed call.
  void OnButtonFillPressed(int index);
  void OnButtonChangePressed(int index);
  void OnButtonEmptyPressed(int index);

  // Stores the value truncated, animates bar `index` to it and, with `invokeChange`, calls
  // OnProgressorValueChanged by name 1 s later.
  void SetValue(int index, float value, bool invokeChange);
  // Fill while below capacity, empty while above the empty level, pour while above the empty
  // level and the other jug is below its capacity; then input opens.
  void RefreshButtons();
  virtual void OnProgressorValueChanged();

  int Content(int index) const { return index == 0 || index == 1 ? mValues[static_cast<size_t>(index)] : 0; }

 protected:
  void OnStart() override;

 private:
  engine::ProgressBar* Bar(int index) const;
  float Max(int index) const;
  float Min(int index) const;

  std::array<int, 2> mValues{0, 0};
};

class GameLevelWaterGoldCheck : public GameLevel {
 public:
  engine::Ref<DraggableItem> Crown;
  engine::Ref<DraggableItem> Brick;
  engine::Ref<engine::UiRect> WaterSprite;
  engine::Ref<engine::UiRect> Glass;
  // The water's scale with nothing in it, the crown only, the brick only, both.
  std::vector<engine::Vec3> WaterScales;
  engine::Ref<engine::UiRect> CrownPosition;  // where the crown sits in the water
  engine::Ref<engine::UiRect> BrickPosition;
  engine::Ref<engine::Node> LineCrown;  // the water-line marks
  engine::Ref<engine::Node> LineBrick;

  // Base reset, nothing in the water, the empty water scale, both marks hidden.
  void ResetLevel() override;
  // The crown's and the brick's end-drag callback (gated): an object whose rectangle overlaps the
  // glass is in the water and snaps to its place there; the water takes the scale of what is in
  // it. Needs the water sprite.
  void OnItemEndDrag(DraggableItem* item);
  // Bound to the glass (gated; needs both marks). With exactly one object in the water: wins when
  // the other object's mark is already shown, else shows this object's mark. Otherwise nothing.
  void OnGlassClick();

  bool CrownInWater() const { return mCrownInWater; }
  bool BrickInWater() const { return mBrickInWater; }

 protected:
  void OnStart() override;

 private:
  // Sets WaterScales[k] (k = 0 neither, 1 crown only, 2 brick only, 3 both); with fewer than four
  // scales the water keeps its scale.
  void ShowWaterScale();

  bool mCrownInWater = false;
  bool mBrickInWater = false;
};
