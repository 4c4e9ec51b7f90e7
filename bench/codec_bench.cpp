// Message codecs against the best-known libraries, on the same documents in one run:
// our MessagePack writer vs msgpack-cxx packing, our MessagePack reader vs msgpack-cxx unpack
// (zone-allocated) and nlohmann from_msgpack, our JSON writer and strict reader vs nlohmann
// dump and parse. The ratios of the medians are printed at the end of the run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <msgpack.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/message/json_codec.h"
#include "foundation/message/message_pack.h"
#include "foundation/message/quarn_object.h"

using namespace Ostrel;
using namespace Ostrel::MessagePack;

namespace {

// A request envelope {"t","id","data"} with mixed fields.
QuarnObjectPtr MakeEnvelope() {
  // Covers many value kinds in a small message, including a nested list. 1700000000123 does not
  // fit in 32 bits and -40000 does not fit in 16, so the wider integer encodings are exercised
  // too.
  auto data = std::make_shared<QuarnObject>();
  data->Set("maxLevel", 57);
  data->Set("tipMoney", 1250);
  data->Set("name", Value("Player 7 of the evening league"));
  data->Set("ratio", 0.75f);
  data->Set("ts", std::int64_t{1700000000123});
  data->Set("paid", true);
  data->Set("tags", std::make_shared<List>(List{Value("a"), Value("bb"), Value(3), Value(-40000)}));
  auto env = std::make_shared<QuarnObject>();
  env->Set("t", Value("attr.setMulti"));
  env->Set("id", 12);
  env->Set("data", data);
  return env;
}

// An "attr.getAll" reply with the fourteen user attributes.
QuarnObjectPtr MakeAttributes() {
  // Mostly small integers under short keys, so the cost per field dominates. The blob contains
  // quotation marks, which makes the JSON writers escape and the readers unescape.
  auto data = std::make_shared<QuarnObject>();
  data->Set("hasPaid", 0);
  data->Set("regTS", 1699990000);
  data->Set("maxLevel", 57);
  data->Set("facebookBlob", Value("{\"id\":\"1029384756\",\"name\":\"A Player\"}"));
  data->Set("tipMoney", 1250);
  data->Set("dailyBonusReceivedTS", 1700003600);
  data->Set("dailyBonusDay", 3);
  data->Set("charLevel", 4);
  data->Set("charProgress", 2);
  data->Set("dailyBonusTotal", 11);
  data->Set("starterPackTS", 0);
  data->Set("_version", 12);
  data->Set("_ts", 1700007200);
  data->Set("UserSuccesfullyMigrated", 1);
  auto reply = std::make_shared<QuarnObject>();
  reply->Set("t", Value("attr.getAll"));
  reply->Set("errorCode", Value("ok"));
  reply->Set("id", 7);
  reply->Set("data", data);
  return reply;
}

// A list of `count` table-row maps.
QuarnObjectPtr MakeRows(int count) {
  auto rows = std::make_shared<List>();
  rows->reserve(static_cast<std::size_t>(count));
  // Values follow from the index, so every run measures the same data. For i = 8 the row has id 9,
  // name "level_9", price (8 % 7) * 150 = 150, weight 0.25 * 8 = 2.0 and enabled true, since 8 % 3
  // is 2. The weights are multiples of 0.25, which a float holds exactly.
  for (int i = 0; i < count; ++i) {
    auto row = std::make_shared<QuarnObject>();
    row->Set("id", i + 1);
    row->Set("name", Value("level_" + std::to_string(i + 1)));
    row->Set("price", (i % 7) * 150);
    row->Set("weight", 0.25f * static_cast<float>(i % 9));
    row->Set("enabled", i % 3 != 0);
    rows->push_back(Value(row));
  }
  auto doc = std::make_shared<QuarnObject>();
  doc->Set("t", Value("tables.get"));
  doc->Set("data", rows);
  return doc;
}

// One document in every form the benchmarks need, so that each timed loop starts from ready input.
// The msgpack-cxx handle owns its memory zone and cannot be copied, which makes the whole struct
// move-only.
struct Document {
  const char* name;
  QuarnObjectPtr object;
  Bytes msgpack;
  std::string json;
  msgpack::object_handle cxx;
  nlohmann::json nl;
};

// Built once, on the first call, which RegisterAll makes before any timing starts. The position in
// this vector is the index that the benchmark functions receive. Both libraries get their objects
// from our own output, msgpack-cxx from the MessagePack bytes and nlohmann from the JSON text, so
// the two sides work on the same content.
std::vector<Document>& Documents() {
  static std::vector<Document> docs = [] {
    std::vector<Document> d;
    const std::pair<const char*, QuarnObjectPtr> made[] = {
        {"envelope", MakeEnvelope()},  {"attributes", MakeAttributes()}, {"rows100", MakeRows(100)},
        {"rows1000", MakeRows(1000)}, {"rows10000", MakeRows(10000)}};
    for (const auto& [name, obj] : made) {
      Document doc;
      doc.name = name;
      doc.object = obj;
      MessagePackSerializerNonAlloc writer;
      auto seg = writer.Serialize(doc.msgpack, *obj);
      // Trims the buffer to the bytes written; the readers are given its full size, so spare room
      // at the end would reach them as input.
      doc.msgpack.resize(seg.size());
      doc.json = obj->ToJSONString();
      doc.cxx = msgpack::unpack(reinterpret_cast<const char*>(doc.msgpack.data()), doc.msgpack.size());
      doc.nl = nlohmann::json::parse(doc.json);
      d.push_back(std::move(doc));
    }
    return d;
  }();
  return docs;
}

// Writer and buffer are created outside the loop, so their setup is not timed and the buffer is
// reused from one iteration to the next.
void OursSerialize(benchmark::State& state, int i) {
  const Document& doc = Documents()[static_cast<std::size_t>(i)];
  MessagePackSerializerNonAlloc writer;
  Bytes buffer(10240);
  for (auto _ : state) {
    auto seg = writer.Serialize(buffer, *doc.object);
    benchmark::DoNotOptimize(seg.data());
  }
}

void CxxPack(benchmark::State& state, int i) {
  const Document& doc = Documents()[static_cast<std::size_t>(i)];
  msgpack::sbuffer buffer(10240);
  for (auto _ : state) {
    // Resets the length but keeps the allocation, so growth for a large document is paid once. The
    // starting size equals that of our writer's buffer, to keep the two comparable.
    buffer.clear();
    msgpack::pack(buffer, doc.cxx.get());
    benchmark::DoNotOptimize(buffer.data());
  }
}

// The parsed value dies at the end of each iteration, so the time covers building the tree and
// freeing it. The other reader benchmarks are timed the same way.
void OursParse(benchmark::State& state, int i) {
  const Document& doc = Documents()[static_cast<std::size_t>(i)];
  for (auto _ : state) {
    Value v = MessagePackDeserializer::Parse(doc.msgpack);
    benchmark::DoNotOptimize(v);
  }
}

void CxxUnpack(benchmark::State& state, int i) {
  const Document& doc = Documents()[static_cast<std::size_t>(i)];
  for (auto _ : state) {
    // The handle is created anew each time, so allocating and releasing its zone is part of the
    // measurement.
    msgpack::object_handle oh =
        msgpack::unpack(reinterpret_cast<const char*>(doc.msgpack.data()), doc.msgpack.size());
    benchmark::DoNotOptimize(oh.get());
  }
}

void NlohmannFromMsgpack(benchmark::State& state, int i) {
  const Document& doc = Documents()[static_cast<std::size_t>(i)];
  for (auto _ : state) {
    // Reads the same bytes as the two readers above, but into nlohmann's own tree, which the loop
    // also destroys.
    nlohmann::json j = nlohmann::json::from_msgpack(doc.msgpack);
    benchmark::DoNotOptimize(j);
  }
}

void OursJsonWrite(benchmark::State& state, int i) {
  const Document& doc = Documents()[static_cast<std::size_t>(i)];
  for (auto _ : state) {
    // Returns a new string per iteration, so its allocation counts; the nlohmann counterpart pays
    // for one as well.
    std::string s = doc.object->ToJSONString();
    benchmark::DoNotOptimize(s.data());
  }
}

void NlohmannDump(benchmark::State& state, int i) {
  const Document& doc = Documents()[static_cast<std::size_t>(i)];
  for (auto _ : state) {
    std::string s = doc.nl.dump();
    benchmark::DoNotOptimize(s.data());
  }
}

void OursJsonRead(benchmark::State& state, int i) {
  const Document& doc = Documents()[static_cast<std::size_t>(i)];
  for (auto _ : state) {
    // Reads the text that our own writer produced in Documents(), the same text the nlohmann
    // parser gets.
    QuarnObjectPtr q = QuarnObject::FromJSONString(doc.json);
    benchmark::DoNotOptimize(q.get());
  }
}

void NlohmannParse(benchmark::State& state, int i) {
  const Document& doc = Documents()[static_cast<std::size_t>(i)];
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(doc.json);
    benchmark::DoNotOptimize(j);
  }
}

