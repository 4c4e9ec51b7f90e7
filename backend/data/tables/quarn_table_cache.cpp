/*
 * Writes downloaded table files into the cache folder and reads them back as a table source. A
 * save copies the stream into a uniquely named temporary file, syncs it and links it to its final
 * name; a load picks the path, reads the whole file and passes the bytes to the gzip reader.
 * Background saves share a count, a mutex and a condition variable, through which WaitIdle learns
 * that they are done. The temporary mark ties saving to clean-up, which recognises leftovers by
 * it.
 */
#include "backend/data/tables/quarn_table_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "backend/client/context/quarn_log_service.h"
#include "backend/data/tables/quarn_table_gzip_reader.h"

namespace Ostrel::Quarn::Tables {

namespace fs = std::filesystem;
using ::Ostrel::Logging::LogLevel;

namespace {

constexpr std::string_view kTemporaryMark = ".part-";

std::mutex g_savesMutex;
std::condition_variable g_savesIdle;
int g_runningSaves = 0;
std::atomic<uint64_t> g_saveCounter{0};

void LogLine(::Ostrel::Logging::ILogger* logger, LogLevel level, const std::string& text) {
  if (logger) LogText(*logger, level, text);
}

// The process id separates processes and the counter separates saves within one, so two saves of
// one path get different names: in process 812, a.json.gz becomes a.json.gz.part-812-0 and then
// a.json.gz.part-812-1.
std::string TemporaryPath(const std::string& path) {
  return path + std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" +
         std::to_string(g_saveCounter.fetch_add(1));
}

// write() may take fewer bytes than asked, so the loop advances by what it took: of 100 bytes with
// 60 taken, the next call offers the last 40. An interrupted call is simply repeated.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

bool QuarnTableSaver::IsTemporaryName(const std::string& fileName) {
  return fileName.find(kTemporaryMark) != std::string::npos;
}

void QuarnTableSaver::SaveToCache(std::istream& stream, const std::string& path, ::Ostrel::Logging::ILogger* logger) {
  std::error_code ec;
  if (fs::exists(path, ec)) return;
  std::string temporary;
  int fd = -1;
  try {
    LogLine(logger, LogLevel::Trace, "Save to cache " + path);
    fs::create_directories(fs::path(path).parent_path());
    // Set only once the folder exists: an empty name tells the handler below that there is no file
    // to remove.
    temporary = TemporaryPath(path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(std::string("cannot create the file: ") + std::strerror(errno));
    char buffer[64 * 1024];
    // The last, short read fails but still leaves its bytes in gcount(): 70000 bytes arrive as
    // 65536 and then 4464.
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
      WriteAll(fd, buffer, static_cast<size_t>(stream.gcount()));
      if (stream.eof()) break;
    }
    if (stream.bad()) throw std::runtime_error("the stream cannot be read");
    // Sync before linking, so that the final name cannot reach the disk ahead of its data.
    if (::fsync(fd) != 0) throw std::runtime_error(std::string("fsync failed: ") + std::strerror(errno));
    ::close(fd);
    fd = -1;
    // link() never replaces: a cache file that another save finished meanwhile is kept.
    if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
      throw std::runtime_error(std::string("cannot move the file into place: ") + std::strerror(errno));
    fs::remove(temporary, ec);
    // The new name is an entry of the folder, so the folder is synced too; failing to open it does
    // not undo the save.
    const int dir = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  } catch (const std::exception& e) {
    if (fd >= 0) ::close(fd);
    LogLine(logger, LogLevel::Trace,
            "Failed to save to cache - " + fs::path(path).filename().string() + " - " + e.what());
    if (!temporary.empty()) fs::remove(temporary, ec);
  }
}

void QuarnTableSaver::SaveToCacheAsync(std::shared_ptr<std::istream> stream, std::string path,
                                       std::shared_ptr<::Ostrel::Logging::ILogger> logger) {
  {
    std::lock_guard lock(g_savesMutex);
    // Counted before the thread starts, so a WaitIdle called right after this function returns
    // already sees the save.
    ++g_runningSaves;
  }
  std::thread([stream = std::move(stream), path = std::move(path), logger = std::move(logger)] {
    SaveToCache(*stream, path, logger.get());
    // Notifying under the lock keeps a waiter from returning, and shutdown from going on, until
    // this thread has let go of the mutex.
    std::lock_guard lock(g_savesMutex);
    if (--g_runningSaves == 0) g_savesIdle.notify_all();
  }).detach();
}

void QuarnTableSaver::WaitIdle() {
  std::unique_lock lock(g_savesMutex);
  g_savesIdle.wait(lock, [] { return g_runningSaves == 0; });
}

void QuarnTableSaver::RemoveAbandonedTemporaryFiles(const std::string& folder, ::Ostrel::Logging::ILogger* logger) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  const std::string ownMark = std::string(kTemporaryMark) + std::to_string(::getpid()) + "-";
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // This process's own files may belong to saves still running, so they are left alone. The dash
    // that ends the own mark keeps process 81 from claiming the files of process 812.
    if (!IsTemporaryName(name) || name.find(ownMark) != std::string::npos) continue;
    std::error_code removeError;
    fs::remove(it->path(), removeError);
    LogLine(logger, removeError ? LogLevel::Warning : LogLevel::Trace,
            (removeError ? "Cannot delete abandoned file " : "Deleted abandoned file ") + it->path().string());
  }
}

