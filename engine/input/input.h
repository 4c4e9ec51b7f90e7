#pragma once
// Input: touches, mouse, accelerometer, device orientation and the on-screen keyboard.
//
// Everything is injected (by tests, or by the desktop player) and applied at the next frame's
// input phase, one change per finger (and per mouse button) per frame, in the order injected:
//
//   auto& input = engine.Module<engine::Input>();
//   input.FingerDown(0, {540, 960});   // frame 1: touch 0 Began
//   input.FingerMove(0, {600, 960});   // frame 2: Moved
//   input.FingerUp(0);                 // frame 3: Ended (gone in frame 4)
//   engine.StepFrames(3);
//
// Reading (game code): TouchCount()/GetTouch(i) in finger order, the mouse buttons (the first
// touch also drives mouse button 0 while SimulateMouseWithTouches is on), Acceleration(),
// DeviceOrientation(). With multi-touch off only the first finger down counts.
//
// The on-screen keyboard: OpenKeyboard(text, [type,] limit) gives a session that game code polls
// (Text(), Status()); tests type into it (TypeText, Submit, Cancel). The type is the layout the
// phone would show; the stand-in records it (the desktop bar names it) and filters nothing.
//
// Timed, scripted gestures that play themselves frame by frame: GesturePlayer (gesture_player.h).

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/math.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vec2 position;
  Vec2 deltaPosition;   // since the previous frame
  TouchPhase phase = TouchPhase::Began;
  Vec2 pressPosition;   // where it began
};

enum class DeviceOrientation { Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp, FaceDown };
// The orientation's name as written here ("LandscapeLeft"), and back (nothing for another text).
std::string_view OrientationName(DeviceOrientation orientation);
std::optional<DeviceOrientation> OrientationFromName(std::string_view name);

// The on-screen keyboard's layouts (registered for content as "KeyboardType").
enum class KeyboardType {
  Default,
  ASCIICapable,
  NumbersAndPunctuation,
  URL,
  NumberPad,
  PhonePad,
  NamePhonePad,
  EmailAddress,
  Social,
  Search,
  DecimalPad,
};
std::string_view KeyboardTypeName(KeyboardType type);

class Keyboard {
 public:
  enum class Status { Visible, Done, Canceled };
  const std::string& Text() const { return text_; }
  void SetText(std::string text);  // clipped to the limit (counted in UTF-8 code points)
  int CharacterLimit() const { return limit_; }
  KeyboardType Type() const { return type_; }
  Status GetStatus() const { return status_; }
  bool Active() const { return status_ == Status::Visible; }
  // Test and player side.
  void TypeText(const std::string& more) { SetText(text_ + more); }
  void Backspace();
  void Submit() { status_ = Status::Done; }
  void Cancel() { status_ = Status::Canceled; }

 private:
  friend class Input;
  std::string text_;
  int limit_ = 0;  // 0: no limit
  KeyboardType type_ = KeyboardType::Default;
  Status status_ = Status::Visible;
};

class Input final : public EngineModule {
 public:
  explicit Input(Engine& engine);
  ~Input() override;

  // ---- reading ----
  int TouchCount() const { return static_cast<int>(touches_.size()); }
  Touch GetTouch(int index) const;
  const std::vector<Touch>& Touches() const { return touches_; }
  bool MultiTouchEnabled() const { return multiTouch_; }
  void SetMultiTouchEnabled(bool on);
  bool SimulateMouseWithTouches() const { return simulateMouse_; }
  void SetSimulateMouseWithTouches(bool on) { simulateMouse_ = on; }

  bool GetMouseButton(int button) const;      // held
  bool GetMouseButtonDown(int button) const;  // went down this frame
  bool GetMouseButtonUp(int button) const;    // went up this frame
  Vec2 MousePosition() const;
  // The real mouse only (no touch simulation): what pointer dispatch uses.
  bool RawMouseButton(int button) const { return button >= 0 && button < 3 && mouse_[button].held; }
  bool RawMouseButtonDown(int button) const { return button >= 0 && button < 3 && mouse_[button].down; }
  bool RawMouseButtonUp(int button) const { return button >= 0 && button < 3 && mouse_[button].up; }
  Vec2 RawMousePosition() const { return mousePos_; }
  Vec2 RawMouseDelta() const { return mouseDelta_; }

  Vec3 Acceleration() const { return acceleration_; }
  DeviceOrientation Orientation() const { return orientation_; }

  // ---- injection (applied at the next input phase) ----
  void FingerDown(int fingerId, Vec2 position);
  void FingerMove(int fingerId, Vec2 position);
  void FingerUp(int fingerId);
  void FingerCancel(int fingerId);
  void MouseDown(int button, Vec2 position);
  void MouseMove(Vec2 position);
  void MouseUp(int button, Vec2 position);
  void SetAcceleration(Vec3 a);
  void SetOrientation(DeviceOrientation o);
  std::size_t QueuedEvents() const { return queue_.size(); }

  // ---- on-screen keyboard ----
  // Opens a session (closing an open one as cancelled).
  std::shared_ptr<Keyboard> OpenKeyboard(std::string text, int characterLimit = 0);
  std::shared_ptr<Keyboard> OpenKeyboard(std::string text, KeyboardType type, int characterLimit);
  const std::shared_ptr<Keyboard>& CurrentKeyboard() const { return keyboard_; }
  bool KeyboardVisible() const { return keyboard_ && keyboard_->Active(); }

 private:
  enum class Kind { Down, Move, Up, Cancel, MouseDown, MouseMove, MouseUp, Accel, Orient };
  struct Event {
    Kind kind;
    int id = 0;
    Vec2 pos;
    Vec3 accel;
    DeviceOrientation orientation = DeviceOrientation::Unknown;
  };
  struct Finger {
    int id;
    Vec2 pos, prev, press;
    TouchPhase phase;
    bool changed;
  };
  struct MouseButton {
    bool held = false, down = false, up = false;
  };
  void Apply();
  void RebuildTouches();

  Engine& engine_;
  std::deque<Event> queue_;
  std::vector<Finger> fingers_;  // in the order they went down
  std::vector<Touch> touches_;
  MouseButton mouse_[3];
  Vec2 mousePos_, mousePrev_, mouseDelta_;
  Vec3 acceleration_{0, -1, 0};
  DeviceOrientation orientation_ = DeviceOrientation::Portrait;
  bool multiTouch_ = true;
  bool simulateMouse_ = true;
  std::shared_ptr<Keyboard> keyboard_;
};

}  // namespace engine
