#pragma once

// Runs the Go test peer as a child process: reads its "READY <port>" line and later lines,
// writes commands to it, and kills it (only this child, by its pid) when done. Every wait is
// bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace OstrelTest {

class PeerProcess {
 public:
  // The peer's path, or "" when the build had no Go toolchain.
  static std::string Binary() {
#ifdef OSTREL_QUARN_TEST_PEER
    return OSTREL_QUARN_TEST_PEER;
#else
    return "";
#endif
  }

  // A peer that listens announces its port first; a client mode does not (waitReady false).
  explicit PeerProcess(const std::vector<std::string>& args, bool waitReady = true) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<std::string> argv = {Binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (!waitReady) return;
    if (auto ready = WaitFor("READY ", 10000)) port_ = static_cast<uint16_t>(std::stoi(ready->substr(6)));
  }

  ~PeerProcess() {
    Kill();
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }

  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool Ready() const { return port_ != 0; }
  uint16_t Port() const { return port_; }

  void Send(const std::string& line) {
    if (in_ < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = write(in_, text.data(), text.size());
  }

  // The next line, waiting at most timeoutMs.
  std::optional<std::string> ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        lines_.push_back(line);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (out_ < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) return std::nullopt;
      char buffer[4096];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

  // The first line starting with `prefix` within timeoutMs (other lines are kept in Lines()).
  std::optional<std::string> WaitFor(const std::string& prefix, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return std::nullopt;
      auto line = ReadLine(static_cast<int>(left));
      if (!line) return std::nullopt;
      if (line->rfind(prefix, 0) == 0) return line;
    }
  }

  // Collects what has arrived so far, without waiting.
  const std::vector<std::string>& Lines() {
    while (ReadLine(0)) {
    }
    return lines_;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  uint16_t port_ = 0;
  std::string pending_;
  std::vector<std::string> lines_;
};

}  // namespace OstrelTest
