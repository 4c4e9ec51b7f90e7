/*
 * Runs two puzzles on the shared level base: drops that fuse until one is left, and wire tiles
 * turned until the lamps reach a source. In the first, a drop's drag and click handlers call the
 * level, which looks for a partner, starts the tweens and counts the active drops once the growth
 * ends. In the second, a wire turns its own matrix, then the level copies it into FieldMatrix and
 * searches from each lamp. A matrix must therefore be turned before it is copied.
 */
#include "levels/merging.h"

#include <algorithm>
#include <cmath>

#include "engine/core/routine.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/rect.h"

ENGINE_REGISTER_TYPE(GameLevelMergeableDrops, GameLevel) {
  type.Field("_boundaries", &GameLevelMergeableDrops::_boundaries)
      .Field("_items", &GameLevelMergeableDrops::_items)
      .Field("_tolerance", &GameLevelMergeableDrops::_tolerance)
      .Field("animationSpeed", &GameLevelMergeableDrops::animationSpeed)
      .Method("OnItemDrag", &GameLevelMergeableDrops::OnItemDrag)
      .Method("OnItemEndDrag", &GameLevelMergeableDrops::OnItemEndDrag);
}

ENGINE_REGISTER_TYPE(MergeableDropItem, GameLevelItem) {
  type.Field("LevelController", &MergeableDropItem::LevelController)
      .Field("StartPosition", &MergeableDropItem::StartPosition)
      .Field("StartRect", &MergeableDropItem::StartRect)
      .Field("Shadow", &MergeableDropItem::Shadow)
      .Field("Image", &MergeableDropItem::Image)
      .Field("WrongSign", &MergeableDropItem::WrongSign)
      .Method("OnClick", &MergeableDropItem::OnClick)
      .Method("ShowWrongSign", &MergeableDropItem::ShowWrongSign)
      .Method("EnabledRaycast", &MergeableDropItem::EnabledRaycast)
      .Method("HideItem", &MergeableDropItem::HideItem)
      .Method("ShowItem", &MergeableDropItem::ShowItem)
      .Method("ResetLevel", &MergeableDropItem::ResetLevel);
}

ENGINE_REGISTER_TYPE(LevelRotateWiresItem, GameLevelItem) {
  type.Field("LevelController", &LevelRotateWiresItem::LevelController)
      .Field("MatrixPositionX", &LevelRotateWiresItem::MatrixPositionX)
      .Field("MatrixPositionY", &LevelRotateWiresItem::MatrixPositionY);
}

ENGINE_REGISTER_TYPE(LevelRotateWiresLamp, LevelRotateWiresItem) {
  type.Field("OnState", &LevelRotateWiresLamp::OnState);
}

ENGINE_REGISTER_TYPE(LevelRotateWiresSource, LevelRotateWiresItem) {}

static const ::engine::detail::Registrar rotationDirectionRegistrar([] {
  using D = LevelRotateWiresWire::RotationDirection;
  ::engine::TypeRegistry::Global().RegisterEnum<D>(
      "LevelRotateWiresWire.RotationDirection", {{"Up", D::Up}, {"Right", D::Right}, {"Down", D::Down}, {"Left", D::Left}});
});

static const ::engine::detail::Registrar cellTypeRegistrar([] {
  using C = GameLevelRotateWires::CellType;
  ::engine::TypeRegistry::Global().RegisterEnum<C>(
      "GameLevelRotateWires.CellType", {{"None", C::None}, {"Wire", C::Wire}, {"Source", C::Source}, {"Lamp", C::Lamp}});
});

ENGINE_REGISTER_RECORD_AS(LevelRotateWiresWire::TilesRow, "LevelRotateWiresWire.TilesRow") {
  type.Field("cols", &LevelRotateWiresWire::TilesRow::cols);
}

