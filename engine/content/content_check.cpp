/*
 * Loads a content folder the way the engine would and returns a list of texts saying what is wrong
 * with it. CheckContent builds one Checker, whose Run first opens the bundles and reads the popup
 * database, then walks templates, data assets, scenes and the plain text lists against them. The
 * passes share the opened bundles, the popup names and the problem list, so the two loading steps
 * must come first. A problem is recorded and the walk goes on, so one run can report many.
 */
#include "engine/content/content_check.h"

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "engine/content/content.h"
#include "engine/content/instantiate.h"
#include "engine/content/localization_table.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace engine {

// The object is built on the first call, so a registration made before main finds it ready in any
// translation unit. It is never deleted, which keeps the reference valid during static destruction
// too.
ContentNames& ContentNames::Global() {
  static ContentNames* names = new ContentNames();  // static registrations may outlive any order
  return *names;
}

namespace {

namespace fs = std::filesystem;

// Nothing means the file could not be opened, while an empty file gives an empty string; callers
// use this to skip optional files. Binary mode keeps line endings as stored, and Lines handles
// them.
std::optional<std::string> ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits at LF, CR or CRLF and drops empty lines. The loop runs one step past the end with a
// made-up newline, so a last line without a line ending is kept: "a\r\nb" gives "a" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\n';
    if (c == '\r' || c == '\n') {
      if (!line.empty()) out.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A UTF-8 byte order mark would otherwise become part of the first name and make its lookup
  // fail.
  if (!out.empty() && out.front().rfind("\xEF\xBB\xBF", 0) == 0) out.front().erase(0, 3);
  return out;
}

class Checker {
 public:
  // content_ is built from the member root_, as the parameter has been moved from by then. This
  // relies on root_ being declared before content_. The two registries are held by reference and
  // must outlive the checker.
  Checker(fs::path root, const TypeRegistry& types, const ContentNames& names)
      : root_(std::move(root)), types_(types), names_(names), content_(root_) {}

  // Call once per checker: the lists are only appended to, and the content store refuses a bundle
  // that is already loaded. ReadPopups looks bundles up, and the tree checks look popups up, which
  // fixes the order of the first steps.
  std::vector<std::string> Run() {
    LoadBundles();
    ReadPopups();
    CheckBundles();
    CheckScenes();
    CheckLists();
    CheckCatalog();
    CheckLocalization();
    return problems_;
  }

 private:
  // Forward slashes on every platform, so the result, such as "levels/level_1", can be compared
  // with bundle paths written in content files.
  std::string Rel(const fs::path& p) const { return fs::relative(p, root_).generic_string(); }
  void Problem(const std::string& file, const std::string& what) { problems_.push_back(file + ": " + what); }

  // Runs f and reports every error line it logs as a problem of `file`.
  template <class F>
  auto Capturing(const std::string& file, F&& f) {
    // The capture must be in place before f runs, and f must return a value, which is kept while
    // the captured lines are turned into problems.
    LogCapture capture;
    auto result = f();
    for (const auto& line : capture.Lines())
      if (IsErrorLevel(line.level)) Problem(file, line.text);
    return result;
  }

  void LoadBundles() {
    for (const char* folder : {"levels", "ui", "services"}) {
      std::error_code ec;
      // The error_code form makes a missing folder a plain skip instead of an exception.
      if (!fs::is_directory(root_ / folder, ec)) continue;
      std::vector<fs::path> entries;
      for (const auto& e : fs::directory_iterator(root_ / folder)) entries.push_back(e.path());
      // Directory iteration has no defined order; sorting keeps the load order and the report the
      // same between runs.
      std::sort(entries.begin(), entries.end());
      for (const auto& p : entries) {
        const bool isFolderBundle = fs::is_directory(p) && fs::exists(p / "bundle.json");
        // A single-file bundle is recognised by having no extension, which keeps files such as
        // levels/list.txt and ui/popups.json from being loaded as bundles.
        const bool isFileBundle = fs::is_regular_file(p) && !p.has_extension();
        if (!isFolderBundle && !isFileBundle) continue;
        const std::string rel = Rel(p);
        auto bundle = Capturing(rel, [&] { return content_.LoadBundle(p); });
        // A bundle that failed to load is left out, so later references to it are reported as
        // well, as "no bundle".
        if (bundle) bundles_.emplace_back(rel, bundle);
      }
    }
  }

