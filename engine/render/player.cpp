/*
 * Runs the engine as a desktop program, in a window or headless. The player is constructed, then
 * opened, then Run repeats Frame until a close, a signal, a quit or a limit from the options.
 * Frame hands the gathered input to the engine, steps it, and draws when there is a window or a
 * screenshot is due. renderer_ stays empty in a headless run that draws nothing, and the fit and
 * drawing code branch on that. closing_ is the shared stop flag, set by window events and by the
 * engine's own quit request.
 */
#include "engine/render/player.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include "engine/core/clock.h"
#include "engine/device/device.h"
#include "engine/device/screen.h"
#include "engine/input/input.h"
#include "engine/platform/platform.h"
#include "engine/render/frame_rate_overlay.h"
#include "engine/render/ui_drawer.h"

namespace engine {
namespace {

constexpr float kLongestFrame = 0.25f;  // a stall (debugger, dragged window) does not jump further
constexpr float kToastStrip = 54;      // design units at the screen's top edge, above the game's top bar
constexpr const char* kHeadlessHint = " (use --headless to run without a window)";

// SIGINT, SIGTERM and SIGHUP (the terminal closed) end the run as closing the window does: the
// application quits and the preferences are saved. Installed for the length of Run.
volatile std::sig_atomic_t quitSignal = 0;
// Only the number is stored, because very little is allowed inside a signal handler; Received does
// the logging later, from the run loop.
extern "C" void OnQuitSignal(int signal) {
  quitSignal = signal;
}

class QuitSignals {
 public:
  QuitSignals() {
    // Forgets a signal left from an earlier run, which would otherwise end this one at once.
    quitSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // Each old action is kept at the signal's own index, so the destructor puts back exactly what
    // was there.
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~QuitSignals() {
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;
  // True once a signal came; logs it the first time.
  bool Received() {
    if (quitSignal == 0) return false;
    if (!logged_) {
      logged_ = true;
      // One copy for both comparisons, so a second signal arriving in between cannot lead to the
      // wrong name.
      const int s = quitSignal;
      const char* name = s == SIGHUP ? "SIGHUP" : s == SIGINT ? "SIGINT" : "SIGTERM";
      Log(std::string("[Player] ") + name + ": saving and quitting");
    }
    return true;
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
  struct sigaction previous_[kCount] {};
  bool logged_ = false;
};

constexpr const char* kSaveFailedNotice =
    "Progress could not be saved; the game tries again at the next change";

// The keyboard bar's line: the layout the phone would show, then what is typed.
std::string KeyboardBarText(const engine::Keyboard& keyboard) {
  std::string layout;
  switch (keyboard.Type()) {
    case engine::KeyboardType::Default: break;
    case engine::KeyboardType::NumberPad:
    case engine::KeyboardType::DecimalPad: layout = "123"; break;
    case engine::KeyboardType::PhonePad:
    case engine::KeyboardType::NamePhonePad: layout = "Phone"; break;
    default: layout = std::string(engine::KeyboardTypeName(keyboard.Type())); break;
  }
  // A NumberPad session with 12 typed reads "Keyboard (123): 12_"; the underscore stands in for
  // the cursor.
  return "Keyboard" + (layout.empty() ? std::string() : " (" + layout + ")") + ": " + keyboard.Text() + "_";
}

}  // namespace

// Gives the offset in force at that moment, summer time included and positive east of Greenwich:
// 7200 seconds become 120 minutes. A failed conversion gives zero, the same as UTC.
std::chrono::minutes MachineUtcOffset(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::chrono::minutes(0);
  return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds(tm.tm_gmtoff));
}

Player::Player(Engine& engine, PlayerOptions options)
    : engine_(engine), options_(std::move(options)), input_(engine) {
  UpdateFit();
  RefreshUtcOffset();
}

void Player::RefreshUtcOffset() {
  // The device clock follows the machine's time zone; refreshed once a minute so that a change
  // to or from summer time reaches the game while it runs.
  engine_.Module<Device>().SetUtcOffset(MachineUtcOffset(std::chrono::system_clock::now()));
  offsetRefreshedAt_ = engine_.GetClock().RealtimeSinceStartup();
}

Player::~Player() {
  // The renderer goes before the window it draws into, and both go before SDL_Quit takes the video
  // system down.
  renderer_.reset();
  if (window_) SDL_DestroyWindow(window_);
  if (videoStarted_) SDL_Quit();  // all of SDL: also what video brought up (D-Bus, input methods)
}

bool Player::Open(std::string* error, bool offscreen) {
  if (options_.headless) {
    // Headless runs get a renderer only for a screenshot or when the caller asks for one; SDL's
    // video start further down is skipped either way.
    if (!options_.screenshot.empty() || offscreen) {
      renderer_ = Renderer::Offscreen(options_.offscreenWidth, options_.offscreenHeight, error);
      if (!renderer_) return false;
      UpdateFit();
    }
    return true;
  }
  const Screen& screen = engine_.Module<Screen>();
  SDL_SetHint("SDL_SHUTDOWN_DBUS_ON_QUIT", "1");  // SDL_Quit then frees what D-Bus holds
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = std::string("cannot open a window (no display?): ") + SDL_GetError() + kHeadlessHint;
    return false;
  }
  // Set as soon as video is up, so the destructor shuts SDL down even when a later step here
  // fails.
  videoStarted_ = true;
  // Without a display SDL falls back by itself to drivers that show nothing, and the game would
  // run unseen; those are used only when named in SDL_VIDEODRIVER.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if ((driver == "offscreen" || driver == "dummy") && !(chosen && *chosen)) {
    if (error) *error = "cannot open a window (no display?): SDL found only its " + driver + " video driver" + kHeadlessHint;
    return false;
  }
  SDL_Rect usable{0, 0, 0, 0};
  // On failure InitialWindowSize gets a usable area of 0 by 0 instead of half-written values.
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
  const WindowSize size = InitialWindowSize(screen.Width(), screen.Height(), usable.w, usable.h);
  window_ = SDL_CreateWindow("Ostrel trick puzzles", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                             size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  // An eighth of the design, so 1080 by 1920 gives 135 by 240. The lower bound of 1 matters
  // because SDL refuses a minimum of zero.
  SDL_SetWindowMinimumSize(window_, std::max(1, screen.Width() / 8), std::max(1, screen.Height() / 8));
  renderer_ = Renderer::ForWindow(window_, error);
  if (!renderer_) return false;
  UpdateFit();
  // Reached by windowed runs only; a headless run returns earlier and leaves the clock's UTC
  // source as it was.
  engine_.GetClock().SetUtcSource([] { return std::chrono::system_clock::now(); });
  return true;
}

// Length of one frame slot: a target of 30 gives 1/30 s, and zero or less falls back to 60 frames
// a second. Headless runs without realtime step by exactly this much; the other loops use it for
// pacing.
float Player::VirtualFrameSeconds() const {
  const int fps = engine_.GetClock().TargetFrameRate();
  return 1.f / static_cast<float>(fps > 0 ? fps : 60);
}

int Player::Run() {
  using Steady = std::chrono::steady_clock;
  auto seconds = [](Steady::duration d) { return std::chrono::duration<double>(d).count(); };
  QuitSignals signals;
  // A failed save shows once as a toast on the drawn screen; with nothing drawn, the store's own
  // warning line says it.
  PreferenceStore* prefs = nullptr;
  if (Platform* platform = engine_.FindModule<Platform>();
      platform && platform->Started() && renderer_) {
    prefs = &platform->Prefs();
    prefs->SetSaveFailureNotice([this](const std::string& reason) {
      LogWarning("[Player] Progress could not be saved: " + reason);
      // Posting leaves the change of the status to the main thread, whichever thread the notice is
      // called on.
      engine_.GetMainThread().Post([this] { input_.Say(kSaveFailedNotice); });
    });
  }
  if (options_.headless && options_.realtime) {
    // Each frame gets the wall time since the last one, then waits out the rest of its slot.
    Steady::time_point last = Steady::now() - std::chrono::duration_cast<Steady::duration>(
                                                  std::chrono::duration<double>(VirtualFrameSeconds()));
    while (!closing_ && !signals.Received()) {
      const Steady::time_point start = Steady::now();
      // A stall of 2 s reaches the game as 0.25 s. Since last still moves on to start, the other
      // 1.75 s are dropped and not caught up later.
      const float dt = std::min(static_cast<float>(seconds(start - last)), kLongestFrame);
      last = start;
      Frame(dt);
      if (StopAfterThisFrame()) break;
      // At 60 frames a second, a frame that took 5 ms leaves about 11.7 ms to wait.
      const double wait = VirtualFrameSeconds() - seconds(Steady::now() - start);
      if (wait > 0.001) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
  } else if (options_.headless) {
    // Nothing waits here: every frame gets one slot of virtual time, so the run goes as fast as
    // the machine allows.
    while (!closing_ && !signals.Received()) {
      Frame(VirtualFrameSeconds());
      if (StopAfterThisFrame()) break;
    }
  } else {
    // Starting one slot in the past gives the first frame a dt of about one slot instead of nearly
    // zero.
    Steady::time_point last = Steady::now() - std::chrono::duration_cast<Steady::duration>(
                                                  std::chrono::duration<double>(VirtualFrameSeconds()));
    while (!closing_) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) HandleEvent(e);
      // Checked again after the events, so a close ends the run before another frame is stepped.
      if (closing_ || signals.Received()) break;
      if (minimised_) {  // paused: no frames, real time still passes
        // With no event buffer given, SDL leaves the event queued for the poll above. The 100 ms
        // limit lets the loop notice a signal even when no event comes.
        SDL_WaitEventTimeout(nullptr, 100);
        const Steady::time_point now = Steady::now();
        engine_.GetClock().AdvanceRealTime(seconds(now - last));
        // Keeps the minimised time out of the next dt, so the first frame after restoring does not
        // jump.
        last = now;
        continue;
      }
      const Steady::time_point start = Steady::now();
      const float dt = std::min(static_cast<float>(seconds(start - last)), kLongestFrame);
      last = start;
      Frame(dt);
      if (StopAfterThisFrame()) break;
      const double wait = VirtualFrameSeconds() - seconds(Steady::now() - start);
      // SDL_Delay takes whole milliseconds, so 11.7 becomes 11 and the next slot starts slightly
      // early.
      if (wait > 0.001) SDL_Delay(static_cast<Uint32>(wait * 1000));
    }
  }
  if (!engine_.QuitRequested()) engine_.Quit();
  // The notice captures this player, so it must not outlast Run. It is removed only after Quit, so
  // a save failing there still reaches the log.
  if (prefs) prefs->SetSaveFailureNotice(nullptr);
  // The exit code is 1 for a quit error, a screenshot that never came due or one that failed, and
  // 0 otherwise.
  if (!engine_.QuitError().empty()) return 1;
  if (!options_.screenshot.empty() && !screenshotTaken_) {
    LogError("[Player] the run ended before the screenshot was due; nothing was written to " +
             options_.screenshot.string());
    return 1;
  }
  return screenshotFailed_ ? 1 : 0;
}

void Player::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      closing_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          closing_ = true;
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          if (!minimised_) {
            minimised_ = true;
            engine_.Pause(true);
          }
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
          // The flag pairs each Pause(true) with one Pause(false); SHOWN also comes for a window
          // that was not minimised.
          if (minimised_) {
            minimised_ = false;
            engine_.Pause(false);
          }
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
      if (event.key.keysym.sym == SDLK_F1) {
        if (event.key.repeat == 0) help_ = !help_;
        return;
      }
      // Registered keys win over DesktopInput: an action on S replaces the shake. Repeats of a
      // held key are swallowed without running the action again.
      if (auto action = keyActions_.find(event.key.keysym.sym); action != keyActions_.end()) {
        if (event.key.repeat == 0) action->second();
        return;
      }
      break;
    default:
      break;
  }
  input_.Handle(event);
}