ENGINE_REGISTER_TYPE(LevelRotateWiresWire, LevelRotateWiresItem) {
  type.Field("Interactable", &LevelRotateWiresWire::Interactable)
      .Field("Image", &LevelRotateWiresWire::Image)
      .Field("StartDirection", &LevelRotateWiresWire::StartDirection)
      .Field("Tiles", &LevelRotateWiresWire::Tiles)
      .Method("Rotate", &LevelRotateWiresWire::Rotate)
      .Method("UpdateMatrix", &LevelRotateWiresWire::UpdateMatrix)
      .Method("ResetLevel", &LevelRotateWiresWire::ResetLevel);
}

ENGINE_REGISTER_TYPE(GameLevelRotateWires, GameLevel) {
  type.Field("TilesMapSizeX", &GameLevelRotateWires::TilesMapSizeX)
      .Field("TilesMapSizeY", &GameLevelRotateWires::TilesMapSizeY)
      .Method("OnWireRotated", &GameLevelRotateWires::OnWireRotated)
      .Method("CheckLampsConnected", &GameLevelRotateWires::CheckLampsConnected);
}

namespace {

engine::Vec3 Scaled(float v) { return {v, v, 1}; }

}  // namespace

// ---- drops level ---------------------------------------------------------------------------

void GameLevelMergeableDrops::OnEnable() { GetEngine().Module<engine::Input>().SetMultiTouchEnabled(false); }

void GameLevelMergeableDrops::OnDisable() { GetEngine().Module<engine::Input>().SetMultiTouchEnabled(true); }

// The corners are read once, after the reset, and serve the later drags. Without a boundary
// rectangle the flag stays false and drags go unclamped.
void GameLevelMergeableDrops::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
  if (engine::UiRect* bounds = _boundaries ? engine::RectOf(*_boundaries) : nullptr) {
    _screenCorners = bounds->WorldCorners();
    _isScreenCornersAssigned = true;
  }
}

void GameLevelMergeableDrops::ResetLevel() {
  // Only the drops and the level-start advertisement: LevelActive is never read here.
  CountReset();
  for (const auto& d : _items)
    if (MergeableDropItem* drop = d.Get()) drop->ResetLevel();
  ShowLevelStartAd();
}

// Wins at exactly one active drop. A merge deactivates one drop, so three drops need two merges:
// the first leaves two, the second leaves one.
void GameLevelMergeableDrops::CheckLevelFinished() {
  int left = 0;
  for (const auto& d : _items)
    if (const MergeableDropItem* drop = d.Get(); drop && drop->ActiveAndEnabled()) ++left;
  if (left == 1) FinishLevel();
}

void GameLevelMergeableDrops::OnItemDrag(MergeableDropItem* item) {
  if (item && _isScreenCornersAssigned) AdjustItemPosition(*item);
}

// Merges with the first drop in list order that is in reach, which need not be the nearest. The
// released drop survives and grows while its partner fades and is hidden. Taps use this too, and
// false makes them show the wrong sign.
bool GameLevelMergeableDrops::OnItemEndDrag(MergeableDropItem* dropItem) {
  if (!dropItem || !dropItem->CachedRect()) return false;
  const engine::Vec2 p = dropItem->CachedRect()->AnchoredPosition();
  const float s = dropItem->GetTransform().LocalScale().x;
  for (const auto& entry : _items) {
    MergeableDropItem* item = entry.Get();
    // A hidden drop keeps its last position, so without the Shown test a released drop could join
    // one that is already gone.
    if (!item || item == dropItem || !item->Shown() || !item->CachedRect()) continue;
    const engine::Vec2 q = item->CachedRect()->AnchoredPosition();
    const float t = item->GetTransform().LocalScale().x;
    if (!IsItemsCloseEnough(p, q, s, t)) continue;
    // Neither drop can be picked up while the tweens move it. The survivor gets its raycast back
    // when its growth ends, the partner when it is reset.
    DisableRaycastForItems(*dropItem, *item);
    MoveItemsToMiddlePoint(*dropItem, *item, CalculateMiddlePoint(*dropItem, *item));
    ScaleItems(*item, *dropItem, CalculateNewScale(s, t));
    CheckLevelFinished();  // the hidden drop is still shown here: no win yet
    return true;
  }
  return false;
}