// `ours` and `theirs` hold benchmark names without the document part, which PrintRatios appends. A
// target of 1.5 lets our side take up to half as long again as the baseline, while 0.25 asks for a
// quarter of its time or less.
struct Comparison {
  const char* what;
  const char* ours;
  const char* theirs;
  double target;  // ours / theirs must not exceed this
};

// The names must match the prefixes in RegisterAll letter for letter. Nothing checks this when
// compiling: a misspelt name finds no timings and its row is silently left out of the printed
// ratios.
const Comparison kComparisons[] = {
    {"MessagePack Serialize vs msgpack-cxx pack", "ours_msgpack_serialize", "msgpackcxx_pack", 1.5},
    {"MessagePack Parse vs msgpack-cxx unpack", "ours_msgpack_parse", "msgpackcxx_unpack", 1.5},
    {"MessagePack Parse vs nlohmann from_msgpack", "ours_msgpack_parse", "nlohmann_from_msgpack", 0.25},
    {"JSON writer vs nlohmann dump", "ours_json_write", "nlohmann_dump", 0.4},
    {"JSON strict reader vs nlohmann parse", "ours_json_read", "nlohmann_parse", 0.4},
};

// Keeps the console output and remembers each benchmark's median CPU time (or its single run).
// CPU time, not wall time: on a shared machine a descheduled thread adds wall time to whichever
// side it happened to, while its CPU time stays what the code cost.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // This is the full registered name, such as "ours_json_read/rows100", and so the key that
      // PrintRatios later puts together.
      const std::string base = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        // Aggregates appear only when a benchmark is repeated. The mean and the other statistics
        // are ignored.
        if (run.aggregate_name == "median") medians_[base] = run.GetAdjustedCPUTime();
      } else {
        // Single runs are kept as a fallback for when no median was reported.
        singles_[base].push_back(run.GetAdjustedCPUTime());
      }
    }
  }

  void PrintRatios() const {
    std::printf("\nRatios of median CPU times (ours / baseline; target in brackets):\n");
    for (const Document& doc : Documents()) {
      for (const Comparison& c : kComparisons) {
        double ours = Median(std::string(c.ours) + "/" + doc.name);
        double theirs = Median(std::string(c.theirs) + "/" + doc.name);
        // Zero means no timing, for instance when a command-line filter left out one side.
        // Skipping the row also avoids a division by zero.
        if (ours <= 0 || theirs <= 0) continue;
        double ratio = ours / theirs;
        // With 30 for ours and 100 for theirs the ratio is 0.300, which is "ok" against 0.4; 41
        // would print "MISSED". The verdict is only printed and does not change the exit code.
        std::printf("  %-11s %-44s %6.3f  [<= %.3f] %s\n", doc.name, c.what, ratio, c.target,
                    ratio <= c.target ? "ok" : "MISSED");
      }
    }
  }

 private:
  // Prefers the library's median, then falls back to the middle of the sorted single runs: 5, 9, 7
  // gives 7. For an even count it takes the upper of the two middle values, so 5, 9 gives 9. An
  // unknown name gives 0, which the caller treats as missing.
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

