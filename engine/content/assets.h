#pragma once
// The asset kinds read from bundles besides textures, sprites and atlases.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/asset.h"
#include "engine/content/object_tree.h"

namespace engine {

class Bundle;

// A text, for example the popup database or a localization table.
class TextAsset final : public Asset {
 public:
  TextAsset(std::string name, std::string text) : Asset(std::move(name)), text_(std::move(text)) {}
  static constexpr AssetKind kKind = AssetKind::Text;
  AssetKind Kind() const override { return kKind; }
  const std::string& Text() const { return text_; }

 protected:
  void ReleaseData() override { text_.clear(); }

 private:
  std::string text_;
};

// A data asset of a registered record class (for example "CharactersDatabase") with its
// serialized fields; BuildDataRecord (instantiate.h) makes the record.
class DataAsset final : public Asset {
 public:
  DataAsset(std::string name, std::string className, ContentJson fields, std::weak_ptr<Bundle> bundle = {})
      : Asset(std::move(name)), className_(std::move(className)), fields_(std::move(fields)), bundle_(std::move(bundle)) {}
  static constexpr AssetKind kKind = AssetKind::Data;
  AssetKind Kind() const override { return kKind; }
  const std::string& ClassName() const { return className_; }
  const ContentJson& Fields() const { return fields_; }
  std::shared_ptr<Bundle> SourceBundle() const { return bundle_.lock(); }

 private:
  std::string className_;
  ContentJson fields_;
  std::weak_ptr<Bundle> bundle_;
};

// An animator controller: states with lengths and timed events, transitions by trigger, bool or
// float conditions or at the end of a state.
struct AnimEventDesc {
  float time = 0;
  std::string method;
  ContentJson arg;  // null when the call takes no argument
};
// A keyframed property of a node below the animator's node (`path` by child names, "" for the
// node itself). Keys are in time order; values between keys are linear, held outside them, and
// `active` steps at its keys.
struct AnimTrackDesc {
  enum class Property { AnchoredPosition, LocalPosition, LocalScale, RotationZ, Alpha, Active };
  struct Key {
    float time = 0;
    std::array<float, 3> value{};
  };
  std::string path;
  Property property = Property::LocalPosition;
  std::vector<Key> keys;
  // The value count of a key for a property, e.g. 2 for anchoredPosition.
  static int ValueCount(Property p);
  // The property of a content name (anchoredPosition, localPosition, ...); false when unknown.
  static bool ParseProperty(std::string_view name, Property* out);
  static const char* PropertyName(Property p);
};
struct AnimStateDesc {
  AnimStateDesc() = default;
  AnimStateDesc(std::string n, float s, bool l = false, std::vector<AnimEventDesc> e = {})
      : name(std::move(n)), seconds(s), loop(l), events(std::move(e)) {}
  std::string name;
  float seconds = 0;
  bool loop = false;
  std::vector<AnimEventDesc> events;
  std::vector<AnimTrackDesc> tracks;
};
struct AnimConditionDesc {
  enum class Kind { Trigger, Bool, FloatGreater, FloatLess } kind = Kind::Trigger;
  std::string parameter;
  bool boolValue = true;
  float threshold = 0;
};
struct AnimTransitionDesc {
  std::string from;  // empty: from any state
  std::string to;
  std::vector<AnimConditionDesc> conditions;  // all must hold
  bool exitTime = false;  // also wait until the state has played once
};
class AnimatorControllerAsset final : public Asset {
 public:
  AnimatorControllerAsset(std::string name) : Asset(std::move(name)) {}
  static constexpr AssetKind kKind = AssetKind::AnimatorController;
  AssetKind Kind() const override { return kKind; }
  std::string entry;
  std::vector<AnimStateDesc> states;
  std::vector<AnimTransitionDesc> transitions;
  const AnimStateDesc* FindState(std::string_view n) const {
    for (const auto& s : states)
      if (s.name == n) return &s;
    return nullptr;
  }
};
// Parses the JSON of a controller asset; nothing (and the reason) when it is malformed.
std::shared_ptr<AnimatorControllerAsset> ParseAnimatorController(const std::string& name, const ContentJson& json,
                                                                 std::string* error);

// An object template: the object tree of one template file, instantiated into live nodes.
// Asset references without a bundle name resolve in the template's own bundle.
class TemplateAsset final : public Asset {
 public:
  TemplateAsset(std::string name, ObjectTree tree, std::weak_ptr<Bundle> bundle)
      : Asset(std::move(name)), tree_(std::move(tree)), bundle_(std::move(bundle)) {}
  static constexpr AssetKind kKind = AssetKind::Template;
  AssetKind Kind() const override { return kKind; }
  const ObjectTree& Tree() const { return tree_; }
  // The root object's name.
  const std::string& RootName() const { return tree_.objects.front().name; }
  std::shared_ptr<Bundle> SourceBundle() const { return bundle_.lock(); }

 private:
  ObjectTree tree_;
  std::weak_ptr<Bundle> bundle_;
};

}  // namespace engine