// Both scales count, so bigger drops reach farther. With the default tolerance of 100, two drops
// of scale 1 merge below 200 units, scales 1.5 and 1 below 250. Anchored positions compare
// properly only between drops with the same parent and anchors.
bool GameLevelMergeableDrops::IsItemsCloseEnough(engine::Vec2 dropPosition, engine::Vec2 itemPosition, float dropScale,
                                                 float itemScale) const {
  return engine::Vec2::Distance(dropPosition, itemPosition) < (dropScale + itemScale) * _tolerance;
}

void GameLevelMergeableDrops::DisableRaycastForItems(MergeableDropItem& dropItem, MergeableDropItem& item) {
  dropItem.EnabledRaycast(false);
  item.EnabledRaycast(false);
}

// Averages two points, each half a rectangle's height below its drop's position. Positions (0,
// 100) and (200, 100) with heights of 80 give (100, 60, 0).
engine::Vec3 GameLevelMergeableDrops::CalculateMiddlePoint(MergeableDropItem& dropItem, MergeableDropItem& item) const {
  auto lowered = [](MergeableDropItem& d) {
    const engine::Vec3 p = d.GetTransform().Position();
    const float half = d.CachedRect() ? d.CachedRect()->Size().y * 0.5f : 0.f;
    return engine::Vec2{p.x, p.y - half};
  };
  const engine::Vec2 a = lowered(dropItem);
  const engine::Vec2 b = lowered(item);
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, 0};
}

void GameLevelMergeableDrops::MoveItemsToMiddlePoint(MergeableDropItem& dropItem, MergeableDropItem& item,
                                                     engine::Vec3 middlePoint) {
  auto& tweens = GetEngine().Module<engine::Tweens>();
  const float seconds = animationSpeed * 0.35f;
  tweens.Move(dropItem.GetTransform(), middlePoint, seconds).SetEase(engine::Ease::InQuad);
  tweens.Move(item.GetTransform(), middlePoint, seconds).SetEase(engine::Ease::InQuad);
}

// Adds half of the smaller scale to the larger, whichever drop was dragged: 1 and 1 give 1.5, then
// 1.5 and 1 give 2.
float GameLevelMergeableDrops::CalculateNewScale(float dropScale, float itemScale) {
  return std::max(dropScale, itemScale) + std::min(dropScale, itemScale) * 0.5f;
}

// The partner must be hidden before the survivor's callback counts the drops. At animationSpeed
// 0.4 the fade ends after 0.12 seconds and the growth after 0.33, so the partner is out of the
// count by then.
void GameLevelMergeableDrops::ScaleItems(MergeableDropItem& item, MergeableDropItem& dropItem, float newScale) {
  item.HideItem(animationSpeed);
  engine::Ref<GameLevelMergeableDrops> self = this;
  dropItem.StartScaleTween(newScale, animationSpeed, [self] {
    if (self) self->CheckLevelFinished();
  });
}

void GameLevelMergeableDrops::AdjustItemPosition(MergeableDropItem& item) {
  if (!_isScreenCornersAssigned) return;
  engine::Transform& t = item.GetTransform();
  engine::Vec3 p = t.Position();
  // std::clamp needs an upper bound that is not below the lower one. The inner std::max ensures
  // this for a flipped rectangle, which then pins the drop to corner 0.
  p.x = std::clamp(p.x, _screenCorners[0].x, std::max(_screenCorners[0].x, _screenCorners[2].x));
  p.y = std::clamp(p.y, _screenCorners[0].y, std::max(_screenCorners[0].y, _screenCorners[2].y));
  t.SetPosition(p);
}

// ---- drop ----------------------------------------------------------------------------------

engine::UiRect* MergeableDropItem::CachedRect() const { return engine::RectOf(GetNode()); }

