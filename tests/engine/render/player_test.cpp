// The desktop player's command line and its loop, headless (virtual clock, offscreen drawing).
#include "engine/render/player.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/render/frame_rate_overlay.h"
#include "tests/engine/test_support.h"

namespace {

using engine::PlayerOptions;

bool Parse(std::vector<const char*> args, PlayerOptions& out, std::string& error) {
  args.insert(args.begin(), "game");
  return engine::ParsePlayerArgs(static_cast<int>(args.size()), args.data(), out, &error);
}

TEST(PlayerOptions, ReadsEveryFlagInBothForms) {
  PlayerOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--headless", "--frames=120", "--screenshot", "a.png", "--after-seconds", "0.5", "--data",
                     "/tmp/d", "--content=/tmp/c", "--scene", "Main"},
                    o, error))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.frames, 120);
  EXPECT_EQ(o.screenshot, "a.png");
  EXPECT_DOUBLE_EQ(o.afterSeconds, 0.5);
  EXPECT_EQ(o.dataDir, "/tmp/d");
  EXPECT_EQ(o.contentDir, "/tmp/c");
  EXPECT_EQ(o.scene, "Main");

  PlayerOptions d;
  ASSERT_TRUE(Parse({"--data-dir=/x", "--seconds", "2.5"}, d, error)) << error;
  EXPECT_EQ(d.dataDir, "/x");
  EXPECT_DOUBLE_EQ(*d.seconds, 2.5);
  EXPECT_FALSE(d.headless);
}

