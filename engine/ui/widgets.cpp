/*
 * Implements the interactive UI components: pointer-driven controls, value displays, scrolling,
 * layout, swipe detection and text entry, plus their registration by name. Pointer callbacks or
 * per-frame OnUpdate calls change a component's own state, which is then written to the linked
 * graphics or rectangles and announced through events. Controls derived from Selectable share its
 * hover, press and interactable state, and its tint is recomputed from that state. Listeners run
 * synchronously and may destroy the component that called them, so several methods hold a Ref to
 * themselves and test it before going on.
 */
#include "engine/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/content/content_check.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui.h"

namespace engine {

// ---- Selectable -------------------------------------------------------------------------------

void Selectable::OnCreate() {
  // A graphic assigned beforehand is kept; only an empty reference falls back to the one on the
  // same node.
  if (!targetGraphic) targetGraphic = Get<Graphic>();
}

// The component's own flag and its enclosing groups must both allow interaction, so this can be
// false while interactable is true.
bool Selectable::IsInteractable() const { return interactable && GroupInteractable(GetNode()); }

void Selectable::SetInteractable(bool on) {
  interactable = on;
  ApplyState();
}

// The order of the tests is the priority: a disabled control ignores press and hover, and a press
// hides the highlight. The flags keep being recorded while disabled, so the right state appears
// once interaction is allowed again.
SelectionState Selectable::State() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pressed_) return SelectionState::Pressed;
  if (hovered_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

// Tints from the state at the moment of the call. Code that writes the interactable field directly
// doesn't pass through here, which is what SetInteractable is for.
void Selectable::ApplyState() {
  Graphic* g = targetGraphic.Get();
  if (!g) return;
  Color c = colors.normalColor;
  switch (State()) {
    case SelectionState::Normal: c = colors.normalColor; break;
    case SelectionState::Highlighted: c = colors.highlightedColor; break;
    case SelectionState::Pressed: c = colors.pressedColor; break;
    case SelectionState::Disabled: c = colors.disabledColor; break;
  }
  float m = colors.colorMultiplier;
  // The multiplier applies to alpha too, and each channel is capped at 1: 0.8 with a multiplier of
  // 1.5 gives 1.2, stored as 1.
  g->tint = Color(std::min(1.f, c.r * m), std::min(1.f, c.g * m), std::min(1.f, c.b * m), std::min(1.f, c.a * m));
}

void Selectable::OnPointerDown(PointerData&) {
  pressed_ = true;
  ApplyState();
}
void Selectable::OnPointerUp(PointerData&) {
  pressed_ = false;
  ApplyState();
}
void Selectable::OnPointerEnter(PointerData&) {
  hovered_ = true;
  ApplyState();
}
void Selectable::OnPointerExit(PointerData&) {
  hovered_ = false;
  ApplyState();
}

// ---- Button -----------------------------------------------------------------------------------

void Button::Press() {
  if (!ActiveAndEnabled() || !IsInteractable()) return;
  // A click listener may destroy this button, so the reference is tested before uiEventName and
  // the node are read. The named event goes out after all onClick listeners have run.
  Ref<Button> self(this);
  onClick.Invoke();
  if (self && !uiEventName.empty()) GetEngine().Module<Ui>().Send(uiEventName, &GetNode());
}

void Button::OnPointerClick(PointerData&) { Press(); }

// ---- PointerEvents ----------------------------------------------------------------------------

void PointerEvents::OnPointerDown(PointerData&) { onPointerDown.Invoke(); }
void PointerEvents::OnPointerUp(PointerData&) { onPointerUp.Invoke(); }
void PointerEvents::OnPointerClick(PointerData& data) {
  Ref<PointerEvents> self(this);
  onClick.Invoke();
  // Exactly 2, so a third click in the same series raises onClick alone. The second click raises
  // both events, onClick first.
  if (self && data.clickCount == 2) onDoubleClick.Invoke();
}

// ---- Toggle -----------------------------------------------------------------------------------

void Toggle::OnEnable() {
  Selectable::OnEnable();
  // isOn is a plain field that can be set without SetIsOn, so the graphic is brought into line on
  // each enable.
  ShowGraphic();
}

void Toggle::ShowGraphic() {
  if (Graphic* g = graphic.Get()) g->SetEnabled(isOn);
}

// Setting the current value again does nothing and raises no event. notify governs this toggle's
// event only; it isn't passed on to group members that get switched off as a result.
void Toggle::SetIsOn(bool on, bool notify) {
  if (isOn == on) return;
  ToggleGroup* g = group.Get();
  // Only an active toggle is held on by its group; an inactive one can be switched off even when
  // it is the last.
  if (!on && g && !g->allowSwitchOff && ActiveAndEnabled()) {
    // The last one on in a group that must keep one stays on.
    bool another = false;
    for (Toggle* t : g->Members())
      if (t != this && t->isOn) another = true;
    if (!another) return;
  }
  // Must come before NotifyOn. With A on and B being switched on, the group calls
  // A.SetIsOn(false), and A may go off only because it already finds B on. A's change therefore
  // completes before B raises its own event.
  isOn = on;
  ShowGraphic();
  if (on && g) g->NotifyOn(*this);
  if (notify) onValueChanged.Invoke(isOn);
}

void Toggle::OnPointerClick(PointerData&) {
  if (!ActiveAndEnabled() || !IsInteractable()) return;
  SetIsOn(!isOn);
}

// Membership is held only in Toggle::group, so each call searches the world's toggles and there is
// no list to keep in step. The cost grows with the number of toggles in the world.
std::vector<Toggle*> ToggleGroup::Members() const {
  std::vector<Toggle*> out;
  for (Toggle* t : GetWorld().FindAll<Toggle>())
    if (t->group.Get() == this) out.push_back(t);
  return out;
}

// Switches off the other members. The list is held as Refs because each SetIsOn can run listeners
// that destroy a later member, which then reads as null and is skipped.
void ToggleGroup::NotifyOn(Toggle& on) {
  std::vector<Ref<Toggle>> members;
  for (Toggle* t : Members()) members.emplace_back(t);
  for (auto& r : members)
    if (Toggle* t = r.Get(); t && t != &on && t->isOn) t->SetIsOn(false);
}

bool ToggleGroup::AnyOn() const {
  for (Toggle* t : Members())
    if (t->isOn) return true;
  return false;
}

// ---- Slider -----------------------------------------------------------------------------------

void Slider::OnEnable() {
  Selectable::OnEnable();
  UpdateVisuals();
}

// Equal limits give 0 rather than a division by zero. Reversed limits work as well: with minValue
// 10, maxValue 0 and value 2.5 the result is -7.5 / -10 = 0.75.
float Slider::NormalizedValue() const {
  return maxValue == minValue ? 0.f : Clamp01((value - minValue) / (maxValue - minValue));
}

void Slider::SetNormalizedValue(float n) { SetValue(LerpUnclamped(minValue, maxValue, Clamp01(n))); }

void Slider::SetValue(float v, bool notify) {
  // The limits may be given in either order, so they are sorted before clamping.
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = Clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  // An unchanged value raises no event, but the visuals are still refreshed because a limit may
  // have moved: value 5 in 0..10 sits at 0.5, and in 0..20 at 0.25.
  if (v == value) {
    UpdateVisuals();
    return;
  }
  value = v;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(value);
}

// Setting the value again pulls it into the new range and redraws. Raising the minimum from 0 to 5
// in a range ending at 10 turns a value of 3 into 5 and raises onValueChanged.
void Slider::SetMinValue(float v) {
  minValue = v;
  SetValue(value, true);
}

void Slider::SetMaxValue(float v) {
  maxValue = v;
  SetValue(value, true);
}

// Positions are expressed as anchors, so fill and handle follow the parent's size without another
// call. Both anchors are overwritten, and the cross axis is stretched to 0..1.
void Slider::UpdateVisuals() {
  float n = NormalizedValue();
  const bool reverse = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
  const bool vertical = direction == SliderDirection::BottomToTop || direction == SliderDirection::TopToBottom;
  if (UiRect* f = fillRect.Get()) {
    Vec2 mn{0, 0}, mx{1, 1};
    // The references pick the axis once, so the code below serves all four directions. At n =
    // 0.25, LeftToRight fills 0 to 0.25 and RightToLeft fills 0.75 to 1.
    float& lo = vertical ? mn.y : mn.x;
    float& hi = vertical ? mx.y : mx.x;
    if (reverse) lo = 1 - n;
    else hi = n;
    f->SetAnchors(mn, mx);
  }
  if (UiRect* h = handleRect.Get()) {
    // Both anchors get the same coordinate along the slider's axis, which pins the handle to one
    // point there.
    float pos = reverse ? 1 - n : n;
    Vec2 mn{0, 0}, mx{1, 1};
    (vertical ? mn.y : mn.x) = pos;
    (vertical ? mx.y : mx.x) = pos;
    h->SetAnchors(mn, mx);
  }
}

void Slider::FromPointer(const PointerData& data) {
  UiRect* r = RectOf(GetNode());
  if (!r) return;
  Vec2 local;
  if (!ScreenToLocalPointInRect(*r, data.position, local)) return;
  Rect lr = r->LocalRect();
  const bool vertical = direction == SliderDirection::BottomToTop || direction == SliderDirection::TopToBottom;
  // Distance from the rectangle's low edge as a share of its size; a zero size gives 0 instead of
  // dividing by it. With a left edge at -100, width 200 and the pointer at -50, n is 0.25, or 0.75
  // after the flip for RightToLeft. A pointer beyond the ends gives a value outside 0..1, which
  // SetNormalizedValue clamps.
  float n = vertical ? (lr.height > 0 ? (local.y - lr.y) / lr.height : 0) : (lr.width > 0 ? (local.x - lr.x) / lr.width : 0);
  if (direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom) n = 1 - n;
  SetNormalizedValue(n);
}

void Slider::OnPointerDown(PointerData& data) {
  // The base call records the press and tints. The value then jumps to the pressed point at once,
  // without waiting for a drag.
  Selectable::OnPointerDown(data);
  if (IsInteractable()) FromPointer(data);
}

void Slider::OnDrag(PointerData& data) {
  if (IsInteractable()) FromPointer(data);
}

// ---- ProgressBar ------------------------------------------------------------------------------

void ProgressBar::OnCreate() {
  // shown_ is assigned before Show compares against it, so creation updates the fill without
  // raising onValueChanged.
  Show(target_ = shown_ = Clamp(shown_, std::min(minValue, maxValue), std::max(minValue, maxValue)));
  ShowState(shown_);
}

// Activates the one node whose index matches the distance from minValue, rounded to the nearest
// whole number. With minValue 1, a value of 3 selects index 2, the third node; an index outside
// the list leaves them all inactive.
void ProgressBar::ShowState(float v) {
  if (states.empty()) return;
  const long index = std::lround(v - minValue);
  for (std::size_t i = 0; i < states.size(); ++i)
    if (Node* n = states[i].Get()) n->SetActive(static_cast<long>(i) == index);
}

float ProgressBar::Fraction() const {
  return maxValue == minValue ? 0.f : Clamp01((shown_ - minValue) / (maxValue - minValue));
}

// Fill and anchor are written even when the value is the same, while the event needs a real
// change. During an animation this runs each frame, so listeners receive the intermediate values.
// Only the right anchor moves; its y is kept.
void ProgressBar::Show(float v) {
  bool changed = v != shown_;
  shown_ = v;
  float f = Fraction();
  if (Image* i = fill.Get()) i->fillAmount = f;
  if (UiRect* r = fillRect.Get()) r->SetAnchorMax({f, r->AnchorMax().y});
  if (changed) onValueChanged.Invoke(shown_);
}

void ProgressBar::SetValue(float v, bool instantly) {
  v = Clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
  target_ = v;
  // Without a positive duration, or while the bar is inactive, the value is applied directly.
  // Clearing animating_ first also drops an animation already under way.
  if (instantly || animationSeconds <= 0 || !ActiveAndEnabled()) {
    animating_ = false;
    Show(v);
    ShowState(v);
    return;
  }
  // Starts from what is on screen, not from the old target. If a run from 0 to 10 has reached 4
  // and the value becomes 6, the bar goes from 4 to 6 over a full animationSeconds.
  from_ = shown_;
  elapsed_ = 0;
  animating_ = true;
}

void ProgressBar::OnUpdate() {
  if (!animating_) return;
  // Unscaled time keeps the bar moving when the game's time scale is zero.
  elapsed_ += GetClock().UnscaledDeltaTime();
  float t = Clamp01(elapsed_ / animationSeconds);
  // The last step uses target_ itself, so interpolation rounding can't leave the bar slightly off.
  // The state nodes change only at that point, not along the way.
  Show(t >= 1 ? target_ : LerpUnclamped(from_, target_, t));
  if (t >= 1) {
    animating_ = false;
    ShowState(target_);
  }
}

// ---- ScrollRect -------------------------------------------------------------------------------

UiRect* ScrollRect::View() const {
  if (UiRect* v = viewport.Get()) return v;
  return RectOf(GetNode());
}

// Gives content and view rectangles in the view's local space. The content's corners go through
// world space, so its own scale, rotation and parent are accounted for, and the result is the box
// around them. Returns false when either rectangle is missing.
bool ScrollRect::Bounds(Rect& cb, Rect& vb) const {
  UiRect* c = content.Get();
  UiRect* v = View();
  if (!c || !v) return false;
  vb = v->LocalRect();
  auto corners = c->WorldCorners();
  Vec2 mn{1e30f, 1e30f}, mx{-1e30f, -1e30f};
  for (const Vec3& w : corners) {
    Vec3 l = v->InverseTransformPoint(w);
    mn = {std::min(mn.x, l.x), std::min(mn.y, l.y)};
    mx = {std::max(mx.x, l.x), std::max(mx.y, l.y)};
  }
  cb = Rect::MinMax(mn, mx);
  return true;
}

// 0 means the low edges (left, bottom) line up and 1 the high edges (right, top). With content 300
// high, a view of 100 and the content's bottom 50 below the view's, the result is 50 / 200 = 0.25.
// It isn't clamped, which lets Clamp detect overshoot; an axis where the content fits reads 0.
Vec2 ScrollRect::NormalizedPosition() const {
  Rect cb, vb;
  if (!Bounds(cb, vb)) return {};
  auto axis = [](float cMin, float cSize, float vMin, float vSize) {
    float range = cSize - vSize;
    return range <= 0 ? 0.f : (vMin - cMin) / range;
  };
  return {axis(cb.x, cb.width, vb.x, vb.width), axis(cb.y, cb.height, vb.y, vb.height)};
}

void ScrollRect::SetNormalizedPosition(Vec2 n) {
  Rect cb, vb;
  UiRect* c = content.Get();
  UiRect* v = View();
  if (!Bounds(cb, vb)) return;
  Vec2 shift;
  // The inverse of NormalizedPosition: where the low edge should be, minus where it is. For a view
  // starting at 0, content at -50, a range of 200 and n = 1, the shift is -200 + 50 = -150. An
  // axis where the content fits isn't moved.
  if (cb.width > vb.width) shift.x = (vb.x - Clamp01(n.x) * (cb.width - vb.width)) - cb.x;
  if (cb.height > vb.height) shift.y = (vb.y - Clamp01(n.y) * (cb.height - vb.height)) - cb.y;
  if (ExactlyEqual(shift, Vec2{})) return;
  // Subtracting the transformed origin leaves a pure offset, with the view's rotation and scale
  // but not its position.
  Vec3 worldShift = v->TransformPoint({shift.x, shift.y, 0}) - v->TransformPoint({0, 0, 0});
  c->SetPosition(c->Position() + worldShift);
  onValueChanged.Invoke();
}

// The other axis is passed back at its current position, so only one is meant to change.
void ScrollRect::SetVerticalNormalizedPosition(float y) { SetNormalizedPosition({NormalizedPosition().x, y}); }
void ScrollRect::SetHorizontalNormalizedPosition(float x) { SetNormalizedPosition({x, NormalizedPosition().y}); }

void ScrollRect::Clamp() {
  Vec2 n = NormalizedPosition();
  Vec2 c{Clamp01(n.x), Clamp01(n.y)};
  if (!ExactlyEqual(n, c)) SetNormalizedPosition(c);
}

void ScrollRect::OnBeginDrag(PointerData&) { dragging_ = true; }

void ScrollRect::OnDrag(PointerData& data) {
  UiRect* c = content.Get();
  UiRect* v = View();
  if (!c || !v) return;
  Vec2 now, before;
  // Both the current and the previous pointer positions are converted to view space, so the
  // content keeps pace with the pointer whatever the canvas scale.
  ScreenToLocalPointInRect(*v, data.position, now);
  ScreenToLocalPointInRect(*v, data.position - data.delta, before);
  Vec2 d = now - before;
  if (!horizontal) d.x = 0;
  if (!vertical) d.y = 0;
  if (ExactlyEqual(d, Vec2{})) return;
  Vec3 worldShift = v->TransformPoint({d.x, d.y, 0}) - v->TransformPoint({0, 0, 0});
  c->SetPosition(c->Position() + worldShift);
  // Pulls the content back after an overshoot. That correction raises onValueChanged itself, so
  // one drag step can raise it twice.
  Clamp();
  onValueChanged.Invoke();
}

void ScrollRect::OnEndDrag(PointerData&) { dragging_ = false; }

// ---- LayoutGroup ------------------------------------------------------------------------------

void LayoutGroup::Rebuild() {
  UiRect* self = RectOf(GetNode());
  if (!self) return;
  std::vector<UiRect*> kids;
  for (Node* child : GetNode().Children())
    if (child->ActiveSelf() && !child->Destroying())
      if (UiRect* r = RectOf(*child)) kids.push_back(r);
  // Also protects the spacing sum below, where size() - 1 would wrap around for an empty list.
  if (kids.empty()) return;
  Rect area = self->LocalRect();
  // The alignment is read as a 3 by 3 grid numbered row by row, so the enum's order matters: 5
  // gives column 2 and row 1, middle right.
  const int a = static_cast<int>(childAlignment);
  const int col = a % 3, row = a / 3;  // 0 left/upper, 1 centre/middle, 2 right/lower
  const bool horizontal = axis == LayoutAxis::Horizontal;
  float total = spacing * static_cast<float>(kids.size() - 1);
  for (UiRect* k : kids) total += horizontal ? k->Size().x : k->Size().y;
  const float innerW = area.width - paddingLeft - paddingRight;
  const float innerH = area.height - paddingTop - paddingBottom;
  // The leading edge of the next child: its left edge in a row, its top edge in a column, where y
  // decreases downwards. Three children 80 wide with spacing 10 total 260; in an inner width of
  // 300, centring starts 20 in and right alignment 40 in. Children that don't fit make the offset
  // negative and spill over the edge.
  float cursor;
  if (horizontal) {
    cursor = area.x + paddingLeft + (col == 0 ? 0 : col == 1 ? (innerW - total) / 2 : innerW - total);
  } else {
    cursor = area.y + area.height - paddingTop - (row == 0 ? 0 : row == 1 ? (innerH - total) / 2 : innerH - total);
  }
  for (UiRect* k : kids) {
    Vec2 s = k->Size(), p = k->Pivot();
    float x, y;
    if (horizontal) {
      // A position refers to the pivot, so the pivot's share of the size is added to the edge. A
      // child 80 wide with pivot 0.5 sits 40 right of the cursor.
      x = cursor + p.x * s.x;
      cursor += s.x + spacing;
      float top = area.y + area.height - paddingTop;
      y = row == 0 ? top - (1 - p.y) * s.y
          : row == 1 ? area.y + paddingBottom + innerH / 2 + (p.y - 0.5f) * s.y
                     : area.y + paddingBottom + p.y * s.y;
    } else {
      // Measured down from the top edge: cursor 100, height 40 and pivot 0.5 give y = 80, and with
      // spacing 10 the next child starts at 50.
      y = cursor - (1 - p.y) * s.y;
      cursor -= s.y + spacing;
      x = col == 0 ? area.x + paddingLeft + p.x * s.x
          : col == 1 ? area.x + paddingLeft + innerW / 2 + (p.x - 0.5f) * s.x
                     : area.x + area.width - paddingRight - (1 - p.x) * s.x;
    }
    k->SetLocalPosition({x, y, k->LocalPosition().z});
  }
}

void RebuildLayoutImmediate(Node& root) {
  auto groups = root.GetAllInChildren<LayoutGroup>(true);
  // Rebuilds at once, taking the groups in the reverse of the order in which they were found.
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) (*it)->Rebuild();
}

