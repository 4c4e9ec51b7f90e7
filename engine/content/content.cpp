/*
 * Loads bundles described by JSON, builds their assets on demand and connects sprite references to
 * atlases that may arrive later. LoadBundle checks the description and stores one entry per asset;
 * LoadAsset builds an entry the first time it is asked for and caches the result. Unload either
 * invalidates the built assets or hands them to the shared ContentState, from which ReleaseUnused
 * later drops those that nobody else holds. RequestSprite returns a reference at once, and its
 * slot is filled immediately or when Bind receives the atlas of that tag. Bundles and atlas
 * callbacks hold the state weakly, so both may outlive the Content.
 */
#include "engine/content/content.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace engine {

namespace detail {

// State shared by Content, its bundles and the atlas callbacks. The transparent comparators let
// the maps be searched by string_view without building a string.
struct ContentState {
  std::vector<std::shared_ptr<Bundle>> bundles;  // loaded ones
  std::vector<std::shared_ptr<Asset>> loose;     // left by bundles unloaded without their objects
  // Weak, so binding an atlas does not keep it alive or make it look used to ReleaseUnused.
  std::map<std::string, std::weak_ptr<SpriteAtlas>, std::less<>> bound;
  // Slots waiting for the atlas of a tag. They are weak too: a slot whose last SpriteRef is gone
  // is simply skipped when the atlas comes.
  std::map<std::string, std::vector<std::weak_ptr<SpriteSlot>>, std::less<>> pending;
  std::set<std::string, std::less<>> outstanding;  // tags whose request is out and unanswered

  // When the atlas lacks the sprite, the slot stays empty. It is no longer in the pending list
  // either, so a later atlas of the same tag does not fill it.
  static void Resolve(SpriteSlot& slot, const SpriteAtlas& atlas) {
    if (auto sprite = atlas.Find(slot.name)) {
      slot.sprite = sprite;
    } else {
      LogError("[Content] Sprite atlas " + atlas.Tag() + " has no sprite " + slot.name);
    }
  }

  void Bind(const std::shared_ptr<SpriteAtlas>& atlas) {
    if (!atlas || !atlas->Loaded()) {
      LogError("[Content] An atlas request was answered without a loaded atlas");
      return;
    }
    const std::string& tag = atlas->Tag();
    // A newer atlas replaces the earlier one for this tag, but slots already filled keep the
    // sprite they have.
    bound[tag] = atlas;
    outstanding.erase(tag);
    const auto it = pending.find(tag);
    if (it == pending.end()) return;
    // The list is moved out first because erasing the map entry destroys it.
    auto waiting = std::move(it->second);
    pending.erase(it);
    for (auto& weak : waiting)
      if (auto slot = weak.lock()) Resolve(*slot, *atlas);
  }

  // An atlas that has been freed or unloaded counts as not bound, so the next RequestSprite for
  // its tag waits and asks again.
  std::shared_ptr<SpriteAtlas> BoundAtlas(std::string_view tag) const {
    const auto it = bound.find(tag);
    if (it == bound.end()) return nullptr;
    auto atlas = it->second.lock();
    return atlas && atlas->Loaded() ? atlas : nullptr;
  }
};

}  // namespace detail

