#pragma once
// Widgets: button, toggle, slider, progress bar, scroll view, layout rows, swipe detector, text
// input field and a pointer-event relay. Each is a component on a UI element; content binds
// their events.
//
//   auto& b = node.Add<engine::Button>();
//   b.onClick.listeners.Add([] { ... });     // or bound calls from content
//   b.uiEventName = "OnBtnLevel";            // also sends this UI event on click
//
// A selectable reacts only while interactable: its own flag, every canvas group above it, and
// its component enabled and active. Its target graphic takes the colour of its state (tint).

#include <string>
#include <vector>

#include "engine/core/type_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"

namespace engine {

struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
  Color pressedColor{0.784f, 0.784f, 0.784f, 1};
  Color disabledColor{0.784f, 0.784f, 0.784f, 0.502f};
  float colorMultiplier = 1;
};

enum class SelectionState { Normal, Highlighted, Pressed, Disabled };

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler {
 public:
  bool interactable = true;
  Ref<Graphic> targetGraphic;  // default: the graphic on the same node
  ColorBlock colors;

  bool IsInteractable() const;
  void SetInteractable(bool on);
  SelectionState State() const;

  void OnPointerDown(PointerData& data) override;
  void OnPointerUp(PointerData& data) override;
  void OnPointerEnter(PointerData& data) override;
  void OnPointerExit(PointerData& data) override;

 protected:
  void OnCreate() override;
  void OnEnable() override { ApplyState(); }
  void OnLateUpdate() override { ApplyState(); }
  void ApplyState();

 private:
  bool pressed_ = false;
  bool hovered_ = false;
};

class Button : public Selectable, public IPointerClickHandler {
 public:
  BoundEvent<> onClick;
  std::string uiEventName;  // sent as a UI event on each click when not empty

  // What a click does (also for code that presses the button): only while interactable.
  void Press();
  void OnPointerClick(PointerData& data) override;
};

// Relays the pointer events of its element to bound calls, so content can react to a press, a
// release, a click or a double click of any element. It works beside a Button on the same node
// (both receive the events) and ignores interactable flags: a level that wants a gate checks its
// own. Needs a raycast-target graphic on its node or below, like any pointer handler.
class PointerEvents : public Component, public IPointerDownHandler, public IPointerUpHandler, public IPointerClickHandler {
 public:
  BoundEvent<> onPointerDown;  // each finger that goes down on the element
  BoundEvent<> onPointerUp;    // when that finger goes up, wherever it is
  BoundEvent<> onClick;        // released over the element it went down on
  BoundEvent<> onDoubleClick;  // the second click of the same pointer within EventSystem::doubleClickSeconds

  void OnPointerDown(PointerData& data) override;
  void OnPointerUp(PointerData& data) override;
  void OnPointerClick(PointerData& data) override;
};

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler {
 public:
  bool isOn = true;
  Ref<Graphic> graphic;  // shown while on
  Ref<ToggleGroup> group;
  BoundEvent<bool> onValueChanged;

  bool IsOn() const { return isOn; }
  void SetIsOn(bool on, bool notify = true);
  void SetOn(bool on) { SetIsOn(on, true); }  // "SetIsOn" by name
  void OnPointerClick(PointerData& data) override;

 protected:
  void OnEnable() override;

 private:
  void ShowGraphic();
};

// The toggles whose `group` is this one (active ones) keep at most one on.
class ToggleGroup : public Component {
 public:
  bool allowSwitchOff = false;
  void NotifyOn(Toggle& on);
  bool AnyOn() const;
  std::vector<Toggle*> Members() const;
};

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

class Slider : public Selectable, public IDragHandler {
 public:
  float minValue = 0;
  float maxValue = 1;
  float value = 0;
  bool wholeNumbers = false;
  SliderDirection direction = SliderDirection::LeftToRight;
  Ref<UiRect> fillRect;
  Ref<UiRect> handleRect;
  BoundEvent<float> onValueChanged;

  float Value() const { return value; }
  void SetValue(float v, bool notify = true);
  float NormalizedValue() const;
  void SetNormalizedValue(float n);
  // Store a bound and bring the value into the new range (notifying when it changes).
  void SetMinValue(float v);
  void SetMaxValue(float v);

  void OnPointerDown(PointerData& data) override;
  void OnDrag(PointerData& data) override;

 protected:
  void OnEnable() override;

