/*
 * Moves a UI item with the pointer and tells the level through three callbacks. OnBeginDrag
 * records where the item and the pointer are, OnDrag places the item from those two records, and
 * OnEndDrag tidies up through FinishDrag before it calls back, so an end handler finds the item
 * under its own parent again. OnDrag relies on the records of a preceding OnBeginDrag.
 */
#include "game/levelkit/draggable_item.h"

#include "engine/core/log.h"
#include "engine/device/screen.h"

ENGINE_REGISTER_TYPE(DraggableItem, GameLevelItem) {
  type.Field("StartPosition", &DraggableItem::StartPosition)
      .Field("StartRect", &DraggableItem::StartRect)
      .Field("DragContainer", &DraggableItem::DragContainer)
      .Field("Interactable", &DraggableItem::Interactable)
      .Field("KeepInScreenBounds", &DraggableItem::KeepInScreenBounds)
      .Field("BeginDragCallback", &DraggableItem::BeginDragCallback)
      .Field("DragCallback", &DraggableItem::DragCallback)
      .Field("EndDragCallback", &DraggableItem::EndDragCallback)
      .Field("mShadow", &DraggableItem::mShadow)
      .Method("ResetPosition", &DraggableItem::ResetPosition)
      .Method("MoveToStartDragPosition", &DraggableItem::MoveToStartDragPosition);
}

void MoveItemToStart(engine::Node& item, const engine::UiRect* startRect, engine::Vec2 startPosition) {
  if (startRect) {
    // A world position holds whatever the item's parent is, while the anchored one below depends
    // on the parent at the time of the call.
    item.GetTransform().SetPosition(startRect->Position());
  } else if (engine::UiRect* rect = engine::RectOf(item)) {
    rect->SetAnchoredPosition(startPosition);
  }
}

engine::UiRect* DraggableItem::GetRect() {
  if (!mRect) mRect = engine::RectOf(GetNode());
  return mRect.Get();
}

void DraggableItem::ShowShadow(bool show) {
  if (engine::Shadow* shadow = mShadow.Get()) shadow->SetEnabled(show);
}

void DraggableItem::ResetLevel() {
  MoveItemToStart(GetNode(), StartRect.Get(), StartPosition);
  ShowShadow(false);
}

engine::Routine DraggableItem::Start() {
  if (!GetRect()) engine::LogError("[DraggableItem] " + GetNode().Path() + " has no UI rectangle");
  if (!mShadow) mShadow = Get<engine::Shadow>();
  ShowShadow(false);
  // A position given to the item during its starting frame is overwritten by the reset after this
  // wait.
  co_await engine::NextFrame{};
  ResetLevel();
}

void DraggableItem::ResetPosition() { ResetLevel(); }

void DraggableItem::OnBeginDrag(engine::PointerData& data) {
  if (!Interactable) return;
  // Not cleared when the drag ends, so an end callback can still call MoveToStartDragPosition.
  mStartDragPosition = GetTransform().Position();
  mStartDragPointerPosition = data.position;
  if (engine::UiRect* container = DragContainer.Get()) {
    mStartDragParent = GetNode().Parent();
    GetNode().SetParent(&container->GetNode(), true);
  } else {
    GetNode().SetAsLastSibling();
  }
  ShowShadow(true);
  BeginDragCallback.Invoke(this);
}

void DraggableItem::OnDrag(engine::PointerData& data) {
  if (!Interactable) return;
  // Adding the pointer's movement keeps the grabbed spot under the finger: an item at (100, 200)
  // grabbed at (110, 190) goes to (140, 250) when the pointer reaches (150, 240).
  GetTransform().SetPosition(mStartDragPosition + engine::Vec3(data.position - mStartDragPointerPosition));
  DragCallback.Invoke(this);
}

void DraggableItem::OnEndDrag(engine::PointerData& /*data*/) {
  if (!Interactable) return;
  FinishDrag();
  EndDragCallback.Invoke(this);
}

void DraggableItem::FinishDrag() {
  ShowShadow(false);
  // The push happens before the change of parent, which keeps the world position and so keeps the
  // correction.
  if (KeepInScreenBounds) KeepInsideScreen();
  if (engine::Node* parent = mStartDragParent.Get()) {
    GetNode().SetParent(parent, true);
    // Forgotten here so that a later drag without a container does not put the item under an old
    // parent.
    mStartDragParent.Reset();
  }
}

void DraggableItem::KeepInsideScreen() {
  engine::UiRect* rect = GetRect();
  if (!rect) return;
  // The corners are compared directly with the screen size, so world units must equal screen
  // pixels.
  const auto corners = rect->WorldCorners();  // bottom left, top left, top right, bottom right
  const float left = corners[0].x, right = corners[2].x, bottom = corners[0].y, top = corners[1].y;
  const engine::Screen& screen = GetEngine().Module<engine::Screen>();
  const auto width = static_cast<float>(screen.Width()), height = static_cast<float>(screen.Height());
  // Left before right and bottom before top: an item larger than the screen is pushed by its
  // left or bottom edge only.
  float dx = 0, dy = 0;
  // On a screen 1080 wide, an item from -30 to 170 moves 30 right, and one from 1000 to 1200 moves
  // 120 left.
  if (left < 0) dx = -left;
  else if (right > width) dx = width - right;
  if (bottom < 0) dy = -bottom;
  else if (top > height) dy = height - top;
  if (dx != 0 || dy != 0) GetTransform().SetPosition(GetTransform().Position() + engine::Vec3(dx, dy, 0));
}

void DraggableItem::MoveToStartDragPosition() { GetTransform().SetPosition(mStartDragPosition); }