// ---- SwipeDetector ----------------------------------------------------------------------------

void SwipeDetector::OnUpdate() {
  // Follows one pointer at a time, from press to release. A touch is picked up only if it is first
  // in the list and has just begun; the mouse counts only when there are no touches, and is marked
  // by finger_ = -1.
  Input& input = GetEngine().Module<Input>();
  const auto& touches = input.Touches();
  if (!tracking_) {
    if (!touches.empty() && touches.front().phase == TouchPhase::Began) {
      tracking_ = true;
      finger_ = touches.front().fingerId;
      from_ = touches.front().position;
    } else if (touches.empty() && input.RawMouseButtonDown(0)) {
      tracking_ = true;
      finger_ = -1;
      from_ = input.RawMousePosition();
    }
    if (tracking_) startTime_ = GetClock().RealtimeSinceStartup();
    return;
  }
  if (finger_ == -1) {
    if (input.RawMouseButtonUp(0)) Finish(input.RawMousePosition());
    return;
  }
  auto it = std::find_if(touches.begin(), touches.end(), [&](const Touch& t) { return t.fingerId == finger_; });
  // A finger that is cancelled or disappears from the list ends the tracking with no swipe
  // reported.
  if (it == touches.end() || it->phase == TouchPhase::Canceled) {
    tracking_ = false;
  } else if (it->phase == TouchPhase::Ended) {
    Finish(it->position);
  }
}

