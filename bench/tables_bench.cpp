// Data tables: a table read from its cache file (file read, inflate, parse, rows into the table)
// against the same job done by hand with zlib and nlohmann in the same run, at 1 000, 10 000 and
// 100 000 rows of five members, and the misversioned-cache walk over a folder of 1 000 files.
// The ratios of the medians and the per-row times are printed at the end of the run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "backend/client/context/quarn_analytics.h"
#include "backend/data/tables/built_in_tables_list_service.h"
#include "backend/data/tables/quarn_table.h"
#include "backend/data/tables/quarn_table_gzip_reader.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "backend/data/tables/tables_loader.h"
#include "engine/core/engine.h"
#include "tests/backend/data/tables/table_files.h"

using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Tables;

namespace {

namespace fs = std::filesystem;

// Five members: id, an int, a float, a text of about 20 characters and a list of three ints.
struct BenchRow : QuarnTableItem {
  int32_t count = 0;
  float weight = 0;
  std::string label;
  std::vector<int32_t> marks;
  static const TableMembers<BenchRow>& TableDescription() {
    static const TableMembers<BenchRow> m = {
        Member<BenchRow>("id", &BenchRow::id), Member<BenchRow>("count", &BenchRow::count),
        Member<BenchRow>("weight", &BenchRow::weight), Member<BenchRow>("label", &BenchRow::label),
        Member<BenchRow>("marks", &BenchRow::marks)};
    return m;
  }
};
using Wrapper = QuarnTableItemsListWrapper<BenchRow>;

using tabletest::Gzip;

std::string TableJson(int rows) {
  std::string json = "{\"list\":[";
  char buffer[160];
  for (int i = 1; i <= rows; ++i) {
    std::snprintf(buffer, sizeof buffer,
                  "%s{\"id\":%d,\"count\":%d,\"weight\":%d.25,\"label\":\"row label no. %07d\",\"marks\":[%d,%d,%d]}",
                  i > 1 ? "," : "", i, (i * 7919) % 100000, i % 1000, i, i % 10, i % 100, i % 1000);
    json += buffer;
  }
  return json + "]}";
}

const fs::path& Folder() {
  static const fs::path folder = fs::temp_directory_path() / ("ostrel-tables-bench-" + std::to_string(getpid()));
  return folder;
}

// The cache file of a table of `rows` rows, written once.
const std::string& CacheFile(int rows) {
  static std::map<int, std::string> files;
  auto& path = files[rows];
  if (path.empty()) {
    fs::create_directories(Folder());
    path = (Folder() / (std::to_string(rows) + "_Bench.json.gz")).string();
    std::ofstream(path, std::ios::binary) << Gzip(TableJson(rows));
  }
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string InflateByHand(const std::string& compressed) {
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char chunk[64 * 1024];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

// Ours: the cache source's work on the synchronous cores.
void OursLoad(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& path = CacheFile(rows);
  auto table = std::make_shared<QuarnTable<BenchRow>>();
  const TablesLoaderItem item{table, "Bench", typeid(Wrapper), &QuarnTableParser::Parse<Wrapper>};
  for (auto _ : state) {
    const std::string bytes = ReadFile(path);
    QuarnTableRows read;
    QuarnTableGZipReader::ReadBytes(item, read, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    auto& into = table->GetItems();
    for (auto& [id, row] : read) into[id] = std::move(row);
    benchmark::DoNotOptimize(into.size());
  }
  if (table->Count() != static_cast<size_t>(rows)) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * rows);
}

// Baseline: zlib inflate, nlohmann parse and a hand-written fill of the same rows.
void BaselineLoad(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& path = CacheFile(rows);
  auto table = std::make_shared<QuarnTable<BenchRow>>();
  for (auto _ : state) {
    const std::string text = InflateByHand(ReadFile(path));
    const nlohmann::json json = nlohmann::json::parse(text);
    auto& into = table->GetItems();
    for (const auto& r : json.at("list")) {
      auto row = std::make_shared<BenchRow>();
      row->id = r.at("id").get<int32_t>();
      row->count = r.at("count").get<int32_t>();
      row->weight = r.at("weight").get<float>();
      row->label = r.at("label").get<std::string>();
      for (const auto& m : r.at("marks")) row->marks.push_back(m.get<int32_t>());
      into[row->id] = std::move(row);
    }
    benchmark::DoNotOptimize(into.size());
  }
  if (table->Count() != static_cast<size_t>(rows)) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * rows);
}

struct FixedVersions : ITablesVersionsLoader {
  engine::Task<std::optional<TableVersions>> Load(engine::CancelToken, bool) override { co_return versions; }
  bool LastListWasExternal() const override { return true; }
  TableVersions versions;
};
struct Delivers : IQuarnTableSource {
  engine::Task<bool> LoadAsync(TablesLoaderItem, int64_t, engine::CancelToken) override { co_return true; }
};
engine::Task<std::optional<std::string>> NoPackagedList(std::string, engine::CancelToken) {
  co_return std::string(R"({"tables":[]})");
}
struct Quiet : ::Ostrel::Logging::ILogger {
  void Log(::Ostrel::Logging::LogLevel, const ::Ostrel::Logging::EventId&, const ::Ostrel::Logging::LogState&,
           const std::exception*, const ::Ostrel::Logging::Formatter&) override {}
  bool IsEnabled(::Ostrel::Logging::LogLevel) const override { return false; }
};

// The walk over 1 000 cache files that the server's version list all names at their versions:
// every file is listed, split, looked up and kept, so every iteration sees the same folder.
void MisversionedWalk(benchmark::State& state) {
  engine::Engine eng{engine::EngineConfig{.workerThreads = 0}};
  const fs::path data = Folder() / "walk";
  fs::create_directories(data / "QuarnTables");
  auto versions = std::make_shared<FixedVersions>();
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "Table" + std::to_string(i);
    versions->versions[name] = 3;
    std::ofstream(data / "QuarnTables" / ("3_" + name + ".json.gz")) << "x";
  }
  TablesLoader::Dependencies deps;
  deps.logger = std::make_shared<Quiet>();
  deps.builtInList = std::make_shared<BuiltInTablesListService>(&NoPackagedList, deps.logger);
  deps.versionsLoader = versions;
  deps.cacheSource = deps.packagedSource = deps.webSource = std::make_shared<Delivers>();
  // A tracker without a service or sink reports nothing.
  deps.analytics = std::make_shared<QuarnAnalyticsTracker>(std::weak_ptr<const QuarnAnalyticsService>{}, "", nullptr);
  deps.persistentDataPath = data.string();
  TablesLoader loader(deps);
  loader.Add<BenchRow>(std::make_shared<QuarnTable<BenchRow>>(), "Table0");
  auto load = loader.Load();
  while (!load.Done()) eng.Step();
  for (auto _ : state) loader.RemoveMisversionedCache();
  size_t left = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data / "QuarnTables")) ++left;
  if (left != 1000) state.SkipWithError("the walk deleted files");
}