// Keys are SDL keycodes, as HandleEvent looks them up. A second action for a key replaces the
// first, and an empty function removes it.
void Player::SetKeyAction(int32_t key, std::function<void()> action) {
  if (action)
    keyActions_[key] = std::move(action);
  else
    keyActions_.erase(key);
}

void Player::UpdateFit() {
  Screen& screen = engine_.Module<Screen>();
  float windowToOutput = 1;
  if (renderer_) {
    renderer_->SetDesignSize(screen.Width(), screen.Height());
    if (window_) {
      int w = 0, h = 0;
      SDL_GetWindowSize(window_, &w, &h);
      // Mouse events use window units while the fit uses output pixels: 1000 pixels across a
      // window 500 wide give 2. A width of zero keeps the scale at 1 and avoids the division.
      if (w > 0) windowToOutput = static_cast<float>(renderer_->OutputWidth()) / static_cast<float>(w);
    }
    input_.SetFit(renderer_->Fit(), windowToOutput);
  } else {
    // Without a renderer the screen's own size stands in for the output size, so input has a fit
    // from the constructor on.
    input_.SetFit(ScreenFit::Make(screen.Width(), screen.Height(), screen.Width(), screen.Height()));
  }
}

void Player::Frame(float dt) {
  UpdateFit();
  input_.BeforeFrame();
  engine_.Step(dt);
  ++frames_;
  if (engine_.GetClock().RealtimeSinceStartup() - offsetRefreshedAt_ >= 60) RefreshUtcOffset();
  // A smoothed rate: the first frame sets it outright, later ones count for a tenth. From 60, a
  // frame of 0.05 s gives 54 + 2 = 56. The check on dt avoids dividing by zero.
  if (dt > 0) fps_ = fps_ <= 0 ? 1.0 / dt : fps_ * 0.9 + 0.1 / dt;
  if (engine_.QuitRequested()) closing_ = true;
  if (!renderer_) return;
  // The 1e-9 absorbs rounding in the summed frame times, so a shot due at 1 s is not put off by a
  // frame when the sum lands just below it.
  const bool screenshotDue = !options_.screenshot.empty() && !screenshotTaken_ &&
                             engine_.GetClock().UnscaledTime() + 1e-9 >= options_.afterSeconds;
  if (window_ || screenshotDue) {
    Draw();
    // The capture belongs after Draw and before EndFrame, while this frame's picture is complete
    // and still open.
    if (screenshotDue) TakeScreenshotIfDue();
    renderer_->EndFrame();
  }
}

