/*
 * Feeds a simulated phone from SDL events. Handle sorts them: mouse events pass through ToScreen
 * into the pointer methods, keys go to Key, and typed text goes to the open keyboard session.
 * Finger presses and releases reach Input at once, while moves wait in pending_ until BeforeFrame
 * or a release flushes them. The arrow flags and the shake both write the acceleration; the shake
 * has it while it gives jolts, and after that the flags decide again.
 */
#include "engine/render/desktop_input.h"

#include <SDL.h>

#include <algorithm>
#include <array>

#include "engine/core/log.h"
#include "engine/device/device.h"
#include "engine/input/input.h"

namespace engine {
namespace {

// The O key's round.
constexpr std::array<DeviceOrientation, 6> kOrientations = {
    DeviceOrientation::Portrait,       DeviceOrientation::LandscapeLeft, DeviceOrientation::PortraitUpsideDown,
    DeviceOrientation::LandscapeRight, DeviceOrientation::FaceUp,        DeviceOrientation::FaceDown,
};

// Sideways part before normalising: one arrow gives (0.7, -1, 0), which becomes about (0.57,
// -0.82, 0), a lean of some 35 degrees.
constexpr float kTilt = 0.7f;

}  // namespace

DesktopInput::DesktopInput(Engine& engine)
    : engine_(engine), input_(engine.Module<Input>()), device_(engine.Module<Device>()) {
  device_.Mic().SetLevel(kQuietLevel);
}

bool DesktopInput::WantsText() const { return input_.KeyboardVisible(); }

Vec2 DesktopInput::ToScreen(int x, int y) const {
  // With a scale of 2, a click at (100, 50) enters the fit as (200, 100).
  return fit_.ToScreen({static_cast<float>(x) * windowToOutput_, static_cast<float>(y) * windowToOutput_});
}

Vec2 DesktopInput::Clamped(Vec2 p) const {
  return {Clamp(p.x, 0.f, static_cast<float>(fit_.designWidth)), Clamp(p.y, 0.f, static_cast<float>(fit_.designHeight))};
}

void DesktopInput::Say(std::string status) {
  Log("[Player] " + status);
  status_ = std::move(status);
  // The count, not the text, marks a new status, so the same words said twice show as two;
  // Player::DrawOverlays compares it.
  ++statusCount_;
}

void DesktopInput::Place(Vec2 p, bool down) {
  // Finger 0 at p; the gesture's other fingers where the gesture puts them.
  std::vector<std::pair<int, Vec2>> fingers{{0, p}};
  const Vec2 centre{static_cast<float>(fit_.designWidth) / 2, static_cast<float>(fit_.designHeight) / 2};
  switch (gesture_) {
    case Gesture::One:
      break;
    case Gesture::Mirror:
      // A point reflection: on a 1000 by 2000 design, p (300, 500) puts finger 1 at (700, 1500).
      fingers.push_back({1, Clamped(centre * 2 - p)});
      break;
    case Gesture::Beside:
      // Near the right edge the clamp holds finger 1 at the border, so the two fingers come closer
      // together.
      fingers.push_back({1, Clamped(p + Vec2{kFingerSpacing, 0})});
      break;
    case Gesture::Three:
      fingers.push_back({1, Clamped(p + Vec2{kFingerSpacing, 0})});
      fingers.push_back({2, Clamped(p + Vec2{2 * kFingerSpacing, 0})});
      break;
  }
  for (const auto& [id, pos] : fingers) {
    if (down) {
      input_.FingerDown(id, pos);
    } else {
      // A later move before the flush overwrites this entry, so only the last position of each
      // finger is sent.
      pending_[id] = pos;
    }
  }
}

void DesktopInput::PointerDown(Vec2 p, bool ctrl, bool shift) {
  // leftDown_ stays false for a refused press outside the design, which also turns the drag and
  // release after it into no-ops.
  if (leftDown_ || !fit_.InsideDesign(p)) return;
  leftDown_ = true;
  // Chosen once per press: letting go of Ctrl during a drag changes nothing, and PointerUp lifts
  // as many fingers as went down.
  gesture_ = ctrl && shift ? Gesture::Three : ctrl ? Gesture::Mirror : shift ? Gesture::Beside : Gesture::One;
  pending_.clear();
  Place(p, true);
}

void DesktopInput::PointerMove(Vec2 p) {
  if (leftDown_) Place(Clamped(p), false);
}

void DesktopInput::PointerUp() {
  if (!leftDown_) return;
  // Without this flush the next BeforeFrame would send moves for fingers that are already up.
  FlushMoves();
  leftDown_ = false;
  const int count = gesture_ == Gesture::Three ? 3 : gesture_ == Gesture::One ? 1 : 2;
  for (int id = 0; id < count; ++id) input_.FingerUp(id);
  gesture_ = Gesture::One;
}

void DesktopInput::FlushMoves() {
  for (const auto& [id, pos] : pending_) input_.FingerMove(id, pos);
  pending_.clear();
}

void DesktopInput::BeforeFrame() {
  FlushMoves();
  if (shake_.Running()) {
    // When Next gives no jolt, the tilt is worked out from the arrows held now, which picks up
    // changes Key recorded but did not apply during the shake.
    if (auto jolt = shake_.Next(engine_.GetClock().UnscaledTime())) {
      input_.SetAcceleration(*jolt);
    } else {
      UpdateAcceleration();
    }
  }
}

void DesktopInput::UpdateAcceleration() {
  // Opposite arrows cancel out: left and right together give x = 0.
  const int x = (right_ ? 1 : 0) - (left_ ? 1 : 0);
  const int z = (down_ ? 1 : 0) - (up_ ? 1 : 0);
  input_.SetAcceleration(Vec3{kTilt * static_cast<float>(x), -1, kTilt * static_cast<float>(z)}.Normalized());
}

bool DesktopInput::Key(const SDL_Event& event, bool down) {
  const SDL_Keycode key = event.key.keysym.sym;
  if (key == SDLK_LCTRL || key == SDLK_RCTRL) {
    ctrl_ = down;
    return true;
  }
  if (key == SDLK_LSHIFT || key == SDLK_RSHIFT) {
    shift_ = down;
    return true;
  }
  // Ctrl, Shift and the arrows are handled before the typing check, so their releases are recorded
  // even while a keyboard session is open.
  bool* arrow = key == SDLK_LEFT ? &left_ : key == SDLK_RIGHT ? &right_ : key == SDLK_UP ? &up_ : key == SDLK_DOWN ? &down_ : nullptr;
  if (arrow) {
    if (*arrow != down) {
      *arrow = down;
      if (!shake_.Running()) UpdateAcceleration();
    }
    return true;
  }
  const bool typing = input_.KeyboardVisible();
  // Every remaining key counts as taken while typing, so a letter does not also act as a command;
  // its text arrives as SDL_TEXTINPUT.
  if (typing) {
    if (!down) return true;
    const auto& kb = input_.CurrentKeyboard();
    if (key == SDLK_BACKSPACE) {
      kb->Backspace();
    } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
      kb->Submit();
      Say("Keyboard: done");
    } else if (key == SDLK_ESCAPE) {
      kb->Cancel();
      Say("Keyboard: cancelled");
    }
    return true;
  }
  // M needs its release too, so it stands before the line that drops releases.
  if (key == SDLK_m) {
    if (event.key.repeat == 0) {
      device_.Mic().SetLevel(down ? kLoudLevel : kQuietLevel);
      Say(down ? "Microphone: loud" : "Microphone: quiet");
    }
    return true;
  }
  if (!down || event.key.repeat != 0) return false;
  switch (key) {
    case SDLK_s:
      shake_.Start(engine_.GetClock().UnscaledTime());
      Say("Shake");
      return true;
    case SDLK_o: {
      auto it = std::find(kOrientations.begin(), kOrientations.end(), input_.Orientation());
      // From FaceDown, or from an orientation not in the table, the round starts again at
      // Portrait.
      auto next = (it == kOrientations.end() || it + 1 == kOrientations.end()) ? kOrientations.begin() : it + 1;
      input_.SetOrientation(*next);
      Say("Orientation: " + std::string(OrientationName(*next)));
      return true;
    }
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
    case SDLK_MINUS:
    case SDLK_KP_MINUS: {
      const int step = (key == SDLK_MINUS || key == SDLK_KP_MINUS) ? -1 : 1;
      const int max = device_.MaxVolumeSteps();
      const int now = Clamp(device_.VolumeSteps() + step, 0, max);
      device_.SetMediaVolumeSteps(now, max);
      Say("Volume: " + std::to_string(now) + " / " + std::to_string(max));
      return true;
    }
    case SDLK_c: {
      // Any state other than Charging counts as unplugged, so the key then plugs the charger in.
      const bool charging = device_.Battery() != BatteryStatus::Charging;
      device_.SetBattery(device_.BatteryLevel(), charging ? BatteryStatus::Charging : BatteryStatus::Discharging);
      Say(charging ? "Charger: plugged in" : "Charger: pulled out");
      return true;
    }
    default:
      return false;
  }
}

