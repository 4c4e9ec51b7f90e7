// The desktop player's event translation: synthesised SDL events into the phone's inputs.
#include "engine/render/desktop_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/type_registry.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/render/player.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"

namespace {

using engine::Vec2;

// The target of a button's bound call.
class RenderTestClickCounter : public engine::Component {
 public:
  std::vector<int> clicks;
  void Count(int arg) { clicks.push_back(arg); }
};

}  // namespace

ENGINE_REGISTER_TYPE(RenderTestClickCounter, engine::Component) { type.Method("Count", &RenderTestClickCounter::Count); }

namespace {

SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
  }
  return e;
}

SDL_Event KeyEvent(Uint32 type, SDL_Keycode key) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = key;
  return e;
}

// A headless player drawing into a 540 x 960 image: window pixels are half the screen points,
// and the window's y runs downwards.
class PlayerInput : public ::testing::Test {
 protected:
  void SetUp() override {
    options.headless = true;
    options.offscreenWidth = 540;
    options.offscreenHeight = 960;
    player = std::make_unique<engine::Player>(engine, options);
    ASSERT_TRUE(player->Open(nullptr, /*offscreen=*/true));
  }
  void Send(const SDL_Event& e) { player->HandleEvent(e); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) player->Frame(1.f / 60);
  }
  engine::Input& Input() { return engine.Module<engine::Input>(); }
  std::vector<engine::Touch> Touches() { return Input().Touches(); }

  engine::Engine engine;
  engine::PlayerOptions options;
  std::unique_ptr<engine::Player> player;
};

TEST_F(PlayerInput, AClickRunsTheButtonsBoundCall) {
  engine::Node& canvas = engine.GetWorld().CreateNode("Canvas");
  engine::EnsureRect(canvas);
  canvas.Add<engine::Canvas>();
  engine::Node& node = engine.GetWorld().CreateNode("Play", &canvas);
  engine::UiRect& rect = engine::EnsureRect(node);
  rect.SetSizeDelta({300, 200});
  rect.SetAnchoredPosition({0, -600});  // screen (540, 360): window pixel (270, 780)
  node.Add<engine::Image>();
  auto& button = node.Add<engine::Button>();
  auto& counter = engine.GetWorld().CreateNode("Counter").Add<RenderTestClickCounter>();
  button.onClick.calls.push_back({engine::Ref<engine::Object>(counter), "Count", engine::Value(7), false});

  Send(Mouse(SDL_MOUSEBUTTONDOWN, 270, 100));  // on empty screen above the button
  Send(Mouse(SDL_MOUSEBUTTONUP, 270, 100));
  Frames(3);
  EXPECT_TRUE(counter.clicks.empty());

  Send(Mouse(SDL_MOUSEBUTTONDOWN, 270, 780));
  Frames(1);
  ASSERT_EQ(Touches().size(), 1u);
  EXPECT_EQ(Touches()[0].position, (Vec2{540, 360}));
  Send(Mouse(SDL_MOUSEMOTION, 272, 781));  // a small wobble is still a click
  Send(Mouse(SDL_MOUSEBUTTONUP, 272, 781));
  Frames(3);
  EXPECT_EQ(counter.clicks, (std::vector<int>{7}));
}

TEST_F(PlayerInput, MovesAreGatheredOncePerFrameAndTheLastGoesBeforeTheRelease) {
  Send(Mouse(SDL_MOUSEBUTTONDOWN, 100, 100));
  Frames(1);
  for (int x = 101; x <= 150; ++x) Send(Mouse(SDL_MOUSEMOTION, x, 100));
  Frames(1);
  ASSERT_EQ(Touches().size(), 1u);
  EXPECT_EQ(Touches()[0].phase, engine::TouchPhase::Moved);
  EXPECT_EQ(Touches()[0].position, (Vec2{300, 1720}));
  EXPECT_EQ(Input().QueuedEvents(), 0u);  // nothing left behind to lag
  Send(Mouse(SDL_MOUSEMOTION, 160, 100));
  Send(Mouse(SDL_MOUSEBUTTONUP, 170, 110));
  Frames(1);
  EXPECT_EQ(Touches()[0].position, (Vec2{340, 1700}));
  Frames(1);
  EXPECT_EQ(Touches()[0].phase, engine::TouchPhase::Ended);
  Frames(1);
  EXPECT_TRUE(Touches().empty());
}

