#pragma once
// Merging levels: pieces joined into one.
//
// GameLevelMergeableDrops: water drops dragged (or tapped) onto each other merge into a bigger
// drop until one is left. Multi-touch is off while the level is enabled. The level never opens
// LevelActive (its reset runs only the drops' resets and the level-start advertisement), so the
// drops' handlers do not consult it. A tap without a partner in reach wobbles the drop and shows
// its own wrong sign; nothing fails.
//
// GameLevelRotateWires: wire tiles on a cell grid with lamps and sources. Tapping a wire turns it
// a quarter; then every lamp searches through the wire cells (lamps count as wire) for a source,
// lamps that reach one light, and all lit wins. No lamp test runs at a reset.
// Grid layout: the grid's y runs DOWN the screen. Row 0 of a wire's Tiles is its top row, cell
// (x, y) is column x, row y from the top, and MatrixPositionX/Y name the wire's top-left cell.
// Only then do the matrix turns (counter-clockwise in index space) agree with the image turning
// by -90 degrees per step.
#include <array>
#include <functional>
#include <vector>

#include "engine/anim/tween.h"
#include "engine/core/task.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"

class MergeableDropItem;

class GameLevelMergeableDrops : public GameLevel {
 public:
  engine::Ref<engine::Node> _boundaries;  // a UI rectangle the drops may not leave (optional)
  std::vector<engine::Ref<MergeableDropItem>> _items;
  float _tolerance = 100;
  float animationSpeed = 0.4f;

  std::array<engine::Vec3, 4> _screenCorners{};  // lower left, upper left, upper right, lower right
  bool _isScreenCornersAssigned = false;

  void ResetLevel() override;
  void CheckLevelFinished() override;

  void OnItemDrag(MergeableDropItem* item);
  // True when a merge started.
  bool OnItemEndDrag(MergeableDropItem* dropItem);
  bool IsItemsCloseEnough(engine::Vec2 dropPosition, engine::Vec2 itemPosition, float dropScale, float itemScale) const;
  void DisableRaycastForItems(MergeableDropItem& dropItem, MergeableDropItem& item);
  engine::Vec3 CalculateMiddlePoint(MergeableDropItem& dropItem, MergeableDropItem& item) const;
  void MoveItemsToMiddlePoint(MergeableDropItem& dropItem, MergeableDropItem& item, engine::Vec3 middlePoint);
  static float CalculateNewScale(float dropScale, float itemScale);
  void ScaleItems(MergeableDropItem& item, MergeableDropItem& dropItem, float newScale);
  void AdjustItemPosition(MergeableDropItem& item);

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnStart() override;
};

class MergeableDropItem : public GameLevelItem,
                          public engine::IBeginDragHandler,
                          public engine::IDragHandler,
                          public engine::IEndDragHandler {
 public:
  engine::Ref<GameLevelMergeableDrops> LevelController;
  engine::Vec2 StartPosition;
  engine::Ref<engine::Node> StartRect;  // its world position wins over StartPosition
  engine::Ref<engine::Image> Shadow;
  engine::Ref<engine::Image> Image;
  engine::Ref<engine::Image> WrongSign;

  engine::Vec3 mStartDragPosition;
  engine::Vec3 mStartDragPointerPosition;
  engine::Vec3 mStartScale{1, 1, 1};
  bool onDrag = false;  // a drag happened since the last click

  void ResetLevel() override;
  virtual void OnBeginDrag(engine::PointerData& data) override;
  virtual void OnDrag(engine::PointerData& data) override;
  virtual void OnEndDrag(engine::PointerData& data) override;

  void OnClick();
  void ShowWrongSign();
  void EnabledRaycast(bool value);
  void HideItem(float speed);
  void ShowItem();
  void StartScaleTween(float scale, float speed, std::function<void()> onCompleteAction);
  engine::Task<> ResetItem();

  engine::UiRect* CachedRect() const;
  bool Shown() const { return GetNode().ActiveSelf(); }

 protected:
  void OnStart() override;
  virtual engine::Routine Start();

 private:
  engine::Sequence _sequence;       // the wobble
  engine::Sequence _scaleSequence;  // growing and its punch
  engine::Sequence wrongSign_;
};

class GameLevelRotateWires;

class LevelRotateWiresItem : public GameLevelItem {
 public:
  engine::Ref<GameLevel> LevelController;
  int MatrixPositionX = 0;
  int MatrixPositionY = 0;
};

class LevelRotateWiresLamp : public LevelRotateWiresItem {
 public:
  engine::Ref<engine::Node> OnState;  // shown while lit
};

class LevelRotateWiresSource : public LevelRotateWiresItem {};

class LevelRotateWiresWire : public LevelRotateWiresItem {
 public:
  static constexpr float ROTATION_DURATION = 0.2f;
  enum class RotationDirection { Up = 0, Right = 1, Down = 2, Left = 3 };
  struct TilesRow {
    std::vector<int> cols;  // non-zero where the tile carries wire (the registry has no bool lists)
  };

  bool Interactable = false;
  engine::Ref<engine::Node> Image;  // turned on screen
  RotationDirection StartDirection = RotationDirection::Up;
  std::vector<TilesRow> Tiles;  // n rows of n values, row 0 at the top

  RotationDirection Direction = RotationDirection::Up;
  std::vector<std::vector<char>> OrientedMatrix;  // [column][row] as currently turned

  void Rotate();
  void UpdateMatrix();
  virtual void ResetLevel() override;

 protected:
  void OnStart() override { ResetLevel(); }

 private:
  engine::Tween turn_;
};

class GameLevelRotateWires : public GameLevel {
 public:
  static constexpr int CODE_NONE = 0;
  static constexpr int CODE_WIRE = 1;
  static constexpr int CODE_CHECKED_WIRE = 2;
  static constexpr int CODE_SOURCE = -1;
  enum class CellType { None = 0, Wire = 1, Source = 2, Lamp = 3 };

  int TilesMapSizeX = 0;
  int TilesMapSizeY = 0;

  std::vector<std::vector<CellType>> FieldMatrix;  // [x][y]
  std::vector<engine::Ref<LevelRotateWiresWire>> mWires;
  std::vector<engine::Ref<LevelRotateWiresLamp>> mLamps;
  std::vector<engine::Ref<LevelRotateWiresSource>> mSources;

  void ResetLevel() override;
  void OnWireRotated(LevelRotateWiresWire* wire);
  void CheckLampsConnected();
  static bool FindConnectionToSource(std::vector<std::vector<int>>& field, int x, int y);

 protected:
  void OnStart() override;

 private:
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < TilesMapSizeX && y < TilesMapSizeY; }
};