void SwipeDetector::Finish(Vec2 to) {
  // Cleared before the length test and the events, so the detector can follow a new press however
  // this one turns out.
  tracking_ = false;
  SwipeInfo info;
  info.from = from_;
  info.to = to;
  info.length = Vec2::Distance(from_, to);
  info.direction = (to - from_).Normalized();
  info.seconds = static_cast<float>(GetClock().RealtimeSinceStartup() - startTime_);
  if (info.length < minSwipeLength) return;
  Ref<SwipeDetector> self(this);
  onSwipe.Invoke(info);
  // An onSwipe listener may have destroyed the detector, and the directional events are its
  // members.
  if (!self) return;
  Vec2 d = to - from_;
  // The larger component decides and a tie counts as horizontal: (-120, 40) is left, (50, 50) is
  // right.
  if (std::fabs(d.x) >= std::fabs(d.y)) (d.x > 0 ? onSwipeRight : onSwipeLeft).Invoke(info);
  else (d.y > 0 ? onSwipeUp : onSwipeDown).Invoke(info);
}

// ---- InputField -------------------------------------------------------------------------------

void InputField::SetText(std::string t) {
  text = std::move(t);
  ShowText();
}

void InputField::ShowText() {
  if (Text* tc = textComponent.Get()) tc->text = text;
  if (Text* ph = placeholder.Get()) ph->SetEnabled(text.empty());
}

