/*
 * Takes the lock on a scratch folder twice in one process, across a killed child and on a path
 * that is no folder, and checks the state each attempt reports. The lock lasts as long as its
 * object.
 */
#include "engine/platform/data_folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/engine/test_support.h"

namespace {

using engine::DataFolderLock;
using Status = DataFolderLock::Status;

TEST(DataFolderLock, OneHolderPerFolderUntilItLetsGo) {
  enginetest::ScratchDir dir;
  enginetest::ScratchDir other;
  {
    DataFolderLock first(dir.path());
    EXPECT_EQ(first.State(), Status::Held);
    // This attempt comes from the same process, so the lock must conflict even there, which POSIX
    // record locks would not do.
    EXPECT_EQ(DataFolderLock(dir.path()).State(), Status::InUse);
    EXPECT_EQ(DataFolderLock(other.path()).State(), Status::Held);
  }
  EXPECT_EQ(DataFolderLock(dir.path()).State(), Status::Held);
}

// The kernel lets go of a killed holder's lock: a crash never locks the player out.
TEST(DataFolderLock, KilledHolderLetsGo) {
  enginetest::ScratchDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    DataFolderLock lock(dir.path());
    const char held = lock.State() == Status::Held ? 1 : 0;
    if (write(fds[1], &held, 1) != 1) _exit(4);
    for (;;) pause();
  }
  close(fds[1]);
  char held = 0;
  // Waits until the child has tried for the lock, so the check below can't run too early.
  ASSERT_EQ(read(fds[0], &held, 1), 1);
  close(fds[0]);
  ASSERT_EQ(held, 1);
  EXPECT_EQ(DataFolderLock(dir.path()).State(), Status::InUse);
  kill(child, SIGKILL);
  // The signal alone doesn't mean the child is gone; after the wait its descriptors are closed.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(DataFolderLock(dir.path()).State(), Status::Held);
}

TEST(DataFolderLock, FolderWithoutRoomForTheLockFileIsUnavailable) {
  enginetest::ScratchDir dir;
  { std::ofstream(dir / "plain-file") << "x"; }
  DataFolderLock lock(dir / "plain-file");
  EXPECT_EQ(lock.State(), Status::Unavailable);
  EXPECT_NE(lock.Error().find("plain-file"), std::string::npos) << lock.Error();
}

}  // namespace