  std::shared_ptr<Bundle> FindBundle(std::string_view relPath) const {
    for (const auto& [rel, b] : bundles_)
      if (rel == relPath) return b;
    return nullptr;
  }

  void ReadPopups() {
    const fs::path file = root_ / kPopupDatabasePath;
    const auto text = ReadText(file);
    if (!text) return;
    // With exceptions turned off, malformed text comes back as a discarded value, tested on the
    // next line.
    const ContentJson db = ContentJson::parse(*text, nullptr, false);
    if (db.is_discarded() || !db.is_object()) {
      Problem(kPopupDatabasePath, "must be a JSON object of popup names");
      return;
    }
    for (const auto& [name, entry] : db.items()) {
      // The name is recorded before its entry is checked, so a broken entry is reported once here
      // and not again at each place that uses the popup.
      popups_.insert(name);
      if (!entry.is_object() || !entry.contains("bundle") || !entry["bundle"].is_string() ||
          !entry.contains("template") || !entry["template"].is_string()) {
        Problem(kPopupDatabasePath, "popup " + name + " needs a \"bundle\" and a \"template\"");
        continue;
      }
      auto bundle = FindBundle(entry["bundle"].get<std::string>());
      const std::string tmpl = entry["template"].get<std::string>();
      if (!bundle) {
        Problem(kPopupDatabasePath, "popup " + name + ": no bundle " + entry["bundle"].get<std::string>());
      } else if (bundle->KindOf(tmpl) != AssetKind::Template) {
        Problem(kPopupDatabasePath, "popup " + name + ": " + bundle->Name() + " has no template " + tmpl);
      }
    }
  }

  void CheckBundles() {
    for (const auto& entry : bundles_) {
      const std::string& rel = entry.first;
      const std::shared_ptr<Bundle>& bundle = entry.second;
      for (const auto& name : bundle->AssetNames()) {
        const std::string where = rel + " " + name;
        auto asset = Capturing(where, [&] { return bundle->LoadAsset(name); });
        if (!asset) continue;
        if (asset->Kind() == AssetKind::Template) {
          // The bundle is passed along so that asset references which name no bundle are looked up
          // in the template's own one.
          CheckTree(where, static_cast<const TemplateAsset&>(*asset).Tree(), bundle);
        } else if (asset->Kind() == AssetKind::Data) {
          std::string error;
          if (!BuildDataRecord(static_cast<const DataAsset&>(*asset), &content_, nullptr, &error, &types_)) {
            Problem(where, error);
          }
        }
      }
    }
  }

  void CheckScenes() {
    std::error_code ec;
    if (!fs::is_directory(root_ / "scenes", ec)) return;
    for (const auto& e : fs::directory_iterator(root_ / "scenes")) {
      if (e.path().extension() != ".json") continue;
      const std::string rel = Rel(e.path());
      // A file that cannot be read is parsed as empty text, which is not valid JSON, so it is
      // reported and not skipped.
      const ContentJson json = ContentJson::parse(ReadText(e.path()).value_or(""), nullptr, false);
      std::string error;
      auto tree = json.is_discarded() ? std::nullopt : ParseObjectTree(json, false, &error);
      if (!tree) {
        Problem(rel, json.is_discarded() ? "not valid JSON" : error);
        continue;
      }
      CheckTree(rel, *tree, nullptr);
    }
  }

  void CheckTree(const std::string& where, const ObjectTree& tree, const std::shared_ptr<Bundle>& bundle) {
    BuildOptions options;
    options.content = &content_;
    options.bundle = bundle;
    options.types = &types_;
    std::string error;
    const bool built = Capturing(where, [&] { return CheckObjectTree(engine_.GetWorld(), tree, options, &error); });
    if (!built) {
      Problem(where, error);
      return;
    }
    // Names are checked only in a tree that passed the build check; a failed one has already been
    // reported.
    CheckNames(where, tree, bundle);
  }

