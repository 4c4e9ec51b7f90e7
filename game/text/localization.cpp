#include "game/text/localization.h"

#include <filesystem>

#include "engine/core/log.h"
#include "engine/platform/preference_store.h"
#include "game/shell/platform_access.h"
#include "game/text/english_texts.h"

namespace {
Localization*& InstanceSlot() {
  static Localization* instance = nullptr;
  return instance;
}

// "English (United States)" -> "English", "pt-BR" -> "pt", "en_US" -> "en"; else the name.
std::string_view WithoutRegion(std::string_view name) {
  // Brackets are looked for before hyphens, so "Serbo-Croatian (Latin)" gives "Serbo-Croatian" and
  // not "Serbo".
  std::size_t cut = name.find_first_of("([");
  if (cut == std::string_view::npos) cut = name.find_first_of("-_");
  if (cut == std::string_view::npos) return name;
  name = name.substr(0, cut);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}
}  // namespace

Localization& Localization::Instance() {
  Localization*& slot = InstanceSlot();
  if (!slot) slot = new Localization();  // lives for the whole process
  Localization& loc = *slot;
  // The first use with a running platform loads the packaged table (once).
  if (!loc.table_ && !loc.packagedLoadTried_) {
    if (engine::Platform* platform = GamePlatformOrNull()) {
      loc.packagedLoadTried_ = true;
      // The store has to be set before loading, because SetTable reads the stored choice through
      // it.
      loc.prefs_ = &platform->Prefs();
      loc.LoadPackaged(platform->App().PackagedRoot().string());
    }
  }
  return loc;
}

void Localization::ResetStatics() {
  Localization& loc = Instance();
  loc.table_.reset();
  loc.current_.clear();
  loc.deviceLanguage_ = "English";
  loc.prefs_ = nullptr;
  loc.packagedLoadTried_ = false;
  loc.reportedMissing_.clear();
  loc.LanguageChanged.Clear();
}

void Localization::SetTable(engine::LocalizationTable table) {
  table_ = std::move(table);
  current_.clear();
  std::optional<std::string> chosen;
  // A stored language that the table lacks or has disabled counts as no choice, and the device
  // language is tried next.
  if (prefs_ && prefs_->HasKey(kLanguagePreference)) chosen = FindLanguage(prefs_->GetString(kLanguagePreference));
  if (!chosen) chosen = FindLanguage(deviceLanguage_);
  if (!chosen) {
    for (const auto& l : table_->Languages()) {
      if (l.enabled) {
        chosen = l.name;
        break;
      }
    }
  }
  if (chosen) current_ = *chosen;
}

bool Localization::LoadPackaged(const std::string& packagedRoot) {
  auto table = engine::LocalizationTable::Load(std::filesystem::path(packagedRoot) /
                                               engine::LocalizationTable::kPackagedPath);
  if (!table) return false;
  SetTable(std::move(*table));
  return true;
}

std::string Localization::CurrentLanguageCode() const {
  if (!table_) return {};
  const engine::LanguageEntry* entry = table_->FindLanguage(current_);
  return entry ? entry->code : std::string();
}

std::optional<std::string> Localization::FindLanguage(std::string_view name) const {
  if (!table_ || name.empty()) return std::nullopt;
  // Exact names are tried over the whole list first, so "Portuguese (Brazil)" is not taken by an
  // earlier "Portuguese".
  for (const auto& l : table_->Languages())
    if (l.enabled && l.name == name) return l.name;
  const std::string_view bare = WithoutRegion(name);
  for (const auto& l : table_->Languages()) {
    if (!l.enabled) continue;
    // Both sides lose their region: "pt-BR" becomes "pt" and matches a code "pt", and "English"
    // matches an entry named "English (United States)". The comparison is case-sensitive.
    if (WithoutRegion(l.name) == bare || l.code == bare) return l.name;
  }
  return std::nullopt;
}

bool Localization::SetLanguage(std::string_view name) {
  const std::optional<std::string> found = FindLanguage(name);
  if (!found) return false;
  current_ = *found;
  if (prefs_) prefs_->SetString(kLanguagePreference, current_);
  // Raised after the new language is set and stored, so listeners already read the new one.
  // Choosing the current language again raises it too.
  LanguageChanged.Invoke();
  return true;
}

std::optional<std::string> Localization::Translate(std::string_view key) const {
  if (!table_) return std::nullopt;
  if (auto text = table_->Text(key, current_)) return text;
  const auto& languages = table_->Languages();
  // When the fallback language is already the current one, a second lookup would only repeat the
  // first.
  if (languages.empty() || languages.front().name == current_) return std::nullopt;
  return table_->Text(key, languages.front().name);  // the first language is the fallback
}

std::string Localization::Resolve(std::string_view key, std::string_view english) {
  if (auto text = Translate(key)) return *text;
  std::optional<std::string_view> shown;
  if (!english.empty()) shown = english;
  else shown = GameTexts::BuiltInEnglish(key);
  if (!table_) {
    // One line stands for all keys here, so a run without a table does not log an error for every
    // label.
    if (reportedMissing_.insert("").second) engine::LogError("[Localization] No localization table: showing the English texts");
  } else if (!key.empty() && reportedMissing_.insert(std::string(key)).second) {
    engine::LogError("[Localization] No text for the key \"" + std::string(key) + "\"" +
                     (shown ? "; showing the English text" : "; showing the key"));
  }
  return std::string(shown ? *shown : key);
}