void InputField::ActivateInputField() {
  if (!IsInteractable() || !ActiveAndEnabled()) return;
  // Kept so that a cancelled edit can be undone in OnUpdate.
  before_ = text;
  GetEngine().Module<Input>().OpenKeyboard(text, characterLimit);
  editing_ = true;
}

void InputField::OnPointerClick(PointerData&) { ActivateInputField(); }

// Polls the keyboard while editing. Typing "abcd" over "abc" raises onValueChanged with the new
// text; cancelling then restores "abc", raises it again and ends with onEndEdit. If the keyboard
// object is gone, editing stops with no event.
void InputField::OnUpdate() {
  if (!editing_) return;
  const auto& kb = GetEngine().Module<Input>().CurrentKeyboard();
  if (!kb) {
    editing_ = false;
    return;
  }
  Ref<InputField> self(this);
  // Runs before the status test, so text entered just before closing is taken over ahead of
  // onEndEdit. A cancelled keyboard's text is ignored.
  if (kb->Text() != text && kb->GetStatus() != Keyboard::Status::Canceled) {
    SetText(kb->Text());
    onValueChanged.Invoke(text);
    if (!self) return;
  }
  if (kb->GetStatus() == Keyboard::Status::Visible) return;
  // Cleared before the listeners run, so one of them can activate the field again and the new edit
  // stays in effect.
  editing_ = false;
  if (kb->GetStatus() == Keyboard::Status::Canceled && text != before_) {
    SetText(before_);
    onValueChanged.Invoke(text);
    if (!self) return;
  }
  onEndEdit.Invoke(text);
}