  void UiEvent(const std::string& where, const ContentJson& v, const std::string& what) {
    if (!v.is_string()) return;
    if (!names_.IsUiEvent(v.get<std::string>())) Problem(where, what + " names the unknown UI event \"" + v.get<std::string>() + "\"");
  }
  void Popup(const std::string& where, const ContentJson& v, const std::string& what) {
    if (!v.is_string()) return;
    if (!popups_.count(v.get<std::string>())) Problem(where, what + " names the unknown popup \"" + v.get<std::string>() + "\"");
  }

  // Types of a call target: a component id gives its type; an object id all its components.
  std::vector<const TypeInfo*> TargetTypes(const ObjectTree& tree, const ContentJson& target) const {
    std::vector<const TypeInfo*> out;
    if (!target.is_object() || !target.contains("$ref") || !target["$ref"].is_number_integer()) return out;
    const int id = target["$ref"].get<int>();
    if (const ComponentDesc* c = tree.FindComponent(id)) {
      if (const TypeInfo* t = types_.Find(c->type)) out.push_back(t);
    } else if (const ObjectDesc* o = tree.FindObject(id)) {
      for (const auto& comp : o->components)
        if (const TypeInfo* t = types_.Find(comp.type)) out.push_back(t);
    }
    return out;
  }

  void CheckCallArgument(const std::string& where, const std::vector<const TypeInfo*>& targets, const std::string& method,
                         const ContentJson& arg, const std::string& what) {
    for (const TypeInfo* t : targets) {
      // The first type that has the method decides how the argument is read; later ones are not
      // consulted. When none has it, nothing is reported here.
      if (!t->FindMethod(method)) continue;
      if (names_.UiEventOperation(*t, method)) UiEvent(where, arg, what);
      if (names_.PopupOperation(*t, method)) Popup(where, arg, what);
      return;
    }
  }

  void CheckNames(const std::string& where, const ObjectTree& tree, const std::shared_ptr<Bundle>& bundle) {
    for (const auto& o : tree.objects) {
      for (const auto& c : o.components) {
        const TypeInfo* type = types_.Find(c.type);
        if (!type) continue;
        const std::string at = where + " object " + std::to_string(o.id) + " " + c.type;
        for (const auto& [field, value] : c.fields.items()) {
          const bool ui = names_.UiEventField(*type, field), popup = names_.PopupField(*type, field);
          if (ui || popup) {
            // A single value is wrapped in a list, so a text and a list of texts go through the
            // same loop. A field may be registered for both uses and is then checked against both
            // sets.
            const std::vector<ContentJson> texts = value.is_array() ? std::vector<ContentJson>(value.begin(), value.end())
                                                                    : std::vector<ContentJson>{value};
            for (const auto& t : texts) {
              if (ui) UiEvent(at, t, field);
              if (popup) Popup(at, t, field);
            }
          }
        }
        ForEachFieldValue(c.fields, [&](const std::string& path, const ContentJson& v) {
          if (!v.is_object()) return;
          // A call is recognised by its shape, an object with "target", "method" and "arg",
          // wherever it sits in the fields.
          if (v.contains("target") && v.contains("method") && v["method"].is_string() && v.contains("arg")) {
            CheckCallArgument(at, TargetTypes(tree, v["target"]), v["method"].get<std::string>(), v["arg"],
                              path + " " + v["method"].get<std::string>());
          }
          // Any asset reference is handed over; CheckAnimator returns early for those that are not
          // animator controllers.
          if (v.contains("$asset") && v["$asset"].is_string()) CheckAnimator(at, o, v, bundle);
        });
      }
    }
  }

  // Animation events call operations by name on the components of the animator's object.
  void CheckAnimator(const std::string& at, const ObjectDesc& o, const ContentJson& ref, const std::shared_ptr<Bundle>& own) {
    std::shared_ptr<Bundle> bundle = own;
    if (ref.contains("bundle") && ref["bundle"].is_string()) {
      // Cleared first, so that a named bundle which is not loaded ends the check instead of
      // falling back to the template's own bundle. The match is on the bundle's Name, which
      // carries no folder: "level_1", not "levels/level_1".
      bundle.reset();
      for (const auto& b : content_.LoadedBundles())
        if (b->Name() == ref["bundle"].get<std::string>()) bundle = b;
    }
    const std::string name = ref["$asset"].get<std::string>();
    if (!bundle || bundle->KindOf(name) != AssetKind::AnimatorController) return;
    auto ctl = bundle->Load<AnimatorControllerAsset>(name);
    if (!ctl) return;
    std::vector<const TypeInfo*> onNode;
    for (const auto& c : o.components)
      if (const TypeInfo* t = types_.Find(c.type)) onNode.push_back(t);
    for (const auto& state : ctl->states) {
      for (const auto& ev : state.events) {
        bool found = false;
        for (const TypeInfo* t : onNode) found = found || t->FindMethod(ev.method);
        const std::string what = "animation event " + ev.method + " of " + name + " (state " + state.name + ")";
        if (!found) {
          Problem(at, what + ": no component of the animator's object has the operation " + ev.method);
          continue;
        }
        if (!ev.arg.is_null()) CheckCallArgument(at, onNode, ev.method, ev.arg, what);
      }
    }
  }

