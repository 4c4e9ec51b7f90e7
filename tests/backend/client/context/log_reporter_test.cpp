/*
 * Checks how engine log lines are collected, cut into JSON portions and posted to a server. The
 * collected records are static, shared by the whole process, so the fixture clears them and fixes
 * the time before a test logs anything. Format tests call the static helpers directly, collection
 * tests log through the engine and read the records back, and upload tests run SendAsync against a
 * silent local socket or the Go peer, whose journal shows what arrived. Records leave the
 * collection after a fully accepted send and stay after a failed one.
 */
#include "backend/client/context/log_reporter.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_context.h"
#include "backend/client/context/quarn_services.h"
#include "engine/platform/application_info.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/context/offline_context_fixture.h"
#include "tests/backend/client/peer/peer_process.h"
#include "tests/backend/client/transport/transport_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;
using Json = nlohmann::json;

namespace {

// Given both to the context and to the peer, so that the peer's journal reports the authorization
// as "ok".
constexpr const char* kKey = "log-client-key";

// A default context whose reporter posts to `url` with the test key; the lines of the test are
// the only ones collected (fixed time 1700000000123).
class LogReporterTest : public OstrelTest::OfflineContextTest {
 protected:
  LogReporterTest() : OfflineContextTest({"ostrel-log-test"}) {
    InstallServices();
    context = QuarnContext::GetInstance("", true);
    LogReporter::SetTimeSource([] { return int64_t{1700000000123}; });
    context->Config()->Initialize({"proj", kKey, QuarnProjectMode::Live}, nullptr);
    // Comes last, because creating and initializing the context may itself log lines that would
    // upset the exact counts in the tests.
    Clear();
  }

  // Forgets what was collected so far (the fixture's own set-up lines).
  static void Clear() {
    LogReporter::ResetStatics();
    // Made for the sake of its constructor, which sets up collecting again after the reset. It
    // belongs to no context, hence the empty pointer. The time source is set after the reset as
    // well, so that the fixed time holds.
    LogReporter reinstall{std::weak_ptr<QuarnContext>()};
    LogReporter::SetTimeSource([] { return int64_t{1700000000123}; });
  }

  // Waits for the send, reading the peer's journal meanwhile (a full pipe would stall it).
  bool Send(PeerProcess* peer = nullptr) {
    std::future<bool> sent = context->LogReporter()->SendAsync();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    // The 5 ms wait paces the loop, and between waits the journal is read. The 40 s limit turns a
    // send that never ends into a failed expectation.
    while (sent.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
      if (peer) peer->Lines();
    EXPECT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    return sent.get();
  }

  std::shared_ptr<QuarnContext> context;
};

// The LOG lines of the peer's journal so far: status and the parsed portion.
struct Posted {
  int status;
  std::string auth, type;
  Json portion;
};

// Returns the portions since the peer started, not since the last call, so a later send continues
// at the next index.
std::vector<Posted> Portions(PeerProcess& peer) {
  std::vector<Posted> out;
  for (const std::string& line : peer.Lines()) {
    if (line.rfind("LOG ", 0) != 0) continue;
    Posted p;
    std::istringstream in(line.substr(4));
    std::string auth, type;
    in >> p.status >> auth >> type;
    // Cuts a prefix of five characters from each word. A shorter word makes substr throw, so a
    // change in the journal's format doesn't pass unnoticed.
    p.auth = auth.substr(5);
    p.type = type.substr(5);
    std::string rest;
    // The portion may contain spaces, so the rest of the line is taken whole; it still begins with
    // the space at which >> stopped, and that is cut before parsing.
    std::getline(in, rest);
    p.portion = Json::parse(rest.substr(1));
    out.push_back(std::move(p));
  }
  return out;
}

bool RequirePeer() {
  if (!PeerProcess::Binary().empty()) return true;
  // Without the peer a developer's run merely skips the test, but where CI is exactly "true" a
  // failure is added too, so the upload can't go untested there.
  if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
    ADD_FAILURE() << "CI needs the Go test peer";
  return false;
}

}  // namespace

TEST(LogReporterFormat, EscapesUtf16UnitsAndKeepsPortionsAscii) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\"b\nc\td\xC3\xA9\x07", "a\\\"b\\nc\\td\\u00e9\\u0007"},
      {"\\ \b\f\r ~\x7f", "\\\\ \\b\\f\\r ~\\u007f"},
      {"\xE2\x82\xAC", "\\u20ac"},                       // three bytes, one unit
      {"\xF0\x9F\x98\x80", "\\ud83d\\ude00"},            // outside the BMP: two surrogates
      {"x\xFFy", "x\\ufffdy"},                           // not UTF-8
      {"\xC3", "\\ufffd"},                               // cut short
      {"\xC0\xAF", "\\ufffd\\ufffd"},                    // overlong form
      {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},         // an encoded surrogate
      {std::string("a\0b", 3), "a\\u0000b"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogReporter::Escape(c.in), c.out) << c.out;
}

