#pragma once
// DesktopInput: turns the window's mouse and keyboard events into the phone's inputs.
//
//   engine::DesktopInput input(engine);
//   input.SetFit(renderer.Fit());          // window pixels -> screen points
//   input.Handle(event);                   // for each SDL event
//   input.BeforeFrame();                   // once per frame, before the engine steps
//
// The mouse (window pixels; presses on the bars beside the design screen are ignored, drags are
// held inside it):
//   left button            finger 0: down, move, up
//   Ctrl + left            finger 0 and finger 1 mirrored about the screen centre (pinch, rotate)
//   Shift + left           finger 0 and finger 1 beside it (a two-finger drag)
//   Ctrl + Shift + left    finger 0 and fingers 1 and 2 beside it (three fingers)
//   right button           finger 5 goes down there and stays until the next right click
// Moves are gathered and handed on once per frame (the input layer takes one change per finger
// per frame), and a finger's last move goes before its release.
//
// The keys (repeats ignored):
//   arrows (held)   tilt: the accelerometer leans 0.7 g towards the arrow (left/right: x,
//                   up/down: z), back to upright (0, -1, 0) when released
//   S               a shake: 0.4 s of 2.5 g jolts left and right (ShakePattern, as scripts shake)
//   O               the next device orientation (portrait, landscape left, upside down,
//                   landscape right, face up, face down)
//   + / -           media volume one step up / down
//   C               charger plugged in / pulled out
//   M (held)        the microphone hears a loud sound (else a quiet room)
// While an on-screen keyboard session is open, typed text goes to it, Backspace deletes, Enter
// submits and Escape cancels; the letter and sign keys above then type instead of acting.
// Each action is logged ("[Player] ...") and kept as Status() for the player's overlay.
#include <map>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/math.h"
#include "engine/input/gesture_player.h"
#include "engine/render/screen_fit.h"

union SDL_Event;

namespace engine {

class Input;
class Device;

class DesktopInput {
 public:
  static constexpr int kPinnedFinger = 5;
  static constexpr float kFingerSpacing = GesturePlayer::kFingerSpacing;  // between fingers side by side
  static constexpr float kQuietLevel = GesturePlayer::kQuietLevel;        // what the microphone hears without M
  static constexpr float kLoudLevel = GesturePlayer::kLoudLevel;

  explicit DesktopInput(Engine& engine);

  // How window pixels map to screen points; `windowToOutput` scales window coordinates (points
  // on a high-density display) to output pixels.
  void SetFit(const ScreenFit& fit, float windowToOutput = 1) {
    fit_ = fit;
    windowToOutput_ = windowToOutput;
  }
  // True when the event was taken.
  bool Handle(const SDL_Event& event);
  // Hands on gathered moves, and plays the shake.
  void BeforeFrame();

  // A keyboard session is open (the player then asks SDL for text input).
  bool WantsText() const;
  // The last action ("Orientation: LandscapeLeft") and its number, counting up.
  const std::string& Status() const { return status_; }
  int StatusCount() const { return statusCount_; }
  // Logs a status line and shows it in the player's overlay.
  void Say(std::string status);

 private:
  enum class Gesture { One, Mirror, Beside, Three };
  Vec2 ToScreen(int x, int y) const;
  Vec2 Clamped(Vec2 p) const;
  void PointerDown(Vec2 p, bool ctrl, bool shift);
  void PointerMove(Vec2 p);
  void PointerUp();
  void Place(Vec2 p, bool down);
  void FlushMoves();
  bool Key(const SDL_Event& event, bool down);
  void UpdateAcceleration();

  Engine& engine_;
  Input& input_;
  Device& device_;
  ScreenFit fit_;
  float windowToOutput_ = 1;
  bool leftDown_ = false;
  Gesture gesture_ = Gesture::One;
  std::map<int, Vec2> pending_;  // finger -> latest position not yet handed on
  bool pinned_ = false;
  bool ctrl_ = false, shift_ = false;
  bool left_ = false, right_ = false, up_ = false, down_ = false;
  ShakePattern shake_;  // on unscaled engine time
  std::string status_;
  int statusCount_ = 0;
};

}  // namespace engine
