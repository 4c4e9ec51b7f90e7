/*
 * Turns a level's JSON script into a Script and refuses it at the first problem, so that malformed
 * steps are reported before anything is played. LoadScript reads the file and hands its text to
 * ParseScript, which checks the top-level members and passes the "solve" and "fail" lists to
 * ParseSteps. That picks the kind of each step and lets CheckStep test its values. The small
 * checkers return a message for a problem and nothing for success, and ParseSteps puts the file,
 * list and step number in front. CheckScripts does this for a whole level list and also looks for
 * script files that belong to no listed level.
 */
#include "game/autoplay/autoplay_script.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

#include "game/shell/level_lists.h"

namespace autoplay {
namespace {

// Each step kind and the options it takes besides its own member and "comment".
const std::map<std::string, std::set<std::string>, std::less<>>& StepKinds() {
  // The keys decide which member of a step names its kind. A new kind needs an entry here and a
  // branch in CheckStep; without the branch its steps are refused as unknown.
  static const std::map<std::string, std::set<std::string>, std::less<>> kinds = {
      {"tap", {"fingers", "count", "interval"}},
      {"hold", {"seconds"}},
      {"press", {}},
      {"release", {}},
      {"drag", {"seconds", "fingers"}},
      {"rub", {"length", "seconds"}},
      {"swipe", {"direction", "length", "seconds"}},
      {"pinch", {"from", "to", "seconds"}},
      {"twist", {"degrees", "radius", "seconds"}},
      {"fingers", {"seconds"}},
      {"tilt", {"seconds"}},
      {"shake", {}},
      {"orientation", {}},
      {"charger", {}},
      {"localTime", {}},
      {"volume", {"max"}},
      {"microphone", {"seconds"}},
      {"type", {"submit"}},
      {"cancel", {}},
      {"wait", {}},
      {"expect", {"within"}},
  };
  return kinds;
}

const std::set<std::string>& ExpectKinds() {
  static const std::set<std::string> kinds = {"win", "fail", "wrongSign", "reset", "nothing"};
  return kinds;
}

const std::set<std::string>& Orientations() {
  static const std::set<std::string> names = {"Portrait",      "PortraitUpsideDown", "LandscapeLeft",
                                              "LandscapeRight", "FaceUp",             "FaceDown"};
  return names;
}

struct Problem {
  std::string text;
};

// The finite test matters for the range checks that follow it: NaN compares false with everything,
// so a test such as "below 0" would let it through.
bool IsNumber(const Json& j) { return j.is_number() && std::isfinite(j.get<double>()); }
// Exactly two numbers. This is also how a lone [x, y] is told apart from a list of targets in
// "drag" and "fingers".
bool IsPoint(const Json& j) { return j.is_array() && j.size() == 2 && IsNumber(j[0]) && IsNumber(j[1]); }

// Where a message points: "fixture_tap_star.json: solve step 2 (tap)".
struct Where {
  // Refers to the caller's string without owning it, so a Where must not outlive the ParseSteps
  // call that made it.
  const std::string& file;
  const char* list;
  std::size_t index;
  std::string kind;
  std::string Say(const std::string& what) const {
    // Steps are counted from 1 in messages: index 1 reads as "step 2".
    std::string out = file + ": " + list + " step " + std::to_string(index + 1);
    if (!kind.empty()) out += " (" + kind + ")";
    return out + ": " + what;
  }
};

// Returns nothing when the target is acceptable. The member name is used just for the message.
std::optional<std::string> CheckTarget(const Json& t, const std::string& member) {
  if (t.is_string()) {
    if (t.get<std::string>().empty()) return "member '" + member + "': an empty node name";
    return std::nullopt;
  }
  if (IsPoint(t)) return std::nullopt;
  if (t.is_object()) {
    // Tested before "node", so an object with both is refused for having an unknown member 'node'.
    if (t.contains("ui")) {
      for (const auto& [k, v] : t.items())
        if (k != "ui") return "member '" + member + "': unknown member '" + k + "' of a ui target";
      if (!t["ui"].is_string() || t["ui"].get<std::string>().empty())
        return "member '" + member + "': \"ui\" must be a path from a scene root";
      return std::nullopt;
    }
    if (t.contains("node")) {
      for (const auto& [k, v] : t.items())
        if (k != "node" && k != "offset") return "member '" + member + "': unknown member '" + k + "' of a node target";
      if (t.contains("offset") && !IsPoint(t["offset"]))
        return "member '" + member + "': \"offset\" must be [dx, dy]";
      const Json& inner = t["node"];
      // A bare point is refused here because the recursive call below would accept it as a target.
      if (IsPoint(inner)) return "member '" + member + "': \"node\" must name a node";
      // The inner value may be any other form of target, even another node object, so {"node":
      // {"ui": "Canvas/Star"}, "offset": [5, 0]} passes.
      return CheckTarget(inner, member);
    }
  }
  // Reached by numbers, null, arrays that are not points, and objects with neither "ui" nor
  // "node".
  return "member '" + member + "': a target is a node name or path, [x, y], {\"node\": ..., \"offset\": [dx, dy]} or {\"ui\": path}";
}

// An absent member is an error just when required is set. A present one is checked either way: 0
// passes by default and fails with positive.
std::optional<std::string> NeedSeconds(const Json& step, const std::string& member, bool required, bool positive = false) {
  if (!step.contains(member)) {
    if (required) return "needs member '" + member + "' (seconds)";
    return std::nullopt;
  }
  const Json& v = step[member];
  if (!IsNumber(v) || v.get<double>() < 0 || (positive && v.get<double>() <= 0))
    return "member '" + member + "' must be a number of seconds" + std::string(positive ? " above 0" : " (0 or more)");
  return std::nullopt;
}

// The minimum itself is allowed. The message prints it as a whole number, so pass a whole min.
std::optional<std::string> NeedNumber(const Json& step, const std::string& member, bool required, double min) {
  if (!step.contains(member)) {
    if (required) return "needs member '" + member + "'";
    return std::nullopt;
  }
  if (!IsNumber(step[member]) || step[member].get<double>() < min)
    return "member '" + member + "' must be a number of at least " + std::to_string(static_cast<long long>(min));
  return std::nullopt;
}

std::optional<std::string> NeedFingerCount(const Json& step) {
  if (!step.contains("fingers")) return std::nullopt;
  const Json& f = step["fingers"];
  // Needs a JSON integer: 2 passes, 2.0 does not.
  if (!f.is_number_integer() || f.get<int>() < 1 || f.get<int>() > 3) return "member 'fingers' must be 1, 2 or 3";
  return std::nullopt;
}

// The kind-specific checks of a step whose members are known to fit its kind.
std::optional<std::string> CheckStep(const std::string& kind, const Json& s) {
  // Relies on ParseSteps having taken kind from the keys of s, since reading a missing key of a
  // const object is not allowed.
  const Json& v = s[kind];
  if (kind == "tap") {
    if (auto e = CheckTarget(v, kind)) return e;
    if (s.contains("count") && (!s["count"].is_number_integer() || s["count"].get<long long>() < 1))
      return "member 'count' must be a whole number of at least 1";
    if (auto e = NeedSeconds(s, "interval", false, true)) return e;
    return NeedFingerCount(s);
  }
  if (kind == "hold") {
    if (auto e = CheckTarget(v, kind)) return e;
    return NeedSeconds(s, "seconds", true);
  }
  if (kind == "press" || kind == "release") return CheckTarget(v, kind);
  // Each entry is a target of its own, so [[100, 200], "Star"] is a path from a point to a node.
  if (kind == "drag") {
    // [x, y] alone is one point, not a path.
    if (!v.is_array() || v.size() < 2 || IsPoint(v)) return "member 'drag' must list two or more targets";
    for (const Json& t : v)
      if (auto e = CheckTarget(t, kind)) return e;
    if (auto e = NeedSeconds(s, "seconds", false)) return e;
    return NeedFingerCount(s);
  }
  if (kind == "rub") {
    if (auto e = CheckTarget(v, kind)) return e;
    // Either one is enough and both may be given; each is then checked if present.
    if (!s.contains("length") && !s.contains("seconds")) return "needs member 'length' or 'seconds'";
    if (auto e = NeedNumber(s, "length", false, 1)) return e;
    return NeedSeconds(s, "seconds", false, true);
  }
  if (kind == "swipe") {
    if (auto e = CheckTarget(v, kind)) return e;
    static const std::set<std::string> dirs = {"left", "right", "up", "down"};
    if (!s.contains("direction")) return "needs member 'direction'";
    if (!s["direction"].is_string() || !dirs.count(s["direction"].get<std::string>()))
      return "member 'direction' must be \"left\", \"right\", \"up\" or \"down\"";
    if (auto e = NeedNumber(s, "length", false, 1)) return e;
    return NeedSeconds(s, "seconds", false);
  }
  if (kind == "pinch") {
    if (auto e = CheckTarget(v, kind)) return e;
    // Both distances are required, with no order between them, so the pinch may close or open.
    if (auto e = NeedNumber(s, "from", true, 0)) return e;
    if (auto e = NeedNumber(s, "to", true, 0)) return e;
    return NeedSeconds(s, "seconds", false);
  }
  if (kind == "twist") {
    if (auto e = CheckTarget(v, kind)) return e;
    // Has no range, so negative angles and more than a full turn pass.
    if (!s.contains("degrees") || !IsNumber(s["degrees"])) return "needs member 'degrees' (a number)";
    if (auto e = NeedNumber(s, "radius", false, 1)) return e;
    return NeedSeconds(s, "seconds", false);
  }
  if (kind == "fingers") {
    if (!v.is_array() || v.empty()) return "member 'fingers' must list one path per finger";
    for (const Json& path : v) {
      // A path may hold a single target, but a point needs its own brackets: [[100, 200], [300,
      // 400]] is refused, while [[[100, 200]], [[300, 400]]] gives two fingers one point each.
      if (!path.is_array() || path.empty() || IsPoint(path))
        return "member 'fingers': each finger's path is a list of targets";
      for (const Json& t : path)
        if (auto e = CheckTarget(t, kind)) return e;
    }
    return NeedSeconds(s, "seconds", false);
  }
  if (kind == "tilt") {
    if (!v.is_array() || v.size() != 3 || !IsNumber(v[0]) || !IsNumber(v[1]) || !IsNumber(v[2]))
      return "member 'tilt' must be [x, y, z] in g";
    return NeedSeconds(s, "seconds", false);
  }
  // The kind's own member holds the duration here, as it does for "wait", but a shake of 0 seconds
  // is refused and a wait of 0 is not.
  if (kind == "shake") return NeedSeconds(s, "shake", true, true);
  if (kind == "orientation") {
    if (!v.is_string() || !Orientations().count(v.get<std::string>()))
      return "member 'orientation' must be Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp or FaceDown";
    return std::nullopt;
  }
  // The failure arm is spelled out as an optional because a plain string literal and std::nullopt
  // have no common type for the conditional.
  if (kind == "localTime")
    return v.is_string() && ParseLocalTime(v.get<std::string>()) ? std::nullopt
                                                                  : std::optional<std::string>("member 'localTime' must be \"hh:mm\" (00:00 to 23:59)");
  if (kind == "charger") return v.is_boolean() ? std::nullopt : std::optional<std::string>("member 'charger' must be true or false");
  if (kind == "volume") {
    if (!v.is_number_integer() || v.get<int>() < 0) return "member 'volume' must be a whole number of steps";
    if (s.contains("max") && (!s["max"].is_number_integer() || s["max"].get<int>() < 1))
      return "member 'max' must be a whole number of at least 1";
    return std::nullopt;
  }
  if (kind == "microphone") {
    // Checked as a name first; any other string then fails IsNumber before a numeric value is read
    // from it.
    const bool named = v.is_string() && (v.get<std::string>() == "loud" || v.get<std::string>() == "quiet");
    if (!named && !(IsNumber(v) && v.get<double>() >= 0 && v.get<double>() <= 1))
      return "member 'microphone' must be \"loud\", \"quiet\" or a level from 0 to 1";
    return NeedSeconds(s, "seconds", false);
  }
  if (kind == "type") {
    // An empty text is accepted.
    if (!v.is_string()) return "member 'type' must be a text";
    if (s.contains("submit") && !s["submit"].is_boolean()) return "member 'submit' must be true or false";
    return std::nullopt;
  }
  // Compares with the JSON value true, so 1 and "true" are refused.
  if (kind == "cancel") return v == Json(true) ? std::nullopt : std::optional<std::string>("member 'cancel' must be true");
  if (kind == "wait") return NeedSeconds(s, "wait", true);
  if (kind == "expect") {
    if (!v.is_string() || !ExpectKinds().count(v.get<std::string>()))
      return "member 'expect' must be \"win\", \"fail\", \"wrongSign\", \"reset\" or \"nothing\"";
    return NeedSeconds(s, "within", false);
  }
  // Reached when StepKinds lists a kind that has no branch above.
  return "unknown step kind";
}

// Gives either all the steps in list order or nothing, with the first problem in *error if error
// is not null. An empty list passes here; ParseScript decides whether that is acceptable.
std::optional<std::vector<Step>> ParseSteps(const Json& list, const std::string& file, const char* name,
                                            std::string* error) {
  auto fail = [&](const std::string& message) -> std::optional<std::vector<Step>> {
    if (error) *error = message;
    return std::nullopt;
  };
  if (!list.is_array()) return fail(file + ": \"" + name + "\" must be a list of steps");
  std::vector<Step> steps;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& s = list[i];
    Where where{file, name, i, ""};
    if (!s.is_object()) return fail(where.Say("a step is an object"));
    std::vector<std::string> kinds;
    for (const auto& [key, value] : s.items())
      if (StepKinds().count(key)) kinds.push_back(key);
    // "fingers" is a step of its own and an option of tap and drag.
    if (kinds.size() == 2)
      for (std::size_t k = 0; k < 2; ++k)
        if (kinds[k] == "fingers" && StepKinds().find(kinds[1 - k])->second.count("fingers")) {
          // For {"tap": "Star", "fingers": 2} both keys are kinds; tap accepts "fingers" as an
          // option, so tap remains. With pinch, which has no such option, both stay and the step
          // is refused below.
          kinds.erase(kinds.begin() + static_cast<std::ptrdiff_t>(k));
          // Needed after the erase: one entry is left, and another pass would index beyond it.
          break;
        }
    if (kinds.size() > 1) return fail(where.Say("two step kinds, '" + kinds[0] + "' and '" + kinds[1] + "'"));
    const std::string kind = kinds.empty() ? std::string() : kinds[0];
    // Names the first member that is not a comment, so a misspelt {"tpa": "Star"} is reported as
    // unknown step 'tpa'. An empty object, or one with just a comment, has no step kind.
    if (kind.empty()) {
      for (const auto& [key, value] : s.items())
        if (key != "comment") return fail(where.Say("unknown step '" + key + "'"));
      return fail(where.Say("no step kind"));
    }
    where.kind = kind;
    // The lookup cannot miss, because kind was collected from the keys of this same table.
    const auto& options = StepKinds().find(kind)->second;
    for (const auto& [key, value] : s.items()) {
      if (key == kind || key == "comment" || options.count(key)) continue;
      return fail(where.Say("unknown member '" + key + "'"));
    }
    if (s.contains("comment") && !s["comment"].is_string()) return fail(where.Say("member 'comment' must be a text"));
    // Comes after the member check, so CheckStep has to look at values and missing members, not at
    // stray ones.
    if (auto e = CheckStep(kind, s)) return fail(where.Say(*e));
    // The whole object goes with the kind, as the options are read from it later.
    steps.push_back(Step{kind, s});
  }
  return steps;
}

// True if at least one "expect" step, anywhere in the list, names one of the given outcomes. The
// steps must have passed ParseSteps, so that such a step has its "expect" member.
bool Expects(const std::vector<Step>& steps, std::initializer_list<const char*> kinds) {
  for (const Step& s : steps) {
    if (s.kind != "expect") continue;
    for (const char* k : kinds)
      if (s.json["expect"] == k) return true;
  }
  return false;
}

}  // namespace

