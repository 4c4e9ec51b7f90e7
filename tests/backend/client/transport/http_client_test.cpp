#include "backend/client/transport/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/backend/client/transport/silent_server.h"

namespace {

using namespace Ostrel::Quarn;
using OstrelTest::SilentServer;

// How long a stalled GET takes to give up, in milliseconds.
template <class F>
long TimeOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

TEST(HttpClientTest, AGetLimitEndsAStalledTransferAndNeverOutlastsTheClientTimeOut) {
  SilentServer server;
  ASSERT_TRUE(server.Ready());
  struct Case {
    long clientTotalMs, limitMs, expectedMs;
  } cases[] = {
      {HttpClient::kTotalTimeoutMs, 400, 400},  // the limit ends it long before the client's 15 s
      {600, 3000, 600},                         // the client's own shorter time-out still holds
  };
  for (const auto& c : cases) {
    HttpClient client;
    client.SetTimeouts(HttpClient::kConnectTimeoutMs, c.clientTotalMs);
    HttpResponse response;
    const long took = TimeOf([&] { response = client.Get(server.Url(), c.limitMs); });
    EXPECT_FALSE(response.responded) << c.limitMs;
    EXPECT_FALSE(response.error.empty()) << c.limitMs;
    EXPECT_GE(took, c.expectedMs - 50) << c.limitMs;
    EXPECT_LE(took, c.expectedMs + 1500) << c.limitMs;
  }
  // The limit is for that transfer only: the next plain GET has the client's time-outs again.
  HttpClient client;
  client.SetTimeouts(HttpClient::kConnectTimeoutMs, 900);
  client.Get(server.Url(), 200);
  EXPECT_GE(TimeOf([&] { client.Get(server.Url()); }), 850);
}

}  // namespace
