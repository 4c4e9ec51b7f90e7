// The desktop player's command line and its loop, headless (virtual clock, offscreen drawing).
#include "engine/render/player.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/platform/platform.h"
#include "engine/render/frame_rate_overlay.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "tests/engine/test_support.h"

namespace {

using engine::PlayerOptions;

// Covers the player from its command line to the end of a run. The option tests parse argument
// lists and compare fields or exact messages. The others build an engine and a player around it,
// call Open, and then either let Run drive the loop or call Frame, HandleEvent and Draw by hand to
// look at one step. Results are read from the engine's clock, from components that record their
// callbacks, and from pixels of a captured frame. The player works on the engine it is given, so
// each engine is declared before its player and outlives it.
bool Parse(std::vector<const char*> args, PlayerOptions& out, std::string& error) {
  args.insert(args.begin(), "game");
  return engine::ParsePlayerArgs(static_cast<int>(args.size()), args.data(), out, &error);
}

TEST(PlayerOptions, ReadsEveryFlagInBothForms) {
  PlayerOptions o;
  std::string error;
  // The list mixes "--flag=value" with "--flag value" on purpose: the second form must consume the
  // following argument, or that argument would be refused as unexpected.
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

  // --data-dir is a second spelling of --data: both fill dataDir. The run is not headless here, so
  // --seconds is a limit on a windowed run.
  PlayerOptions d;
  ASSERT_TRUE(Parse({"--data-dir=/x", "--seconds", "2.5"}, d, error)) << error;
  EXPECT_EQ(d.dataDir, "/x");
  EXPECT_DOUBLE_EQ(*d.seconds, 2.5);
  EXPECT_FALSE(d.headless);

  // --version, like --help, stops before the run: the run's own rules do not apply.
  PlayerOptions v;
  ASSERT_TRUE(Parse({"--headless", "--version"}, v, error)) << error;
  EXPECT_TRUE(v.version);
  const std::string usage = engine::PlayerUsage();
  for (const char* flag : {"--data DIR", "--data-dir DIR", "--version", "--help"})
    EXPECT_NE(usage.find(flag), std::string::npos) << flag;
}

TEST(PlayerOptions, MistakesGiveOneLineNamingTheFlag) {
  // Each row breaks one rule, and the whole message is compared, so rewording one in the parser
  // means changing it here. "nan" has its own row because it compares false with everything: a
  // bare test for "<= 0" would let it through. "--screenshot=" gives an empty value, which counts
  // as a missing one.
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
      {{"--realtime", "--seconds", "1"}, "option '--realtime' needs --headless (a window always runs in real time)"},
      {{"--headless", "--realtime=on", "--seconds", "1"}, "option '--realtime' takes no value"},
      {{"--version=2"}, "option '--version' takes no value"},
      {{"--data"}, "option '--data' needs a folder"},
      {{"--screenshot="}, "option '--screenshot' needs a file name"},
  };
  for (const auto& [args, message] : cases) {
    PlayerOptions o;
    std::string error;
    EXPECT_FALSE(Parse(args, o, error)) << args.front();
    EXPECT_EQ(error, message);
    // The rows already fix the text; this states the general rule, that a mistake fits on one line
    // of terminal output.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// Records the application callbacks the player causes.
class AppWatcher : public engine::Component {
 public:
  // Must be set before the first pause, resume or quit reaches the component, because those
  // callbacks use it without a null check. OnUpdate does not touch it.
  std::vector<std::string>* calls = nullptr;

 protected:
  void OnUpdate() override { ++updates; }
  void OnAppPause(bool paused) override { calls->push_back(paused ? "pause" : "resume"); }
  void OnAppQuit() override { calls->push_back("quit"); }

 public:
  // Counts the frames that reached the component, so a test can show that none ran.
  int updates = 0;
};

// Sets TZ for the test's length and puts the previous value back.
class ScopedTimeZone {
 public:
  // The old value is copied into a string before Set runs, because the pointer from getenv may no
  // longer be valid after setenv.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    Set(tz);
  }
  ~ScopedTimeZone() {
    // An unset TZ and an empty one mean different things to the C library, so the variable is
    // removed again if it was not there before.
    if (previous_) Set(previous_->c_str());
    else {
      unsetenv("TZ");
      tzset();
    }
  }
  // Static, so a test can switch zones halfway while the object still holds the value from before
  // the test. The tzset call makes the C library take up the new TZ.
  static void Set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(Player, TheDeviceClockFollowsTheMachinesTimeZoneAndRefreshesEveryMinute) {
  using std::chrono::minutes;
  // In POSIX zone strings the number is what is added to local time to get UTC, so east is
  // negative: "-3" gives +180 minutes. The zone is set before the player is built because the
  // offset is checked straight after.
  ScopedTimeZone zone("XYZ-3");  // three hours east of UTC
  engine::Engine engine;
  PlayerOptions o;
  o.headless = true;
  engine::Player player(engine, o);
  engine::Device& device = engine.Module<engine::Device>();
  EXPECT_EQ(device.UtcOffset(), minutes(180));
  // 22:00 UTC on 1 June plus three hours is 01:00 on 2 June, so the day has to roll over along
  // with the hour.
  engine.GetClock().SetUtcNow(std::chrono::sys_days{std::chrono::year{2025} / 6 / 1} + std::chrono::hours(22));
  EXPECT_EQ(device.LocalNow().day, 2);
  EXPECT_EQ(device.LocalNow().hour, 1);

  // The angle brackets let the zone's name hold digits and a sign. The offset after them, +5:30,
  // lies west: -(5 * 60 + 30) = -330 minutes.
  ScopedTimeZone::Set("<-0530>+5:30");  // five and a half hours west
  // The two frames add up to 30 + 31 = 61 seconds: the first stays under a minute and keeps the
  // old offset, the second passes it and picks up the new one.
  player.Frame(30);
  EXPECT_EQ(device.UtcOffset(), minutes(180)) << "refreshed before a minute passed";
  player.Frame(31);
  EXPECT_EQ(device.UtcOffset(), minutes(-330));
  EXPECT_EQ(engine::MachineUtcOffset(std::chrono::system_clock::now()), minutes(-330));
}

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
    // Without a target frame rate being set, a headless frame advances the clock by 1/60 s, so 30
    // frames make 0.5 s however fast the machine is.
    EXPECT_NEAR(engine.GetClock().UnscaledTime(), 0.5, 1e-4);
    EXPECT_TRUE(engine.QuitRequested());
  }
  {
    engine::Engine engine;
    // The virtual step follows the target rate: 2 s at 30 frames a second is 60 frames, where the
    // 1/60 s step would have given 120.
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

// Real time here is the wall clock: the run lasts as long as the game time it plays, and the
// clock's real time follows the machine's.
TEST(Player, HeadlessInRealTimeKeepsPaceWithTheWallClock) {
  engine::Engine engine;
  PlayerOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--headless", "--realtime", "--seconds", "0.3"}, o, error)) << error;
  EXPECT_TRUE(o.realtime);
  engine::Player player(engine, o);
  ASSERT_TRUE(player.Open(nullptr));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(player.Run(), 0);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The lower bound sits below the 0.3 s asked for to leave room for timing. A virtual clock would
  // finish almost at once and fail it. There is no upper bound, since a busy machine may take
  // longer.
  EXPECT_GE(wall, 0.25);
  EXPECT_GE(engine.GetClock().UnscaledTime(), 0.3);
  EXPECT_NEAR(engine.GetClock().RealtimeSinceStartup(), engine.GetClock().UnscaledTime(), 0.1);
  EXPECT_NE(engine::PlayerUsage().find("--realtime"), std::string::npos);
}

TEST(Player, HeadlessScreenshotIsWrittenAfterItsTimeAndEndsTheRun) {
  enginetest::ScratchDir dir;
  engine::Engine engine;
  PlayerOptions o;
  o.headless = true;
  o.screenshot = dir / "shot.png";
  // At 1/60 s a frame, 0.25 s is reached after 15 frames. No frame or second limit is set, so
  // writing the picture is what ends the run.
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
  // Only the path differs from the run that worked. The missing folder does not stop Open; it
  // shows when the picture is written, as exit code 1 and one logged error.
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
  // One frame puts the clock at 1/60 s, far from the 10 s the screenshot waits for, so the quit
  // that follows leaves it untaken.
  early.Frame(1.f / 60);
  early.HandleEvent(quit);
  EXPECT_EQ(early.Run(), 1);
  EXPECT_FALSE(std::filesystem::exists(late.screenshot));
}

TEST(Player, AWindowThatCannotOpenGivesAClearError) {
  ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  engine::Engine engine;
  // Default options are not headless, so Open takes the path that needs a real window, and SDL is
  // given a video driver name it does not have.
  engine::Player player(engine, PlayerOptions{});
  std::string error;
  EXPECT_FALSE(player.Open(&error));
  ::unsetenv("SDL_VIDEODRIVER");
  // Searching backwards from position 0 can only match at the start, so this checks the prefix and
  // leaves the rest of the text open, as it can differ between machines.
  EXPECT_EQ(error.rfind("cannot open a window (no display?): ", 0), 0u) << error;
}

TEST(Player, WindowEventsPauseResumeAndQuitTheApplication) {
  engine::Engine engine;
  std::vector<std::string> calls;
  auto& watcher = engine.GetWorld().CreateNode("Watcher").Add<AppWatcher>();
  watcher.calls = &calls;
  PlayerOptions o;
  // These options skip the parser, which would refuse --headless with no limit. Run therefore has
  // nothing but the quit event to stop it.
  o.headless = true;
  engine::Player player(engine, o);
  ASSERT_TRUE(player.Open(nullptr, /*offscreen=*/true));

  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_MINIMIZED;
  // The same event is sent twice; the player has to remember that it is already paused, or the
  // list would hold two pauses before the resume.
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
  // The quit was handled before Run began, so the loop must check for closing before its first
  // frame: the watcher hears "quit" but never gets an update.
  EXPECT_EQ(player.Run(), 0);  // ends at once, quitting the application
  EXPECT_EQ(calls.back(), "quit");
  EXPECT_EQ(watcher.updates, 0);
}

TEST(Player, GameQuitEndsTheLoop) {
  struct Quitter : engine::Component {
    std::string error;
    void OnUpdate() override {
      engine::Engine& e = GetNode().GetEngine();
      // Acts on the fifth frame only. The limit of 1000 frames is a backstop, so a count of 5
      // shows that the game's request ended the loop.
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
  // Counts the bright pixels of a freshly drawn frame inside a block given in pixels, rows counted
  // from the bottom. The order matters: the picture is captured after Draw and before EndFrame
  // closes the frame. A green value above 100 stands for light text or panels against the dark
  // empty screen.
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
  // No Frame call comes between this and the next count, so the overlay has to be left out from
  // the very next Draw.
  overlay.SetEnabled(false);
  EXPECT_EQ(ink(fpsCorner), 0);

  // An open keyboard session shows what is typed at the bottom.
  const engine::Rect keyboardBar{40, 150, 1000, 90};
  EXPECT_EQ(ink(keyboardBar), 0);
  auto kb = engine.Module<engine::Input>().OpenKeyboard("42");
  EXPECT_GT(ink(keyboardBar), 1000);
  // Submitting closes the session, and the bar goes with it without another frame being run.
  kb->Submit();
  EXPECT_EQ(ink(keyboardBar), 0);

  const engine::Rect helpText{70, 1400, 900, 250};
  EXPECT_EQ(ink(helpText), 0);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_F1;
  player.HandleEvent(key);
  EXPECT_GT(ink(helpText), 500);
  // The same key press again: F1 is a toggle, so the help disappears.
  player.HandleEvent(key);
  EXPECT_EQ(ink(helpText), 0);
}

// Over a red screen, at the design size and in small windows: the help's text stays on its opaque
// panel, and a device toast (here the orientation's) stays in the strip above the game's top bar.
TEST(Player, OverlaysKeepToTheirPlaces) {
  // All three sizes have the 9:16 shape of the design screen, so one scale serves both axes and no
  // bars appear at the sides that would count as pixels that are not red.
  for (const auto& [w, h] : {std::pair{1080, 1920}, std::pair{450, 800}, std::pair{315, 560}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    engine::Engine engine;
    engine::Node& canvas = engine.GetWorld().CreateNode("Canvas");
    engine::EnsureRect(canvas);
    canvas.Add<engine::Canvas>();
    engine::Node& back = engine.GetWorld().CreateNode("Red", &canvas);
    engine::UiRect& rect = engine::EnsureRect(back);
    // Anchors from 0 to 1 with no extra size stretch the image over the whole canvas, so any pixel
    // that is not red was drawn by an overlay.
    rect.SetAnchorMin({0, 0});
    rect.SetAnchorMax({1, 1});
    rect.SetSizeDelta({0, 0});
    back.Add<engine::Image>().color = engine::Color{1, 0, 0, 1};
    PlayerOptions o;
    o.headless = true;
    o.offscreenWidth = w;
    o.offscreenHeight = h;
    engine::Player player(engine, o);
    ASSERT_TRUE(player.Open(nullptr, /*offscreen=*/true));
    const float scale = static_cast<float>(w) / 1080;  // output pixels per design unit
    // Pixels of the shot (rows from the bottom) inside and outside a design rectangle.
    struct Count {
      int white = 0, red = 0, all = 0;
    };
    // Runs and draws one frame, then sorts its pixels into those inside the design rectangle and
    // those outside, adding to the counters passed in. Each check therefore needs a fresh pair of
    // counters.
    auto shoot = [&](engine::Rect design, Count& in, Count& out) {
      player.Frame(1.f / 60);
      player.Draw();
      auto shot = player.GetRenderer()->Capture();
      player.GetRenderer()->EndFrame();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Takes the pixel's centre and converts it to design units. At 315 pixels wide the scale
          // is about 0.29, so the centre of pixel 0 lies near 1.7 units.
          const float dx = (static_cast<float>(x) + 0.5f) / scale, dy = (static_cast<float>(y) + 0.5f) / scale;
          // The edge's own pixels (1.5 pixels either side) belong to neither.
          auto within = [&](float margin) {
            // A positive margin shrinks the rectangle and a negative one grows it.
            return dx >= design.x + margin && dx < design.x + design.width - margin && dy >= design.y + margin &&
                   dy < design.y + design.height - margin;
          };
          // Dividing by the scale keeps the band 1.5 output pixels wide at every size: 1.5 units
          // at full size, about 5.1 at 315 pixels wide.
          const float edge = 1.5f / scale;
          const bool inside = within(edge);
          // Not in the shrunken rectangle but in the grown one means on the edge, where blended
          // pixels could count for either side.
          if (!inside && within(-edge)) continue;
          const auto p = shot->GetPixel(x, y);
          Count& c = inside ? in : out;
          // The red background has no green, so this finds light text. White has equal red and
          // green and so fails the next test; the margin of 20 there ignores slight tints.
          c.white += p.g > 100;
          c.red += p.r > p.g + 20;
          ++c.all;
        }
    };
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_F1;
    player.HandleEvent(key);
    Count in, out;
    shoot({40, 1120, 1000, 560}, in, out);
    EXPECT_GT(in.white, 0);
    EXPECT_EQ(in.red, 0);    // nothing shows through the panel
    EXPECT_EQ(out.white, 0);  // no text runs past it
    // Closes the help again; its text would otherwise count as white below the strip in the next
    // shot.
    player.HandleEvent(key);

    key.key.keysym.sym = SDLK_o;
    player.HandleEvent(key);
    Count strip, below;
    // The strip spans the full width and ends at 1866 + 54 = 1920, the top of the design screen.
    shoot({0, 1866, 1080, 54}, strip, below);
    EXPECT_GT(strip.white, 0);
    EXPECT_EQ(below.white, 0);
    // Stronger than having no white: a dark panel or a shadow reaching below the strip would also
    // make the counts differ.
    EXPECT_EQ(below.red, below.all);  // below the strip, the screen is untouched
  }
}

}  // namespace

namespace {

// A store on a disk that is full: every save fails.
class FullDiskPrefs : public engine::MemoryPreferenceStore {
 public:
  bool Save() override {
    // The base class still does its own save, so the attempt shows in the inherited SaveCount.
    // Only then is the failure reported and returned.
    MemoryPreferenceStore::Save();
    ReportSaveFailure("disk full");
    return false;
  }
};

// Spends a coin on two frames.
class Spender : public engine::Component {
 protected:
  void OnUpdate() override {
    // The increment sits in the first test, so it happens on each update, and the second test sees
    // the new value. Spending falls on updates 3 and 6.
    if (++frames == 3 || frames == 6) {
      auto& prefs = GetEngine().Module<engine::Platform>().Prefs();
      // The store starts without the key, so the first spend reads the default 10 and writes 9,
      // and the second writes 8.
      prefs.SetInt("TipMoney", prefs.GetInt("TipMoney", 10) - 1);
    }
  }
  int frames = 0;
};

TEST(Player, AFailedSaveIsToldOnceOnTheScreen) {
  enginetest::ScratchDir dir;
  engine::Engine engine;
  engine::ApplicationOptions app;
  app.persistentDataPath = dir.path();
  auto store = std::make_unique<FullDiskPrefs>();
  // Taken before the store is moved into the platform module. Moving the pointer leaves the object
  // where it is, so the reference stays good as long as the module keeps it.
  FullDiskPrefs& prefs = *store;
  // Makes a change to this key save at once, so each spend is a failing save of its own.
  prefs.SaveOnChange("TipMoney");
  engine.Module<engine::Platform>().Start(app, std::move(store));
  engine.GetWorld().CreateNode("spender").Add<Spender>();
  PlayerOptions options;
  options.headless = true;
  // Enough frames for both spends, with the quit's save following at the end.
  options.frames = 10;
  engine::Player player(engine, options);
  std::string error;
  ASSERT_TRUE(player.Open(&error, true)) << error;
  enginetest::LogLines log;
  EXPECT_EQ(player.Run(), 0);
  EXPECT_EQ(prefs.SaveCount(), 3);  // two spends and the quit
  // Three failed saves but a single message: the player must not repeat it for each failure.
  EXPECT_EQ(player.Input().StatusCount(), 1);
  EXPECT_NE(player.Input().Status().find("could not be saved"), std::string::npos)
      << player.Input().Status();
  // The failed saves lose nothing in memory: 10 - 1 - 1 = 8, so the game plays on with the right
  // amount.
  EXPECT_EQ(prefs.GetInt("TipMoney"), 8);
}

}  // namespace