  void CheckLists() {
    if (const auto list = ReadText(root_ / "levels" / "list.txt")) {
      for (const auto& name : Lines(*list)) {
        auto bundle = FindBundle("levels/" + name);
        if (!bundle) {
          Problem("levels/list.txt", "no bundle levels/" + name);
          continue;
        }
        bool hasTemplate = false;
        for (const auto& a : bundle->AssetNames()) {
          const std::string suffix = name + ".template";
          // The size test must come first: for a shorter asset name the subtraction would wrap
          // around and compare would throw. For "level_1" the suffix is "level_1.template", which
          // "assets/levels/level_1.template" ends with.
          hasTemplate = hasTemplate || (a.size() >= suffix.size() && a.compare(a.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                                        bundle->KindOf(a) == AssetKind::Template);
        }
        if (!hasTemplate) Problem("levels/list.txt", "the bundle levels/" + name + " has no template ending in " + name + ".template");
      }
    }
    if (const auto deps = ReadText(root_ / "levels" / "dependencies.txt")) {
      for (const auto& line : Lines(*deps)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, ';')) fields.push_back(f);
        if (fields.empty() || fields[0].empty()) continue;
        for (size_t i = 0; i < fields.size(); ++i) {
          std::string n = fields[i];
          if (n.empty()) continue;
          // Fields after the first may carry the suffix "_sprites", which is cut before the
          // lookup: "level_2_sprites" has 15 characters and becomes "level_2". A field that is
          // just the suffix stays whole, since its length is not above 8.
          if (i > 0 && n.size() > 8 && n.compare(n.size() - 8, 8, "_sprites") == 0) n.resize(n.size() - 8);
          if (!FindBundle("levels/" + n)) Problem("levels/dependencies.txt", "no bundle levels/" + n + " (named as " + fields[i] + ")");
        }
      }
    }
  }

  void CheckCatalog() {
    const auto catalog = ReadText(root_ / "__catalog__.txt");
    if (!catalog) return;
    for (const auto& line : Lines(*catalog)) {
      std::error_code ec;
      // A lookup that fails with an error also counts as not existing, so it is reported and does
      // not throw.
      if (!fs::exists(root_ / line, ec)) Problem("__catalog__.txt", "lists " + line + ", which does not exist");
    }
  }

  void CheckLocalization() {
    const auto text = ReadText(root_ / LocalizationTable::kPackagedPath);
    if (!text) return;
    std::string error;
    if (!LocalizationTable::Parse(*text, &error)) Problem(LocalizationTable::kPackagedPath, error);
  }

  fs::path root_;
  const TypeRegistry& types_;
  const ContentNames& names_;
  static EngineConfig Quiet() {
    EngineConfig c;
    // The engine exists here to supply the world that CheckObjectTree is given, and it is set up
    // without worker threads.
    c.workerThreads = 0;
    return c;
  }
  Engine engine_{Quiet()};
  Content content_;
  // Relative path and bundle, in load order. Holding the shared pointers keeps the bundles alive
  // for the whole run.
  std::vector<std::pair<std::string, std::shared_ptr<Bundle>>> bundles_;
  std::set<std::string> popups_;
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> CheckContent(const fs::path& root, const TypeRegistry* types, const ContentNames* names) {
  // A null registry stands for the global one. The engine, store and bundles go away with the
  // checker on return; the problems are returned as a copy.
  Checker checker(root, types ? *types : TypeRegistry::Global(), names ? *names : ContentNames::Global());
  return checker.Run();
}

}  // namespace engine
