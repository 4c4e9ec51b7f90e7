// Checks the packaged content against the registries of every layer linked into this program:
//   content_check <content folder>
// Prints each problem on its own line; exit status 0 when there is none, 1 otherwise, 2 on misuse.
#include <cstdio>
#include <filesystem>

#include "backend/data/tables/packaged_tables_check.h"
#include "engine/content/content_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <content folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    std::fprintf(stderr, "content check: %s is not a folder\n", argv[1]);
    return 2;
  }
  auto problems = engine::CheckContent(root);
  if (std::filesystem::exists(root / "quarn_tables.json", ec)) {
    for (auto& p : Ostrel::Quarn::Tables::CheckPackagedTables(root)) problems.push_back(std::move(p));
  }
  for (const auto& p : problems) std::printf("%s\n", p.c_str());
  if (!problems.empty()) {
    std::printf("content check: %zu problem(s) in %s\n", problems.size(), argv[1]);
    return 1;
  }
  std::printf("content check: ok (%s)\n", argv[1]);
  return 0;
}
