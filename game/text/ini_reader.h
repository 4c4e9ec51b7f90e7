#pragma once
// IniReader: a small reader of INI text.
//
//   Ostrel::Utils::IniReader ini("top = 1\n[Main]\nname = a\\nb\n; comment\n");
//   ini.GetValue("name", "main");          // "a\nb" (section and key names ignore case)
//   ini.GetValue("top");                   // "1" (keys before the first header: section "")
//   ini.GetSections();                     // {"Main"}
//
// Lines are trimmed; empty lines and lines starting with ";" or "#" are skipped; "[x]" starts a
// section (a repeated one replaces the earlier); "key = value" splits at the first "=", and a
// line without "=" is a key with the value "". In values the two characters \n become a line
// feed. A repeated key overwrites the earlier one.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ostrel::Utils {

class IniReader {
 public:
  explicit IniReader(std::string_view text);

  std::string GetValue(std::string_view key) const { return GetValue(key, "", ""); }
  std::string GetValue(std::string_view key, std::string_view section) const { return GetValue(key, section, ""); }
  std::string GetValue(std::string_view key, std::string_view section, std::string_view defaultValue) const;
  // The section's keys, or none for a section that does not exist.
  std::vector<std::string> GetKeys(std::string_view section) const;
  // Every section name except "", in the order they first appeared.
  std::vector<std::string> GetSections() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
  };
  const Section* FindSection(std::string_view name) const;
  Section& SectionFor(std::string_view name, bool fresh);

  std::vector<Section> ini_;
};

}  // namespace Ostrel::Utils