// Keeps the console output and remembers each benchmark's median (or its single run).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string base = run.run_name.function_name + "/" + run.run_name.args;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[base] = run.GetAdjustedRealTime();
      } else {
        singles_[base].push_back(run.GetAdjustedRealTime());
      }
    }
  }
  void PrintRatios() const {
    std::printf("\nMedians (ms) and ours / baseline (target: 10 000 rows at most 25 ms and 1.2):\n");
    for (int rows : {1000, 10000, 100000}) {
      const double ours = Median("ours_table_load/" + std::to_string(rows));
      const double theirs = Median("zlib_nlohmann_load/" + std::to_string(rows));
      if (ours <= 0 || theirs <= 0) continue;
      std::printf("  %6d rows  ours %8.2f  baseline %8.2f  ratio %5.3f  ours per row %6.3f us\n", rows, ours,
                  theirs, ours / theirs, ours * 1000.0 / rows);
    }
  }

 private:
  double Median(const std::string& name) const {
    if (auto it = medians_.find(name); it != medians_.end()) return it->second;
    auto it = singles_.find(name);
    if (it == singles_.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> singles_;
};

}  // namespace

BENCHMARK(OursLoad)->Name("ours_table_load")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BaselineLoad)->Name("zlib_nlohmann_load")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(MisversionedWalk)->Name("remove_misversioned_cache_1000_files")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // A steady-state heap, as in the long-running game, for our reader and the baseline alike.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