void MergeableDropItem::OnStart() {
  if (!LevelController) {
    auto levels = GetWorld().FindAll<GameLevelMergeableDrops>();
    if (!levels.empty()) LevelController = levels.front();
  }
  StartRoutine(Start());
}

engine::Routine MergeableDropItem::Start() {
  // Read before this routine's reset, because ResetItem restores this scale and a merge changes
  // the transform.
  mStartScale = GetTransform().LocalScale();
  if (Shadow) Shadow->GetNode().SetActive(false);
  co_await engine::NextFrame{};
  ResetLevel();
}

// Stops the running tweens now and restores the drop a frame later in ResetItem. A fade or growth
// left running would go on changing the values being restored.
void MergeableDropItem::ResetLevel() {
  auto& tweens = GetEngine().Module<engine::Tweens>();
  if (Image) tweens.Kill(*Image);
  if (Shadow) tweens.Kill(*Shadow);
  if (_scaleSequence) _scaleSequence.Kill();
  // A merge under way also stops moving, or it would carry the drop off its start place.
  tweens.Kill(GetNode());
  StartTask(ResetItem());
}

engine::Task<> MergeableDropItem::ResetItem() {
  co_await engine::NextFrame{};
  if (engine::Node* start = StartRect.Get()) {
    GetTransform().SetPosition(start->GetTransform().Position());
  } else if (engine::UiRect* rect = CachedRect()) {
    rect->SetAnchoredPosition(StartPosition);
  }
  GetTransform().SetLocalScale(mStartScale);
  if (Shadow) Shadow->GetNode().SetActive(false);
  // HideItem deactivates a drop that was merged away, so its node is switched on again here and
  // ShowItem then undoes the fade.
  GetNode().SetActive(true);
  EnabledRaycast(true);
  ShowItem();
}

void MergeableDropItem::OnBeginDrag(engine::PointerData& data) {
  mStartDragPosition = GetTransform().Position();
  mStartDragPointerPosition = engine::Vec3(data.position, 0);
  onDrag = true;
  GetNode().SetAsLastSibling();
  if (Shadow) Shadow->GetNode().SetActive(true);
}

void MergeableDropItem::OnDrag(engine::PointerData& data) {
  // Works from the whole distance since the drag began, not from single steps, so clamping causes
  // no drift. A drop at x 100 grabbed at 110 stands at 140 when the pointer is at 150.
  GetTransform().SetPosition(mStartDragPosition + (engine::Vec3(data.position, 0) - mStartDragPointerPosition));
  if (GameLevelMergeableDrops* level = LevelController.Get()) level->OnItemDrag(this);
}

void MergeableDropItem::OnEndDrag(engine::PointerData& /*data*/) {
  if (Shadow) Shadow->GetNode().SetActive(false);
  // The click that ends a drag comes before this; a drag released off the drop has none, and the
  // flag must not swallow the next real tap.
  onDrag = false;
  if (GameLevelMergeableDrops* level = LevelController.Get()) level->OnItemEndDrag(this);
}

// A tap tries to merge at the drop's present place and wobbles only if no partner is in reach. A
// click that ends a drag just clears the flag, since OnEndDrag does the merge test for that
// release.
void MergeableDropItem::OnClick() {
  if (onDrag) {
    onDrag = false;
    return;
  }
  GameLevelMergeableDrops* level = LevelController.Get();
  if (level && level->OnItemEndDrag(this)) return;
  // Taps are shut out for the 0.301 seconds of the wobble. A second wobble begun midway would take
  // a stretched scale as the resting size and end on it.
  EnabledRaycast(false);
  auto& tweens = GetEngine().Module<engine::Tweens>();
  engine::Transform& t = GetTransform();
  const engine::Vec3 scale = t.LocalScale();
  if (_sequence) _sequence.Kill();
  engine::Ref<MergeableDropItem> self = this;
  _sequence = tweens.NewSequence();
  _sequence.Append(tweens.Scale(t, scale * 1.065f, 0.067f).SetEase(engine::Ease::OutQuad))
      .Append(tweens.Scale(t, scale * 0.93f, 0.1f).SetEase(engine::Ease::InOutQuad))
      .Append(tweens.Scale(t, scale, 0.134f).SetEase(engine::Ease::InOutQuad))
      .AppendCallback([self] {
        if (self) self->EnabledRaycast(true);
      });
  ShowWrongSign();
}