namespace {

// Expects the pointer stored in the loose list or the bundle cache, by reference: that one owner
// accounts for a use count of 1, and a copy would make every asset look used.
bool Unused(const std::shared_ptr<Asset>& a) {
  if (a.use_count() > 1) return false;
  // An atlas can have no outside owner while one of its parts still has, and unloading it would
  // take that part away.
  if (a->Kind() == AssetKind::SpriteAtlas && static_cast<const SpriteAtlas&>(*a).PartsHeldElsewhere()) return false;
  return true;
}

// Compares against the names from AssetKindName. A new kind must be added to this list as well
// before bundles can use it.
std::optional<AssetKind> KindFromName(std::string_view n) {
  for (AssetKind k : {AssetKind::Texture, AssetKind::Sprite, AssetKind::SpriteAtlas, AssetKind::Template,
                      AssetKind::AnimatorController, AssetKind::Data, AssetKind::Text}) {
    if (AssetKindName(k) == n) return k;
  }
  return std::nullopt;
}

// A file named by a bundle: a relative path that stays inside the bundle's folder.
bool InsideFolder(const std::string& rel) {
  const std::filesystem::path p(rel);
  // The root name is tested separately because a Windows path such as "C:a.png" has a drive but is
  // not absolute.
  if (rel.empty() || p.is_absolute() || p.has_root_name()) return false;
  // Compares whole path parts: "a..b.png" passes, while "x/../a.png" is refused even though it
  // would end up inside the folder.
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

// Accepts four integers, so 1.0 is refused, and a size of zero is allowed. A negative x or y
// passes here and is caught by Fits. The rectangle may already be overwritten when this returns
// false.
bool ReadRect(const ContentJson& v, PixelRect& r) {
  if (!v.is_array() || v.size() != 4) return false;
  for (const auto& n : v)
    if (!n.is_number_integer()) return false;
  r = {v[0].get<int>(), v[1].get<int>(), v[2].get<int>(), v[3].get<int>()};
  return r.width >= 0 && r.height >= 0;
}

// Without a "pivot" this succeeds and leaves x and y alone, so callers set their defaults first.
bool ReadPivot(const ContentJson& o, float& x, float& y) {
  const auto p = o.find("pivot");
  if (p == o.end()) return true;
  if (!p->is_array() || p->size() != 2 || !(*p)[0].is_number() || !(*p)[1].is_number()) return false;
  x = (*p)[0].get<float>();
  y = (*p)[1].get<float>();
  return true;
}

bool Fits(const Texture& t, PixelRect r) {
  // Subtracts instead of adding x and width, whose sum could overflow. In a texture 64 wide, x =
  // 10 leaves 54, so a width of 60 does not fit. Testing x and y for negative values first keeps
  // the subtraction in range.
  return r.x >= 0 && r.y >= 0 && r.width <= t.Width() - r.x && r.height <= t.Height() - r.y;
}

}  // namespace

// ---------- SpriteRef

SpriteRef SpriteRef::Direct(std::shared_ptr<Sprite> sprite) {
  // The slot has no tag and never enters the pending list, since its sprite is known from the
  // start.
  SpriteRef r;
  r.slot_ = std::make_shared<detail::SpriteSlot>();
  // The name must be read before the sprite is moved into the slot on the next line.
  if (sprite) r.slot_->name = sprite->Name();
  r.slot_->sprite = std::move(sprite);
  return r;
}

const std::string& SpriteRef::Tag() const {
  // A static string, because the function returns a reference that must outlive the call.
  static const std::string kEmpty;
  return slot_ ? slot_->tag : kEmpty;
}

const std::string& SpriteRef::SpriteName() const {
  static const std::string kEmpty;
  return slot_ ? slot_->name : kEmpty;
}

// Two filled references are equal when they show the same sprite. If either is still unfilled, tag
// and name decide, so a waiting reference equals a filled one made by the same request. A
// reference without a slot equals only another one without a slot.
bool SpriteRef::operator==(const SpriteRef& other) const {
  if (!slot_ || !other.slot_) return !slot_ && !other.slot_;
  if (Get() && other.Get()) return Get() == other.Get();
  return slot_->tag == other.slot_->tag && slot_->name == other.slot_->name;
}

// ---------- Bundle

struct Bundle::Entry {
  std::string name;
  AssetKind kind;
  // Kept after building, so that an asset dropped by ReleaseUnused can be built again.
  ContentJson json;
  // Null until the first successful build, and again after a release or unload.
  std::shared_ptr<Asset> cached;
};

// Defined here because destroying the entries needs the full type of Entry.
Bundle::~Bundle() = default;

std::vector<std::string> Bundle::AssetNames() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& e : entries_) names.push_back(e->name);
  return names;
}

std::optional<AssetKind> Bundle::KindOf(std::string_view assetName) const {
  for (const auto& e : entries_)
    if (e->name == assetName) return e->kind;
  return std::nullopt;
}

// Repeated calls return the same object while it stays cached.
std::shared_ptr<Asset> Bundle::LoadAsset(std::string_view assetName) {
  if (!loaded_) {
    LogError("[Bundle] " + name_ + " is unloaded; cannot load " + std::string(assetName));
    return nullptr;
  }
  for (auto& e : entries_) {
    if (e->name != assetName) continue;
    // A failed build leaves the cache null, so the next call tries again and logs the reason
    // again.
    if (!e->cached) e->cached = Build(*e);
    return e->cached;
  }
  LogError("[Bundle] " + name_ + " has no asset " + std::string(assetName));
  return nullptr;
}

