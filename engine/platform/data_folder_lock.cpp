/*
 * Takes an exclusive flock() on a file in the folder without waiting, and keeps the descriptor
 * open for the object's life, since closing it releases the hold.
 */
#include "engine/platform/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {

DataFolderLock::DataFolderLock(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kFileName;
  // Close-on-exec keeps a program started by this process from inheriting the descriptor and the
  // lock with it.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = file.string() + ": " + std::strerror(errno);
    return;
  }
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    status_ = Status::Held;
    return;
  }
  if (errno == EWOULDBLOCK) {
    status_ = Status::InUse;
  } else {
    error_ = file.string() + ": " + std::strerror(errno);
  }
  ::close(fd_);
  fd_ = -1;
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace engine