TEST_F(PlayerInput, ModifiersAndTheRightButtonAddFingers) {
  struct Case {
    SDL_Keycode mod1, mod2;
    std::vector<Vec2> fingers;  // where the fingers are after a press at window (100, 480)
  };
  // Window (100, 480) is screen (200, 960); the centre is (540, 960).
  const std::vector<Case> cases = {
      {SDLK_UNKNOWN, SDLK_UNKNOWN, {{200, 960}}},
      {SDLK_LCTRL, SDLK_UNKNOWN, {{200, 960}, {880, 960}}},
      {SDLK_LSHIFT, SDLK_UNKNOWN, {{200, 960}, {320, 960}}},
      {SDLK_LCTRL, SDLK_RSHIFT, {{200, 960}, {320, 960}, {440, 960}}},
  };
  for (const Case& c : cases) {
    for (SDL_Keycode k : {c.mod1, c.mod2})
      if (k != SDLK_UNKNOWN) Send(KeyEvent(SDL_KEYDOWN, k));
    Send(Mouse(SDL_MOUSEBUTTONDOWN, 100, 480));
    for (SDL_Keycode k : {c.mod1, c.mod2})  // letting go of the keys keeps the gesture
      if (k != SDLK_UNKNOWN) Send(KeyEvent(SDL_KEYUP, k));
    Frames(1);
    ASSERT_EQ(Touches().size(), c.fingers.size());
    for (std::size_t i = 0; i < c.fingers.size(); ++i) EXPECT_EQ(Touches()[i].position, c.fingers[i]) << i;
    // The pinch: moving towards the centre moves the mirrored finger towards it too.
    Send(Mouse(SDL_MOUSEMOTION, 200, 480));
    Frames(1);
    if (c.mod1 == SDLK_LCTRL && c.mod2 == SDLK_UNKNOWN) {
      EXPECT_EQ(Touches()[1].position, (Vec2{680, 960}));
    }
    Send(Mouse(SDL_MOUSEBUTTONUP, 200, 480));
    Frames(3);
    EXPECT_TRUE(Touches().empty());
  }

  // The right button leaves a finger down until the next right click; the left one plays on.
  Send(Mouse(SDL_MOUSEBUTTONDOWN, 50, 50, SDL_BUTTON_RIGHT));
  Send(Mouse(SDL_MOUSEBUTTONUP, 50, 50, SDL_BUTTON_RIGHT));
  Frames(1);
  Send(Mouse(SDL_MOUSEBUTTONDOWN, 400, 800));
  Frames(1);
  ASSERT_EQ(Touches().size(), 2u);
  EXPECT_EQ(Touches()[0].fingerId, engine::DesktopInput::kPinnedFinger);
  EXPECT_EQ(Touches()[0].position, (Vec2{100, 1820}));
  EXPECT_EQ(Touches()[1].fingerId, 0);
  Send(Mouse(SDL_MOUSEBUTTONUP, 400, 800));
  Send(Mouse(SDL_MOUSEBUTTONDOWN, 300, 300, SDL_BUTTON_RIGHT));
  Frames(3);
  EXPECT_TRUE(Touches().empty());

  // Presses on the bars beside the design screen are not touches.
  engine::Engine wide;
  engine::PlayerOptions o = options;
  o.offscreenWidth = 1000;  // scale 0.5: bars of 230 pixels left and right
  engine::Player p(wide, o);
  ASSERT_TRUE(p.Open(nullptr, true));
  p.HandleEvent(Mouse(SDL_MOUSEBUTTONDOWN, 100, 480));
  p.Frame(1.f / 60);
  EXPECT_EQ(wide.Module<engine::Input>().TouchCount(), 0);
  p.HandleEvent(Mouse(SDL_MOUSEBUTTONDOWN, 230 + 270, 480));
  p.Frame(1.f / 60);
  ASSERT_EQ(wide.Module<engine::Input>().TouchCount(), 1);
  EXPECT_EQ(wide.Module<engine::Input>().GetTouch(0).position, (Vec2{540, 960}));
}

