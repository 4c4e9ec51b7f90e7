#pragma once

// The content check of the packaged tables: the packaged list and the copies it names agree,
// and every copy reads into the rows of its registered table.

#include <filesystem>
#include <string>
#include <vector>

namespace Ostrel::Quarn::Tables {

std::vector<std::string> CheckPackagedTables(const std::filesystem::path& contentRoot);

}  // namespace Ostrel::Quarn::Tables