TEST(PlayerOptions, MistakesGiveOneLineNamingTheFlag) {
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{"--bogus"}, "unknown option '--bogus' (see --help)"},
      {{"extra"}, "unexpected argument 'extra' (see --help)"},
      {{"--frames"}, "option '--frames' needs a number of frames"},
      {{"--frames", "0"}, "option '--frames' takes a whole number of at least 1, not '0'"},
      {{"--frames=ten"}, "option '--frames' takes a whole number of at least 1, not 'ten'"},
      {{"--seconds", "-1"}, "option '--seconds' takes a number of seconds above 0, not '-1'"},
      {{"--seconds", "nan"}, "option '--seconds' takes a number of seconds above 0, not 'nan'"},
      {{"--after-seconds", "1"}, "option '--after-seconds' needs --screenshot"},
      {{"--frames", "2", "--seconds", "1"}, "give either --frames or --seconds, not both"},
      {{"--seconds", "1", "--screenshot", "a.png", "--after-seconds", "2"},
       "the screenshot at --after-seconds comes after the run's end at --seconds"},
      {{"--headless"}, "--headless needs --frames N, --seconds S or --screenshot FILE to know when to stop"},
      {{"--headless=yes"}, "option '--headless' takes no value"},
      {{"--data"}, "option '--data' needs a folder"},
      {{"--screenshot="}, "option '--screenshot' needs a file name"},
  };
  for (const auto& [args, message] : cases) {
    PlayerOptions o;
    std::string error;
    EXPECT_FALSE(Parse(args, o, error)) << args.front();
    EXPECT_EQ(error, message);
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// Records the application callbacks the player causes.
class AppWatcher : public engine::Component {
 public:
  std::vector<std::string>* calls = nullptr;

 protected:
  void OnUpdate() override { ++updates; }
  void OnAppPause(bool paused) override { calls->push_back(paused ? "pause" : "resume"); }
  void OnAppQuit() override { calls->push_back("quit"); }

 public:
  int updates = 0;
};

TEST(Player, HeadlessRunsTheVirtualClockForTheFramesOrSecondsAsked) {
  {
    engine::Engine engine;
    PlayerOptions o;
    o.headless = true;
    o.frames = 30;
    engine::Player player(engine, o);
    ASSERT_TRUE(player.Open(nullptr));
    EXPECT_EQ(player.GetRenderer(), nullptr);  // nothing to draw into without a screenshot
    EXPECT_EQ(player.Run(), 0);
    EXPECT_EQ(engine.GetClock().FrameCount(), 30);
    EXPECT_NEAR(engine.GetClock().UnscaledTime(), 0.5, 1e-4);
    EXPECT_TRUE(engine.QuitRequested());
  }
  {
    engine::Engine engine;
    engine.GetClock().SetTargetFrameRate(30);
    PlayerOptions o;
    o.headless = true;
    o.seconds = 2;
    engine::Player player(engine, o);
    ASSERT_TRUE(player.Open(nullptr));
    EXPECT_EQ(player.Run(), 0);
    EXPECT_EQ(engine.GetClock().FrameCount(), 60);
  }
}

TEST(Player, HeadlessScreenshotIsWrittenAfterItsTimeAndEndsTheRun) {
  enginetest::ScratchDir dir;
  engine::Engine engine;
  PlayerOptions o;
  o.headless = true;
  o.screenshot = dir / "shot.png";
  o.afterSeconds = 0.25;
  o.offscreenWidth = 270;
  o.offscreenHeight = 480;
  engine::Player player(engine, o);
  ASSERT_TRUE(player.Open(nullptr));
  EXPECT_EQ(player.Run(), 0);
  EXPECT_EQ(engine.GetClock().FrameCount(), 15);
  std::string error;
  auto shot = engine::Texture::LoadPng(o.screenshot, &error);
  ASSERT_TRUE(shot) << error;
  EXPECT_EQ(shot->Width(), 270);
  EXPECT_EQ(shot->Height(), 480);

  engine::Engine engine2;
  PlayerOptions bad = o;
  bad.screenshot = dir / "missing-folder" / "shot.png";
  engine::Player failing(engine2, bad);
  ASSERT_TRUE(failing.Open(nullptr));
  enginetest::LogLines log;
  EXPECT_EQ(failing.Run(), 1);
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_NE(log.Errors()[0].find("[Player] screenshot"), std::string::npos);

  // A run that ends (here: the game quits) before the screenshot's time fails too.
  engine::Engine engine3;
  PlayerOptions late = o;
  late.afterSeconds = 10;
  late.screenshot = dir / "late.png";
  engine::Player early(engine3, late);
  ASSERT_TRUE(early.Open(nullptr));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  early.Frame(1.f / 60);
  early.HandleEvent(quit);
  EXPECT_EQ(early.Run(), 1);
  EXPECT_FALSE(std::filesystem::exists(late.screenshot));
}

TEST(Player, AWindowThatCannotOpenGivesAClearError) {
  ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  engine::Engine engine;
  engine::Player player(engine, PlayerOptions{});
  std::string error;
  EXPECT_FALSE(player.Open(&error));
  ::unsetenv("SDL_VIDEODRIVER");
  EXPECT_EQ(error.rfind("cannot open a window (no display?): ", 0), 0u) << error;
}

TEST(Player, WindowEventsPauseResumeAndQuitTheApplication) {
  engine::Engine engine;
  std::vector<std::string> calls;
  auto& watcher = engine.GetWorld().CreateNode("Watcher").Add<AppWatcher>();
  watcher.calls = &calls;
  PlayerOptions o;
  o.headless = true;
  engine::Player player(engine, o);
  ASSERT_TRUE(player.Open(nullptr, /*offscreen=*/true));

  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_MINIMIZED;
  player.HandleEvent(e);
  player.HandleEvent(e);  // once is enough
  e.window.event = SDL_WINDOWEVENT_RESTORED;
  player.HandleEvent(e);
  EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume"}));

  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_F1;
  player.HandleEvent(key);
  EXPECT_TRUE(player.HelpShown());

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  player.HandleEvent(quit);
  EXPECT_TRUE(player.Closing());
  EXPECT_EQ(player.Run(), 0);  // ends at once, quitting the application
  EXPECT_EQ(calls.back(), "quit");
  EXPECT_EQ(watcher.updates, 0);
}

TEST(Player, GameQuitEndsTheLoop) {
  struct Quitter : engine::Component {
    std::string error;
    void OnUpdate() override {
      engine::Engine& e = GetNode().GetEngine();
      if (e.GetClock().FrameCount() != 5) return;
      if (error.empty()) e.Quit();
      else e.QuitWithError(error);
    }
  };
  for (const std::string error : {"", "the scene 'Main' could not be built"}) {
    engine::Engine engine;
    PlayerOptions o;
    o.headless = true;
    o.frames = 1000;
    engine::Player player(engine, o);
    ASSERT_TRUE(player.Open(nullptr));
    engine.GetWorld().CreateNode("Q").Add<Quitter>().error = error;
    EXPECT_EQ(player.Run(), error.empty() ? 0 : 1);  // an error ends the run with exit code 1
    EXPECT_EQ(engine.GetClock().FrameCount(), 5);
    EXPECT_EQ(engine.QuitError(), error);
  }
}

TEST(Player, OverlaysShowTheFrameRateAndTheHelp) {
  engine::Engine engine;
  PlayerOptions o;
  o.headless = true;
  engine::Player player(engine, o);
  ASSERT_TRUE(player.Open(nullptr, /*offscreen=*/true));
  auto ink = [&](engine::Rect block) {
    player.Draw();
    auto shot = player.GetRenderer()->Capture();
    player.GetRenderer()->EndFrame();
    int n = 0;
    for (int y = static_cast<int>(block.y); y < static_cast<int>(block.y + block.height); ++y)
      for (int x = static_cast<int>(block.x); x < static_cast<int>(block.x + block.width); ++x)
        if (shot->GetPixel(x, y).g > 100) ++n;
    return n;
  };
  const engine::Rect fpsCorner{16, 1844, 240, 60};
  player.Frame(1.f / 60);
  EXPECT_EQ(ink(fpsCorner), 0);
  auto& node = engine.GetWorld().CreateNode("Debug");
  auto& overlay = node.Add<engine::FrameRateOverlay>();
  player.Frame(1.f / 60);
  EXPECT_GT(ink(fpsCorner), 50);
  overlay.SetEnabled(false);
  EXPECT_EQ(ink(fpsCorner), 0);

  // An open keyboard session shows what is typed at the bottom.
  const engine::Rect keyboardBar{40, 150, 1000, 90};
  EXPECT_EQ(ink(keyboardBar), 0);
  auto kb = engine.Module<engine::Input>().OpenKeyboard("42");
  EXPECT_GT(ink(keyboardBar), 1000);
  kb->Submit();
  EXPECT_EQ(ink(keyboardBar), 0);

  const engine::Rect helpText{70, 1400, 900, 250};
  EXPECT_EQ(ink(helpText), 0);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_F1;
  player.HandleEvent(key);
  EXPECT_GT(ink(helpText), 500);
  player.HandleEvent(key);
  EXPECT_EQ(ink(helpText), 0);
}

}  // namespace
