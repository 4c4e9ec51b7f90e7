// The desktop player's autoplay flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/player_options.h"

namespace {

// Checks how the player's command line takes the autoplay flags: their values, their defaults and
// the messages for wrong use. Both tests go through a helper that puts a program name in front, so
// the listed arguments start at argv[1] as in a real launch.
bool Parse(std::vector<const char*> args, engine::PlayerOptions& out, std::string& error) {
  args.insert(args.begin(), "game");
  return engine::ParsePlayerArgs(static_cast<int>(args.size()), args.data(), out, &error);
}

TEST(PlayerAutoplayOptions, AutoplayIsEnoughToEndAHeadlessRun) {
  engine::PlayerOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--headless", "--autoplay", "fixture_wrong_button", "--autoplay-script=fail", "--autoplay-dir", "/s"},
                    o, error))
      << error;
  EXPECT_EQ(o.autoplay, "fixture_wrong_button");
  EXPECT_EQ(o.autoplayScript, "fail");
  EXPECT_EQ(o.autoplayDir, "/s");
  // Only the level is given here, so the script and the folder show their defaults, "solve" and
  // empty. Without --headless, no autoplay flag is needed to end the run.
  engine::PlayerOptions d;
  ASSERT_TRUE(Parse({"--autoplay", "fixture_tap_star"}, d, error)) << error;
  EXPECT_EQ(d.autoplayScript, "solve");
  EXPECT_TRUE(d.autoplayDir.empty());
  EXPECT_NE(engine::PlayerUsage().find("--autoplay LEVEL"), std::string::npos);
}

TEST(PlayerAutoplayOptions, Mistakes) {
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{"--autoplay"}, "option '--autoplay' needs a level name"},
      {{"--autoplay", "x", "--autoplay-script", "win"}, "option '--autoplay-script' takes solve or fail, not 'win'"},
      {{"--autoplay-script", "fail"}, "options '--autoplay-script' and '--autoplay-dir' need --autoplay LEVEL"},
      {{"--autoplay-dir", "/s"}, "options '--autoplay-script' and '--autoplay-dir' need --autoplay LEVEL"},
  };
  for (const auto& [args, message] : cases) {
    // Fresh options for each row, so a value read in one case cannot satisfy or break the next.
    engine::PlayerOptions o;
    std::string error;
    EXPECT_FALSE(Parse(args, o, error)) << args.front();
    EXPECT_EQ(error, message);
  }
}

}  // namespace