 private:
  void FromPointer(const PointerData& data);
  void UpdateVisuals();
};

// A bar that shows a value between minValue and maxValue, at once or animated. With `states`
// it also serves as a state indicator: the state object at the index of the shown value
// (rounded, counted from minValue) is active and the others are not; an animated change
// switches the state when it ends.
class ProgressBar : public Component {
 public:
  float minValue = 0;
  float maxValue = 1;
  float animationSeconds = 0.3f;  // unscaled
  Ref<Image> fill;         // its fillAmount shows the fraction
  Ref<UiRect> fillRect;    // or its anchorMax.x does
  std::vector<Ref<Node>> states;  // one object per whole value from minValue
  BoundEvent<float> onValueChanged;  // each change of the shown value

  float Value() const { return shown_; }
  float TargetValue() const { return target_; }
  float Fraction() const;
  void SetValue(float v, bool instantly = false);

 protected:
  void OnCreate() override;
  void OnUpdate() override;

 private:
  void Show(float v);
  void ShowState(float v);
  float shown_ = 0, target_ = 0, from_ = 0, elapsed_ = 0;
  bool animating_ = false;
};

class ScrollRect : public Component, public IBeginDragHandler, public IDragHandler, public IEndDragHandler {
 public:
  Ref<UiRect> content;
  Ref<UiRect> viewport;  // default: this element's rectangle
  bool horizontal = false;
  bool vertical = true;
  BoundEvent<> onValueChanged;

  // 0..1 per axis: x 0 = left edge shown, y 1 = top edge shown.
  Vec2 NormalizedPosition() const;
  void SetNormalizedPosition(Vec2 n);
  float VerticalNormalizedPosition() const { return NormalizedPosition().y; }
  void SetVerticalNormalizedPosition(float y);
  float HorizontalNormalizedPosition() const { return NormalizedPosition().x; }
  void SetHorizontalNormalizedPosition(float x);
  bool Dragging() const { return dragging_; }

  void OnBeginDrag(PointerData& data) override;
  void OnDrag(PointerData& data) override;
  void OnEndDrag(PointerData& data) override;

 private:
  UiRect* View() const;
  // Content and view bounds in the view's space.
  bool Bounds(Rect& contentBounds, Rect& viewBounds) const;
  void Clamp();
  bool dragging_ = false;
};

enum class LayoutAxis { Horizontal, Vertical };

// Places the active children in a row or column, in sibling order.
class LayoutGroup : public Component {
 public:
  LayoutAxis axis = LayoutAxis::Horizontal;
  float spacing = 0;
  float paddingLeft = 0, paddingRight = 0, paddingTop = 0, paddingBottom = 0;
  TextAlign childAlignment = TextAlign::UpperLeft;

  // Lays the children out now (also done every frame after the late updates).
  void Rebuild();

 protected:
  void OnLateUpdate() override { Rebuild(); }
};

// Lays out every layout group under `root` now, children first.
void RebuildLayoutImmediate(Node& root);

struct SwipeInfo {
  Vec2 from, to;
  float length = 0;
  Vec2 direction;  // unit vector
  float seconds = 0;
};

// Reports each finished swipe (a pointer that went down and up, moving minSwipeLength or more),
// anywhere on the screen.
class SwipeDetector : public Component {
 public:
  float minSwipeLength = 50;
  BoundEvent<SwipeInfo> onSwipe;
  BoundEvent<SwipeInfo> onSwipeLeft, onSwipeRight, onSwipeUp, onSwipeDown;

 protected:
  void OnUpdate() override;
  void OnDisable() override { tracking_ = false; }

 private:
  void Finish(Vec2 to);
  bool tracking_ = false;
  int finger_ = -2;
  Vec2 from_;
  double startTime_ = 0;
};

// A text field edited through the on-screen keyboard (opened by a click).
class InputField : public Selectable, public IPointerClickHandler {
 public:
  std::string text;
  int characterLimit = 0;
  Ref<Text> textComponent;
  Ref<Text> placeholder;
  BoundEvent<std::string> onValueChanged;
  BoundEvent<std::string> onEndEdit;

  void SetText(std::string t);
  bool IsFocused() const { return editing_; }
  void ActivateInputField();  // opens the keyboard
  void OnPointerClick(PointerData& data) override;

 protected:
  void OnUpdate() override;
  void OnDisable() override;

 private:
  void ShowText();
  bool editing_ = false;
  std::string before_;
};

}  // namespace engine
