/*
 * Shows the translation of a key in one or two UI texts. Starting adds the component to a shared
 * list and writes its text; UpdateAll goes through that list to write the texts again. GetText
 * builds the string anew from Localization::Resolve and then applies the replacements, so a
 * refresh never works on text that was already replaced.
 */
#include "game/text/localizable_text.h"

#include <algorithm>

#include "engine/core/type_registry.h"
#include "foundation/message/invariant.h"
#include "game/text/localization.h"
#include "game/text/text_format.h"

ENGINE_REGISTER_TYPE(LocalizableText, engine::Component) {
  type.Field("textfield", &LocalizableText::textfield)
      .Field("textmesh", &LocalizableText::textmesh)
      .Field("value", &LocalizableText::value)
      .Method("UpdateValue", &LocalizableText::UpdateValue);
}

void LocalizableText::OnStart() {
  mInstances.emplace_back(this);
  if (!textfield && !textmesh) textfield = Get<engine::Text>();
  UpdateValue();
}

void LocalizableText::OnDestroy() {
  // Entries whose object is already gone are dropped along with this one.
  std::erase_if(mInstances, [this](const engine::Ref<LocalizableText>& r) { return !r || r.Get() == this; });
}

void LocalizableText::UpdateValue() {
  value = std::string(Ostrel::Invariant::TrimWhite(value));
  // The authored text has to be saved before the first write below, which overwrites it with the
  // translation. While there is no target the flag stays false, so a later call tries again.
  if (!englishTaken_) {
    engine::Text* authored = textfield ? textfield.Get() : textmesh.Get();
    if (authored) {
      english_ = authored->text;
      englishTaken_ = true;
    }
  }
  const std::string text = GetText();
  if (engine::Text* t = textfield.Get()) t->text = text;
  // A rich text would look its shader up again here; the renderer keeps no shaders to refresh.
  if (engine::Text* t = textmesh.Get()) t->text = text;
}

std::string LocalizableText::GetText() const {
  std::string text = Localization::Instance().Resolve(Ostrel::Invariant::TrimWhite(value), english_);
  // Each replacement scans the result of the one before, so a later key can also match text that
  // an earlier replacement inserted.
  for (const auto& [key, replacement] : mReplaceValues) text = ReplaceAll(std::move(text), key, replacement);
  return text;
}

void LocalizableText::Replace(const std::string& key, const std::string& replacement, bool update) {
  auto it = std::find_if(mReplaceValues.begin(), mReplaceValues.end(), [&](const auto& kv) { return kv.first == key; });
  if (it != mReplaceValues.end()) it->second = replacement;
  else mReplaceValues.emplace_back(key, replacement);
  if (update) UpdateValue();
}

void LocalizableText::UpdateAll() {
  const auto live = mInstances;  // a refresh may start or destroy texts
  for (const auto& r : live)
    if (LocalizableText* t = r.Get()) t->UpdateValue();
}