std::shared_ptr<Asset> Bundle::Build(Entry& e) {
  const ContentJson& j = e.json;
  std::string why;
  auto fail = [&](const std::string& reason) -> std::shared_ptr<Asset> {
    LogError("[Bundle] " + name_ + ": asset " + e.name + " is invalid: " + reason);
    return nullptr;
  };
  // Reads the file named under the given key, and takes "readable" and "filter" from the same
  // asset object. Sprites and atlases therefore set these options beside their "texture" key.
  auto loadTexture = [&](const char* key, std::string& error, const std::string& asName) -> std::shared_ptr<Texture> {
    const auto f = j.find(key);
    if (f == j.end() || !f->is_string()) {
      error = std::string("\"") + key + "\" must name a PNG file of the bundle";
      return nullptr;
    }
    if (!InsideFolder(f->get<std::string>())) {
      error = "the file " + f->get<std::string>() + " must be a relative path inside the bundle";
      return nullptr;
    }
    std::string reason;
    std::ifstream png(folder_ / f->get<std::string>(), std::ios::binary);
    std::shared_ptr<Texture> tex;
    if (!png) {
      reason = "cannot open the file";
    } else {
      // The extra parentheses around the first iterator keep this from being parsed as a function
      // declaration.
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
      tex = Texture::DecodePng(asName, bytes, &reason);
    }
    if (!tex) {
      error = "texture " + f->get<std::string>() + ": " + reason;
      return nullptr;
    }
    if (const auto r = j.find("readable"); r != j.end()) {
      if (!r->is_boolean()) {
        error = "\"readable\" must be true or false";
        return nullptr;
      }
      tex->SetReadable(r->get<bool>());
    }
    if (const auto fl = j.find("filter"); fl != j.end()) {
      // A value that is not a text compares unequal to both names and ends in the error below.
      // Without the key, or with "Bilinear", the texture keeps the filter it was created with.
      if (*fl == "Point") {
        tex->SetFilter(FilterMode::Point);
      } else if (*fl != "Bilinear") {
        error = "\"filter\" must be \"Point\" or \"Bilinear\"";
        return nullptr;
      }
    }
    return tex;
  };

  switch (e.kind) {
    case AssetKind::Texture: {
      auto tex = loadTexture("file", why, e.name);
      if (!tex) return fail(why);
      return tex;
    }
    case AssetKind::Sprite: {
      // The texture is decoded for this sprite alone. Its name, such as "coin.texture", is not an
      // entry of the bundle, so LoadAsset cannot find it by that name.
      auto tex = loadTexture("texture", why, e.name + ".texture");
      if (!tex) return fail(why);
      // Without a "rect" the sprite covers the whole texture.
      PixelRect rect{0, 0, tex->Width(), tex->Height()};
      if (j.contains("rect") && !ReadRect(j["rect"], rect)) return fail("\"rect\" must be [x, y, width, height]");
      if (!Fits(*tex, rect)) return fail("\"rect\" lies outside the texture");
      float px = 0.5f, py = 0.5f;
      if (!ReadPivot(j, px, py)) return fail("\"pivot\" must be [x, y]");
      return std::make_shared<Sprite>(e.name, tex, rect, px, py);
    }
    case AssetKind::SpriteAtlas: {
      const auto tag = j.find("tag");
      // The tag is required because Bind files the atlas under it and matches it with waiting
      // requests.
      if (tag == j.end() || !tag->is_string() || tag->get<std::string>().empty()) return fail("needs a \"tag\"");
      auto tex = loadTexture("texture", why, e.name + ".texture");
      if (!tex) return fail(why);
      auto atlas = std::make_shared<SpriteAtlas>(e.name, tag->get<std::string>(), tex);
      const auto sprites = j.find("sprites");
      if (sprites == j.end() || !sprites->is_object()) return fail("\"sprites\" must map names to rectangles");
      // One bad sprite fails the whole atlas, so a built atlas has every sprite its description
      // lists.
      for (const auto& [sname, s] : sprites->items()) {
        PixelRect rect;
        if (!s.is_object() || !s.contains("rect") || !ReadRect(s["rect"], rect)) {
          return fail("sprite " + sname + " needs a \"rect\" [x, y, width, height]");
        }
        if (!Fits(*tex, rect)) return fail("sprite " + sname + " lies outside the atlas texture");
        float px = 0.5f, py = 0.5f;
        if (!ReadPivot(s, px, py)) return fail("the pivot of sprite " + sname + " must be [x, y]");
        atlas->AddSprite(sname, rect, px, py);
      }
      return atlas;
    }
    case AssetKind::Template: {
      auto tree = ParseObjectTree(j, true, &why);
      if (!tree) return fail(why);
      // The template gets only a weak pointer to its bundle. The bundle owns the template through
      // its cache, and a strong pointer back would keep both alive forever.
      return std::make_shared<TemplateAsset>(e.name, std::move(*tree), weak_from_this());
    }
    case AssetKind::AnimatorController: {
      auto ctl = ParseAnimatorController(e.name, j, &why);
      if (!ctl) return fail(why);
      return ctl;
    }
    case AssetKind::Data: {
      const auto cls = j.find("class");
      if (cls == j.end() || !cls->is_string() || cls->get<std::string>().empty()) return fail("needs a \"class\"");
      ContentJson fields = ContentJson::object();
      if (j.contains("fields")) {
        if (!j["fields"].is_object()) return fail("\"fields\" must be a JSON object");
        fields = j["fields"];
      }
      return std::make_shared<DataAsset>(e.name, cls->get<std::string>(), std::move(fields), weak_from_this());
    }
    case AssetKind::Text: {
      // A "text" that is a string wins over "json"; one of another type is passed over and "json"
      // is tried.
      if (const auto t = j.find("text"); t != j.end() && t->is_string()) {
        return std::make_shared<TextAsset>(e.name, t->get<std::string>());
      }
      // The value is written out again as compact JSON, so spacing and line breaks of the bundle
      // file are not preserved.
      if (const auto js = j.find("json"); js != j.end()) return std::make_shared<TextAsset>(e.name, js->dump());
      return fail("needs a \"text\" text or a \"json\" value");
    }
  }
  return fail("unknown kind");
}