// Registers every codec for every document as "codec/document". A new benchmark shows up in the
// ratios only if kComparisons names it too.
void RegisterAll() {
  for (int i = 0; i < static_cast<int>(Documents().size()); ++i) {
    const std::string doc = Documents()[static_cast<std::size_t>(i)].name;
    benchmark::RegisterBenchmark(("ours_msgpack_serialize/" + doc).c_str(), OursSerialize, i);
    benchmark::RegisterBenchmark(("msgpackcxx_pack/" + doc).c_str(), CxxPack, i);
    benchmark::RegisterBenchmark(("ours_msgpack_parse/" + doc).c_str(), OursParse, i);
    benchmark::RegisterBenchmark(("msgpackcxx_unpack/" + doc).c_str(), CxxUnpack, i);
    benchmark::RegisterBenchmark(("nlohmann_from_msgpack/" + doc).c_str(), NlohmannFromMsgpack, i);
    benchmark::RegisterBenchmark(("ours_json_write/" + doc).c_str(), OursJsonWrite, i);
    benchmark::RegisterBenchmark(("nlohmann_dump/" + doc).c_str(), NlohmannDump, i);
    benchmark::RegisterBenchmark(("ours_json_read/" + doc).c_str(), OursJsonRead, i);
    benchmark::RegisterBenchmark(("nlohmann_parse/" + doc).c_str(), NlohmannParse, i);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A steady-state heap, as in the long-running game: freed memory is kept rather than handed
  // back to the kernel after every iteration, for our codecs and the baselines alike. Without
  // this the large documents measure page faults more than parsing.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  // Must come before the run, which covers only what is registered by then. It also builds the
  // documents.
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv, so anything left over is a mistyped or
  // unsupported option and ends the program before a long run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The reporter has its timings only once the run above has returned.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
