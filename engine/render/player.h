#pragma once
// Player: the desktop front end. It runs the engine's frame loop in real time in a resizable
// window (or headless on the virtual clock), draws the screen and turns the window's events into
// the engine's inputs.
//
//   engine::PlayerOptions options;                 // from ParsePlayerArgs
//   engine::Player player(engine, options);
//   if (!player.Open(&error)) ...                  // a window, or offscreen when headless
//   int exitCode = player.Run();                   // until the window closes, the game quits,
//                                                  // or the run limits of the options end it
//
// Windowed, each frame lasts the real time since the previous one (at most a quarter second, so
// a stall does not jump the game ahead) and the loop sleeps to keep the engine clock's target
// frame rate (60 when the game sets none); the engine clock's wall clock is the system clock.
// Headless, every frame lasts 1 / target frame rate of virtual time and nothing waits.
// A minimised window pauses the application (OnAppPause) until it is restored; closing the window
// quits it (OnAppQuit, preferences saved) and Run returns.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/render/desktop_input.h"
#include "engine/render/player_options.h"
#include "engine/render/renderer.h"

union SDL_Event;
struct SDL_Window;

namespace engine {

class Player {
 public:
  Player(Engine& engine, PlayerOptions options);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Windowed: starts SDL's video and opens the window. Headless: an offscreen renderer when a
  // screenshot is asked for (or when `offscreen` is set, for tests), else nothing to draw into.
  bool Open(std::string* error, bool offscreen = false);
  // The loop; the process exit code: 0, or 1 when the game quit with an error
  // (Engine::QuitWithError) or a screenshot was asked for and not written.
  int Run();

  // Pieces of the loop, for tests and the loop itself. Events go to the player first (quit,
  // window, F1), then to the desktop input.
  void HandleEvent(const SDL_Event& event);
  // An action of the layer above for a key (an SDL key code) (pressed, not repeated), taken before the desktop
  // input sees the key; an empty action removes it.
  void SetKeyAction(int32_t sdlKey, std::function<void()> action);
  // One frame: the engine steps by `dt`, then the screen is drawn (when there is a renderer).
  void Frame(float dt);
  // Draws the screen: the scene's UI, then the overlays (rings at the extra fingers, frame rate, the
  // last key action, F1 help).
  void Draw();
  bool Closing() const { return closing_; }
  bool HelpShown() const { return help_; }
  Renderer* GetRenderer() const { return renderer_.get(); }
  DesktopInput& Input() { return input_; }
  SDL_Window* Window() const { return window_; }
  // The frame time the headless loop uses now: 1 / target frame rate (60 when unset).
  float VirtualFrameSeconds() const;

 private:
  bool StopAfterThisFrame();
  bool TakeScreenshotIfDue();
  void DrawOverlays();
  void UpdateFit();
  void RefreshUtcOffset();

  Engine& engine_;
  PlayerOptions options_;
  bool videoStarted_ = false;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  DesktopInput input_;
  std::map<int32_t, std::function<void()>> keyActions_;  // by SDL key code
  int statusSeen_ = 0;
  double statusSince_ = -1;  // unscaled engine time the current status line appeared
  bool closing_ = false;
  bool help_ = false;
  bool minimised_ = false;
  bool screenshotTaken_ = false;
  bool screenshotFailed_ = false;
  long frames_ = 0;
  double offsetRefreshedAt_ = 0;  // real seconds since start of the last time-zone refresh
  double fps_ = 0;  // smoothed frames per second of real (windowed) or virtual time
};

// The machine's offset from UTC at `at` (its time zone, summer time included).
std::chrono::minutes MachineUtcOffset(std::chrono::system_clock::time_point at);

// Writes every log line to standard output while the handle lives: information as it is,
// warnings and errors with a "warning: " or "error: " in front.
[[nodiscard]] LogSinkHandle LogToStandardOutput();

}  // namespace engine