void MergeableDropItem::ShowWrongSign() {
  engine::Image* sign = WrongSign.Get();
  if (!sign) return;
  auto& tweens = GetEngine().Module<engine::Tweens>();
  // The old run is stopped so that it cannot switch the sign off during the new one. A full run
  // lasts 0.5 seconds: 0.1 in, 0.2 held, 0.2 out.
  if (wrongSign_) wrongSign_.Kill();
  sign->GetNode().SetActive(true);
  sign->color = engine::Color{1, 0, 0, 0};
  // A drop scale of 2 gives the sign 0.5. Zero has no inverse, so 1 is used instead.
  const engine::Vec3 drop = GetTransform().LocalScale();
  // Compensates the drop's growth so that the sign keeps its size.
  sign->GetTransform().SetLocalScale({drop.x != 0 ? 1 / drop.x : 1, drop.y != 0 ? 1 / drop.y : 1, 1});
  engine::Ref<engine::Image> ref = sign;
  wrongSign_ = tweens.NewSequence();
  wrongSign_.Append(tweens.Fade(*sign, 1, 0.1f))
      .AppendInterval(0.2f)
      .Append(tweens.Fade(*sign, 0, 0.2f))
      .AppendCallback([ref] {
        if (ref) ref->GetNode().SetActive(false);
      });
}

void MergeableDropItem::EnabledRaycast(bool value) {
  if (Image) Image->raycastTarget = value;
}

// Fades the image and shadow together, then deactivates the node. The hiding hangs on the shadow's
// fade if there is a shadow, otherwise on the image's, so it runs once; with neither, the node
// goes at once.
void MergeableDropItem::HideItem(float speed) {
  auto& tweens = GetEngine().Module<engine::Tweens>();
  engine::Ref<MergeableDropItem> self = this;
  auto hide = [self] {
    if (self) self->GetNode().SetActive(false);
  };
  if (Image) {
    engine::Tween fade = tweens.Fade(*Image, 0, speed * 0.3f);
    if (!Shadow) fade.OnComplete(hide);
  }
  if (Shadow) tweens.Fade(*Shadow, 0, speed * 0.3f).OnComplete(hide);
  if (!Image && !Shadow) hide();
}

void MergeableDropItem::ShowItem() {
  if (Image) Image->color = engine::Color{1, 1, 1, 1};
  if (Shadow) Shadow->color = engine::Color{1, 1, 1, 0.25f};
}

// Grows to the target, overshoots, dips and settles. Only the first step follows speed; the rest
// takes a fixed 0.19 seconds, so a speed of 0.4 gives 0.14 + 0.19 = 0.33 in all.
void MergeableDropItem::StartScaleTween(float scale, float speed, std::function<void()> onCompleteAction) {
  auto& tweens = GetEngine().Module<engine::Tweens>();
  engine::Transform& t = GetTransform();
  if (_scaleSequence) _scaleSequence.Kill();
  engine::Ref<MergeableDropItem> self = this;
  _scaleSequence = tweens.NewSequence();
  _scaleSequence.Append(tweens.Scale(t, Scaled(scale), speed * 0.35f).SetEase(engine::Ease::InQuad))
      .Append(tweens.Scale(t, Scaled(scale * 1.065f), 0.045f).SetEase(engine::Ease::OutQuad))
      .Append(tweens.Scale(t, Scaled(scale * 0.95f), 0.065f).SetEase(engine::Ease::InOutQuad))
      .Append(tweens.Scale(t, Scaled(scale), 0.08f).SetEase(engine::Ease::InOutQuad))
      .AppendCallback([self, onCompleteAction] {
        if (self) self->EnabledRaycast(true);
        if (onCompleteAction) onCompleteAction();
      });
}