// Ends the edit without onEndEdit and without restoring before_: once editing_ is false, OnUpdate
// no longer looks at the keyboard. Text already taken over stays.
void InputField::OnDisable() {
  if (!editing_) return;
  editing_ = false;
  if (const auto& kb = GetEngine().Module<Input>().CurrentKeyboard(); kb && kb->Active()) kb->Cancel();
}

// ---- registration -----------------------------------------------------------------------------

namespace {
// Registers the members that belong to Selectable itself; the derived controls name it as their
// base and add only their own.
template <class T>
void SelectableFields(TypeBuilder<T>& t) {
  t.Field("interactable", &T::interactable).Field("targetGraphic", &T::targetGraphic).Field("colors", &T::colors);
  t.Method("SetInteractable", &T::SetInteractable);
}

// Built during static initialization. The quoted names are independent of the C++ identifiers, so
// renaming a member doesn't rename its entry. Value types and enums come ahead of the components,
// and Selectable ahead of the types that name it as base.
const detail::Registrar kRegister([] {
  auto& r = TypeRegistry::Global();
  r.RegisterRecord<ColorBlock>("ColorBlock", [](TypeBuilder<ColorBlock>& t) {
    t.Field("normalColor", &ColorBlock::normalColor)
        .Field("highlightedColor", &ColorBlock::highlightedColor)
        .Field("pressedColor", &ColorBlock::pressedColor)
        .Field("disabledColor", &ColorBlock::disabledColor)
        .Field("colorMultiplier", &ColorBlock::colorMultiplier);
  });
  r.RegisterRecord<SwipeInfo>("SwipeInfo", [](TypeBuilder<SwipeInfo>& t) {
    t.Field("from", &SwipeInfo::from).Field("to", &SwipeInfo::to).Field("length", &SwipeInfo::length);
  });
  r.RegisterEnum<SliderDirection>("SliderDirection", {{"LeftToRight", SliderDirection::LeftToRight},
                                                      {"RightToLeft", SliderDirection::RightToLeft},
                                                      {"BottomToTop", SliderDirection::BottomToTop},
                                                      {"TopToBottom", SliderDirection::TopToBottom}});
  r.RegisterEnum<LayoutAxis>("LayoutAxis", {{"Horizontal", LayoutAxis::Horizontal}, {"Vertical", LayoutAxis::Vertical}});
  r.Register<Selectable, Component>("Selectable", [](TypeBuilder<Selectable>& t) { SelectableFields(t); });
  r.Register<Button, Selectable>("Button", [](TypeBuilder<Button>& t) {
    t.Field("onClick", &Button::onClick).Field("uiEventName", &Button::uiEventName).Method("Press", &Button::Press);
  });
  r.Register<PointerEvents, Component>("PointerEvents", [](TypeBuilder<PointerEvents>& t) {
    t.Field("onPointerDown", &PointerEvents::onPointerDown)
        .Field("onPointerUp", &PointerEvents::onPointerUp)
        .Field("onClick", &PointerEvents::onClick)
        .Field("onDoubleClick", &PointerEvents::onDoubleClick);
  });
  r.Register<Toggle, Selectable>("Toggle", [](TypeBuilder<Toggle>& t) {
    t.Field("isOn", &Toggle::isOn).Field("graphic", &Toggle::graphic).Field("group", &Toggle::group).Field("onValueChanged", &Toggle::onValueChanged);
    // The registered name SetIsOn leads to Toggle::SetOn, not to the two-parameter SetIsOn.
    t.Method("SetIsOn", &Toggle::SetOn);
  });
  r.Register<ToggleGroup, Component>("ToggleGroup", [](TypeBuilder<ToggleGroup>& t) { t.Field("allowSwitchOff", &ToggleGroup::allowSwitchOff); });
  r.Register<Slider, Selectable>("Slider", [](TypeBuilder<Slider>& t) {
    t.Field("minValue", &Slider::minValue)
        .Field("maxValue", &Slider::maxValue)
        .Field("value", &Slider::value)
        .Field("wholeNumbers", &Slider::wholeNumbers)
        .Field("direction", &Slider::direction)
        .Field("fillRect", &Slider::fillRect)
        .Field("handleRect", &Slider::handleRect)
        .Field("onValueChanged", &Slider::onValueChanged);
  });
  r.Register<ProgressBar, Component>("ProgressBar", [](TypeBuilder<ProgressBar>& t) {
    t.Field("minValue", &ProgressBar::minValue)
        .Field("maxValue", &ProgressBar::maxValue)
        .Field("animationSeconds", &ProgressBar::animationSeconds)
        .Field("fill", &ProgressBar::fill)
        .Field("fillRect", &ProgressBar::fillRect)
        .Field("states", &ProgressBar::states)
        .Field("onValueChanged", &ProgressBar::onValueChanged);
  });
  r.Register<ScrollRect, Component>("ScrollRect", [](TypeBuilder<ScrollRect>& t) {
    t.Field("content", &ScrollRect::content)
        .Field("viewport", &ScrollRect::viewport)
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("onValueChanged", &ScrollRect::onValueChanged);
  });
  r.Register<LayoutGroup, Component>("LayoutGroup", [](TypeBuilder<LayoutGroup>& t) {
    t.Field("axis", &LayoutGroup::axis)
        .Field("spacing", &LayoutGroup::spacing)
        .Field("paddingLeft", &LayoutGroup::paddingLeft)
        .Field("paddingRight", &LayoutGroup::paddingRight)
        .Field("paddingTop", &LayoutGroup::paddingTop)
        .Field("paddingBottom", &LayoutGroup::paddingBottom)
        .Field("childAlignment", &LayoutGroup::childAlignment)
        .Method("Rebuild", &LayoutGroup::Rebuild);
  });
  r.Register<SwipeDetector, Component>("SwipeDetector", [](TypeBuilder<SwipeDetector>& t) {
    t.Field("minSwipeLength", &SwipeDetector::minSwipeLength)
        .Field("onSwipe", &SwipeDetector::onSwipe)
        .Field("onSwipeLeft", &SwipeDetector::onSwipeLeft)
        .Field("onSwipeRight", &SwipeDetector::onSwipeRight)
        .Field("onSwipeUp", &SwipeDetector::onSwipeUp)
        .Field("onSwipeDown", &SwipeDetector::onSwipeDown);
  });
  r.Register<InputField, Selectable>("InputField", [](TypeBuilder<InputField>& t) {
    t.Field("text", &InputField::text)
        .Field("characterLimit", &InputField::characterLimit)
        .Field("textComponent", &InputField::textComponent)
        .Field("placeholder", &InputField::placeholder)
        .Field("onValueChanged", &InputField::onValueChanged)
        .Field("onEndEdit", &InputField::onEndEdit)
        .Method("ActivateInputField", &InputField::ActivateInputField);
  });
  // Marks this string field as holding the name of a UI event. Type and field are given as text
  // and must match the registration above.
  ContentNames::Global().AddUiEventField("Button", "uiEventName");
});
}  // namespace

// Referenced by the engine so this unit's registrations are always linked.
namespace detail {
// A linker can leave out a static library's object file when nothing refers to it, and kRegister
// would go with it. A reference to this empty function is enough to keep it.
void LinkUnit_widgets() {}
}  // namespace detail

}  // namespace engine