void Player::Draw() {
  if (!renderer_) return;
  // The game may have changed its screen size during the step, so the fit is taken again before
  // drawing.
  UpdateFit();
  renderer_->BeginFrame(Color::Black());
  DrawUi(engine_, *renderer_);
  DrawOverlays();
}

void Player::DrawOverlays() {
  const float width = static_cast<float>(renderer_->Fit().designWidth);
  const float height = static_cast<float>(renderer_->Fit().designHeight);
  DrawFingerRings(engine_, *renderer_);
  if (FrameRateOverlay::AnyShown(engine_)) {
    // Y grows upwards: starting at height - 76 with a height of 60 leaves 16 units to the top
    // edge, the same as on the left.
    const Rect box{16, height - 76, 240, 60};
    renderer_->FillQuad(RectCorners(box), Color{0, 0, 0, 0.6f});
    TextStyle style;
    style.fontSize = 40;
    style.color = Color{0.4f, 1, 0.4f, 1};
    style.alignH = TextAlignH::Center;
    style.alignV = TextAlignV::Middle;
    style.wrap = false;
    renderer_->DrawText(RectCorners(box), box.Size(), std::to_string(static_cast<int>(std::lround(fps_))) + " fps",
                        style);
  }
  if (input_.StatusCount() != statusSeen_) {
    statusSeen_ = input_.StatusCount();
    statusSince_ = engine_.GetClock().UnscaledTime();
  }
  // Measured on unscaled time, so slowing the game's scaled time does not hold the toast on the
  // screen longer.
  if (statusSince_ >= 0 && engine_.GetClock().UnscaledTime() - statusSince_ < 2.0) {
    // A toast in the strip above the game's top bar (the phone's status bar), where it covers
    // none of the game's controls; clear of the frame-rate corner.
    const Rect box{width / 2 - 270, height - kToastStrip, 540, kToastStrip - 4};
    renderer_->FillQuad(RectCorners(box), Color{0, 0, 0, 0.7f});
    TextStyle style;
    style.fontSize = 30;
    style.shrinkToFit = true;
    style.color = Color::White();
    style.alignH = TextAlignH::Center;
    style.alignV = TextAlignV::Middle;
    style.wrap = false;
    renderer_->DrawText(RectCorners(box), box.Size(), input_.Status(), style);
  }
  if (engine::Input& in = engine_.Module<engine::Input>(); in.KeyboardVisible()) {
    // The phone would show its keyboard here: show what is typed, so typing has somewhere to go.
    const Rect box{40, 150, width - 80, 90};
    renderer_->FillQuad(RectCorners(box), Color{0.95f, 0.95f, 0.95f, 0.95f});
    TextStyle style;
    style.fontSize = 40;
    style.color = Color{0.1f, 0.1f, 0.1f, 1};
    style.alignV = TextAlignV::Middle;
    style.wrap = false;
    // Typed text is shown letter for letter, so markup in it is not interpreted.
    style.richText = false;
    const Rect inner{box.x + 20, box.y, box.width - 40, box.height};
    renderer_->DrawText(RectCorners(inner), inner.Size(), KeyboardBarText(*in.CurrentKeyboard()), style);
  }
  if (help_) {
    const Rect box{40, height - 240 - 560, width - 80, 560};
    renderer_->FillQuad(RectCorners(box), Color{0, 0, 0, 1});  // opaque: the screen does not show through
    const Rect inner{box.x + 30, box.y + 30, box.width - 60, box.height - 60};
    TextStyle style;
    style.fontSize = 26;
    style.color = Color::White();
    style.monospace = true;
    style.wrap = false;
    style.shrinkToFit = true;  // whatever the window's size, the text stays on its panel
    renderer_->DrawText(RectCorners(inner), inner.Size(), PlayerKeysHelp(), style);
  }
}