TEST_F(PlayerInput, KeysDriveTheSensorsAndTheDeviceState) {
  engine::Device& device = engine.Module<engine::Device>();
  auto press = [&](SDL_Keycode k) {
    Send(KeyEvent(SDL_KEYDOWN, k));
    Send(KeyEvent(SDL_KEYUP, k));
    Frames(1);
  };

  Send(KeyEvent(SDL_KEYDOWN, SDLK_LEFT));
  Frames(1);
  EXPECT_LT(Input().Acceleration().x, -0.5f);
  EXPECT_NEAR(Input().Acceleration().Length(), 1, 1e-4);
  Send(KeyEvent(SDL_KEYUP, SDLK_LEFT));
  Frames(1);
  EXPECT_EQ(Input().Acceleration(), (engine::Vec3{0, -1, 0}));

  // The shake: jolts of 2 g and more, then back at rest.
  press(SDLK_s);
  float biggest = 0;
  for (int i = 0; i < 10; ++i) {
    const engine::Vec3 a = Input().Acceleration();
    biggest = std::max(biggest, (a - engine::Vec3{0, -1, 0}).Length());
    Frames(1);
  }
  EXPECT_GE(biggest, 2.f);
  Frames(30);
  EXPECT_EQ(Input().Acceleration(), (engine::Vec3{0, -1, 0}));

  press(SDLK_o);
  EXPECT_EQ(Input().Orientation(), engine::DeviceOrientation::LandscapeLeft);
  for (int i = 0; i < 5; ++i) press(SDLK_o);
  EXPECT_EQ(Input().Orientation(), engine::DeviceOrientation::Portrait);

  std::vector<float> volumes;
  device.volumeChanged.Add([&](float v) { volumes.push_back(v); });
  const int before = device.VolumeSteps();
  press(SDLK_MINUS);
  press(SDLK_MINUS);
  press(SDLK_EQUALS);
  EXPECT_EQ(device.VolumeSteps(), before - 1);
  EXPECT_EQ(volumes.size(), 3u);

  press(SDLK_c);
  EXPECT_EQ(device.Battery(), engine::BatteryStatus::Charging);
  press(SDLK_c);
  EXPECT_EQ(device.Battery(), engine::BatteryStatus::Discharging);
  EXPECT_EQ(player->Input().Status(), "Charger: pulled out");

  // The microphone hears a loud sound only while M is held.
  auto mean = [&](engine::AudioClip& clip) {
    std::vector<float> s(static_cast<std::size_t>(clip.Samples()));
    clip.GetData(s, 0);
    double sum = 0;
    for (float v : s) sum += std::abs(v);
    return sum / static_cast<double>(s.size());
  };
  auto& mic = device.Mic();
  auto quiet = mic.Start("", false, 1, 1000);
  ASSERT_TRUE(quiet);
  Frames(70);
  mic.GetPosition("");  // the recording catches up with the time that passed
  EXPECT_NEAR(mean(*quiet), engine::DesktopInput::kQuietLevel, 1e-3);
  mic.End("");
  Send(KeyEvent(SDL_KEYDOWN, SDLK_m));
  auto loud = mic.Start("", false, 1, 1000);
  Frames(70);
  mic.GetPosition("");
  EXPECT_NEAR(mean(*loud), engine::DesktopInput::kLoudLevel, 0.05);
  mic.End("");
  Send(KeyEvent(SDL_KEYUP, SDLK_m));
}

TEST_F(PlayerInput, TypingGoesToAnOpenKeyboardSession) {
  auto kb = Input().OpenKeyboard("ab", 5);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "cé");
  Send(KeyEvent(SDL_KEYDOWN, SDLK_c));  // a letter types, it does not plug the charger in
  Send(text);
  EXPECT_EQ(kb->Text(), "abcé");
  EXPECT_EQ(engine.Module<engine::Device>().Battery(), engine::BatteryStatus::Discharging);
  Send(KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE));
  EXPECT_EQ(kb->Text(), "abc");
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "xyz");
  Send(text);
  EXPECT_EQ(kb->Text(), "abcxy");  // the character limit holds
  Send(KeyEvent(SDL_KEYDOWN, SDLK_RETURN));
  EXPECT_EQ(kb->GetStatus(), engine::Keyboard::Status::Done);
  Send(text);
  EXPECT_EQ(kb->Text(), "abcxy");  // closed: nothing more arrives

  auto second = Input().OpenKeyboard("", 0);
  Send(KeyEvent(SDL_KEYDOWN, SDLK_ESCAPE));
  EXPECT_EQ(second->GetStatus(), engine::Keyboard::Status::Canceled);
}

}  // namespace