// ---- wires ---------------------------------------------------------------------------------

void GameLevelRotateWires::OnStart() {
  GameLevel::OnStart();
  mWires.clear();
  mLamps.clear();
  mSources.clear();
  for (auto* w : GetWorld().FindAll<LevelRotateWiresWire>()) mWires.emplace_back(w);
  for (auto* l : GetWorld().FindAll<LevelRotateWiresLamp>()) mLamps.emplace_back(l);
  for (auto* s : GetWorld().FindAll<LevelRotateWiresSource>()) mSources.emplace_back(s);
  ResetLevel();
}

// Rebuilds the grid from sources, lamps and then the wires as they are turned now. Wires write
// their whole square, empty cells included, so a lamp or source needs a cell outside those
// squares.
void GameLevelRotateWires::ResetLevel() {
  GameLevel::ResetLevel();
  // Negative sizes count as 0. Inside tests against the same two sizes, so changing them calls for
  // a reset before the next copy.
  FieldMatrix.assign(static_cast<std::size_t>(std::max(TilesMapSizeX, 0)),
                     std::vector<CellType>(static_cast<std::size_t>(std::max(TilesMapSizeY, 0)), CellType::None));
  for (const auto& s : mSources)
    if (s && Inside(s->MatrixPositionX, s->MatrixPositionY))
      FieldMatrix[static_cast<std::size_t>(s->MatrixPositionX)][static_cast<std::size_t>(s->MatrixPositionY)] = CellType::Source;
  for (const auto& l : mLamps)
    if (l && Inside(l->MatrixPositionX, l->MatrixPositionY))
      FieldMatrix[static_cast<std::size_t>(l->MatrixPositionX)][static_cast<std::size_t>(l->MatrixPositionY)] = CellType::Lamp;
  LevelActive = false;  // copying only: no lamp test at a reset
  for (const auto& w : mWires) OnWireRotated(w.Get());
  LevelActive = true;
}

// Copies the turned square into the grid from the wire's top-left cell: for a wire at (2, 3),
// column 1, row 0 lands in cell (3, 3). Writing None for empty cells is what clears the previous
// turn. Cells outside the grid are skipped.
void GameLevelRotateWires::OnWireRotated(LevelRotateWiresWire* wire) {
  if (!wire) return;
  const auto& m = wire->OrientedMatrix;
  const std::size_t n = m.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const int x = wire->MatrixPositionX + static_cast<int>(j);
      const int y = wire->MatrixPositionY + static_cast<int>(i);
      if (!Inside(x, y)) continue;
      FieldMatrix[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = m[j][i] ? CellType::Wire : CellType::None;
    }
  if (LevelActive) CheckLampsConnected();
}

// Searches a copy of the grid, so the marks never reach FieldMatrix. The loop goes on after a dark
// lamp because each lamp's OnState has to be set for the new turn.
void GameLevelRotateWires::CheckLampsConnected() {
  std::vector<std::vector<int>> field(FieldMatrix.size());
  for (std::size_t x = 0; x < FieldMatrix.size(); ++x)
    for (CellType c : FieldMatrix[x])
      field[x].push_back(c == CellType::Wire || c == CellType::Lamp ? CODE_WIRE
                         : c == CellType::Source                    ? CODE_SOURCE
                                                                    : CODE_NONE);
  bool all = true;
  for (const auto& l : mLamps) {
    LevelRotateWiresLamp* lamp = l.Get();
    if (!lamp) continue;
    const bool lit =
        Inside(lamp->MatrixPositionX, lamp->MatrixPositionY) && FindConnectionToSource(field, lamp->MatrixPositionX, lamp->MatrixPositionY);
    if (lamp->OnState) lamp->OnState->SetActive(lit);
    all = all && lit;
  }
  if (all) FinishLevel();
}