// The whole text has to be a number that fits 32 bits: a trailing letter, a leading space or
// 99999999999 gives 0, not a partial or wrapped value.
TEST(LogReporterFormat, ConnectionIdParsesAsDecimalOrZero) {
  const std::pair<std::optional<std::string>, int32_t> cases[] = {
      {std::nullopt, 0}, {"", 0}, {"abc", 0}, {"12x", 0}, {" 7", 0},
      {"42", 42},        {"-3", -3}, {"99999999999", 0}};
  for (const auto& [text, id] : cases) EXPECT_EQ(LogReporter::ParseConnectionId(text), id) << text.value_or("null");
}

TEST_F(LogReporterTest, CollectsEveryLevelWithTimeAndStackFromAnyThread) {
  engine::Log("info line");
  engine::LogWarning("warn line");
  // Joined before the next line is logged, so the record from the other thread has a fixed place,
  // index 2.
  std::thread([] { engine::LogError("error line"); }).join();
  engine::Log(engine::LogLevel::Exception, "boom", "at frame 1");
  const auto records = LogReporter::Records();
  ASSERT_EQ(records.size(), 4u);
  const std::pair<const char*, const char*> expected[] = {
      {"Log", "info line"}, {"Warning", "warn line"}, {"Error", "error line"}, {"Exception", "boom"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i]._type, expected[i].first);
    EXPECT_EQ(records[i]._message, expected[i].second);
    EXPECT_EQ(records[i]._time, 1700000000123);
  }
  EXPECT_EQ(records[3]._stackTrace, "at frame 1");
  EXPECT_EQ(LogReporter::FormatRecord(records[3]),
            "{\"time\":1700000000123,\"level\":\"Exception\",\"msg\":\"boom\",\"stack\":\"at frame 1\"}");
}

TEST_F(LogReporterTest, PortionsSplitAtTheBoundButHoldAtLeastOneRecord) {
  // Two such messages together exceed the bound, so each needs a portion of its own and three
  // records give three portions. GetPortionContent moves `index` past the records it took, which
  // is what ends the loop below.
  const std::string big(LogReporter::MAX_CHUNK_LENGTH / 2 + 10, 'x');
  for (int i = 0; i < 3; ++i) engine::Log(big);
  size_t index = 0;
  std::vector<std::string> portions;
  while (index < LogReporter::Count()) portions.push_back(LogReporter::GetPortionContent(index, 7, 9, "1.0", "Linux"));
  ASSERT_EQ(portions.size(), 3u);
  for (const std::string& p : portions) {
    const Json j = Json::parse(p);
    EXPECT_EQ(j["list"].size(), 1u);
    EXPECT_EQ(j["list"][0]["msg"], big);
  }
  EXPECT_EQ(portions[0].rfind("{\"connectionID\":7,\"userID\":9,\"version\":\"1.0\",\"platform\":\"Linux\",\"list\":[{", 0), 0u);

  Clear();
  for (int i = 0; i < 50; ++i) engine::Log("small " + std::to_string(i));
  index = 0;
  // A version with a quotation mark and a backslash still gives valid JSON.
  const Json one = Json::parse(LogReporter::GetPortionContent(index, 0, 0, "1\"\\x", "Linux"));
  // A single call took all 50 records, since they fit within the bound together.
  EXPECT_EQ(index, 50u);
  EXPECT_EQ(one["list"].size(), 50u);
  EXPECT_EQ(one["version"], "1\"\\x");
}

TEST_F(LogReporterTest, TheCollectionIsBoundedWithOneWarningPerOverflow) {
  engine::LogCapture capture;
  // Logs one line more than the limit, numbered 0 to kMaxRecords, so the last one causes the
  // overflow.
  for (size_t i = 0; i <= LogReporter::kMaxRecords; ++i) engine::Log("line " + std::to_string(i));
  EXPECT_LE(LogReporter::Count(), LogReporter::kMaxRecords);
  EXPECT_EQ(capture.Count("[LogReporter] Dropped "), 1u);
  const auto records = LogReporter::Records();
  // The warning is a log line itself and is collected like the others. It ends up last, right
  // behind the line that caused the overflow.
  EXPECT_EQ(records.back()._message.rfind("[LogReporter] Dropped ", 0), 0u);
  EXPECT_EQ(records[records.size() - 2]._message, "line " + std::to_string(LogReporter::kMaxRecords));
}

TEST_F(LogReporterTest, MissingKeyOrUrlSendsNothing) {
  engine::LogCapture capture;
  // First the URL is missing while the key is set, then the key is empty. Each send must fail with
  // the same message, which gives the count of 2.
  context->Config()->LogReporterUrl.reset();
  EXPECT_FALSE(Send());
  context->Config()->Initialize({"proj", "", QuarnProjectMode::Live}, nullptr);
  EXPECT_FALSE(Send());
  EXPECT_EQ(capture.Count("[LogReporter] Invalid apiKey or url"), 2u);
}

