/*
 * Shows a long vertical list with few live rows. ReloadData asks the source for every height and
 * stores sizes and offsets by data index; Refresh then pools rows that left the viewport and asks
 * the source for those that came in. The source usually answers through GetCellView, which takes a
 * pooled row before copying the template. The scroll position lives only in the container's
 * anchored y, so a drag that moves the container is picked up by the next late update. No row
 * appears before SetSource and ReloadData have both run.
 */
#include "engine/ui/scroller.h"

#include <algorithm>

#include "engine/content/instantiate.h"
#include "engine/core/log.h"

namespace engine {

void RecyclingScroller::OnCreate() { EnsureContainer(); }

void RecyclingScroller::EnsureContainer() {
  // Public methods call this too, so they work before OnCreate and make a new container if the old
  // one is gone.
  if (container_) return;
  Node& c = GetWorld().CreateNode("Container", &GetNode());
  UiRect& r = EnsureRect(c);
  // Full width, hung from the viewport's top edge. With the pivot at the top, a positive anchored
  // y is the number of pixels scrolled.
  r.SetAnchors({0, 1}, {1, 1});
  r.SetPivot({0.5f, 1});
  r.SetAnchoredPosition({0, 0});
  r.SetSizeDelta({0, 0});
  container_ = &c;
  ScrollRect* sr = Get<ScrollRect>();
  if (!sr) sr = &GetNode().Add<ScrollRect>();
  sr->content = &r;
  sr->horizontal = false;
  sr->vertical = true;
}

void RecyclingScroller::SetSource(IScrollerSource* source) {
  source_ = source;
  // The interface is not an Object, so a cast across finds the object whose lifetime is watched.
  // ReloadData and Refresh check it before calling the source.
  sourceLife_ = WeakObject(dynamic_cast<const Object*>(source));
}

float RecyclingScroller::ViewHeight() const {
  UiRect* r = RectOf(GetNode());
  return r ? r->Size().y : 0;
}

// Content of 1000 in a view of 400 scrolls by 600; a list shorter than the view gives 0, which
// keeps the clamps valid.
float RecyclingScroller::ScrollSize() const { return std::max(0.f, total_ - ViewHeight()); }

float RecyclingScroller::ScrollPosition() const {
  Node* c = container_.Get();
  return c ? RectOf(*c)->AnchoredPosition().y : 0;
}

void RecyclingScroller::SetScrollPosition(float pixels) {
  EnsureContainer();
  RectOf(*container_)->SetAnchoredPosition({0, std::clamp(pixels, 0.f, ScrollSize())});
  Refresh();
}

void RecyclingScroller::ReloadData(float normalizedPosition) {
  EnsureContainer();
  // Rows go to the pool before the source is asked again, so the Refresh at the end can reuse
  // them.
  for (auto& [i, cell] : active_)
    if (ScrollerCell* c = cell.Get()) {
      c->GetNode().SetActive(false);
      pool_.push_back(cell);
    }
  active_.clear();
  sizes_.clear();
  offsets_.clear();
  total_ = paddingTop + paddingBottom;
  if (source_ && sourceLife_.Alive()) {
    int n = std::max(0, source_->GetNumberOfCells(*this));
    float y = paddingTop;
    for (int i = 0; i < n; ++i) {
      float s = std::max(0.f, source_->GetCellViewSize(*this, i));
      sizes_.push_back(s);
      offsets_.push_back(y);
      // Spacing goes between rows only. With paddingTop 10, spacing 5 and heights 100, 100 and 50,
      // the offsets are 10, 115 and 220 and y ends at 270.
      y += s + (i + 1 < n ? spacing : 0);
    }
    total_ = y + paddingBottom;
  }
  UiRect& r = *RectOf(*container_);
  r.SetSizeDelta({0, total_});
  float pos = normalizedPosition >= 0 ? normalizedPosition * ScrollSize() : ScrollPosition();
  r.SetAnchoredPosition({0, std::clamp(pos, 0.f, ScrollSize())});
  Refresh();
}

void RecyclingScroller::JumpToDataIndex(int index) {
  if (offsets_.empty()) return;
  index = std::clamp(index, 0, static_cast<int>(offsets_.size()) - 1);
  SetScrollPosition(offsets_[static_cast<std::size_t>(index)]);
}

ScrollerCell* RecyclingScroller::GetCellView(const ScrollerCell& prefab) {
  EnsureContainer();
  for (auto it = pool_.begin(); it != pool_.end(); ++it) {
    ScrollerCell* c = it->Get();
    // Rows are matched by the template's address, so one pool can serve several templates.
    if (c && c->origin_ == &prefab) {
      pool_.erase(it);
      return c;
    }
  }
  Node* copy = Instantiate(GetWorld(), prefab.GetNode(), container_.Get());
  ScrollerCell* cell = copy ? copy->Get<ScrollerCell>() : nullptr;
  if (!cell) {
    LogError("[RecyclingScroller] the cell template '" + prefab.Name() + "' cannot be copied");
    return nullptr;
  }
  cell->origin_ = &prefab;
  return cell;
}

std::vector<ScrollerCell*> RecyclingScroller::ActiveCells() const {
  std::vector<ScrollerCell*> out;
  for (const auto& [i, cell] : active_)
    if (ScrollerCell* c = cell.Get()) out.push_back(c);
  return out;
}

void RecyclingScroller::Refresh() {
  if (!container_ || !source_ || !sourceLife_.Alive()) return;
  const float top = ScrollPosition(), bottom = top + ViewHeight();
  // Rows that left the view go back to the pool.
  for (auto it = active_.begin(); it != active_.end();) {
    std::size_t i = static_cast<std::size_t>(it->first);
    // Touching an edge is not visible: at top 100, a row spanning 0 to 100 leaves.
    bool visible = i < sizes_.size() && offsets_[i] < bottom && offsets_[i] + sizes_[i] > top;
    ScrollerCell* c = it->second.Get();
    if (!c || !visible) {
      if (c) {
        c->GetNode().SetActive(false);
        pool_.push_back(it->second);
      }
      it = active_.erase(it);
    } else {
      ++it;
    }
  }
  // Rows that came into view are asked for.
  auto first = std::upper_bound(offsets_.begin(), offsets_.end(), top) - offsets_.begin();
  // `first` is the first row starting below the top, so the row before it may straddle the edge.
  // With offsets 0, 100, 200 and top 150, the scan starts at row 1.
  for (std::size_t i = first > 0 ? static_cast<std::size_t>(first - 1) : 0; i < sizes_.size() && offsets_[i] < bottom; ++i) {
    if (offsets_[i] + sizes_[i] <= top || active_.count(static_cast<int>(i))) continue;
    ScrollerCell* cell = source_->GetCellView(*this, static_cast<int>(i), static_cast<int>(i));
    // A row the source declines stays empty and is asked for again at the next refresh.
    if (!cell) continue;
    Node& n = cell->GetNode();
    if (n.Parent() != container_.Get()) n.SetParent(container_.Get(), false);
    UiRect& r = EnsureRect(n);
    r.SetAnchors({0, 1}, {1, 1});
    r.SetPivot({0.5f, 1});
    r.SetSizeDelta({0, sizes_[i]});
    r.SetAnchoredPosition({0, -offsets_[i]});
    cell->dataIndex = cell->cellIndex = static_cast<int>(i);
    // Activated only after index and rectangle are set, so enable callbacks see the row in place.
    n.SetActive(true);
    active_[static_cast<int>(i)] = cell;
    cell->RefreshCellView();
  }
}

namespace {
const detail::Registrar kRegister([] {
  auto& r = TypeRegistry::Global();
  r.Register<ScrollerCell, Component>("ScrollerCell");
  r.Register<RecyclingScroller, Component>("RecyclingScroller", [](TypeBuilder<RecyclingScroller>& t) {
    t.Field("spacing", &RecyclingScroller::spacing)
        .Field("paddingTop", &RecyclingScroller::paddingTop)
        .Field("paddingBottom", &RecyclingScroller::paddingBottom);
  });
});
}  // namespace

// Referenced by the engine so this unit's registrations are always linked.
namespace detail {
void LinkUnit_scroller() {}
}  // namespace detail

}  // namespace engine
