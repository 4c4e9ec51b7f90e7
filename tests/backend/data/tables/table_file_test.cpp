/*
 * Covers a table file's path from gzip bytes to rows in memory, and its handling on disk. The
 * reader tests feed compressed JSON through QuarnTableGZipReader or plain JSON through
 * QuarnTableParser, and check that a failed read adds no rows. The cache tests use a temporary
 * folder to check saving, clean-up, the choice of file by version and the removal of unreadable
 * files. The last test compares packaged files with the list that ships beside them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "tests/foundation/step_until.h"
#include "backend/data/tables/quarn_api_tables.h"
#include "backend/data/tables/quarn_table_cache.h"
#include "backend/data/tables/quarn_table_gzip_reader.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "engine/core/engine.h"
#include "tests/backend/data/tables/table_files.h"

namespace {

namespace fs = std::filesystem;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Tables;
using Api::QuarnTableExperienceItem;

using tabletest::Door;
using tabletest::Room;

std::string Gzip(const std::string& text, bool headerFields = false) {
  return tabletest::Gzip(text, Z_DEFAULT_COMPRESSION, headerFields);
}

// Builds by hand what registration normally provides. The type and the parse function must name
// the same wrapper.
TablesLoaderItem ExperienceItem(std::shared_ptr<QuarnTable<QuarnTableExperienceItem>> table = nullptr) {
  if (!table) table = std::make_shared<QuarnTable<QuarnTableExperienceItem>>();
  return {table, "Experience", typeid(QuarnTableItemsListWrapper<QuarnTableExperienceItem>),
          &QuarnTableParser::Parse<QuarnTableItemsListWrapper<QuarnTableExperienceItem>>};
}

// Throws if the id is absent, and needs rows of the experience type because the cast is not
// checked.
int Levels(const QuarnTableRows& rows, int id) {
  return std::dynamic_pointer_cast<QuarnTableExperienceItem>(rows.at(id))->levels;
}

// A row with id 8 is already in the map before the read, to show that reading adds to the map
// instead of replacing it.
TEST(TableFile, RowsGoInByIdWithConversionsAndUnknownMembersIgnored) {
  auto item = ExperienceItem();
  QuarnTableRows rows;
  auto old = std::make_shared<QuarnTableExperienceItem>();
  old->id = 8;
  rows[8] = old;
  // The text starts with a byte order mark and holds a duplicate id, an id written as text, a null
  // row and a fractional number. The final true asks for optional fields in the gzip header, which
  // the reader has to get past.
  std::istringstream file(Gzip(
      "\xEF\xBB\xBF{\"other\":1,\"list\":[{\"id\":3,\"levels\":5},{\"id\":3,\"levels\":9},"
      "{\"id\":\"4\",\"extra\":[1,{}]},null,{\"id\":5,\"levels\":2.0}]}",
      true));
  ASSERT_TRUE(QuarnTableGZipReader::TryRead(item, rows, file));
  // Ids 3, 4 and 5 from the file plus the old 8. The null row is skipped, and the second row with
  // id 3 wins, so its levels are 9.
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(Levels(rows, 3), 9);
  EXPECT_EQ(Levels(rows, 4), 0);  // missing member keeps its initial value
  EXPECT_EQ(Levels(rows, 5), 2);
  EXPECT_EQ(rows.at(8), old);  // rows of an earlier load stay
}

TEST(TableFile, UnreadableFilesFailAndLeaveTheRowsAsTheyWere) {
  const std::string good = Gzip("{\"list\":[{\"id\":1,\"levels\":1}]}");
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;
  std::string badCrc = good;
  // A gzip file ends with a 4-byte CRC and a 4-byte length. The sixth byte from the end lies in
  // the CRC, so the data unpacks normally and only the checksum is wrong.
  badCrc[badCrc.size() - 6] ^= 0x01;
  // Each case must return false rather than throw. "Truncated" loses just the final length field,
  // and "unconvertible member" has a valid row before the bad one, so partial results would show
  // up.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"flipped byte", flipped},
      {"crc mismatch", badCrc},
      {"truncated", good.substr(0, good.size() - 4)},
      {"not gzip", "{\"list\":[]}"},
      {"bad json", Gzip("{\"list\":[{\"id\":1,")},
      {"array root", Gzip("[{\"id\":1}]")},
      {"unconvertible member", Gzip("{\"list\":[{\"id\":2},{\"id\":1,\"levels\":\"many\"}]}")},
      {"object for a number", Gzip("{\"list\":[{\"id\":1,\"levels\":{}}]}")},
      {"null for a number", Gzip("{\"list\":[{\"id\":1,\"levels\":null}]}")},
      {"null list", Gzip("{\"list\":null}")},
  };
  for (const auto& c : cases) {
    QuarnTableRows rows;
    std::istringstream file(c.bytes);
    EXPECT_FALSE(QuarnTableGZipReader::TryRead(ExperienceItem(), rows, file)) << c.what;
    EXPECT_TRUE(rows.empty()) << c.what;
  }
  QuarnTableRows rows;
  // The counterpart to the "null list" case: an empty list is a successful read with no rows.
  std::istringstream empty(Gzip("{\"list\":[]}"));
  EXPECT_TRUE(QuarnTableGZipReader::TryRead(ExperienceItem(), rows, empty));
  EXPECT_TRUE(rows.empty());
}

TEST(TableFile, ATableLargerThanTheLimitIsRejected) {
  // The padding alone fills the limit, so the JSON around it takes the text over. Spaces compress
  // to very little, so the limit must apply to the unpacked size and not to the file's.
  std::string big = "{\"list\":[],\"pad\":\"" + std::string(QuarnTableGZipReader::kMaxTableBytes, ' ') + "\"}";
  QuarnTableRows rows;
  std::istringstream file(Gzip(big));
  EXPECT_FALSE(QuarnTableGZipReader::TryRead(ExperienceItem(), rows, file));
}

TEST(TableFile, NestedClassesListsOfListsAndArraysFollowTheirKinds) {
  QuarnTableRows rows;
  QuarnTableParser::Parse<QuarnTableItemsListWrapper<Room>>(
      rows, R"({"list":[{"id":1,"door":{"label":"red"},"grid":[[1,2],[3]],"doors":[{"label":"a"},null],
                "marks":[1,2.5],"any":{"k":1},"open":true,"big":9000000000,"text":12}]})");
  auto room = std::dynamic_pointer_cast<Room>(rows.at(1));
  ASSERT_TRUE(room);
  EXPECT_EQ(room->door->label, "red");
  EXPECT_EQ(room->grid, (std::vector<std::vector<int32_t>>{{1, 2}, {3}}));
  ASSERT_EQ(room->doors.size(), 2u);
  EXPECT_EQ(room->doors[0]->label, "a");
  // A null in a nested list keeps its place as a null pointer, unlike a null row, which is
  // skipped. Code that walks such a list must check its elements.
  EXPECT_EQ(room->doors[1], nullptr);
  EXPECT_EQ(room->marks, (TableArray<double>{1.0, 2.5}));
  EXPECT_TRUE(room->any.IsDictionary() || room->any.IsQuarnObject());
  EXPECT_TRUE(room->open);
  // 9000000000 does not fit in 32 bits, so this field has to be read as a 64-bit integer.
  EXPECT_EQ(room->big, 9000000000);
  EXPECT_EQ(room->text, "12");
  QuarnTableRows none;
  // An object where a number belongs fails even this deep in a row, and the row itself is not
  // added.
  EXPECT_THROW(QuarnTableParser::Parse<QuarnTableItemsListWrapper<Room>>(none, R"({"list":[{"id":1,"marks":[{}]}]})"),
               TableReadError);
  EXPECT_TRUE(none.empty());
}

struct CustomWrapper : IQuarnTableItemsListWrapper {
  std::vector<std::shared_ptr<QuarnTableItem>> rows;
  std::vector<std::shared_ptr<QuarnTableItem>> GetList() const override { return rows; }
  // Having this static function is what makes the parser prefer it to generic reading. Each row's
  // id is the length of its key and the values are ignored, so the result can't be mistaken for a
  // generic read.
  static std::shared_ptr<CustomWrapper> FromTableData(const Ostrel::Dictionary& data) {
    auto w = std::make_shared<CustomWrapper>();
    for (const auto& [key, value] : data) {
      auto row = std::make_shared<QuarnTableExperienceItem>();
      row->id = static_cast<int32_t>(key.size());
      w->rows.push_back(row);
    }
    return w;
  }
};

TEST(TableFile, AWrapperWithItsOwnReaderIsUsedInsteadOfTheGenericOne) {
  QuarnTableRows rows;
  QuarnTableParser::Parse<CustomWrapper>(rows, R"({"ab":1,"abcd":2})");
  // "ab" gives id 2 and "abcd" gives id 4. The text has no "list" member, which the generic reader
  // would look for.
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows.count(2) && rows.count(4));
}

class TableCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs and tests that overlap out of each other's folders.
    folder = fs::temp_directory_path() / ("ostrel-cache-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  // Lists only the top level, where a subfolder counts as a name too, so files inside QuarnTables
  // need their own listing.
  std::set<std::string> Files() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  fs::path folder;
};

TEST_F(TableCacheTest, SavesNeverReplaceAFileAndLeaveNothingWhenTheCopyFails) {
  const std::string path = (folder / "QuarnTables" / "7_Experience.json.gz").string();
  std::istringstream first("first");
  QuarnTableSaver::SaveToCache(first, path, nullptr);
  std::istringstream second("second");
  QuarnTableSaver::SaveToCacheAsync(std::make_shared<std::istringstream>("second"), path, nullptr);
  // The asynchronous save has to finish before the file is read, or the check could pass merely
  // because the save had not run yet.
  QuarnTableSaver::WaitIdle();
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "first");

  // A stream that breaks half way: no file at the final path, no temporary left.
  struct BrokenBuf : std::streambuf {
    int calls = 0;
    // The first call hands out the four bytes of "half" and the second throws, so the copy breaks
    // after some data has already been read.
    int_type underflow() override {
      if (calls++ > 0) throw std::runtime_error("disk gone");
      static char data[] = "half";
      setg(data, data, data + 4);
      return traits_type::to_int_type(data[0]);
    }
  } broken;
  std::istream brokenStream(&broken);
  // Streams normally catch an exception from their buffer and only set badbit. With badbit in the
  // mask they rethrow it, so the saver meets a real exception.
  brokenStream.exceptions(std::ios::badbit);
  const std::string other = (folder / "QuarnTables" / "3_Other.json.gz").string();
  QuarnTableSaver::SaveToCache(brokenStream, other, nullptr);
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(Files(), (std::set<std::string>{"QuarnTables"}));
  std::set<std::string> cached;
  for (const auto& e : fs::directory_iterator(folder / "QuarnTables")) cached.insert(e.path().filename().string());
  EXPECT_EQ(cached, (std::set<std::string>{"7_Experience.json.gz"}));
}

TEST_F(TableCacheTest, AbandonedTemporaryFilesOfOtherProcessesAreRemoved) {
  // The suffix holds the process id and a number. This process's own temporary file must survive,
  // since a save may still be writing it; the one from process 1 is removed, and the finished file
  // is left alone.
  const std::string own = "7_A.json.gz.part-" + std::to_string(::getpid()) + "-1";
  for (const std::string& f : {std::string("7_A.json.gz.part-1-0"), own, std::string("7_A.json.gz")})
    std::ofstream(folder / f) << "x";
  QuarnTableSaver::RemoveAbandonedTemporaryFiles(folder.string(), nullptr);
  EXPECT_EQ(Files(), (std::set<std::string>{own, "7_A.json.gz"}));
}

TEST_F(TableCacheTest, TheCacheSourceTakesTheExactNameAndDropsUnreadableFiles) {
  engine::Engine eng;
  TablesLoader::Dependencies deps;
  // Returning nullopt means there is no packaged list at all, so only the cache folder can matter
  // to this test.
  deps.builtInList = std::make_shared<BuiltInTablesListService>(
      [](std::string, engine::CancelToken) -> engine::Task<std::optional<std::string>> { co_return std::nullopt; },
      nullptr);
  struct Never : IQuarnTableSource {
    engine::Task<bool> LoadAsync(TablesLoaderItem, int64_t, engine::CancelToken) override { co_return false; }
  };
  deps.cacheSource = deps.packagedSource = deps.webSource = std::make_shared<Never>();
  deps.persistentDataPath = folder.string();
  struct QuietLogger : Ostrel::Logging::ILogger {
    void Log(Ostrel::Logging::LogLevel, const Ostrel::Logging::EventId&, const Ostrel::Logging::LogState&,
             const std::exception*, const Ostrel::Logging::Formatter&) override {}
    bool IsEnabled(Ostrel::Logging::LogLevel) const override { return false; }
  };
  deps.logger = std::make_shared<QuietLogger>();
  deps.analytics = std::make_shared<QuarnAnalyticsTracker>(std::weak_ptr<const QuarnAnalyticsService>(), "", nullptr);
  TablesLoader loader(deps);
  // The file loader is called directly and the loader's own Load never runs, so the results below
  // come from this source alone.
  QuarnTableFileLoader source(loader, nullptr);
  const fs::path cache = folder / "QuarnTables";
  fs::create_directories(cache);
  auto write = [&](const std::string& file, const std::string& bytes) {
    std::ofstream(cache / file, std::ios::binary) << bytes;
  };
  // The names are chosen to trip loose matching: RoomTypes ends in "Types", and version 10 sorts
  // before 2 as text.
  write("7_RoomTypes.json.gz", Gzip(R"({"list":[{"id":1,"levels":70}]})"));
  write("2_Types.json.gz", Gzip(R"({"list":[{"id":1,"levels":2}]})"));
  write("10_Types.json.gz", Gzip(R"({"list":[{"id":1,"levels":10}]})"));
  // Version 0 asks for the newest cached file, with versions compared as numbers: 10 beats 2, and
  // 7_RoomTypes is not a match.
  EXPECT_EQ(source.GetFilePath("Types", 0), (cache / "10_Types.json.gz").string());
  // A non-zero version gives exactly that path, whether or not the file exists.
  EXPECT_EQ(source.GetFilePath("Types", 3), (cache / "3_Types.json.gz").string());
  // With nothing cached under the name, version 0 stays in the path.
  EXPECT_EQ(source.GetFilePath("Doors", 0), (cache / "0_Doors.json.gz").string());

  auto table = std::make_shared<QuarnTable<QuarnTableExperienceItem>>();
  auto item = ExperienceItem(table);
  item.Name = "Types";
  auto run = [&](int64_t version) {
    auto task = source.LoadAsync(item, version, {});
    EXPECT_TRUE(Ostrel::Testing::StepUntil(eng, [&] { return task.Done(); }));
    return task.Result();
  };
  EXPECT_TRUE(run(0));
  // The value 10 shows which file was read, since each file stores its own version as levels, or
  // 70 for RoomTypes.
  EXPECT_EQ(Levels(table->GetItems(), 1), 10);

  const std::string good = Gzip(R"({"list":[{"id":1,"levels":1}]})");
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;
  // The damage is a changed byte, a cut-off trailer and, last, sound gzip around broken JSON. Each
  // is written under version 10 again because the failed read before it deleted the file.
  for (const std::string& bad : {flipped, good.substr(0, good.size() - 3), Gzip("{\"list\":[")}) {
    write("10_Types.json.gz", bad);
    EXPECT_FALSE(run(10));
    EXPECT_FALSE(fs::exists(cache / "10_Types.json.gz"));
  }
  // The rows from the successful load are still there after three failed reads.
  EXPECT_EQ(Levels(table->GetItems(), 1), 10);
}

}  // namespace

#include "backend/data/tables/packaged_tables_check.h"

namespace {

TEST(PackagedTables, TheShippedTableReadsAndACopyThatDoesNotMatchTheListIsRejected) {
  // The shipped content must give no problems at all. A changed table file or list that no longer
  // agree fails here.
  EXPECT_EQ(Ostrel::Quarn::Tables::CheckPackagedTables(OSTREL_CONTENT_DIR), std::vector<std::string>{});
  const fs::path folder = fs::temp_directory_path() / ("ostrel-packaged-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // The list asks for version 2 while the folder holds version 1. That counts as two problems, the
  // listed file missing and the present one unlisted, and the comparison below fixes their order
  // as well.
  std::ofstream(folder / "quarn_tables.json") << R"({"tables":[{"name":"experience","version":2}]})";
  fs::copy_file(fs::path(OSTREL_CONTENT_DIR) / "1_experience.jsongz", folder / "1_experience.jsongz");
  const auto problems = Ostrel::Quarn::Tables::CheckPackagedTables(folder);
  EXPECT_EQ(problems, (std::vector<std::string>{"2_experience.jsongz: missing (listed in quarn_tables.json)",
                                                "1_experience.jsongz: not listed in quarn_tables.json"}));
  // The name now matches the list, but "x" can't become a number, so the check has to read the
  // rows and not just the file names.
  std::ofstream(folder / "2_experience.jsongz", std::ios::binary) << Gzip(R"({"list":[{"id":1,"levels":"x"}]})");
  // Removing the unlisted file leaves the unreadable table as the single problem.
  fs::remove(folder / "1_experience.jsongz");
  EXPECT_EQ(Ostrel::Quarn::Tables::CheckPackagedTables(folder).size(), 1u);
  fs::remove_all(folder);
}

}  // namespace
