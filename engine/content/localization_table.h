#pragma once
// The localization data of the packaged content: the languages (name, code, enabled) and the
// texts by key and language name. JSON:
//   {"languages":[{"name":"English","code":"en","enabled":true}, ...],
//    "terms":{"LEVEL_NUMBER":{"English":"Level {0}", ...}, ...}}
// The localization service reads it; this class only holds and looks up the data.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct LanguageEntry {
  std::string name;
  std::string code;
  bool enabled = true;
  bool operator==(const LanguageEntry&) const = default;
};

class LocalizationTable {
 public:
  // Packaged file of the table, relative to the packaged-files root.
  static constexpr const char* kPackagedPath = "localization/texts.json";

  // Nothing (and the reason in *error) when the text is not a table of the form above.
  static std::optional<LocalizationTable> Parse(std::string_view json, std::string* error = nullptr);
  // Reads and parses a file; a failure logs one "[Localization]" line and gives nothing.
  static std::optional<LocalizationTable> Load(const std::filesystem::path& file);

  const std::vector<LanguageEntry>& Languages() const { return languages_; }
  // The language of that exact name, enabled or not.
  const LanguageEntry* FindLanguage(std::string_view name) const;
  // The text of key in the language; nothing when either is unknown.
  std::optional<std::string> Text(std::string_view key, std::string_view language) const;
  std::vector<std::string> Keys() const;

 private:
  std::vector<LanguageEntry> languages_;
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> terms_;
};

}  // namespace engine