// Depth-first search over the four neighbours. The first position must lie inside the field, since
// the cell is read before any bounds test; the recursion checks its own neighbours.
bool GameLevelRotateWires::FindConnectionToSource(std::vector<std::vector<int>>& field, int x, int y) {
  const auto ux = static_cast<std::size_t>(x);
  const auto uy = static_cast<std::size_t>(y);
  int& cell = field[ux][uy];
  if (cell == CODE_SOURCE) return true;
  if (cell != CODE_WIRE) return false;
  // The mark keeps the search from stepping back or circling a loop without end.
  cell = CODE_CHECKED_WIRE;
  const int sizeX = static_cast<int>(field.size());
  const int sizeY = static_cast<int>(field[ux].size());
  const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
  bool found = false;
  for (const auto& p : next) {
    if (p[0] < 0 || p[1] < 0 || p[0] >= sizeX || p[1] >= sizeY) continue;
    if (FindConnectionToSource(field, p[0], p[1])) {
      found = true;
      break;
    }
  }
  // The mark comes off whether or not a source was found, so the next lamp gets a clean field.
  // Left in place, it would make wire shared by two lamps a dead end for the second.
  field[ux][uy] = CODE_WIRE;
  return found;
}

// ---- wire ----------------------------------------------------------------------------------

void LevelRotateWiresWire::ResetLevel() {
  if (Interactable) Direction = StartDirection;
  UpdateMatrix();
}

// Builds the matrix from Tiles each time, so the result depends on Direction alone and not on
// earlier turns. Tiles is read as [row][column], the result written as [column][row]. Missing
// cells of short rows stay empty.
void LevelRotateWiresWire::UpdateMatrix() {
  if (Tiles.empty() || Tiles.front().cols.empty()) return;
  const std::size_t n = Tiles.size();
  OrientedMatrix.assign(n, std::vector<char>(n, 0));
  float angle = 0;
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t k = 0; k < n && k < Tiles[r].cols.size(); ++k) {
      const char tile = Tiles[r].cols[k] ? 1 : 0;
      // With n = 3, follow the top middle tile, row 0, column 1: Up puts it at [1][0], Right at
      // [2][1] on the right edge, Down at [1][2] at the bottom, Left at [0][1] on the left edge.
      switch (Direction) {
        case RotationDirection::Up: OrientedMatrix[k][r] = tile; break;
        case RotationDirection::Right: OrientedMatrix[n - 1 - r][k] = tile; break;
        case RotationDirection::Down: OrientedMatrix[n - 1 - k][n - 1 - r] = tile; break;
        case RotationDirection::Left: OrientedMatrix[r][n - 1 - k] = tile; break;
      }
    }
  switch (Direction) {
    case RotationDirection::Up: angle = 0; break;
    case RotationDirection::Right: angle = -90; break;
    case RotationDirection::Down: angle = 180; break;
    case RotationDirection::Left: angle = 90; break;
  }
  engine::Node* image = Image.Get();
  if (!image) return;
  // A second tap can come within the 0.2 seconds of a turn, so the old tween is stopped first. The
  // matrix is already new by then and does not wait for the picture.
  if (turn_) turn_.Kill();
  if (Interactable) {
    turn_ = GetEngine().Module<engine::Tweens>().LocalRotate(image->GetTransform(), {0, 0, angle}, ROTATION_DURATION);
  } else {
    image->GetTransform().SetLocalRotation(engine::Quat::Euler(0, 0, angle));
  }
}

void LevelRotateWiresWire::Rotate() {
  if (!Interactable) return;
  if (GameLevel* level = LevelController.Get(); level && !level->LevelActive) return;
  // From Left the remainder leads back to Up: (3 + 1) % 4 = 0. The enum values must stay in
  // clockwise order.
  Direction = static_cast<RotationDirection>((static_cast<int>(Direction) + 1) % 4);
  UpdateMatrix();
  // Comes after UpdateMatrix because the level copies OrientedMatrix. Without a level of this kind
  // the wire still turns, but no lamp test follows.
  if (auto* level = dynamic_cast<GameLevelRotateWires*>(LevelController.Get())) level->OnWireRotated(this);
}