std::optional<std::pair<int, int>> ParseLocalTime(std::string_view text) {
  // Reads two characters without a bounds check, so it may be called just after the size test
  // below. Anything but two digits gives -1, which the range test then refuses.
  auto two = [&](std::size_t at) {
    const char a = text[at], b = text[at + 1];
    return (a >= '0' && a <= '9' && b >= '0' && b <= '9') ? (a - '0') * 10 + (b - '0') : -1;
  };
  // Both fields need two digits: "07:30" gives {7, 30}, while "7:30" fails on its length and
  // "24:00" on the hour.
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  const int hour = two(0), minute = two(3);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  return std::pair{hour, minute};
}

const char* RunKindName(RunKind kind) { return kind == RunKind::Solve ? "solve" : "fail"; }

// On failure the result is empty and *error, if given, holds one message; on success *error is
// left alone.
std::optional<Script> ParseScript(std::string_view text, const std::string& fileName, std::string* error) {
  auto fail = [&](const std::string& message) -> std::optional<Script> {
    if (error) *error = message;
    return std::nullopt;
  };
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value and is
  // reported like other problems.
  const Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail(fileName + ": not a JSON object");
  static const std::set<std::string> members = {"level", "seed", "language", "solve", "fail", "noFail", "comment"};
  for (const auto& [key, value] : doc.items())
    if (!members.count(key)) return fail(fileName + ": unknown member '" + key + "'");
  Script script;
  script.file = fileName;
  const std::string stem = std::filesystem::path(fileName).stem().string();
  if (!doc.contains("level") || !doc["level"].is_string()) return fail(fileName + ": needs member 'level' (the level's name)");
  script.level = doc["level"].get<std::string>();
  // The name must match because LoadScript finds a script by its level and CheckScripts matches
  // files to levels by stem: "star.json" has to say "star".
  if (script.level != stem) return fail(fileName + ": member 'level' is '" + script.level + "', not the file's name '" + stem + "'");
  if (doc.contains("seed")) {
    // Refuses -1 and also 3.0, which is not stored as an integer. Without the member, the seed
    // keeps the value a new Script has.
    if (!doc["seed"].is_number_unsigned()) return fail(fileName + ": member 'seed' must be a whole number of 0 or more");
    script.seed = doc["seed"].get<std::uint64_t>();
  }
  if (doc.contains("language")) {
    if (!doc["language"].is_string() || doc["language"].get<std::string>().empty())
      return fail(fileName + ": member 'language' must name a language of the text table");
    script.language = doc["language"].get<std::string>();
  }
  if (!doc.contains("solve")) return fail(fileName + ": needs member 'solve'");
  auto solve = ParseSteps(doc["solve"], fileName, "solve", error);
  // ParseSteps has already written the message, so it must not be replaced here.
  if (!solve) return std::nullopt;
  script.solve = std::move(*solve);
  // The order of the tests matters: back() needs a non-empty list, and "expect" may be read just
  // from a step of that kind.
  if (script.solve.empty() || script.solve.back().kind != "expect" || script.solve.back().json["expect"] != "win")
    return fail(fileName + ": \"solve\" must end with {\"expect\": \"win\"}");
  // Read before "fail", because the branch for a missing "fail" looks at script.noFail. Giving
  // both members is allowed.
  if (doc.contains("noFail")) {
    if (!doc["noFail"].is_string() || doc["noFail"].get<std::string>().empty())
      return fail(fileName + ": member 'noFail' must say why the level has no fail script");
    script.noFail = doc["noFail"].get<std::string>();
  }
  if (doc.contains("fail")) {
    auto failSteps = ParseSteps(doc["fail"], fileName, "fail", error);
    if (!failSteps) return std::nullopt;
    script.fail = std::move(*failSteps);
    // Unlike the win in "solve", the expected outcome need not be the last step. An empty list is
    // refused here as well.
    if (!Expects(script.fail, {"fail", "wrongSign", "reset"}))
      return fail(fileName + ": \"fail\" must expect \"fail\", \"wrongSign\" or \"reset\"");
  } else if (!script.noFail) {
    return fail(fileName + ": needs member 'fail' (or 'noFail' with the reason)");
  }
  return script;
}