TEST_F(LogReporterTest, ASecondSendWhileOneHangsReturnsAtOnceAndTheHungOneEnds) {
  // A listener that accepts and never answers.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections from the backlog without an accept call, so the client
  // connects and sends its request but gets no answer.
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t length = sizeof address;
  // The port was left at 0 for the system to choose a free one; this reads back which it was.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  context->Config()->LogReporterUrl =
      "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api/v1/log/batch";
  LogReporter::SetTimeoutsForTesting(1000, 1000);
  engine::Log("something to send");
  engine::LogCapture capture;
  std::future<bool> first = context->LogReporter()->SendAsync();
  // The first send is still waiting for its answer here, so this one must be turned away instead
  // of posting the same records twice.
  EXPECT_FALSE(Send());
  EXPECT_TRUE(capture.Contains(engine::LogLevel::Warning, "[LogReporter] Already running"));
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(first.get());
  EXPECT_TRUE(capture.Contains(engine::LogLevel::Error, "[LogReporter] - Error posting log portion: "));
  // No answer ever came, so the 400 is the reporter's own result for a failed post, not a status
  // from the server.
  EXPECT_TRUE(capture.Contains("[LogReporter] - Send result code = 400 BadRequest"));
  // At least one, not exactly one, because the reporter's own messages are collected too.
  EXPECT_GE(LogReporter::Count(), 1u);  // kept for the next send
  close(fd);
}

TEST_F(LogReporterTest, UploadsToThePeerAndKeepsEverythingAfterARefusal) {
  if (!RequirePeer()) GTEST_SKIP() << "no Go test peer in this build";
  PeerProcess peer({"-mode", "backend", "-quiet", "-client-key", kKey});
  ASSERT_TRUE(peer.Ready());
  // The peer announces its port on a line that starts with "WS "; the three characters are cut off
  // below to build the URL.
  const auto ws = peer.WaitFor("WS ", 5000);
  ASSERT_TRUE(ws);
  context->Config()->LogReporterUrl = "http://127.0.0.1:" + ws->substr(3) + "/api/v1/log/batch";
  engine::LogCapture capture;

  // Nothing collected: no request, status 0, success.
  Clear();
  ASSERT_EQ(LogReporter::Count(), 0u);
  EXPECT_TRUE(Send(&peer));
  EXPECT_TRUE(capture.Contains("[LogReporter] - Send result code = 0 0"));
  EXPECT_TRUE(capture.Contains("[LogReporter] - Sent successfully. UserId = 0, ConnectionId = 0"));
  EXPECT_TRUE(Portions(peer).empty());

  // Three portions; the second is refused: no third, false, everything kept.
  Clear();
  const std::string big(LogReporter::MAX_CHUNK_LENGTH / 2 + 10, 'y');
  // Starts with a quotation mark, control characters and a two-byte letter, so the comparison
  // after parsing shows that escaping survives the way to the server and back.
  engine::Log("q\"\n\t\xC3\xA9\x07" + big);
  engine::Log(big);
  engine::Log(big);
  // Tells the peer to answer 200 and then 500. The wait for DONE makes sure this is in force
  // before the first portion is posted.
  peer.Send("log status 200 500");
  ASSERT_TRUE(peer.WaitFor("DONE log", 5000));
  // Drops the "Sent successfully" of the empty send above, which would break the check that the
  // refused send doesn't report success.
  capture.Clear();
  EXPECT_FALSE(Send(&peer));
  auto posted = Portions(peer);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1].status, 500);
  EXPECT_TRUE(capture.Contains("[LogReporter] - Send result code = 500 InternalServerError"));
  EXPECT_FALSE(capture.Contains("Sent successfully"));
  for (const Posted& p : posted) {
    EXPECT_EQ(p.auth, "ok");
    EXPECT_EQ(p.type, "application/json;charset=utf-8");
    EXPECT_EQ(p.portion["version"], "1.0.0");
    EXPECT_EQ(p.portion["platform"], "LinuxPlayer");
    EXPECT_EQ(p.portion["connectionID"], 0);
  }
  EXPECT_EQ(posted[0].portion["list"][0]["msg"], "q\"\n\t\xC3\xA9\x07" + big);
  // The accepted first portion is kept as well, so the server receives it a second time with the
  // next send.
  EXPECT_GE(LogReporter::Count(), 3u);

  // The next send starts again at the first portion and, accepted, empties the list.
  EXPECT_TRUE(Send(&peer));
  posted = Portions(peer);
  // Two portions from the refused send and at least three from this one; more are possible, as the
  // reporter's own lines were collected meanwhile. Index 2 is therefore the first portion of the
  // new send and must match index 0.
  ASSERT_GE(posted.size(), 5u);
  EXPECT_EQ(posted[2].portion["list"][0]["msg"], posted[0].portion["list"][0]["msg"]);
  EXPECT_EQ(LogReporter::Count(), 0u);

  // A wrong key is refused by the server.
  engine::Log("after");
  context->Config()->Initialize({"proj", "wrong", QuarnProjectMode::Live}, nullptr);
  // Assigned again after Initialize, so that the request with the wrong key still goes to the
  // peer.
  context->Config()->LogReporterUrl = "http://127.0.0.1:" + ws->substr(3) + "/api/v1/log/batch";
  EXPECT_FALSE(Send(&peer));
  EXPECT_EQ(Portions(peer).back().auth, "bad");
}
