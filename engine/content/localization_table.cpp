/*
 * Turns localization JSON into an in-memory table and answers lookups from it. Load reads a whole
 * file and hands the text to Parse, which builds the language list first and then checks the terms
 * against it, so a table comes back complete or not at all. The lookups only read these two
 * containers and match names exactly, including case.
 */
#include "engine/content/localization_table.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"

namespace engine {

std::optional<LocalizationTable> LocalizationTable::Parse(std::string_view json, std::string* error) {
  // A rejection drops the partly filled table; the reason is written only if the caller passed a
  // place for it.
  auto fail = [&](std::string why) -> std::optional<LocalizationTable> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // The false argument turns exceptions off, so malformed input yields a discarded value that must
  // be tested before doc is used.
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded()) return fail("not valid JSON");
  if (!doc.is_object()) return fail("the table is not a JSON object");
  LocalizationTable table;
  const auto langs = doc.find("languages");
  if (langs == doc.end() || !langs->is_array()) return fail("\"languages\" must be a list");
  for (const auto& l : *langs) {
    if (!l.is_object() || !l.contains("name") || !l["name"].is_string()) {
      return fail("every language needs a \"name\" text");
    }
    LanguageEntry e;
    e.name = l["name"].get<std::string>();
    // A missing "code" or "enabled" keeps the entry's default, an empty code and true, but one of
    // the wrong type rejects the table.
    if (const auto c = l.find("code"); c != l.end()) {
      if (!c->is_string()) return fail("the code of " + e.name + " must be a text");
      e.code = c->get<std::string>();
    }
    if (const auto en = l.find("enabled"); en != l.end()) {
      if (!en->is_boolean()) return fail("\"enabled\" of " + e.name + " must be true or false");
      e.enabled = en->get<bool>();
    }
    // This runs before the push, as the entry would otherwise find itself. Codes are not compared.
    if (table.FindLanguage(e.name)) return fail("language " + e.name + " is listed twice");
    table.languages_.push_back(std::move(e));
  }
  const auto terms = doc.find("terms");
  if (terms == doc.end() || !terms->is_object()) return fail("\"terms\" must be an object");
  for (const auto& [key, texts] : terms->items()) {
    if (!texts.is_object()) return fail("term " + key + " must map language names to texts");
    // The row is created even if texts is empty, so such a term shows up in Keys() while Text()
    // gives nothing for it.
    auto& row = table.terms_[key];
    for (const auto& [lang, text] : texts.items()) {
      if (!text.is_string()) return fail("term " + key + " in " + lang + " must be a text");
      // Only names match: with a language named "English" and coded "en", a term keyed by "en" is
      // rejected.
      if (!table.FindLanguage(lang)) return fail("term " + key + " names the unknown language " + lang);
      row.emplace(lang, text.get<std::string>());
    }
  }
  return table;
}

std::optional<LocalizationTable> LocalizationTable::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    LogError("[Localization] Cannot read the localization table " + file.string());
    return std::nullopt;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  auto table = Parse(text, &error);
  if (!table) LogError("[Localization] The localization table " + file.string() + " is invalid: " + error);
  return table;
}

const LanguageEntry* LocalizationTable::FindLanguage(std::string_view name) const {
  // The result points into languages_, so it must not outlive this table.
  for (const auto& l : languages_)
    if (l.name == name) return &l;
  return nullptr;
}

std::optional<std::string> LocalizationTable::Text(std::string_view key, std::string_view language) const {
  const auto row = terms_.find(key);
  if (row == terms_.end()) return std::nullopt;
  const auto t = row->second.find(language);
  if (t == row->second.end()) return std::nullopt;
  return t->second;
}

std::vector<std::string> LocalizationTable::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(terms_.size());
  for (const auto& [k, v] : terms_) keys.push_back(k);
  return keys;
}

}  // namespace engine