bool DesktopInput::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN: {
      const Vec2 p = ToScreen(event.button.x, event.button.y);
      if (event.button.button == SDL_BUTTON_LEFT) {
        const SDL_Keymod mods = SDL_GetModState();
        PointerDown(p, ctrl_ || (mods & KMOD_CTRL), shift_ || (mods & KMOD_SHIFT));
      } else if (event.button.button == SDL_BUTTON_RIGHT) {
        // Lifting ignores the position, so a click on the bars also releases the pinned finger.
        if (pinned_) {
          input_.FingerUp(kPinnedFinger);
          pinned_ = false;
        } else if (fit_.InsideDesign(p)) {
          input_.FingerDown(kPinnedFinger, p);
          pinned_ = true;
        }
      }
      return true;
    }
    case SDL_MOUSEMOTION:
      PointerMove(ToScreen(event.motion.x, event.motion.y));
      return true;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) {
        // The release position counts as a last move, which PointerUp then flushes before lifting
        // the fingers.
        PointerMove(ToScreen(event.button.x, event.button.y));
        PointerUp();
      }
      return true;
    case SDL_KEYDOWN:
      return Key(event, true);
    case SDL_KEYUP:
      return Key(event, false);
    case SDL_TEXTINPUT:
      if (input_.KeyboardVisible()) input_.CurrentKeyboard()->TypeText(event.text.text);
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Keys released outside the window never report: let go of what is held.
        if (left_ || right_ || up_ || down_) {
          left_ = right_ = up_ = down_ = false;
          UpdateAcceleration();
        }
        ctrl_ = shift_ = false;
        device_.Mic().SetLevel(kQuietLevel);
      }
      return false;
    default:
      return false;
  }
}

}  // namespace engine
