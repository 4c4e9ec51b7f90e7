/*
 * Exercises the packaged asset reader, its path and text helpers and the text file loader against
 * real files in a temporary directory. The fixture resets the static PackagedAssetsReader and
 * points it at a new root before each test, then Await steps the engine until an asynchronous task
 * is done. Some tests go through that static front, others create their own
 * AndroidPackagedAssetsReader to watch catalogue loading in isolation. Captured log output is part
 * of the contract checked here.
 */
#include "foundation/packaged/packaged_assets_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "tests/foundation/step_until.h"
#include "foundation/packaged/text_decoding.h"

namespace Ostrel::Platform {
namespace {

namespace fs = std::filesystem;

class PackagedAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel out of each other's
    // directories.
    root_ = fs::path(::testing::TempDir()) / ("packaged_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "levels");
    // The reader's state is static and outlives a test, so it is cleared before the new root is
    // set.
    PackagedAssetsReader::ResetForTesting();
    PackagedAssetsReader::SetPackagedRoot(root_);
  }
  void TearDown() override {
    PackagedAssetsReader::ResetForTesting();
    fs::remove_all(root_);
  }
  void Write(const fs::path& rel, std::string_view bytes) {
    // Binary mode keeps line endings and byte order marks exactly as given, which the decoding and
    // size checks depend on.
    std::ofstream(root_ / rel, std::ios::binary) << bytes;
  }
  // Runs engine_ until the task reports done, then hands over its result. Taking the task by value
  // means callers must move a named one in.
  template <class T>
  T Await(engine::Task<T> task) {
    EXPECT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return task.Done(); }));
    return task.Result();
  }

  engine::Engine engine_;
  engine::LogCapture log_;
  fs::path root_;
};

TEST_F(PackagedAssetsTest, FullPathBeforeInitialisationUsesTheRoot) {
  Write("__catalog__.txt", "levels/list.txt\n");
  const std::string root = root_.string();
  EXPECT_EQ(PackagedAssetsReader::GetFullPath("levels/list.txt"), root + "/levels/list.txt");
  EXPECT_EQ(PackagedAssetsReader::GetFullPath(root + "/x.txt"), root + "/x.txt");
  // The test never calls Initialize itself, yet one engine step is enough for the reader to be
  // ready. The path checks above come before that step.
  engine_.Step();
  EXPECT_TRUE(PackagedAssetsReader::IsInitialized());

  using PackagedAssets::PathUtil;
  // A trailing slash on the root isn't doubled, an empty root adds nothing, and an absolute path
  // wins over the root.
  EXPECT_EQ(PathUtil::GetFullPath("/r/", "a.txt"), "/r/a.txt");
  EXPECT_EQ(PathUtil::GetFullPath("", "a.txt"), "a.txt");
  EXPECT_EQ(PathUtil::GetFullPath("/r", "/abs/a.txt"), "/abs/a.txt");
}

TEST_F(PackagedAssetsTest, CatalogueLinesAreTrimmedAndBlankLinesDropped) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Covers UTF-8 with a byte order mark, UTF-16 in both byte orders, and the line endings \n, \r\n
  // and \r. The UTF-16 rows pass an explicit length because their zero bytes would otherwise end
  // the string early. The literals are split after the mark so that the following "a" isn't read
  // as part of the hex escape.
  const Case cases[] = {
      {"a.txt\n\n  b.txt \n   \n", {"a.txt", "b.txt"}},
      {"\xEF\xBB\xBF" "a.txt\r\nb.txt\rc.txt", {"a.txt", "b.txt", "c.txt"}},
      {std::string("\xFF\xFE" "a\0.\0t\0\n\0b\0", 12), {"a.t", "b"}},
      {std::string("\xFE\xFF\0x\0\n\0y", 8), {"x", "y"}},
  };
  for (const auto& c : cases) {
    Bytes bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(Utils::NonBlankLines(Utils::DecodeText(bytes)), c.lines);
  }
  Write("__catalog__.txt", cases[0].bytes);
  AndroidPackagedAssetsReader reader;
  Await(reader.Initialize(root_.string()));
  ASSERT_TRUE(reader.Catalog().has_value());
  EXPECT_EQ(*reader.Catalog(), cases[0].lines);
}

TEST_F(PackagedAssetsTest, EmptyOrMissingCatalogueLogsAndStillInitialises) {
  Write("__catalog__.txt", "");
  AndroidPackagedAssetsReader reader;
  Await(reader.Initialize(root_.string()));
  EXPECT_TRUE(reader.IsInitialized());
  const std::string catalog = root_.string() + "/__catalog__.txt";
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Error,
                            "[AndroidPackagedAssetsReader] PackagedAssets catalog is empty: " + catalog));
  fs::remove(catalog);
  // A second reader is used because the first has already loaded this root and a repeated call
  // would not load it again. A missing file must leave an empty catalogue, not an absent one.
  AndroidPackagedAssetsReader missing;
  Await(missing.Initialize(root_.string()));
  EXPECT_TRUE(missing.IsInitialized());
  EXPECT_TRUE(missing.Catalog()->empty());
}

