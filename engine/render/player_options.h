#pragma once
// The desktop player's command line.
//
//   game [--data DIR | --data-dir DIR] [--content DIR] [--scene NAME] [--help | --version]
//        [--headless [--realtime]] [--frames N | --seconds S] [--screenshot FILE [--after-seconds S]]
//        [--autoplay LEVEL [--autoplay-script solve|fail] [--autoplay-dir DIR]]
//
// Flags take their value as the next argument or after '=' ("--frames=60"). A mistake gives a
// one-line message naming the flag, for the caller to print before exiting non-zero.
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

struct PlayerOptions {
  bool headless = false;
  // Headless frames paced to the wall clock, so real time passes as it does for a network peer.
  bool realtime = false;
  std::optional<long> frames;      // stop after this many frames
  std::optional<double> seconds;   // stop once this much game time (unscaled) has passed
  std::filesystem::path screenshot;  // PNG of what the window shows, taken after `afterSeconds`
  double afterSeconds = 1.0;
  std::filesystem::path dataDir;     // persistent data folder; empty: the platform's default
  std::filesystem::path contentDir;  // packaged-files root; empty: the built-in one
  std::string scene;                 // first scene; empty: the game's own first scene
  bool help = false;
  bool version = false;  // print the build's version and stop
  // Plays this level by its autoplay script ("solve" or "fail") from autoplayDir (empty: the
  // game's built-in folder); headless, the run's result ends the process.
  std::string autoplay;
  std::string autoplayScript = "solve";
  std::filesystem::path autoplayDir;
  // Headless screenshots draw into an offscreen image of this size (the design screen by default).
  int offscreenWidth = 1080, offscreenHeight = 1920;
};

// False with a one-line message in *error when the arguments are wrong.
bool ParsePlayerArgs(int argc, const char* const* argv, PlayerOptions& options, std::string* error);
// The usage text printed by --help.
std::string PlayerUsage();
// The keys of the desktop player (the F1 overlay and the README list the same).
const char* PlayerKeysHelp();

}  // namespace engine