bool Player::TakeScreenshotIfDue() {
  // Set before the attempt, so a failed capture is not repeated every frame and a run waiting for
  // the shot can still end.
  screenshotTaken_ = true;
  // Stands as the reason when Capture gives nothing; WritePng can replace it with its own.
  std::string error = "cannot read the screen";
  auto shot = renderer_->Capture();
  if (!shot || !WritePng(*shot, options_.screenshot, &error)) {
    LogError("[Player] screenshot " + options_.screenshot.string() + " failed: " + error);
    screenshotFailed_ = true;
    return false;
  }
  Log("[Player] screenshot written to " + options_.screenshot.string());
  return true;
}

// The first limit that is set decides: with both frames and seconds given, only the frame count is
// looked at. With no limit and no screenshot, the run goes on until something closes it.
bool Player::StopAfterThisFrame() {
  if (closing_) return true;
  if (options_.frames) return frames_ >= *options_.frames;
  if (options_.seconds) return engine_.GetClock().UnscaledTime() + 1e-9 >= *options_.seconds;
  // A headless run without a renderer can never take its shot, so it stops after one frame and Run
  // returns 1.
  if (!options_.screenshot.empty()) return screenshotTaken_ || (!renderer_ && options_.headless);
  return false;
}

LogSinkHandle LogToStandardOutput() {
  return AddLogSink([](const LogLine& line) {
    std::string out;
    // Info lines go out bare, and all error levels share the one name of Error.
    if (line.level != LogLevel::Info) out = std::string(LogLevelName(IsErrorLevel(line.level) ? LogLevel::Error : line.level)) + ": ";
    out += line.text;
    out += '\n';
    // Writing the line in one call and flushing it makes it show at once, even when the output
    // goes to a pipe.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  });
}

}  // namespace engine
