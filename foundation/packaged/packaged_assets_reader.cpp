/*
 * Joins names to the packaged root, reads the files there and loads a catalogue of names for each
 * new root. Callers go through the static facade, which joins the path and hands the full address
 * to one reader, created on first use; the reader does the disk read, logs failures and decodes
 * text. The facade starts initialisation itself when no catalogue is loaded yet, but a read does
 * not wait for it, since only the root is needed. The text file loader at the end shares the raw
 * read and the decoding and bypasses the reader.
 */
#include "foundation/packaged/packaged_assets_reader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/application_info.h"
#include "engine/platform/platform.h"
#include "foundation/packaged/text_decoding.h"

namespace Ostrel::Platform {

namespace {

// Reads a whole file; on failure `error` gets the reason and nothing is returned.
std::optional<Bytes> ReadFile(const std::string& path, std::string& error) {
  std::error_code ec;
  // On some platforms a directory opens as a stream and fails only when read, so it is turned away
  // first. The error-code overload does not throw for a missing path; that case falls through to
  // the open below.
  if (std::filesystem::is_directory(path, ec)) {
    error = "Is a directory";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "read error";
    return std::nullopt;
  }
  return data;
}

// Held in a function-local static, so it is built on first use; it stays null until GetInstance
// fills it.
std::unique_ptr<AndroidPackagedAssetsReader>& Instance() {
  static std::unique_ptr<AndroidPackagedAssetsReader> reader;
  return reader;
}

std::optional<std::filesystem::path>& RootOverride() {
  static std::optional<std::filesystem::path> root;
  return root;
}

}  // namespace

std::string PackagedAssets::PathUtil::GetFullPath(std::string_view root, std::string_view path) {
  // Joining twice changes nothing: with root "content", "a.txt" becomes "content/a.txt", and
  // joining that again returns it as it is.
  if (!root.empty() && path.substr(0, root.size()) == root) return std::string(path);
  if (root.empty()) return std::string(path);
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string full(root);
  if (full.back() != '/') full.push_back('/');
  full.append(path);
  return full;
}

// --- AndroidPackagedAssetsReader ---------------------------------------------------------------

engine::Task<> AndroidPackagedAssetsReader::Initialize(std::string path) {
  // A matching root means an earlier call has begun the load, so this one waits for the catalogue
  // instead of reading it again, and catalog_loads_ does not grow.
  if (_packagedAssetsPath && *_packagedAssetsPath == path) {
    engine::WaitUntil loaded{[this] { return _catalog.has_value(); }};
    co_await std::move(loaded);
    co_return;
  }
  // LoadCatalog builds its file name from this root, and a second call with the same root must
  // already find it here to take the waiting branch.
  _packagedAssetsPath = path;  // stored before anything waits
  engine::Task<> load = LoadCatalog();
  co_await std::move(load);
}

engine::Task<> AndroidPackagedAssetsReader::LoadCatalog() {
  ++catalog_loads_;
  const std::string full = GetFullPath(kCatalogName);
  engine::Task<std::optional<Bytes>> read = ReadBytesAsync(full, engine::CancelToken{});
  std::optional<Bytes> bytes = co_await std::move(read);
  // A missing, unreadable or empty catalogue still becomes an engaged, empty list. IsInitialized
  // then turns true and calls waiting for the catalogue can finish; leaving it unset would keep
  // them waiting.
  if (!bytes || bytes->empty()) {
    engine::LogError("[AndroidPackagedAssetsReader] PackagedAssets catalog is empty: " + full);
    _catalog = std::vector<std::string>{};
    co_return;
  }
  _catalog = Utils::NonBlankLines(Utils::DecodeText(*bytes));
}

engine::Task<std::optional<Bytes>> AndroidPackagedAssetsReader::ReadBytesAsync(
    std::string fullPath, engine::CancelToken cancellationToken) {
  // The token is looked at once, before the disk is touched. A canceled read gives nothing, like a
  // failed one, but writes no log line.
  if (cancellationToken.IsCanceled()) co_return std::nullopt;
  std::string error;
  std::optional<Bytes> data = ReadFile(fullPath, error);
  // An empty file is not a failure: it gives an engaged, empty Bytes and no log line.
  if (!data) {
    engine::LogError("[AndroidPackagedAssetsReader] Failed to read file '" + fullPath + "': " + error);
  }
  co_return data;
}

engine::Task<std::optional<std::string>> AndroidPackagedAssetsReader::ReadTextAsync(
    std::string fullPath, engine::CancelToken cancellationToken) {
  engine::Task<std::optional<Bytes>> read = ReadBytesAsync(std::move(fullPath), cancellationToken);
  std::optional<Bytes> data = co_await std::move(read);
  if (!data) co_return std::nullopt;
  co_return Utils::DecodeText(*data);
}

// Until Initialize has stored a root, this joins to an empty one, which returns the path
// unchanged.
std::string AndroidPackagedAssetsReader::GetFullPath(std::string_view path) const {
  return PackagedAssets::PathUtil::GetFullPath(_packagedAssetsPath.value_or(std::string()), path);
}

// --- facade ------------------------------------------------------------------------------------

IPackagedAssetsReader& PackagedAssetsReader::GetInstance() {
  auto& reader = Instance();
  if (!reader) reader = std::make_unique<AndroidPackagedAssetsReader>();
  return *reader;
}

bool PackagedAssetsReader::IsInitialized() {
  // The pointer is tested first, so asking does not create the reader.
  return Instance() != nullptr && Instance()->IsInitialized();
}

void PackagedAssetsReader::SetPackagedRoot(std::optional<std::filesystem::path> root) {
  RootOverride() = std::move(root);
}

std::string PackagedAssetsReader::PackagedRoot() {
  // An override that is set wins over the engine, even when its path is empty.
  if (RootOverride()) return RootOverride()->string();
  if (engine::Engine* e = engine::Engine::CurrentOrNull()) {
    // The application information is asked for only once the platform module has started; before
    // that, or without an engine, the root is empty and paths stay as given.
    if (auto* platform = e->FindModule<engine::Platform>(); platform && platform->Started()) {
      return platform->App().PackagedRoot().string();
    }
  }
  return std::string();
}

// The callback is taken by value, so the coroutine keeps its own copy until the load has finished.
engine::Task<> PackagedAssetsReader::InternalInitializeAsync(std::function<void()> callback) {
  engine::Task<> init = GetInstance().Initialize(PackagedRoot());
  co_await std::move(init);
  if (callback) callback();
}

void PackagedAssetsReader::Initialize(std::function<void()> callback) {
  try {
    InternalInitializeAsync(std::move(callback)).Detach();
  } catch (const std::exception& e) {
    // Not reported to the caller; kept in the log so nothing is silently lost.
    engine::LogError(std::string("[PackagedAssetsReader] Initialize failed: ") + e.what());
  }
}

std::string PackagedAssetsReader::GetFullPath(std::string_view path) {
  // Starts the load without waiting for its end; the join below uses whatever root the reader has
  // stored by then.
  if (!IsInitialized()) Initialize();
  return GetInstance().GetFullPath(path);
}

engine::Task<std::optional<std::string>> PackagedAssetsReader::ReadTextAsync(
    std::string path, engine::CancelToken cancellationToken) {
  std::string full = GetFullPath(path);
  engine::Task<std::optional<std::string>> read = GetInstance().ReadTextAsync(std::move(full), cancellationToken);
  co_return co_await std::move(read);
}

engine::Task<std::optional<Bytes>> PackagedAssetsReader::ReadBytesAsync(
    std::string path, engine::CancelToken cancellationToken) {
  std::string full = GetFullPath(path);
  engine::Task<std::optional<Bytes>> read = GetInstance().ReadBytesAsync(std::move(full), cancellationToken);
  co_return co_await std::move(read);
}

void PackagedAssetsReader::ResetForTesting() {
  Instance().reset();
  RootOverride().reset();
}

}  // namespace Ostrel::Platform

