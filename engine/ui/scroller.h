#pragma once
// RecyclingScroller: a vertical list that keeps only the visible rows alive.
//
//   class LevelsList : public engine::Component, public engine::IScrollerSource {
//     int GetNumberOfCells(engine::RecyclingScroller&) override { return 101; }
//     float GetCellViewSize(engine::RecyclingScroller&, int) override { return 100; }
//     engine::ScrollerCell* GetCellView(engine::RecyclingScroller& s, int data, int) override {
//       return s.GetCellView(*rowTemplate);      // a recycled row, or a fresh copy
//     }
//   };
//   scroller.SetSource(&list);
//   scroller.ReloadData();
//   scroller.JumpToDataIndex(2);
//
// The scroller's own rectangle is the viewport; rows sit in a "Container" child from the top
// down (row 0 first), each sized by the source; rows that scroll out are deactivated and kept for
// reuse. A ScrollRect on the same node (made when missing) lets a drag scroll the list.

#include <map>
#include <vector>

#include "engine/ui/widgets.h"

namespace engine {

class RecyclingScroller;

class ScrollerCell : public Component {
 public:
  int dataIndex = -1;
  int cellIndex = -1;
  // Called after the scroller placed the cell for a (new) data index.
  virtual void RefreshCellView() {}

 private:
  friend class RecyclingScroller;
  const ScrollerCell* origin_ = nullptr;  // the template it was copied from
};

struct IScrollerSource {
  virtual ~IScrollerSource() = default;
  virtual int GetNumberOfCells(RecyclingScroller& scroller) = 0;
  virtual float GetCellViewSize(RecyclingScroller& scroller, int dataIndex) = 0;
  virtual ScrollerCell* GetCellView(RecyclingScroller& scroller, int dataIndex, int cellIndex) = 0;
};

class RecyclingScroller : public Component {
 public:
  float spacing = 0;
  float paddingTop = 0, paddingBottom = 0;

  void SetSource(IScrollerSource* source);
  // Asks the source again; keeps the scroll position (clamped) unless told where to go (0..1).
  void ReloadData(float normalizedPosition = -1);
  // Puts the row at the top of the viewport (as far as the list allows).
  void JumpToDataIndex(int index);
  // A recycled copy of `prefab` (deactivated rows of the same template first), or a new copy.
  ScrollerCell* GetCellView(const ScrollerCell& prefab);
  std::vector<ScrollerCell*> ActiveCells() const;  // by data index
  int NumberOfCells() const { return static_cast<int>(sizes_.size()); }
  // Pixels scrolled from the top, and the most that can be scrolled.
  float ScrollPosition() const;
  void SetScrollPosition(float pixels);
  float ScrollSize() const;
  Node* Container() const { return container_.Get(); }

 protected:
  void OnCreate() override;
  void OnLateUpdate() override { Refresh(); }

 private:
  void EnsureContainer();
  void Refresh();
  float ViewHeight() const;

  IScrollerSource* source_ = nullptr;
  WeakObject sourceLife_;
  Ref<Node> container_;
  std::vector<float> sizes_, offsets_;
  float total_ = 0;
  std::map<int, Ref<ScrollerCell>> active_;
  std::vector<Ref<ScrollerCell>> pool_;
};

}  // namespace engine
