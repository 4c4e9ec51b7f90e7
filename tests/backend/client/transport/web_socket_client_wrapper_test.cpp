/*
 * Runs WebSocketClientWrapper against a scripted platform client on a manual scheduler, so neither
 * a network nor real time is involved. A case loads pieces or failure switches into the fake,
 * connects through the adapter and steps the scheduler. The adapter's callbacks then fill the
 * fixture's counters, messages and log lines, which the case compares. The script has to be in
 * place before Connect, because the fake decides the outcome of the opening during that call.
 */
#include "backend/client/transport/web_socket_client_wrapper.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/transport_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

// A platform client that hands out scripted pieces and records what it is told.
class FakePlatformClient : public IPlatformWebSocketClient {
 public:
  struct Piece {
    std::vector<uint8_t> bytes;
    bool end = false;
    bool close = false;
  };
  // A non-empty connectError throws before state is touched, so a fresh client stays at None. With
  // no error text, opens alone picks Open or Closed, and a refused opening returns normally
  // instead of throwing.
  void Connect(const std::string& url, uint32_t timeoutMs,
               std::shared_ptr<const std::atomic<bool>>) override {
    this->url = url;
    this->timeoutMs = timeoutMs;
    if (!connectError.empty()) throw std::runtime_error(connectError);
    state = opens ? State::Open : State::Closed;
  }
  void Send(std::span<const uint8_t> message) override {
    if (failSend) throw std::runtime_error("pipe broken");
    sent.emplace_back(message.begin(), message.end());
  }
  // An empty queue gives a default Received instead of blocking. The piece is popped before the
  // copy, so bytes beyond the segment's size are lost; the long-message case keeps its pieces to
  // 4096, the first number Make passes to Create.
  Received Receive(std::span<uint8_t> segment) override {
    if (pieces.empty()) return {};
    Piece piece = std::move(pieces.front());
    pieces.pop_front();
    const size_t n = std::min(piece.bytes.size(), segment.size());
    std::copy_n(piece.bytes.begin(), n, segment.begin());
    return {n, piece.end, piece.close};
  }
  void Close(uint16_t status, const std::string& reason) override {
    closedWith = std::to_string(status) + " " + reason;
    state = State::Closed;
  }
  State GetState() const override { return state; }

  std::string url, connectError, closedWith;
  uint32_t timeoutMs = 0;
  bool opens = true;
  bool failSend = false;
  State state = State::None;
  std::deque<Piece> pieces;
  std::vector<std::vector<uint8_t>> sent;
};

class WebSocketClientWrapperTest : public ::testing::Test {
 protected:
  std::shared_ptr<WebSocketClientWrapper> Make() {
    // The factory lambda reads the client member when the adapter calls it, so a case that wants a
    // fresh fake replaces the member first. Both lambdas capture this, so the adapter must not be
    // used past the fixture's life.
    auto adapter = WebSocketClientWrapper::Create(
        4096, 10240, services.runner, scheduler, [this] { return client; },
        [this](TransportLogLevel, const std::string& text) { lines.push_back(text); });
    adapter->SetOnConnectionOpened([this] { ++opened; });
    adapter->SetOnConnectionClosed([this] { ++closed; });
    adapter->SetProcessMessage([this](std::vector<uint8_t> m) { messages.push_back(std::move(m)); });
    return adapter;
  }
  bool Logged(const std::string& text) const {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  ContextServices services;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  std::shared_ptr<FakePlatformClient> client = std::make_shared<FakePlatformClient>();
  int opened = 0, closed = 0;
  std::vector<std::vector<uint8_t>> messages;
  std::vector<std::string> lines;
};

TEST_F(WebSocketClientWrapperTest, AMessageInPiecesArrivesOnceWholeAndTheBufferGrowsToFit) {
  std::vector<uint8_t> message(20000);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7);
  // 20000 bytes split at 4096 make four full pieces (16384 bytes) and a last one of 3616, which
  // alone carries the end flag.
  for (size_t at = 0; at < message.size(); at += 4096) {
    const size_t end = std::min(message.size(), at + 4096);
    client->pieces.push_back({std::vector<uint8_t>(message.begin() + static_cast<long>(at),
                                                   message.begin() + static_cast<long>(end)),
                              end == message.size(), false});
  }
  auto adapter = Make();
  EXPECT_EQ(adapter->MessageBufferSize(), 10240u);
  adapter->Connect("wss://ws.test/");
  scheduler->RunPending();
  EXPECT_EQ(client->timeoutMs, WebSocketWrapper::CONNECTION_TIMEOUT);
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], message);
  EXPECT_EQ(adapter->MessageBufferSize(), 20000u);
  EXPECT_TRUE(adapter->AutoPing());
  // Starts as true so that the false seen below can only come from the callback. No scheduler step
  // lies between, so the answer must arrive inside Ping.
  bool pong = true;
  adapter->Ping([&](bool p) { pong = p; });
  EXPECT_FALSE(pong);

  adapter->SendRequest(std::vector<uint8_t>{1, 2, 3});
  scheduler->Advance(WebSocketClientWrapper::kLoopDelayMs);
  EXPECT_EQ(client->sent, (std::vector<std::vector<uint8_t>>{{1, 2, 3}}));

  // Dispose raises nothing.
  adapter->Dispose();
  scheduler->Advance(1000);
  EXPECT_EQ(closed, 0);
  EXPECT_FALSE(adapter->IsConnected());
}

TEST_F(WebSocketClientWrapperTest, EveryWayOfEndingIsOneCloseWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(FakePlatformClient&)> arrange;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"connect throws", [](FakePlatformClient& c) { c.connectError = "timed out"; },
       "[WebSocketWrapper] OnWebSocketClosed: timed out"},
      {"not open", [](FakePlatformClient& c) { c.opens = false; },
       "[WebSocketWrapper] OnWebSocketClosed: Connection failed"},
      {"close message", [](FakePlatformClient& c) { c.pieces.push_back({{}, true, true}); },
       "[WebSocketWrapper] OnWebSocketClosed: Server disconnected"},
      {"send fails", [](FakePlatformClient& c) { c.failSend = true; },
       "[WebSocketWrapper] OnWebSocketClosed: Send exception: pipe broken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client = std::make_shared<FakePlatformClient>();
    c.arrange(*client);
    // The fixture lives through the whole loop, so counts and lines from the previous case would
    // otherwise leak into this one.
    opened = closed = 0;
    lines.clear();
    auto adapter = Make();
    adapter->Connect("wss://ws.test/");
    scheduler->RunPending();
    // Only the last case needs this request to fail. In the others it must not add a second close.
    adapter->SendRequest(std::vector<uint8_t>{9});
    scheduler->Advance(200);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_FALSE(adapter->IsConnected());
  }
  // A close message is answered with a normal close.
  client = std::make_shared<FakePlatformClient>();
  client->pieces.push_back({{}, true, true});
  auto adapter = Make();
  adapter->Connect("wss://ws.test/");
  scheduler->RunPending();
  EXPECT_EQ(client->closedWith, "1000 Server disconnected");
}

}  // namespace