std::optional<Script> LoadScript(const std::filesystem::path& dir, const std::string& level, std::string* error) {
  const std::string fileName = level + ".json";
  // Binary mode hands the bytes to the parser without line-end conversion.
  std::ifstream in(dir / fileName, std::ios::binary);
  if (!in) {
    if (error) *error = "no autoplay script for the level '" + level + "' in " + dir.string();
    return std::nullopt;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseScript(text, fileName, error);
}

std::vector<std::string> ReadLevelList(const std::filesystem::path& content) {
  std::ifstream in(content / "levels" / "list.txt", std::ios::binary);
  // A list that cannot be opened looks the same to the caller as an empty one; CheckScripts would
  // then report each script file as unlisted.
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseLevelList(text);
}

// An empty result means that no problem was found. Load problems come first, in level order with
// at most one for each entry, then the folder check and the unlisted files.
std::vector<std::string> CheckScripts(const std::vector<std::string>& levels, const std::filesystem::path& dir) {
  std::vector<std::string> problems;
  const std::set<std::string> listed(levels.begin(), levels.end());
  for (const std::string& level : levels) {
    std::string error;
    if (!LoadScript(dir, level, &error)) problems.push_back(error);
  }
  std::error_code ec;
  std::vector<std::string> files;
  // With ec, a folder that cannot be opened gives an empty range instead of an exception, and the
  // test after the loop reports it.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path().filename().string());
  if (ec) problems.push_back("cannot read the script folder " + dir.string() + ": " + ec.message());
  // Directory order is unspecified; sorting keeps the messages in the same order from run to run.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const std::string level = std::filesystem::path(file).stem().string();
    if (!listed.count(level)) problems.push_back(file + ": the level '" + level + "' is not in the level list");
  }
  return problems;
}

std::filesystem::path DefaultScriptDir() { return OSTREL_AUTOPLAY_DIR; }

}  // namespace autoplay