namespace Ostrel::Utils {

engine::Task<std::optional<std::string>> TextFileLoader::ReadTextFromFile(std::string path) {
  std::error_code ec;
  // A directory or a missing file ends here, before a worker is started.
  if (!std::filesystem::is_regular_file(path, ec)) co_return std::nullopt;
  // Named first: g++ 12 mishandles temporaries with destructors inside a co_await expression.
  auto read = [path]() -> std::optional<Bytes> {
    try {
      std::string error;
      return Platform::ReadFile(path, error);
    } catch (...) {
      return std::nullopt;
    }
  };
  // The lambda owns a copy of the path because it runs on a worker, and it turns exceptions such
  // as a failed allocation into an empty result.
  auto background = engine::RunInBackground(std::move(read));
  std::optional<Bytes> data = co_await std::move(background);
  if (!data) co_return std::nullopt;
  co_return DecodeText(*data);
}

engine::Task<std::optional<std::string>> TextFileLoader::ReadTextFromPackagedAssets(std::string path) {
  // The request is checked every 10 ms until done; a packaged read is never done at once.
  co_await engine::Delay(10);
  // The reason is filled in but dropped; the reader's own ReadBytesAsync is the one that logs it.
  std::string error;
  std::optional<Bytes> data = Platform::ReadFile(path, error);
  if (!data) co_return std::nullopt;
  co_return DecodeText(*data);
}

}  // namespace Ostrel::Utils