QuarnTableFileLoader::QuarnTableFileLoader(const TablesLoader& loader, std::shared_ptr<::Ostrel::Logging::ILogger> logger)
    : loader_(loader), logger_(std::move(logger)) {}

std::string QuarnTableFileLoader::GetFilePath(const std::string& tableName, int64_t version) const {
  const std::string folder = loader_.GetCacheDirectoryPath();
  std::error_code ec;
  if (version <= 0 && fs::is_directory(folder, ec)) {
    std::string best;
    int64_t bestVersion = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string file = it->path().filename().string();
      if (file.size() < TablesLoader::kCacheExtension.size() ||
          file.compare(file.size() - TablesLoader::kCacheExtension.size(), std::string::npos,
                       TablesLoader::kCacheExtension) != 0)
        continue;
      std::string name, versionText;
      if (!TablesLoader::TryExtractNameAndVersion(file, name, versionText, TablesLoader::kCacheExtension) ||
          name != tableName)
        continue;
      int64_t v = 0;
      auto [ptr, err] = std::from_chars(versionText.data(), versionText.data() + versionText.size(), v);
      // The number must fill the whole text: 12x is skipped, not read as 12.
      if (err != std::errc() || ptr != versionText.data() + versionText.size()) continue;
      // The first match is taken whatever its version. After that versions compare as numbers, so
      // 12 beats 3, which it would not do as text.
      if (best.empty() || v > bestVersion) {
        best = it->path().string();
        bestVersion = v;
      }
    }
    if (!best.empty()) return best;
  }
  return loader_.GetCachePath(tableName, version);
}

engine::Task<bool> QuarnTableFileLoader::LoadAsync(TablesLoaderItem item, int64_t version, engine::CancelToken) {
  const std::string path = GetFilePath(item.Name, version);
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) co_return false;
  std::string bytes;
  {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream all;
    all << file.rdbuf();
    bytes = std::move(all).str();
  }
  // A cancellation leaves here as an exception, so it does not reach the deletion below.
  const bool ok = co_await QuarnTableGZipReader::TryReadAsync(item, std::move(bytes));
  if (ok) {
    LogLine(logger_.get(), LogLevel::Trace, "Table ready (from cache) - " + item.Name);
    co_return true;
  }
  LogLine(logger_.get(), LogLevel::Trace, "Failed to read file - " + item.Name);
  // An unreadable copy would be kept for good (the saver never replaces a file): drop it.
  fs::remove(path, ec);
  LogLine(logger_.get(), LogLevel::Warning,
          "Deleted unreadable cache file " + path + (ec ? " (failed: " + ec.message() + ")" : ""));
  co_return false;
}

}  // namespace Ostrel::Quarn::Tables
