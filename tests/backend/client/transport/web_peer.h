#pragma once

// The Go peer's backend with its WebSocket and HTTP listeners, plain and TLS, and the test CA
// it made for this run (in a temporary folder removed afterwards).

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tests/backend/client/peer/peer_process.h"

namespace OstrelTest {

class WebPeer {
 public:
  static bool Available() { return !PeerProcess::Binary().empty(); }

  WebPeer() {
    char pattern[] = "/tmp/quarn-web-test-XXXXXX";
    if (!mkdtemp(pattern)) return;
    certs_ = pattern;
    process = std::make_unique<PeerProcess>(
        std::vector<std::string>{"-mode", "backend", "-certs", certs_});
    if (!process->Ready()) return;
    udpPort = process->Port();
    auto port = [&](const std::string& prefix) {
      auto line = process->WaitFor(prefix, 10000);
      return line ? std::stoi(line->substr(prefix.size())) : 0;
    };
    plainPort = port("WS ");
    stallPort = port("WS_STALL ");
    for (const char* kind : {"good", "wronghost", "expired", "unknownca"})
      tlsPorts[kind] = port(std::string("WSS ") + kind + " ");
  }
  ~WebPeer() {
    process.reset();
    if (!certs_.empty()) std::filesystem::remove_all(certs_);
  }
  WebPeer(const WebPeer&) = delete;
  WebPeer& operator=(const WebPeer&) = delete;

  bool Ready() const { return plainPort != 0 && tlsPorts.count("unknownca") && tlsPorts.at("unknownca") != 0; }
  std::string CaFile() const { return certs_ + "/ca.pem"; }
  static std::string Url(const std::string& scheme, const std::string& host, int port,
                         const std::string& path) {
    return scheme + "://" + host + ":" + std::to_string(port) + path;
  }

  // Sends a command and waits for its "DONE" line.
  bool Command(const std::string& line) {
    process->Send(line);
    return process->WaitFor("DONE", 5000).has_value();
  }

  std::unique_ptr<PeerProcess> process;
  uint16_t udpPort = 0;
  int plainPort = 0;
  int stallPort = 0;
  std::map<std::string, int> tlsPorts;

 private:
  std::string certs_;
};

}  // namespace OstrelTest
