#pragma once
// UiRect: the transform of a UI element, placed inside its parent's rectangle.
//
//   engine::UiRect& r = node.UseTransform<engine::UiRect>();
//   r.SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
//   r.SetSizeDelta({200, 100});
//   auto corners = r.WorldCorners();   // bottom-left, top-left, top-right, bottom-right
//
// As in the content format: anchors and pivot are fractions of the parent's rectangle and of
// this one; the anchored position is the pivot's offset from the anchor reference point; the
// size is the parent's anchor span plus sizeDelta. A rectangle whose parent is not a UiRect
// measures from a zero-sized parent at the parent's origin. Local position, rotation and
// scale work as for any transform, so moving, re-parenting (keeping world or local placement)
// and world corners take rotation and scale into account.

#include <array>

#include "engine/core/node.h"

namespace engine {

class UiRect final : public Transform {
 public:
  explicit UiRect(Node& node) : Transform(node) {}

  Vec2 AnchorMin() const { return anchorMin_; }
  Vec2 AnchorMax() const { return anchorMax_; }
  Vec2 Pivot() const { return pivot_; }
  Vec2 AnchoredPosition() const { return anchoredPosition_; }
  Vec2 SizeDelta() const { return sizeDelta_; }
  void SetAnchorMin(Vec2 v) { anchorMin_ = v; }
  void SetAnchorMax(Vec2 v) { anchorMax_ = v; }
  void SetAnchors(Vec2 min, Vec2 max) {
    anchorMin_ = min;
    anchorMax_ = max;
  }
  // Changing the pivot keeps the anchored position (the rectangle moves), as the content sets it.
  void SetPivot(Vec2 v) { pivot_ = v; }
  void SetAnchoredPosition(Vec2 v) { anchoredPosition_ = v; }
  void SetSizeDelta(Vec2 v) { sizeDelta_ = v; }
  // The lower-left and upper-right corners' offsets from their anchors. Setting one keeps the
  // other corner where it is.
  Vec2 OffsetMin() const {
    return {anchoredPosition_.x - sizeDelta_.x * pivot_.x, anchoredPosition_.y - sizeDelta_.y * pivot_.y};
  }
  Vec2 OffsetMax() const {
    return {anchoredPosition_.x + sizeDelta_.x * (1 - pivot_.x), anchoredPosition_.y + sizeDelta_.y * (1 - pivot_.y)};
  }
  void SetOffsetMin(Vec2 v) { SetOffsets(v, OffsetMax()); }
  void SetOffsetMax(Vec2 v) { SetOffsets(OffsetMin(), v); }

  // Width and height.
  Vec2 Size() const;
  // Sets the size keeping the anchors (changes sizeDelta).
  void SetSize(Vec2 size);
  // The rectangle in its own space: the pivot at (0, 0).
  Rect LocalRect() const;
  // World corners: bottom-left, top-left, top-right, bottom-right.
  std::array<Vec3, 4> WorldCorners() const;
  // The axis-aligned box of the world corners.
  Rect WorldRect() const;
  // Whether a world point lies inside (edges included), after undoing rotation and scale.
  bool ContainsWorldPoint(Vec2 world) const;

  Vec3 LocalPosition() const override;
  void SetLocalPosition(Vec3 p) override;
  void CopyLocalFrom(const Transform& other) override;

  // The parent's rectangle when the parent is a UI element.
  const UiRect* ParentRect() const;

  // Size(), LocalRect() and LocalPosition() from the parent rectangle's size and local rectangle
  // (a zero size and no rectangle when the parent is not a UI element), for walks down the tree
  // that carry them instead of asking up the chain at every node. The same arithmetic, so the
  // same values.
  Vec2 SizeIn(Vec2 parentSize) const {
    return {parentSize.x * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x,
            parentSize.y * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y};
  }
  Rect LocalRectIn(Vec2 parentSize) const {
    Vec2 s = SizeIn(parentSize);
    return {-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
  }
  Vec3 LocalPositionIn(const Rect* parentLocalRect) const {
    Vec2 ref = parentLocalRect ? AnchorReferenceIn(*parentLocalRect) : Vec2{};
    return {anchoredPosition_.x + ref.x, anchoredPosition_.y + ref.y, z_};
  }

 private:
  Vec2 AnchorReference() const;
  Vec2 AnchorReferenceIn(const Rect& pr) const {
    Vec2 a{anchorMin_.x + (anchorMax_.x - anchorMin_.x) * pivot_.x, anchorMin_.y + (anchorMax_.y - anchorMin_.y) * pivot_.y};
    return {pr.x + pr.width * a.x, pr.y + pr.height * a.y};
  }
  Vec2 ParentSize() const;
  void SetOffsets(Vec2 min, Vec2 max) {
    sizeDelta_ = {max.x - min.x, max.y - min.y};
    anchoredPosition_ = {min.x + sizeDelta_.x * pivot_.x, min.y + sizeDelta_.y * pivot_.y};
  }

  Vec2 anchorMin_{0.5f, 0.5f}, anchorMax_{0.5f, 0.5f}, pivot_{0.5f, 0.5f};
  Vec2 anchoredPosition_;
  Vec2 sizeDelta_{100, 100};
  float z_ = 0;
};

// The node's UI rectangle, or null when its transform is a plain one.
inline UiRect* RectOf(const Node& node) { return dynamic_cast<UiRect*>(&node.GetTransform()); }
// The node's UI rectangle, made when it has none yet.
UiRect& EnsureRect(Node& node);

// Do two rectangles overlap by their world corners (touching edges count)?
bool RectsOverlap(const UiRect& a, const UiRect& b);

}  // namespace engine
