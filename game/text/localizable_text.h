#pragma once
// LocalizableText: a UI text bound to a localization key, with per-text literal replacements.
//
//   label.value = "LEVEL_REACHED";                 // template data: "Level %LEVEL%!"
//   label.Replace("%LEVEL%", "12", true);          // shows "Level 12!"
//   LocalizableText::UpdateAll();                  // after a language change
//
// When neither target is set in the template, the text component of its own object is used.
// The target's own text, as the template wrote it, is the English the key stands for: a key the
// localization table cannot answer shows that text (else the game's built-in English of the key),
// never the key, and is logged once as an error.

#include <string>
#include <utility>
#include <vector>

#include "engine/core/node.h"
#include "engine/ui/graphic.h"

class LocalizableText : public engine::Component {
 public:
  engine::Ref<engine::Text> textfield;  // a plain UI text
  engine::Ref<engine::Text> textmesh;   // a rich UI text
  std::string value;                    // the localization key (trimmed before each use)

  void UpdateValue();
  // The translation of `value` with every replacement applied, in the order they were set.
  std::string GetText() const;
  // Sets the replacement of `key`; with `update`, the text is refreshed at once.
  void Replace(const std::string& key, const std::string& replacement, bool update = true);

  // Every live localized text, in the order they started.
  static const std::vector<engine::Ref<LocalizableText>>& Instances() { return mInstances; }
  static void UpdateAll();
  static void ResetStatics() { mInstances.clear(); }

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  static inline std::vector<engine::Ref<LocalizableText>> mInstances;
  std::vector<std::pair<std::string, std::string>> mReplaceValues;  // insertion order
  std::string english_;          // the target's text before the first update
  bool englishTaken_ = false;
};
