/*
 * Injected events wait in one queue and become per-frame touch and mouse state in the Input phase.
 * The injection calls only append; Apply first ages the last frame's state, then plays events from
 * the front until one would change the same finger or button twice, and finally derives the touch
 * list that readers see. The mouse readers combine the real mouse with the first touch of that
 * list. The keyboard session bypasses the queue, so changes to it show at once.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/core/type_registry.h"

namespace engine {

namespace {
// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", stored as C3 A9,
// counts as one.
std::size_t CodePoints(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
// Cuts just before the lead byte of code point number count, so a multi-byte sequence is never
// split. A shorter text comes back whole.
std::string FirstCodePoints(const std::string& s, std::size_t count) {
  std::size_t n = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == count) break;
      ++n;
    }
  }
  return s.substr(0, i);
}
constexpr std::array<std::pair<DeviceOrientation, std::string_view>, 7> kOrientationNames = {{
    {DeviceOrientation::Unknown, "Unknown"},
    {DeviceOrientation::Portrait, "Portrait"},
    {DeviceOrientation::PortraitUpsideDown, "PortraitUpsideDown"},
    {DeviceOrientation::LandscapeLeft, "LandscapeLeft"},
    {DeviceOrientation::LandscapeRight, "LandscapeRight"},
    {DeviceOrientation::FaceUp, "FaceUp"},
    {DeviceOrientation::FaceDown, "FaceDown"},
}};
constexpr std::array<std::pair<KeyboardType, std::string_view>, 11> kKeyboardTypeNames = {{
    {KeyboardType::Default, "Default"},
    {KeyboardType::ASCIICapable, "ASCIICapable"},
    {KeyboardType::NumbersAndPunctuation, "NumbersAndPunctuation"},
    {KeyboardType::URL, "URL"},
    {KeyboardType::NumberPad, "NumberPad"},
    {KeyboardType::PhonePad, "PhonePad"},
    {KeyboardType::NamePhonePad, "NamePhonePad"},
    {KeyboardType::EmailAddress, "EmailAddress"},
    {KeyboardType::Social, "Social"},
    {KeyboardType::Search, "Search"},
    {KeyboardType::DecimalPad, "DecimalPad"},
}};

// Runs during static initialisation for its side effect; the bool only gives the lambda something
// to initialise.
[[maybe_unused]] const bool kKeyboardTypeRegistered = [] {
  std::vector<std::pair<std::string, KeyboardType>> values;
  for (const auto& [type, name] : kKeyboardTypeNames) values.emplace_back(std::string(name), type);
  TypeRegistry::Global().RegisterEnum<KeyboardType>("KeyboardType", std::move(values));
  return true;
}();
}  // namespace

std::string_view KeyboardTypeName(KeyboardType type) {
  for (const auto& [t, name] : kKeyboardTypeNames)
    if (t == type) return name;
  return "Default";
}

std::string_view OrientationName(DeviceOrientation orientation) {
  for (const auto& [o, name] : kOrientationNames)
    if (o == orientation) return name;
  return "Unknown";
}

std::optional<DeviceOrientation> OrientationFromName(std::string_view name) {
  for (const auto& [o, n] : kOrientationNames)
    if (n == name) return o;
  return std::nullopt;
}

// TypeText ends up here too, so typing beyond the limit drops the excess. A limit of zero or less
// turns clipping off.
void Keyboard::SetText(std::string text) {
  if (limit_ > 0 && CodePoints(text) > static_cast<std::size_t>(limit_)) text = FirstCodePoints(text, limit_);
  text_ = std::move(text);
}

void Keyboard::Backspace() {
  if (text_.empty()) return;
  // Steps back over continuation bytes to the lead byte, so a whole code point goes: in "aé" (3
  // bytes) i moves from 2 to 1 and "a" remains.
  std::size_t i = text_.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
  text_.erase(i);
}

Input::Input(Engine& engine) : engine_(engine) {
  engine_.Phase(FramePhase::Input).Add(this, &Input::Apply);
}

// The phase was given this object's address, so the handler has to be removed before the object
// goes.
Input::~Input() { engine_.Phase(FramePhase::Input).Remove(this, &Input::Apply); }

Touch Input::GetTouch(int index) const {
  if (index < 0 || index >= TouchCount()) throw std::out_of_range("Input::GetTouch: no touch " + std::to_string(index));
  return touches_[static_cast<std::size_t>(index)];
}

// Takes effect at once rather than at the next input phase. The fingers themselves are kept, so
// switching it back on brings the others back into the list.
void Input::SetMultiTouchEnabled(bool on) {
  multiTouch_ = on;
  RebuildTouches();
}

bool Input::GetMouseButton(int button) const {
  if (RawMouseButton(button)) return true;
  if (button != 0 || !simulateMouse_ || touches_.empty()) return false;
  // A touch stays listed during the frame it ends in, so the phase has to be checked: in that
  // frame the button reads as up and no longer held.
  TouchPhase p = touches_.front().phase;
  return p == TouchPhase::Began || p == TouchPhase::Moved || p == TouchPhase::Stationary;
}

bool Input::GetMouseButtonDown(int button) const {
  if (RawMouseButtonDown(button)) return true;
  return button == 0 && simulateMouse_ && !touches_.empty() && touches_.front().phase == TouchPhase::Began;
}

bool Input::GetMouseButtonUp(int button) const {
  if (RawMouseButtonUp(button)) return true;
  if (button != 0 || !simulateMouse_ || touches_.empty()) return false;
  TouchPhase p = touches_.front().phase;
  return p == TouchPhase::Ended || p == TouchPhase::Canceled;
}

Vec2 Input::MousePosition() const {
  if (simulateMouse_ && !touches_.empty()) return touches_.front().position;
  return mousePos_;
}

// For mouse buttons the event's id slot carries the button number, which is why Apply checks the
// kind before treating id as a finger.
void Input::FingerDown(int id, Vec2 p) { queue_.push_back({Kind::Down, id, p, {}, {}}); }
void Input::FingerMove(int id, Vec2 p) { queue_.push_back({Kind::Move, id, p, {}, {}}); }
void Input::FingerUp(int id) { queue_.push_back({Kind::Up, id, {}, {}, {}}); }
void Input::FingerCancel(int id) { queue_.push_back({Kind::Cancel, id, {}, {}, {}}); }
void Input::MouseDown(int b, Vec2 p) { queue_.push_back({Kind::MouseDown, b, p, {}, {}}); }
void Input::MouseMove(Vec2 p) { queue_.push_back({Kind::MouseMove, 0, p, {}, {}}); }
void Input::MouseUp(int b, Vec2 p) { queue_.push_back({Kind::MouseUp, b, p, {}, {}}); }
void Input::SetAcceleration(Vec3 a) { queue_.push_back({Kind::Accel, 0, {}, a, {}}); }
void Input::SetOrientation(DeviceOrientation o) { queue_.push_back({Kind::Orient, 0, {}, {}, o}); }

std::shared_ptr<Keyboard> Input::OpenKeyboard(std::string text, int characterLimit) {
  return OpenKeyboard(std::move(text), KeyboardType::Default, characterLimit);
}

std::shared_ptr<Keyboard> Input::OpenKeyboard(std::string text, KeyboardType type, int characterLimit) {
  // Code still holding the old session sees it turn Canceled; a session already submitted keeps
  // its Done status.
  if (keyboard_ && keyboard_->Active()) keyboard_->Cancel();
  keyboard_ = std::make_shared<Keyboard>();
  // The limit must be set before SetText, or the opening text would not be clipped.
  keyboard_->limit_ = characterLimit;
  keyboard_->type_ = type;
  keyboard_->SetText(std::move(text));
  return keyboard_;
}

void Input::Apply() {
  // Last frame's ended touches go; the rest become stationary until something happens.
  std::erase_if(fingers_, [](const Finger& f) { return f.phase == TouchPhase::Ended || f.phase == TouchPhase::Canceled; });
  for (auto& f : fingers_) {
    f.prev = f.pos;
    f.phase = TouchPhase::Stationary;
    f.changed = false;
  }
  for (auto& m : mouse_) m.down = m.up = false;
  mousePrev_ = mousePos_;
  bool mouseChanged[4] = {false, false, false, false};  // buttons 0-2, [3] = position

  // An event that has to wait stops the whole loop instead of being skipped, which keeps the
  // injected order across fingers. With Down 0, Move 0, Down 1 queued, this frame plays only Down
  // 0; the next one plays Move 0 and Down 1 together.
  while (!queue_.empty()) {
    Event& e = queue_.front();
    auto finger = std::find_if(fingers_.begin(), fingers_.end(), [&](const Finger& f) { return f.id == e.id; });
    const bool touchKind = e.kind == Kind::Down || e.kind == Kind::Move || e.kind == Kind::Up || e.kind == Kind::Cancel;
    if (touchKind && finger != fingers_.end() && finger->changed) break;  // one change per finger per frame
    if ((e.kind == Kind::MouseDown || e.kind == Kind::MouseUp) && e.id >= 0 && e.id < 3 && mouseChanged[e.id]) break;
    // A button event also sets the position but does not count as a move, so a press followed by a
    // move can share a frame.
    if (e.kind == Kind::MouseMove && mouseChanged[3]) break;
    switch (e.kind) {
      case Kind::Down:
        if (finger == fingers_.end()) {
          fingers_.push_back({e.id, e.pos, e.pos, e.pos, TouchPhase::Began, true});
        } else {
          // A second Down for a finger that is still down restarts it in its old place in the
          // list. prev is left alone, so the delta covers the jump.
          finger->pos = finger->press = e.pos;
          finger->phase = TouchPhase::Began;
          finger->changed = true;
        }
        break;
      case Kind::Move:
        // Moves and lifts for an unknown finger are used up without effect and do not hold back
        // later events.
        if (finger != fingers_.end()) {
          finger->pos = e.pos;
          finger->phase = TouchPhase::Moved;
          finger->changed = true;
        }
        break;
      case Kind::Up:
      case Kind::Cancel:
        if (finger != fingers_.end()) {
          // The finger stays in the list with this phase so readers can see it end; the next Apply
          // erases it.
          finger->phase = e.kind == Kind::Up ? TouchPhase::Ended : TouchPhase::Canceled;
          finger->changed = true;
        }
        break;
      case Kind::MouseDown:
        if (e.id >= 0 && e.id < 3) {
          mouse_[e.id].held = mouse_[e.id].down = true;
          mouseChanged[e.id] = true;
          mousePos_ = e.pos;
        }
        break;
      case Kind::MouseUp:
        if (e.id >= 0 && e.id < 3) {
          mouse_[e.id].held = false;
          mouse_[e.id].up = true;
          mouseChanged[e.id] = true;
          mousePos_ = e.pos;
        }
        break;
      case Kind::MouseMove:
        mousePos_ = e.pos;
        mouseChanged[3] = true;
        break;
      // Sensor values have no once-per-frame limit: of several reached in one frame, the last one
      // counts.
      case Kind::Accel: acceleration_ = e.accel; break;
      case Kind::Orient: orientation_ = e.orientation; break;
    }
    queue_.pop_front();
  }
  mouseDelta_ = mousePos_ - mousePrev_;
  RebuildTouches();
}

void Input::RebuildTouches() {
  touches_.clear();
  for (const auto& f : fingers_) {
    touches_.push_back({f.id, f.pos, f.pos - f.prev, f.phase, f.press});
    // With multi-touch off the oldest finger alone is listed; once it is gone, the next one still
    // down takes its place with whatever phase it has.
    if (!multiTouch_) break;
  }
}

}  // namespace engine
