#pragma once
// The levels list popup ("PopupLevels"): every level in a scrolling grid of two cells per row,
// opened by the classic start screen's Levels button.
//
// Rows are recycled (engine::RecyclingScroller); the list has one empty row after the last level.
// When the window starts it jumps so that the best level's row is the second from the top. A
// cell shows its level locked (above the best level), unlocked (the best level) or complete; a
// click on a reached level starts it and closes the popup.

#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroller.h"
#include "engine/ui/ui.h"

struct Data {
  std::string Level_number;
};

class LevelsListItem : public engine::Component {
 public:
  engine::Ref<engine::Popup> ListWindow;
  engine::Ref<engine::Text> LevelLabel;
  engine::Ref<engine::Node> LockedIcon, UnlockedIcon, CompleteIcon;
  int mLevel = 0;

  // Shown exactly when there is a record.
  void SetData(const Data* data);
  void SetLevel(int level);
  void OnClick();
};

class CellView : public engine::ScrollerCell {
 public:
  std::vector<engine::Ref<LevelsListItem>> ListItem;
  engine::Ref<engine::Popup> ListWindow;

  void SetData(const std::vector<Data>& data, int startIndex);
};

class LevelsListWindow : public engine::Component, public engine::IScrollerSource {
 public:
  engine::Ref<engine::Popup> ListWindow;
  engine::Ref<engine::RecyclingScroller> Scroller;
  engine::Ref<CellView> CellViewTemplate;
  int NumberOfCellsPerRow = 2;
  std::vector<Data> _data;

  static constexpr float kRowSize = 395;

  void LoadLevels();
  int GetNumberOfCells(engine::RecyclingScroller& scroller) override;
  float GetCellViewSize(engine::RecyclingScroller& scroller, int dataIndex) override;
  engine::ScrollerCell* GetCellView(engine::RecyclingScroller& scroller, int dataIndex, int cellIndex) override;
  // The row the list jumps to: the best level's row second from the top (never above row 0).
  static int JumpRow(int maxLevel);

 protected:
  void OnStart() override;

 private:
  engine::Routine OpenRoutine();
};
