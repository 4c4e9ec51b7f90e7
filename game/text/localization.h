#pragma once
// Localization: the text-localization platform of the game. It holds the packaged table
// (engine::LocalizationTable), the current language, and answers translations by key.
//
//   Localization& loc = Localization::Instance();   // the first use loads the packaged table
//   loc.LoadPackaged(root);                           // (root)/localization/texts.json
//   loc.SetLanguage("German");                       // false when the table has no such language
//   std::optional<std::string> t = loc.Translate("LEVEL_NUMBER");
//
// A text missing in the current language falls back to the fallback language (the first one of
// the table, English in the game's content); a key known in neither gives nothing from Translate.
// What the screen shows comes from Resolve, which never shows a key when English is at hand.
// Language lookups accept a name with a region ("English (United States)", "pt-BR") and skip
// disabled languages. The chosen language is kept in the preference store when one is attached.
// Main thread only.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/content/localization_table.h"
#include "engine/core/event.h"

namespace engine {
class PreferenceStore;
}

class Localization {
 public:
  // Preference key of the chosen language.
  static constexpr const char* kLanguagePreference = "Localization.Language";

  // With a running platform, the first call loads the packaged table and keeps the chosen language
  // in the platform's preference store.
  static Localization& Instance();
  // Back to an empty table and no store (tests).
  static void ResetStatics();

  // Uses `table`; the current language becomes the stored choice, else the device language,
  // else the first enabled language.
  void SetTable(engine::LocalizationTable table);
  // Reads the packaged table below `packagedRoot`; false (with the table's log line) on failure.
  bool LoadPackaged(const std::string& packagedRoot);
  bool HasTable() const { return table_.has_value(); }
  const engine::LocalizationTable* Table() const { return table_ ? &*table_ : nullptr; }

  // Where the chosen language is kept (may be null). Does not change the current language.
  void AttachPreferences(engine::PreferenceStore* store) { prefs_ = store; }

  // The device's language name (the desktop player sets it from the system locale).
  const std::string& DeviceLanguage() const { return deviceLanguage_; }
  void SetDeviceLanguage(std::string name) { deviceLanguage_ = std::move(name); }

  const std::string& CurrentLanguage() const { return current_; }
  // The current language's code ("en"); "" without a table.
  std::string CurrentLanguageCode() const;

  // The enabled language of the table that `name` denotes, dropping a region suffix when the
  // exact name is not found; nothing when there is none.
  std::optional<std::string> FindLanguage(std::string_view name) const;
  bool HasLanguage(std::string_view name) const { return FindLanguage(name).has_value(); }
  // Makes the language current (stored when a store is attached) and raises LanguageChanged;
  // false, changing nothing, when the table has no such enabled language.
  bool SetLanguage(std::string_view name);

  // The text of `key` in the current language, else in the fallback language; else nothing.
  std::optional<std::string> Translate(std::string_view key) const;
  bool HasTerm(std::string_view key) const { return Translate(key).has_value(); }
  // The text to show for `key`: its translation; else `english` (the English text the caller was
  // written with) when given; else the game's built-in English text of the key; else the key.
  // A key the table cannot answer is logged once, as an error (without a table: one error).
  std::string Resolve(std::string_view key, std::string_view english = {});

  engine::Event<> LanguageChanged;

 private:
  std::optional<engine::LocalizationTable> table_;
  std::string current_;
  std::string deviceLanguage_ = "English";
  engine::PreferenceStore* prefs_ = nullptr;
  bool packagedLoadTried_ = false;
  std::set<std::string, std::less<>> reportedMissing_;  // keys already logged ("": no table)
};
