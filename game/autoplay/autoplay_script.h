#pragma once
// Autoplay scripts: one JSON file per listed level, `<level>.json`, saying how to win the level
// through its real inputs ("solve") and how to fail it ("fail").
//
//   {"level": "fixture_wrong_button", "seed": 1,
//    "solve": [{"tap": "Star"}, {"expect": "win", "within": 3}],
//    "fail":  [{"tap": "Green"}, {"expect": "fail", "within": 2}, {"expect": "reset"}]}
//
// Rules checked by ParseScript: "level" equals the file's name (without ".json"); "seed" (default
// 1) is a whole number of 0 or more; "language" (default "English") is the game's language for
// the run, so typed answers never depend on the machine's locale; "solve" ends with {"expect": "win"}; "fail" holds an
// expectation of "fail", "wrongSign" or "reset", and is required unless "noFail" gives the reason.
// Every step has exactly one kind (the table in docs/LEVELS.md) and only that kind's options; any
// step may carry "comment". A mistake names the file, the step (list and index) and the member.
//
// Targets, where a step takes one:
//   "Star"                             the first node of that name under the level's root
//   "Panel/Star"                       a path under the level's root
//   {"node": T, "offset": [dx, dy]}    that node's point moved by the offset (screen pixels)
//   [x, y]                             design pixels from the lower left
//   {"ui": "Canvas/LevelView/..."}     a path from a scene root
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/content/object_tree.h"

namespace autoplay {

using Json = engine::ContentJson;

enum class RunKind { Solve, Fail };
const char* RunKindName(RunKind kind);  // "solve", "fail"

struct Step {
  std::string kind;  // "tap", "hold", ..., "expect"
  Json json;         // the whole step, checked
};

struct Script {
  std::string level;
  std::uint64_t seed = 1;
  std::string language = "English";
  std::vector<Step> solve;
  std::vector<Step> fail;
  std::optional<std::string> noFail;  // why there is no fail script
  std::string file;                   // for messages
  const std::vector<Step>& Steps(RunKind kind) const { return kind == RunKind::Solve ? solve : fail; }
};

// "hh:mm" of a localTime step: the hour (0 to 23) and minute, or nothing.
std::optional<std::pair<int, int>> ParseLocalTime(std::string_view text);

// Parses and checks a script's text; `fileName` is the file's name ("fixture_tap_star.json").
std::optional<Script> ParseScript(std::string_view text, const std::string& fileName, std::string* error);
// Reads and parses `<dir>/<level>.json`.
std::optional<Script> LoadScript(const std::filesystem::path& dir, const std::string& level, std::string* error);

// The levels listed in `<content>/levels/list.txt`, in order (index 0 is level 1).
std::vector<std::string> ReadLevelList(const std::filesystem::path& content);

// Every listed level has a script, every script in `dir` names a listed level, and every script
// parses. One message per problem; none when all holds.
std::vector<std::string> CheckScripts(const std::vector<std::string>& levels, const std::filesystem::path& dir);

// The scripts' folder of the source tree (tests/levels/autoplay/).
std::filesystem::path DefaultScriptDir();

}  // namespace autoplay