void Bundle::Unload(bool unloadLoadedObjects) {
  if (!loaded_) return;
  auto self = shared_from_this();  // the store may hold the last reference
  // Set before the assets are handled, so LoadAsset refuses from here on and a second Unload
  // returns at once.
  loaded_ = false;
  auto state = content_.lock();
  for (auto& e : entries_) {
    if (!e->cached) continue;
    if (unloadLoadedObjects) {
      // Holders keep the memory, but their AssetRef reads as null from now on.
      e->cached->Unload();
    } else if (state) {
      // The asset stays loaded and usable, and the list keeps it within reach of ReleaseUnused. If
      // the Content is already gone, only the outside owners keep it alive.
      state->loose.push_back(e->cached);
    }
    e->cached.reset();
  }
  if (state) std::erase(state->bundles, self);
}

// ---------- Content

Content::Content(std::filesystem::path packagedRoot)
    : root_(std::move(packagedRoot)), state_(std::make_shared<detail::ContentState>()) {}

Content::~Content() = default;

std::filesystem::path Content::Resolve(const std::filesystem::path& file) const {
  return file.is_absolute() ? file : root_ / file;
}

std::shared_ptr<Bundle> Content::FindLoaded(const std::filesystem::path& path) const {
  std::error_code ec;
  // Comparing canonical paths recognises one bundle under different spellings, such as
  // "ui/../menu" and "menu". The error code overload reports trouble without throwing.
  const auto canonical = std::filesystem::weakly_canonical(path, ec);
  for (const auto& b : state_->bundles) {
    if (std::filesystem::weakly_canonical(b->File(), ec) == canonical) return b;
  }
  return nullptr;
}

std::shared_ptr<Bundle> Content::FindLoadedBundle(const std::filesystem::path& file) const {
  return FindLoaded(Resolve(file));
}

