/*
 * Turns the command line into a PlayerOptions and supplies the help texts. ParsePlayerArgs works
 * in two stages: a loop reads the arguments one at a time and checks each value alone, then a row
 * of checks looks at how the options combine. The second stage runs only after the loop, so the
 * order of options on the command line does not matter to it. The first mistake found ends the
 * parse with its message.
 */
#include "engine/render/player_options.h"

#include <charconv>
#include <string_view>

namespace engine {
namespace {

// from_chars accepts neither leading spaces nor a plus sign and stops at the first character that
// does not fit, so the pointer must have reached the end: "60" passes, "60x" stops at the x and
// fails. Empty text and numbers too large for a long come back as an error code.
bool ParseWhole(std::string_view text, long& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// from_chars also reads the words "inf" and "nan". NaN is the one value that differs from itself,
// so the last test drops it; infinity passes here and is stopped by the caller's upper limit.
bool ParseSeconds(std::string_view text, double& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && out == out;  // not NaN
}

}  // namespace

// Values are written into options as they are read, so after a false return it may already hold
// those of the earlier arguments. When an option is repeated the last one wins. The loop starts at
// 1 because argv[0] is the program's name.
bool ParsePlayerArgs(int argc, const char* const* argv, PlayerOptions& options, std::string* error) {
  // Returns false so that each mistake can be reported and left in one return statement; a null
  // error pointer just loses the message.
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  // The two saw flags are needed because afterSeconds and autoplayScript have defaults: their
  // values alone cannot tell whether the user gave the option. "--autoplay-script solve" without
  // --autoplay is thus still reported.
  bool sawAfter = false;
  bool sawAutoplayOption = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::optional<std::string_view> inlineValue;
    // Only arguments with two dashes are split, and at the first '=', so "--data=a=b" gives the
    // name "--data" and the value "a=b". "-h=1" stays whole and ends up as an unknown option.
    if (arg.substr(0, 2) == "--") {
      if (auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    // Takes the text after '=' if there is one, else the next argument, and moves the loop's own
    // index past it so that it is not read again as an option. The next argument is taken even if
    // it starts with a dash, which lets "--frames -5" reach the range check and its clearer
    // message. An empty value, as in "--scene=", counts as missing.
    auto value = [&](std::string_view& out) {
      if (inlineValue) {
        out = *inlineValue;
      } else if (i + 1 < argc) {
        out = argv[++i];
      } else {
        return false;
      }
      return !out.empty();
    };
    // True when no '=' was given. Even "--headless=" with nothing behind it has an inline value
    // and is refused.
    auto flagOnly = [&] { return !inlineValue; };
    std::string_view v;
    if (name == "--help" || name == "-h") {
      if (!flagOnly()) return fail("option '" + std::string(name) + "' takes no value");
      options.help = true;
    } else if (name == "--version") {
      if (!flagOnly()) return fail("option '--version' takes no value");
      options.version = true;
    } else if (name == "--headless") {
      if (!flagOnly()) return fail("option '--headless' takes no value");
      options.headless = true;
    } else if (name == "--realtime") {
      if (!flagOnly()) return fail("option '--realtime' takes no value");
      options.realtime = true;
    } else if (name == "--frames") {
      long n = 0;
      if (!value(v)) return fail("option '--frames' needs a number of frames");
      if (!ParseWhole(v, n) || n < 1) return fail("option '--frames' takes a whole number of at least 1, not '" + std::string(v) + "'");
      options.frames = n;
    } else if (name == "--seconds" || name == "--after-seconds") {
      double s = 0;
      if (!value(v)) return fail("option '" + std::string(name) + "' needs a number of seconds");
      // Both options share the parsing and differ at zero: a run of 0 seconds is refused, while a
      // screenshot after 0 seconds is allowed. The limit of 1e7 seconds also keeps infinity out.
      const bool run = name == "--seconds";
      if (!ParseSeconds(v, s) || s < 0 || (run && s == 0) || s > 1e7)
        return fail("option '" + std::string(name) + "' takes a number of seconds" + (run ? " above 0" : " (0 or more)") +
                    ", not '" + std::string(v) + "'");
      if (run) {
        options.seconds = s;
      } else {
        options.afterSeconds = s;
        sawAfter = true;
      }
    } else if (name == "--screenshot") {
      if (!value(v)) return fail("option '--screenshot' needs a file name");
      options.screenshot = std::filesystem::path(std::string(v));
    } else if (name == "--data" || name == "--data-dir") {
      if (!value(v)) return fail("option '" + std::string(name) + "' needs a folder");
      options.dataDir = std::filesystem::path(std::string(v));
    } else if (name == "--content") {
      if (!value(v)) return fail("option '--content' needs a folder");
      options.contentDir = std::filesystem::path(std::string(v));
    } else if (name == "--scene") {
      if (!value(v)) return fail("option '--scene' needs a scene name");
      options.scene = std::string(v);
    } else if (name == "--autoplay") {
      if (!value(v)) return fail("option '--autoplay' needs a level name");
      options.autoplay = std::string(v);
    } else if (name == "--autoplay-script") {
      if (!value(v)) return fail("option '--autoplay-script' needs solve or fail");
      if (v != "solve" && v != "fail")
        return fail("option '--autoplay-script' takes solve or fail, not '" + std::string(v) + "'");
      options.autoplayScript = std::string(v);
      sawAutoplayOption = true;
    } else if (name == "--autoplay-dir") {
      if (!value(v)) return fail("option '--autoplay-dir' needs a folder");
      options.autoplayDir = std::filesystem::path(std::string(v));
      sawAutoplayOption = true;
    } else if (arg.substr(0, 1) == "-") {
      return fail("unknown option '" + std::string(name) + "' (see --help)");
    } else {
      return fail("unexpected argument '" + std::string(arg) + "' (see --help)");
    }
  }
  // Help and version skip the checks on combinations but not those in the loop: "--help
  // --realtime" succeeds, "--help --bogus" fails.
  if (options.help || options.version) return true;
  if (options.realtime && !options.headless) return fail("option '--realtime' needs --headless (a window always runs in real time)");
  if (options.frames && options.seconds) return fail("give either --frames or --seconds, not both");
  if (sawAfter && options.screenshot.empty()) return fail("option '--after-seconds' needs --screenshot");
  // Equal times are allowed. The default of 1 second takes part as well: with --screenshot,
  // "--seconds 0.5" alone is refused because 1.0 > 0.5, and "--seconds 1" passes.
  if (!options.screenshot.empty() && options.seconds && options.afterSeconds > *options.seconds)
    return fail("the screenshot at --after-seconds comes after the run's end at --seconds");
  if (sawAutoplayOption && options.autoplay.empty()) return fail("options '--autoplay-script' and '--autoplay-dir' need --autoplay LEVEL");
  // Without a window there is nobody to close the program, so at least one option that ends the
  // run must be present. --autoplay counts as one, since headless its result ends the process.
  if (options.headless && !options.frames && !options.seconds && options.screenshot.empty() && options.autoplay.empty())
    return fail("--headless needs --frames N, --seconds S or --screenshot FILE to know when to stop");
  return true;
}

// The key list is appended from PlayerKeysHelp instead of being repeated here, so a changed key
// needs editing in one place for both texts.
std::string PlayerUsage() {
  return "usage: game [options]\n"
         "  --data DIR            persistent data folder (preferences); default: the per-user data folder\n"
         "  --data-dir DIR        the same as --data\n"
         "  --content DIR         packaged-files root; default: the repository's content/ folder\n"
         "  --scene NAME          first scene (content/scenes/NAME.json); default: the game's own\n"
         "  --headless            no window: the virtual clock, as fast as the machine allows\n"
         "  --realtime            with --headless: frames paced to the wall clock (for a real\n"
         "                        network peer)\n"
         "  --frames N            stop after N frames\n"
         "  --seconds S           stop after S seconds of game time\n"
         "  --screenshot FILE     write a PNG of the screen (headless: drawn offscreen), then stop\n"
         "                        unless --frames or --seconds says how long to run\n"
         "  --after-seconds S     when to take the screenshot (default 1)\n"
         "  --autoplay LEVEL      play the listed level by its autoplay script (in a window: in real\n"
         "                        time, then the game runs on; headless: exit 0 when every expectation\n"
         "                        held, 1 when one did not, 2 for an unknown level or a bad script);\n"
         "                        without --data it uses a scratch data folder, removed at exit\n"
         "  --autoplay-script K   solve (default) or fail\n"
         "  --autoplay-dir DIR    the scripts' folder; default: the source tree's tests/levels/autoplay/\n"
         "  --help                this text\n"
         "  --version             the version of this build\n"
         "\n" +
         std::string(PlayerKeysHelp());
}

// Returns a string literal: it stays valid for the whole run and the caller must not free it.
const char* PlayerKeysHelp() {
  return "Mouse and keys\n"
         "  left button       first finger\n"
         "  Ctrl + left       + a mirrored finger (pinch, rotate)\n"
         "  Shift + left      + a finger beside it (two-finger drag)\n"
         "  Ctrl+Shift+left   + two fingers beside it (three)\n"
         "  right button      a finger stays till the next right click\n"
         "  arrows (held)     tilt the phone\n"
         "  S                 shake\n"
         "  O                 next orientation\n"
         "  + / -             media volume up / down\n"
         "  C                 charger in / out\n"
         "  M (held)          a loud sound into the microphone\n"
         "  typing            into an open on-screen keyboard\n"
         "  Enter / Escape    keyboard done / cancelled\n"
         "  F8                save the log (and upload it)\n"
         "  F1                this help\n";
}

}  // namespace engine