TEST_F(PackagedAssetsTest, SameRootLoadsTheCatalogueOnce) {
  Write("__catalog__.txt", "a\n");
  AndroidPackagedAssetsReader reader;
  auto first = reader.Initialize(root_.string());
  // Called before the first task is awaited, so the two requests overlap and must still share one
  // load.
  auto second = reader.Initialize(root_.string());
  Await(std::move(first));
  Await(std::move(second));
  EXPECT_EQ(reader.CatalogLoads(), 1);
  fs::create_directories(root_ / "other");
  Write("other/__catalog__.txt", "b\n");
  // A different root triggers a second load, and its lines replace the old ones instead of being
  // added.
  Await(reader.Initialize((root_ / "other").string()));
  EXPECT_EQ(reader.CatalogLoads(), 2);
  EXPECT_EQ(*reader.Catalog(), std::vector<std::string>{"b"});
}

TEST_F(PackagedAssetsTest, ReadsGiveTheFileOrNothingWithOneLine) {
  Write("__catalog__.txt", "levels/list.txt\n");
  Write("levels/list.txt", "level_1\nlevel_2\n");
  auto text = Await(PackagedAssetsReader::ReadTextAsync("levels/list.txt"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "level_1\nlevel_2\n");
  auto bytes = Await(PackagedAssetsReader::ReadBytesAsync("levels/list.txt"));
  ASSERT_TRUE(bytes.has_value());
  // Two lines of seven characters plus a newline each: 2 * 8 = 16 bytes.
  EXPECT_EQ(bytes->size(), 16u);

  log_.Clear();
  auto missing = Await(PackagedAssetsReader::ReadTextAsync("nope.json"));
  EXPECT_FALSE(missing.has_value());
  const std::string full = root_.string() + "/nope.json";
  EXPECT_EQ(log_.Count("Failed to read file"), 1u);
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Error, "[AndroidPackagedAssetsReader] Failed to read file '" +
                                                         full + "': No such file or directory"));

  // The token is cancelled before the read starts. The file is missing too, but a cancelled read
  // must give nothing without logging the error seen above, which is why the log is cleared first.
  engine::CancelSource cancel;
  cancel.Cancel();
  log_.Clear();
  EXPECT_FALSE(Await(PackagedAssetsReader::ReadBytesAsync("nope.json", cancel.Token())).has_value());
  EXPECT_EQ(log_.Size(), 0u);
}

TEST_F(PackagedAssetsTest, InitializeCallbackRunsAfterTheCatalogue) {
  Write("__catalog__.txt", "a\n");
  bool called = false;
  // The callback stores what IsInitialized returns at that moment, so called becomes true only if
  // the callback ran and the catalogue was ready by then.
  PackagedAssetsReader::Initialize([&] { called = PackagedAssetsReader::IsInitialized(); });
  engine_.StepFrames(2);
  EXPECT_TRUE(called);
}

// Unlike PackagedAssetsReader, the loader treats a missing file as a normal outcome and stays
// silent. Both of its read methods drop the UTF-8 byte order mark.
TEST_F(PackagedAssetsTest, TextFileLoaderGivesNothingForMissingFilesWithoutLogging) {
  Utils::TextFileLoader loader;
  log_.Clear();
  EXPECT_FALSE(Await(loader.ReadTextFromFile((root_ / "missing.json").string())).has_value());
  EXPECT_FALSE(Await(loader.ReadTextFromPackagedAssets((root_ / "missing.json").string())).has_value());
  EXPECT_EQ(log_.Size(), 0u);
  Write("cache.json", "\xEF\xBB\xBF{\"a\":1}");
  auto text = Await(loader.ReadTextFromFile((root_ / "cache.json").string()));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "{\"a\":1}");
  EXPECT_EQ(*Await(loader.ReadTextFromPackagedAssets((root_ / "cache.json").string())), "{\"a\":1}");
}

TEST_F(PackagedAssetsTest, TheRepositoryContentIsReadable) {
  // Replaces the temporary root from SetUp with the real content directory, a path supplied by a
  // build macro. TearDown deletes only root_, so the content stays untouched.
  PackagedAssetsReader::SetPackagedRoot(fs::path(OSTREL_CONTENT_DIR));
  auto catalog = Await(PackagedAssetsReader::ReadTextAsync("__catalog__.txt"));
  ASSERT_TRUE(catalog.has_value());
  auto lines = Utils::NonBlankLines(*catalog);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "levels/list.txt"), lines.end());
}

}  // namespace
}  // namespace Ostrel::Platform
