#pragma once
// Reading the files packed with the application, by a path relative to the packaged-files
// root. On the desktop the packaged files are ordinary files under the root (the content/
// folder); a failed read logs one line and gives nothing.
//
//   PackagedAssetsReader::Initialize();                                    // fire and forget
//   auto bytes = co_await PackagedAssetsReader::ReadBytesAsync("levels/list.txt");
//   if (!bytes) { ... }                                                    // logged already

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/task.h"
#include "engine/core/wait.h"
#include "foundation/message/value.h"

namespace Ostrel::Platform {

namespace PackagedAssets {
struct PathUtil {
  // `path` unchanged when it already begins with `root`; otherwise root + "/" + path (no second
  // separator when the root ends with one); a rooted path replaces the root; an empty root
  // gives the path.
  static std::string GetFullPath(std::string_view root, std::string_view path);
};
}  // namespace PackagedAssets

class IPackagedAssetsReader {
 public:
  virtual ~IPackagedAssetsReader() = default;
  virtual bool IsInitialized() const = 0;
  virtual engine::Task<> Initialize(std::string path) = 0;
  virtual engine::Task<std::optional<std::string>> ReadTextAsync(std::string path,
                                                                 engine::CancelToken cancellationToken) = 0;
  virtual engine::Task<std::optional<Bytes>> ReadBytesAsync(std::string path,
                                                            engine::CancelToken cancellationToken) = 0;
  virtual std::string GetFullPath(std::string_view path) const = 0;
};

class AndroidPackagedAssetsReader final : public IPackagedAssetsReader {
 public:
  static constexpr std::string_view kCatalogName = "__catalog__.txt";

  // Initialised once the catalogue has been loaded (also when it is empty).
  bool IsInitialized() const override { return _catalog.has_value(); }
  // Same root: waits (frame by frame) for the catalogue. Another root: stores it at once, then
  // loads that root's catalogue.
  engine::Task<> Initialize(std::string path) override;
  engine::Task<std::optional<std::string>> ReadTextAsync(std::string fullPath,
                                                         engine::CancelToken cancellationToken) override;
  engine::Task<std::optional<Bytes>> ReadBytesAsync(std::string fullPath,
                                                    engine::CancelToken cancellationToken) override;
  std::string GetFullPath(std::string_view path) const override;

  const std::optional<std::vector<std::string>>& Catalog() const { return _catalog; }
  int CatalogLoads() const { return catalog_loads_; }

 private:
  engine::Task<> LoadCatalog();

  std::optional<std::string> _packagedAssetsPath;
  std::optional<std::vector<std::string>> _catalog;
  int catalog_loads_ = 0;
};

// The one way callers read packaged files.
class PackagedAssetsReader {
 public:
  static IPackagedAssetsReader& GetInstance();
  static bool IsInitialized();
  // Starts the initialisation with the packaged-files root and returns at once; `callback`
  // runs once it has finished. Failures of the started work are not reported here.
  static void Initialize(std::function<void()> callback = {});
  // Starts an initialisation first when none has finished, then joins `path` to the root.
  static std::string GetFullPath(std::string_view path);
  static engine::Task<std::optional<std::string>> ReadTextAsync(std::string path,
                                                                engine::CancelToken cancellationToken = {});
  static engine::Task<std::optional<Bytes>> ReadBytesAsync(std::string path,
                                                           engine::CancelToken cancellationToken = {});

  // The packaged-files root: the one set here, else the running engine's application
  // information (its packagedRoot).
  static void SetPackagedRoot(std::optional<std::filesystem::path> root);
  static std::string PackagedRoot();
  // Forgets the reader and the root (tests start afresh).
  static void ResetForTesting();

 private:
  static engine::Task<> InternalInitializeAsync(std::function<void()> callback);
};

}  // namespace Ostrel::Platform

namespace Ostrel::Utils {

class TextFileLoader {
 public:
  // The file's text (a byte-order mark selects the encoding), read on a worker; nothing when
  // the file is missing or cannot be read. Logs nothing.
  engine::Task<std::optional<std::string>> ReadTextFromFile(std::string path);
  // The packaged file at the full address `path` (no root is added); nothing when it cannot be
  // read. Logs nothing.
  engine::Task<std::optional<std::string>> ReadTextFromPackagedAssets(std::string path);
};

}  // namespace Ostrel::Utils
