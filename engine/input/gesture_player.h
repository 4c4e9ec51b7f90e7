#pragma once
// GesturePlayer: scripted input played frame by frame on the engine clock, the same in tests and
// inside the desktop player's loop (it never steps the engine itself).
//
//   auto& gestures = engine.Module<engine::GesturePlayer>();
//   gestures.Tap({540, 960});                                    // down, one frame, up
//   gestures.Fingers({{{100, 100}, {500, 100}}}, 0.5);           // a half-second drag
//   gestures.Fingers({{{400, 900}, {300, 900}}, {{680, 900}, {780, 900}}}, 0.3);  // a pinch out
//   int finger = gestures.Press({300, 300});                     // kept down across ...
//   gestures.Tilt({0.5f, -0.87f, 0}, 1);                         // ... a second of tilt ...
//   gestures.Release(finger);                                    // ... until here
//   gestures.Shake();
//   engine.RunUntil([&] { return gestures.Idle(); });
//
// Gestures queue and play one after the other. Each frame, in the Begin phase, the playing
// gesture hands its events to Input (they take effect in that frame's Input phase) or sets the
// device's state at once. Times are unscaled seconds of the engine clock, counted from the frame
// a gesture starts in (its frame 0); "after s" below means the first frame at least s later.
//   Fingers   frame 0: every finger down at its first point; then one move per frame along its
//             points (at an even speed, all arriving at their last point after s); the next
//             frame, up. When no finger moved in the last frame, they go up in that frame.
//   Tap       Fingers at one point for 0 s: down in frame 0, up in frame 1; `fingers` 2 or 3
//             puts the others kFingerSpacing apart to the right (inside the screen).
//   Hold      down in frame 0, up after s.
//   Press     down in frame 0; the finger stays down, across later gestures, until Release.
//   Tilt      the accelerometer (in g) from frame 0, back to rest (0, -1, 0) after s (in frame 1
//             at the earliest); without s it stays.
//   Shake     the desktop's shake (ShakePattern) for s, then rest.
//   MicrophoneLevel  what the microphone hears from frame 0, quiet after s; without s it stays.
//   Orientation, Battery, Charger, Volume, Type, SubmitKeyboard, CancelKeyboard   at once.
//   Wait      nothing for s.
// A gesture that lifted or put down a finger in its last frame hands over to the next one in the
// following frame; any other hands over in the frame it ends (so instant gestures in a row all
// play in one frame).
//
// Scripted fingers have ids from kFirstFinger up, clear of the desktop mouse's fingers: each
// gesture takes the lowest ids that no pressed finger holds. Typing with no keyboard session open
// is logged ("[GesturePlayer] ...") and kept in Errors(). Idle() holds when nothing is queued or
// playing (pressed fingers may still be down); Clear() drops the queue and lets everything go.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/math.h"
#include "engine/device/device.h"
#include "engine/input/input.h"

namespace engine {

// The shake of the desktop player's S key: jolts of kG to the left and right on alternate
// frames (from the resting (0, -1, 0)), for kSeconds by default.
class ShakePattern {
 public:
  static constexpr float kG = 2.5f;
  static constexpr double kSeconds = 0.4;

  void Start(double now, double seconds = kSeconds);
  bool Running() const { return until_ >= 0; }
  // This frame's jolt, or nothing (and it stops) once the time is up.
  std::optional<Vec3> Next(double now);

 private:
  double until_ = -1;
  int frame_ = 0;
};

class GesturePlayer final : public EngineModule {
 public:
  static constexpr int kFirstFinger = 10;
  static constexpr float kFingerSpacing = 120;  // screen points between fingers side by side
  static constexpr float kQuietLevel = 0.005f;  // what the microphone hears in a quiet room
  static constexpr float kLoudLevel = 0.5f;     // and near a shout
  static constexpr Vec3 kRest{0, -1, 0};        // the accelerometer of a phone held upright

  explicit GesturePlayer(Engine& engine);
  ~GesturePlayer() override;
  GesturePlayer(const GesturePlayer&) = delete;
  GesturePlayer& operator=(const GesturePlayer&) = delete;

  // ---- touches (screen points, (0, 0) at the lower left) ----
  // One finger per path, each with at least one point; throws std::invalid_argument for no path,
  // an empty path or a negative or non-finite time (so do the others taking seconds).
  void Fingers(std::vector<std::vector<Vec2>> paths, double seconds);
  void Tap(Vec2 at, int fingers = 1);  // fingers 1..3
  void Hold(Vec2 at, double seconds);
  // The finger id it will use (for Release).
  int Press(Vec2 at);
  // Throws std::invalid_argument for a finger that is not pressed (or already released).
  void Release(int finger);

  // ---- sensors and the device ----
  void Tilt(Vec3 g, std::optional<double> seconds = std::nullopt);
  void Shake(double seconds = ShakePattern::kSeconds);
  void Orientation(DeviceOrientation orientation);
  void Battery(BatteryStatus status);
  void Charger(bool pluggedIn);  // Charging or Discharging
  // Media volume steps (the device keeps them within 0..max); without max the present maximum.
  void Volume(int steps, std::optional<int> max = std::nullopt);
  void MicrophoneLevel(float level, std::optional<double> seconds = std::nullopt);

  // ---- the on-screen keyboard session ----
  void Type(std::string text, bool submit = true);
  void SubmitKeyboard();
  void CancelKeyboard();

  void Wait(double seconds);

  bool Idle() const { return queue_.empty(); }
  std::size_t Pending() const { return queue_.size(); }  // gestures queued or playing
  // Drops what is queued; a playing gesture and the pressed fingers let go (fingers up, the
  // accelerometer at rest, the microphone quiet), taking effect in the next frame.
  void Clear();
  const std::vector<std::string>& Errors() const { return errors_; }

  // ---- for the gestures ----
  class Gesture;
  struct Context;

 private:
  void Queue(std::unique_ptr<Gesture> gesture);
  void OnBegin();

  Engine& engine_;
  Input& input_;
  Device& device_;
  std::deque<std::unique_ptr<Gesture>> queue_;
  std::set<int> pressed_;  // fingers held by presses, as they are now
  std::set<int> planned_;  // ... and as they will be once the queue has played
  std::vector<std::string> errors_;
};

}  // namespace engine
