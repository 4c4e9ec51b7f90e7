/*
 * Compares the packaged table list with the files in a content folder and returns the mismatches
 * as readable lines. A missing or unparsable list ends the check at once. Otherwise each listed
 * name is matched to a registered table and its copy is parsed, then the folder is scanned for
 * copies the list omits. An empty result means no problem was found.
 */
#include "backend/data/tables/packaged_tables_check.h"

#include <fstream>
#include <set>
#include <sstream>

#include "backend/data/tables/built_in_tables_list_service.h"
#include "backend/data/tables/quarn_api_tables.h"
#include "backend/data/tables/quarn_table_gzip_reader.h"

namespace Ostrel::Quarn::Tables {

namespace fs = std::filesystem;

std::vector<std::string> CheckPackagedTables(const fs::path& contentRoot) {
  std::vector<std::string> problems;
  const fs::path listPath = contentRoot / "quarn_tables.json";
  std::error_code ec;
  if (!fs::exists(listPath, ec)) {
    problems.push_back("quarn_tables.json: missing");
    return problems;
  }
  std::ifstream listFile(listPath, std::ios::binary);
  std::stringstream text;
  text << listFile.rdbuf();
  std::vector<BuiltInTablesListItem> items;
  try {
    items = BuiltInTablesListService::ParseList(text.str());
  } catch (const std::exception& e) {
    problems.push_back(std::string("quarn_tables.json: ") + e.what());
    return problems;
  }
  // The registered tables by their packaged (lower-case) name.
  auto experience = std::make_shared<QuarnTable<Api::QuarnTableExperienceItem>>();
  const TablesLoaderItem known[] = {
      {experience, "experience", typeid(QuarnTableItemsListWrapper<Api::QuarnTableExperienceItem>),
       &QuarnTableParser::Parse<QuarnTableItemsListWrapper<Api::QuarnTableExperienceItem>>}};
  std::set<std::string> listedFiles;
  for (const auto& item : items) {
    // Version 12 of experience gives 12_experience.jsongz.
    const std::string file = std::to_string(item.version) + "_" + item.name + ".jsongz";
    // Recorded before the checks below, so a copy that fails them is not also reported as
    // unlisted.
    listedFiles.insert(file);
    const TablesLoaderItem* table = nullptr;
    for (const auto& k : known) {
      // The comparison is case-sensitive: a listed "Experience" would count as unregistered.
      if (k.Name == item.name) table = &k;
    }
    if (!table) {
      problems.push_back("quarn_tables.json: '" + item.name + "' is not a registered table");
      continue;
    }
    std::ifstream copy(contentRoot / file, std::ios::binary);
    if (!copy) {
      problems.push_back(file + ": missing (listed in quarn_tables.json)");
      continue;
    }
    // A copy that fails to parse adds one problem, and the loop goes on to the next.
    try {
      QuarnTableRows rows;
      QuarnTableGZipReader::Read(*table, rows, copy);
      if (rows.empty()) problems.push_back(file + ": no rows");
    } catch (const std::exception& e) {
      problems.push_back(file + ": " + e.what());
    }
  }
  // If the folder cannot be opened, ec makes the iterator empty instead of throwing.
  for (const auto& entry : fs::directory_iterator(contentRoot, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".jsongz" && !listedFiles.count(name))
      problems.push_back(name + ": not listed in quarn_tables.json");
  }
  return problems;
}

}  // namespace Ostrel::Quarn::Tables
