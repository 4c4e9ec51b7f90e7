#pragma once
// An exclusive hold on a persistent data folder, so that two games never share one: each save
// writes every preference from its own memory, and the last game to save would undo the other's
// progress. The hold is an flock() on the file "game.lock" in the folder; the kernel lets it go
// when the process ends, however it ends.
//
//   engine::DataFolderLock lock(folder);
//   if (lock.State() == engine::DataFolderLock::Status::InUse) ...refuse to start...
//
// When the lock file cannot be made (a read-only folder) the state is Unavailable: nothing else
// can hold the folder through it either, and the caller goes on without it.
#include <filesystem>
#include <string>

namespace engine {

class DataFolderLock {
 public:
  static constexpr const char* kFileName = "game.lock";
  enum class Status { Held, InUse, Unavailable };

  // Tries once, without waiting.
  explicit DataFolderLock(const std::filesystem::path& folder);
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  Status State() const { return status_; }
  // Why the lock is Unavailable (the system's words); empty otherwise.
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  Status status_ = Status::Unavailable;
  std::string error_;
};

}  // namespace engine