// Takes a folder holding a bundle.json, or the JSON file itself. No asset is built here, so a
// missing texture shows up only in LoadAsset.
std::shared_ptr<Bundle> Content::LoadBundle(const std::filesystem::path& file) {
  const std::filesystem::path path = Resolve(file);
  auto fail = [&](const std::string& why) -> std::shared_ptr<Bundle> {
    LogError("[Content] Failed to load bundle " + path.string() + ": " + why);
    return nullptr;
  };
  std::error_code ec;
  const bool folder = std::filesystem::is_directory(path, ec);
  const std::filesystem::path json = folder ? path / "bundle.json" : path;
  std::ifstream in(json, std::ios::binary);
  if (!in) return fail("no such bundle");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions turned off, broken JSON gives a discarded value, which the next line tests
  // for.
  const ContentJson doc = ContentJson::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("not a JSON object");
  if (doc.value("format", std::string()) != "bundle/1") return fail("\"format\" must be \"bundle/1\"");
  const auto assets = doc.find("assets");
  if (assets == doc.end() || !assets->is_object()) return fail("\"assets\" must map names to assets");
  // A second bundle for the same file would have its own cache and build every asset twice.
  if (FindLoaded(path)) return fail("it is already loaded");
  auto bundle = std::shared_ptr<Bundle>(new Bundle());
  bundle->name_ = path.filename().string();
  bundle->file_ = path;
  // Asset files are found relative to this folder: "ui/menu.json" gives "ui", while the folder
  // "ui/menu" gives itself.
  bundle->folder_ = folder ? path : path.parent_path();
  bundle->content_ = state_;
  for (const auto& [name, a] : assets->items()) {
    if (!a.is_object() || !a.contains("type") || !a["type"].is_string()) return fail("asset " + name + " needs a \"type\"");
    const auto kind = KindFromName(a["type"].get<std::string>());
    if (!kind) return fail("asset " + name + " has the unknown type " + a["type"].get<std::string>());
    bundle->entries_.push_back(std::make_unique<Bundle::Entry>(Bundle::Entry{name, *kind, a, nullptr}));
  }
  // Added only once every entry has passed, so a failed load leaves no partial bundle behind.
  state_->bundles.push_back(bundle);
  return bundle;
}

// Returns a copy, so a caller can unload bundles while looping over it, although Unload removes
// them from the stored list.
std::vector<std::shared_ptr<Bundle>> Content::LoadedBundles() const { return state_->bundles; }

// Returns how many assets were dropped, counting both the loose ones and those cached by loaded
// bundles.
int Content::ReleaseUnused() {
  int released = 0;
  // Atlases first: releasing one frees its sprites and texture.
  for (int pass = 0; pass < 2; ++pass) {
    for (auto it = state_->loose.begin(); it != state_->loose.end();) {
      // Pass 0 considers only atlases and pass 1 only the other kinds, since the two comparisons
      // must agree.
      if ((pass == 0) == ((*it)->Kind() == AssetKind::SpriteAtlas) && Unused(*it)) {
        (*it)->Unload();
        it = state_->loose.erase(it);
        ++released;
      } else {
        ++it;
      }
    }
  }
  for (const auto& b : state_->bundles) {
    for (auto& e : b->entries_) {
      if (e->cached && Unused(e->cached)) {
        e->cached->Unload();
        // The entry itself stays, so a later LoadAsset builds the asset afresh.
        e->cached.reset();
        ++released;
      }
    }
  }
  return released;
}

// Always returns a reference with a slot, which may still be empty. Two requests for tag "icons"
// before its atlas arrives raise AtlasRequested once, and a single Bind fills both slots.
SpriteRef Content::RequestSprite(const std::string& tag, const std::string& spriteName) {
  SpriteRef ref;
  ref.slot_ = std::make_shared<detail::SpriteSlot>();
  ref.slot_->tag = tag;
  ref.slot_->name = spriteName;
  if (auto atlas = state_->BoundAtlas(tag)) {
    detail::ContentState::Resolve(*ref.slot_, *atlas);
    return ref;
  }
  // Queued before the request goes out, because a listener may answer inside Invoke and Bind must
  // already find the slot.
  state_->pending[tag].push_back(ref.slot_);
  // Without listeners the slot just waits for BindAtlas. The tag is not marked as outstanding
  // then, so a later request can still ask once someone listens.
  if (AtlasRequested.Empty() || state_->outstanding.count(tag)) return ref;
  // Also done before Invoke: an immediate answer erases the tag again, whereas adding it
  // afterwards would block later requests for it.
  state_->outstanding.insert(tag);
  // A listener may keep the callback for long; once the Content is gone, calling it does nothing.
  std::weak_ptr<detail::ContentState> weak = state_;
  const AtlasCallback callback = [weak](const std::shared_ptr<SpriteAtlas>& atlas) {
    if (auto state = weak.lock()) state->Bind(atlas);
  };
  AtlasRequested.Invoke(tag, callback);
  return ref;
}

// Supplies an atlas without being asked and fills the slots already waiting for its tag.
void Content::BindAtlas(const std::shared_ptr<SpriteAtlas>& atlas) { state_->Bind(atlas); }

std::shared_ptr<SpriteAtlas> Content::BoundAtlas(std::string_view tag) const { return state_->BoundAtlas(tag); }

}  // namespace engine
